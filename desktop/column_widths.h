// Column widths of a list from the font and the contents, resizable by the
// operator and kept from one run to the next.
//
// A column whose cells must be read whole (numbers: an address, a date, a
// size; short codes) is never narrower than its widest cell and its title:
// a number that does not fit is a wrong number ("…48" for 2048), not a
// clipped one. Such a column widens when new rows or a larger font need it,
// and an operator who drags it narrower stops at that width. A text column
// is fitted to its title, samples of what it shows and its contents; the
// operator may make it narrower, and its text is then elided.
//
// A width the operator chose (by dragging, or kept from a former run) wins
// over the fitted one, except that a whole column still gets the room its
// cells need. The other columns follow the contents: they widen when wider
// rows come, and never narrow on their own, so the list does not jump as
// its rows change. Every width is fitted again, and the chosen ones are
// forgotten, when the view's font changes: pixel widths chosen for one font
// mean little for another.
//
// One set of widths may serve several views over the same model (a list
// split into panes, each showing some of the columns): a column is measured
// in the pane that shows it, and a width the operator drags in one pane is
// set in every pane that shows that column.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

class QAbstractItemView;
class QFontMetrics;
class QHeaderView;

namespace desktop {

enum class ColumnFit { Whole, Text };

struct ColumnSpec {
    ColumnFit fit;
    // Texts the column shows in daily use ("Missing", "Poll Crsh"): the
    // column has room for the widest of them before such a row is there.
    QStringList samples;
};

// A view of the list and its horizontal header.
struct ColumnPane {
    QAbstractItemView* view;
    QHeaderView* header;
};

// The widest text of a column in a font (a text at least as wide as every
// cell will do; empty when the column has none). A program whose model
// holds tens of thousands of rows knows it faster than the cells can be
// read back through the model.
using WidestText = std::function<QString(int column, const QFontMetrics& metrics)>;

class ColumnWidths : public QObject {
public:
    // The view's model must be set; header is the view's horizontal header.
    // Without widest, the contents are measured from the model's cells.
    ColumnWidths(QAbstractItemView& view, QHeaderView& header, std::vector<ColumnSpec> columns, WidestText widest = {});
    // Several views over one model; the first one's model is followed.
    ColumnWidths(std::vector<ColumnPane> panes, std::vector<ColumnSpec> columns, WidestText widest = {});

    // Fits every column to the font, its samples and the contents; chosen
    // widths are forgotten.
    void Fit();
    // Takes the widths of a former run as chosen; whole columns still get
    // the room their cells need. Missing or zero widths keep the fitted ones.
    void Restore(std::span<const int> widths);
    // The widths now, in column order.
    std::vector<int> Widths() const;
    // The widths the operator chose, in column order; 0 for a fitted column.
    const std::vector<int>& Chosen() const { return chosen_; }
    // The least width that shows the title and every cell of a column whole.
    int Needed(int column) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The pane that shows a column (the first one when none does).
    const ColumnPane& PaneOf(int column) const;
    int SectionSize(int column) const;
    int TextWidth(int column, const QString& text) const;
    int SamplesWidth(int column) const;
    int ContentsWidth(int column) const;
    int ModelContentsWidth(int column) const;
    // The width a column takes when nobody chose one, given what it needs.
    int Fitted(int column, int needed) const;
    bool StretchesToTheEdge(int column) const;
    // The contents changed: whole columns get what their cells need, the
    // columns nobody chose widen to their contents.
    void Grow();
    // Sets a column's width in every pane that shows it.
    void Apply(int column, int width);
    void OnSectionResized(const QHeaderView& header, int column, int newSize);

    std::vector<ColumnPane> panes_;
    std::vector<ColumnSpec> columns_;
    WidestText widest_;
    std::vector<int> needed_;  // as of the last Grow or Fit
    std::vector<int> chosen_;  // 0: fitted
    bool adjusting_ = false;
};

// The widths as a profile value: a 16-bit count, then each width as a
// 16-bit number, little-endian. Decoding refuses a value whose size does
// not match its count.
std::vector<uint8_t> EncodeColumnWidths(std::span<const int> widths);
std::optional<std::vector<int>> DecodeColumnWidths(std::span<const uint8_t> bytes);

}  // namespace desktop
