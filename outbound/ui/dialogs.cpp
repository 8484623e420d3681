/*
 * Builds the dialogs declared in dialogs.h on desktop::Dialog. Each constructor lays out controls
 * under their resource ids and connects them to member state, and each Ok override reads or
 * validates that state and calls accept() only when it holds. Radio buttons write their value into
 * a member on click, so the member's starting value must agree with the radio checked by default.
 * The address and poll dialogs call into the OutboundManager; the others only hold values that the
 * caller reads after the dialog closes.
 */
#include "outbound/ui/dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "outbound/ui/resources.h"

namespace orv_ui {

using desktop::CheckBox;
using desktop::Group;
using desktop::Label;
using desktop::Radio;

AboutDialog::AboutDialog(DialogContext& context, QWidget* parent)
    : desktop::Dialog(1100, "About ORV", context, parent) {
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* icon = new QLabel;
    // The application's window icon is used when one is set, otherwise a standard drive icon of
    // the style, both at 32 by 32.
    icon->setPixmap(QApplication::windowIcon().isNull() ? style()->standardIcon(QStyle::SP_DriveNetIcon).pixmap(32, 32)
                                                        : QApplication::windowIcon().pixmap(32, 32));
    top->addWidget(icon);
    auto* texts = new QVBoxLayout;
    auto* name = Label("Orvane");
    QFont big = name->font();
    big.setBold(true);
    // The name is shown bold at one and a half times the dialog's font size.
    big.setPointSizeF(big.pointSizeF() * 1.5);
    name->setFont(big);
    texts->addWidget(name);
    texts->addWidget(Label(QString::fromUtf8(kVersionText.data(), static_cast<qsizetype>(kVersionText.size()))));
    top->addLayout(texts);
    layout->addLayout(top);
    layout->addLayout(StandardButtons(false, false, "Ok"));
}

AddressDialog::AddressDialog(orv::OutboundManager& manager, DialogContext& context, QWidget* parent)
    : desktop::Dialog(1300, "ORV sez..., I need an Address", context, parent), manager_(manager) {
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(Label("Address "));
    auto* edit = Entry(1301, 24);
    edit->setMinimumWidth(180);
    row->addWidget(edit);
    layout->addLayout(row);
    layout->addLayout(StandardButtons(true, false));
    edit->setFocus();
}

void AddressDialog::Ok() {
    auto* edit = Control<QLineEdit>(*this, 1301);
    // Only the first 23 characters are validated. An invalid address keeps the dialog open with
    // the focus on the field, and address_ is set only for a valid one.
    auto address = manager_.ValidateAddress(edit->text().left(23).toStdString());
    if (!address) {
        edit->setFocus();
        return;
    }
    address_ = *address;
    accept();
}

ZoneDialog::ZoneDialog(const std::vector<std::string>& zones, DialogContext& context, QWidget* parent)
    : desktop::Dialog(1400, "ORV Change Zone", context, parent), zones_(zones) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label("Select Zone Outbound ", 1402));
    layout->addWidget(Label("From the Following List", 1404));
    auto* list = new QListWidget;
    list->setObjectName("1401");
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    for (auto& zone : zones_) list->addItem(QString::fromStdString(zone));
    // No row is selected at the start, so OK without a choice rejects the dialog.
    list->setCurrentRow(-1);
    // Wide enough for the longest path, up to half the screen.
    int widest = 0;
    for (auto& zone : zones_) widest = std::max(widest, fontMetrics().horizontalAdvance(QString::fromStdString(zone)));
    int screen = QApplication::primaryScreen() ? QApplication::primaryScreen()->availableGeometry().width() : 1024;
    // The width is the widest path plus frame, two characters and a scroll bar, kept between 320
    // and half the screen (at least 320). With a 1920-wide screen and a 1200 path, it becomes 960;
    // with a 500-wide screen, the upper bound stays 320.
    list->setMinimumWidth(std::clamp(widest + 2 * list->frameWidth() + fontMetrics().averageCharWidth() * 2 +
                                         style()->pixelMetric(QStyle::PM_ScrollBarExtent),
                                     320, std::max(320, screen / 2)));
    layout->addWidget(list);
    layout->addLayout(StandardButtons(true, true));
    connect(list, &QListWidget::itemClicked, this,
            [this, list](QListWidgetItem* item) { selected_ = list->row(item); });
    // The focus alone makes a row current without selecting it: only a
    // selected line counts.
    connect(list, &QListWidget::itemSelectionChanged, this, [this, list] {
        auto selected = list->selectedItems();
        selected_ = selected.isEmpty() ? -1 : list->row(selected.front());
    });
    // Activating a row chooses it and closes at once through Ok.
    connect(list, &QListWidget::itemActivated, this, [this, list](QListWidgetItem* item) {
        selected_ = list->row(item);
        Ok();
    });
}

