// Column widths of a list from the font and the contents, resizable by the
// operator and kept from one run to the next.
//
// A column whose cells must be read whole (numbers: an address, a date, a
// size; short codes) is never narrower than its widest cell and its title:
// a number that does not fit is a wrong number ("…48" for 2048), not a
// clipped one. Such a column widens when new rows or a larger font need it,
// and an operator who drags it narrower stops at that width. A text column
// is fitted to its title, samples of what it shows and its contents when
// the list is fitted; the operator may make it narrower, and its text is
// then elided.
//
// The widths are fitted again when the view's font changes: pixel widths
// chosen for one font mean little for another.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class QAbstractItemView;
class QHeaderView;

namespace desktop {

enum class ColumnFit { Whole, Text };

struct ColumnSpec {
    ColumnFit fit;
    // Texts the column shows in daily use ("Missing", "Poll Crsh"): the
    // column has room for the widest of them before such a row is there.
    QStringList samples;
};

class ColumnWidths : public QObject {
public:
    // The view's model must be set; header is the view's horizontal header.
    ColumnWidths(QAbstractItemView& view, QHeaderView& header, std::vector<ColumnSpec> columns);

    // Fits every column to the font, its samples and the contents.
    void Fit();
    // Takes the widths of a former run; whole columns still get the room
    // their cells need. Missing or zero widths keep the fitted ones.
    void Restore(std::span<const int> widths);
    // The widths now, in column order.
    std::vector<int> Widths() const;
    // The least width that shows the title and every cell of a column whole.
    int Needed(int column) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int TextWidth(const QString& text) const;
    int SamplesWidth(int column) const;
    int ContentsWidth(int column) const;
    // Widens the whole columns to what their cells need now.
    void Grow();
    void OnSectionResized(int column, int newSize);

    QAbstractItemView& view_;
    QHeaderView& header_;
    std::vector<ColumnSpec> columns_;
    std::vector<int> needed_;  // of the whole columns, as of the last Grow or Fit
    bool adjusting_ = false;
};

// The widths as a profile value: a 16-bit count, then each width as a
// 16-bit number, little-endian. Decoding refuses a value whose size does
// not match its count.
std::vector<uint8_t> EncodeColumnWidths(std::span<const int> widths);
std::optional<std::vector<int>> DecodeColumnWidths(std::span<const uint8_t> bytes);

}  // namespace desktop