void ZoneDialog::Ok() {
    // With no row or an out-of-range row, the dialog is rejected rather than kept open, so the
    // caller never changes the zone.
    if (selected_ < 0 || selected_ >= static_cast<int>(zones_.size())) {
        reject();
        return;
    }
    chosen_ = zones_[static_cast<size_t>(selected_)];
    accept();
}

namespace {

// One flavor radio: its resource id, text and the flavor a click selects. The poll and flavor
// dialogs share it.
struct FlavorRadio {
    int id;
    const char* text;
    uint32_t flavor;
};

}  // namespace

PollDialog::PollDialog(orv::OutboundManager& manager, DialogContext& context, QWidget* parent)
    : desktop::Dialog(1700, "ORV Generate Poll", context, parent), manager_(manager) {
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(Label("Node", 1701));
    auto* edit = Entry(1702, 20);
    edit->setMinimumWidth(180);
    row->addWidget(edit);
    layout->addLayout(row);
    auto* group = Group(1703, "Flavor");
    auto* radios = new QHBoxLayout(group);
    // Hold (1708) is shown before Leave (1707), so display order does not follow id order. Normal,
    // checked by default, matches the default of flavor_.
    const FlavorRadio choices[] = {{1704, "Normal", orv::FlavorNormal}, {1705, "Crash", orv::FlavorCrash},
                                   {1706, "Direct", orv::FlavorDirect}, {1708, "Hold", orv::FlavorHold},
                                   {1707, "Leave", orv::FlavorLeave},   {1709, "Immediate", orv::FlavorImmediate}};
    for (auto& c : choices) {
        auto* radio = Radio(c.id, c.text);
        radio->setChecked(c.id == 1704);
        uint32_t flavor = c.flavor;
        connect(radio, &QRadioButton::clicked, this, [this, flavor] { flavor_ = flavor; });
        radios->addWidget(radio);
    }
    layout->addWidget(group);
    layout->addLayout(StandardButtons(true, true));
    edit->setFocus();
}

void PollDialog::Ok() {
    auto* edit = Control<QLineEdit>(*this, 1702);
    std::string text = edit->text().toStdString();
    // An empty field does nothing and shows no message.
    if (text.empty()) return;
    auto address = manager_.ValidateAddress(text);
    // An address that fails validation counts as Failed without calling Poll. Only Created closes
    // the dialog.
    orv::PollResult result = address ? manager_.Poll(*address, flavor_) : orv::PollResult::Failed;
    if (result == orv::PollResult::Created) {
        accept();
        return;
    }
    // An invalid or refused address or a missing outbound: the address is
    // typed again; a poll that exists leaves the dialog as it is.
    if (result != orv::PollResult::Exists) edit->setFocus();
}

namespace {

// One filter check box: its id, text and the kind bit it stands for in the filter flags.
struct FilterBox {
    int id;
    const char* text;
    uint32_t kind;
};
constexpr FilterBox kFilterBoxes[] = {{1805, "Busy (.BSY)", orv::KindBusy},
                                      {1806, "No Connect (.$$*)", orv::KindNoConnect},
                                      {1807, "Other", orv::KindOther},
                                      {1803, "Files in .REQ", orv::KindRequestedFile},
                                      {1802, "Files in .?LO", orv::KindAttachedFile},
                                      {1808, "Truncated ArcMail", orv::KindArcMail}};

}  // namespace

FilterDialog::FilterDialog(uint32_t filterFlags, DialogContext& context, QWidget* parent)
    : desktop::Dialog(1800, "ORV File Filtering", context, parent), flags_(filterFlags) {
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    int i = 0;
    for (auto& b : kFilterBoxes) {
        auto* box = CheckBox(b.id, b.text);
        box->setChecked((filterFlags & b.kind) != 0);
        // Boxes fill columns of three: Busy, No Connect and Other in column 0, and the three file
        // kinds in column 1.
        grid->addWidget(box, i % 3, i / 3);
        ++i;
    }
    layout->addLayout(grid);
    layout->addLayout(StandardButtons(true, true));
}

void FilterDialog::Ok() {
    uint32_t flags = 0;
    // The flags are rebuilt from zero out of the six boxes, so any bit of the opening flags
    // outside these kinds is dropped.
    for (auto& b : kFilterBoxes)
        if (Control<QCheckBox>(*this, b.id)->isChecked()) flags |= b.kind;
    flags_ = flags;
    accept();
}

FlavorDialog::FlavorDialog(DialogContext& context, QWidget* parent)
    : desktop::Dialog(1810, "ORV sez... How does ya want it sent", context, parent) {
    auto* layout = new QVBoxLayout(this);
    auto* groups = new QHBoxLayout;
    auto* priority = Group(1811, "Priority");
    auto* priorityLayout = new QVBoxLayout(priority);
    const FlavorRadio flavors[] = {{1812, "Normal", orv::FlavorNormal}, {1813, "Crash", orv::FlavorCrash},
                                   {1814, "Direct", orv::FlavorDirect}, {1815, "Leave", orv::FlavorLeave},
                                   {1816, "Hold", orv::FlavorHold},     {1821, "Immediate", orv::FlavorImmediate}};
    for (auto& f : flavors) {
        auto* radio = Radio(f.id, f.text);
        radio->setChecked(f.id == 1812);
        uint32_t flavor = f.flavor;
        // choice_ changes only on a click. Untouched groups leave it as FlavorChoice
        // default-constructs it, whatever radio is shown checked.
        connect(radio, &QRadioButton::clicked, this, [this, flavor] { choice_.flavor = flavor; });
        priorityLayout->addWidget(radio);
    }
    auto* disposition = Group(1820, "Disposition After Send");
    auto* dispositionLayout = new QVBoxLayout(disposition);
    struct Disposition {
        int id;
        const char* text;
        const char* prefix;
    };
    // Truncate gives the prefix "#", Kill gives "^", and Keep gives an empty prefix.
    const Disposition dispositions[] = {{1818, "Truncate", "#"}, {1817, "Kill", "^"}, {1819, "Keep", ""}};
    for (auto& d : dispositions) {
        auto* radio = Radio(d.id, d.text);
        radio->setChecked(d.id == 1818);
        std::string prefix = d.prefix;
        connect(radio, &QRadioButton::clicked, this, [this, prefix] { choice_.prefix = prefix; });
        dispositionLayout->addWidget(radio);
    }
    dispositionLayout->addStretch();
    groups->addWidget(priority);
    groups->addWidget(disposition);
    layout->addLayout(groups);
    layout->addLayout(StandardButtons(true, true));
}

FileHandlingDialog::FileHandlingDialog(DialogContext& context, QWidget* parent)
    : desktop::Dialog(1900, "File Handling", context, parent) {
    auto* layout = new QVBoxLayout(this);
    struct Handling {
        int id;
        const char* text;
        char prefix;
    };
    // None gives a space, Kill Sent gives '^' and Trunc Sent gives '#'. None is checked by
    // default, matching the space prefix_ starts with.
    const Handling handlings[] = {{1901, "None", ' '}, {1902, "Kill Sent", '^'}, {1903, "Trunc Sent", '#'}};
    for (auto& h : handlings) {
        auto* radio = Radio(h.id, h.text);
        radio->setChecked(h.id == 1901);
        char prefix = h.prefix;
        connect(radio, &QRadioButton::clicked, this, [this, prefix] { prefix_ = prefix; });
        layout->addWidget(radio);
    }
    layout->addLayout(StandardButtons(true, true));
    // Cancel leaves the prefix a space.
    connect(this, &QDialog::rejected, this, [this] { prefix_ = ' '; });
}

NodeInfoDialog::NodeInfoDialog(const orv::NodeInformation& info, DialogContext& context, QWidget* parent)
    : desktop::Dialog(2200, "Node Information", context, parent) {
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    struct Field {
        const char* label;
        int labelId;
        // value refers to the strings of info, which must outlive the constructor. Each label
        // copies its text when it is built.
        const std::string& value;
        int valueId;
    };
    const Field fields[] = {{"Node:", 2202, info.node, 2201},     {"SysOp:", 2204, info.sysop, 2203},
                            {"System:", 2206, info.system, 2205}, {"Location:", 2210, info.location, 2209},
                            {"Phone:", 2208, info.phone, 2207},   {"Baud:", 2212, info.baud, 2211}};
    int row = 0;
    for (auto& f : fields) {
        grid->addWidget(Label(f.label, f.labelId), row, 0);
        auto* value = Label(QString::fromStdString(f.value), f.valueId);
        // The values can be selected with the mouse for copying, but not edited.
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setMinimumWidth(240);
        grid->addWidget(value, row, 1);
        ++row;
    }
    layout->addLayout(grid);
    layout->addLayout(StandardButtons(false, false));
}

}  // namespace orv_ui
