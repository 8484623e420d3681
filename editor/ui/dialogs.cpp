/*
 * Builds each of the editor's dialogs with Qt widgets and names every control by its numeric id,
 * so later code can find it again through Control or findChild. Each constructor lays out its
 * fields, fills them from the editor's settings, the nodelist table or a node flow object, sets
 * the starting focus and calls Finish last. Each Ok checks the input. On bad input it shows a
 * message, puts focus back on the field at fault and keeps the dialog open. Otherwise it stores
 * the result in a member for the caller to read, or hands it to the core, and then accepts.
 * Nodelist combos and the configuration list hold table indexes as item data rather than row
 * numbers, so deleted entries leave gaps without moving any index.
 */
#include "editor/ui/dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>

#include "desktop/focused_button.h"
#include "editor/ui/node_model.h"
#include "editor/ui/resources.h"
#include "platform/directory.h"

namespace orvnle_ui {

using desktop::CheckBox;
using desktop::Group;
using desktop::Label;
using desktop::Radio;
using orvnle::NodelistTable;

void EditorDialog::Finish() { desktop::EnterPressesFocusedButton(*this); }

// Goes through Latin-1, so any character outside it becomes '?' and stops strtol like any other
// non-digit. For example, " -12abc" reads as -12 and "abc" reads as 0.
int ReadNumber(const QString& text) {
    QByteArray bytes = text.toLatin1();
    long value = std::strtol(bytes.constData(), nullptr, 10);
    // Clamping keeps the value inside int even where long is 64 bits. The lower bound is
    // -2147483647, so "-3000000000" gives -2147483647 and "99999999999" gives 2147483647.
    return static_cast<int>(std::clamp(value, -2147483647L, 2147483647L));
}

QComboBox* NodelistCombo(int id, const NodelistTable& table, int selected) {
    auto* combo = new QComboBox;
    // The object name is the id, which is how Control and ChosenNodelist's callers find the combo
    // again.
    combo->setObjectName(QString::number(id));
    std::vector<std::pair<QString, int>> lines;
    for (size_t i = 0; i < table.Size(); ++i) {
        const orvnle::NodelistEntry& entry = table.Entries()[i];
        // The second value is the table index, not the position in the combo. Deleted entries are
        // skipped but keep their slot, so later indexes stay the same.
        if (!entry.deleted) lines.emplace_back(QString::fromStdString(NodelistTable::Line(entry)), static_cast<int>(i));
    }
    // The sort is stable, so two identical lines keep their table order. QString's operator<
    // compares code units, so the order is case-sensitive.
    std::stable_sort(lines.begin(), lines.end(), [](auto& a, auto& b) { return a.first < b.first; });
    for (auto& [line, index] : lines) combo->addItem(line, index);
    // findData gives -1 when the selected index is deleted or was never in the list. The combo
    // then has no current item, and ChosenNodelist falls back to the default.
    combo->setCurrentIndex(combo->findData(selected));
    combo->setMinimumContentsLength(30);
    return combo;
}

int ChosenNodelist(const QComboBox& combo, const NodelistTable& table) {
    // A negative index means the combo is empty or nothing was preselected, so the table's default
    // nodelist stands in.
    if (combo.currentIndex() < 0) return table.DefaultIndex();
    return combo.currentData().toInt();
}

namespace {

// A label and its field in a grid row.
void Row(QGridLayout* grid, int row, QLabel* label, QWidget* field) {
    // The label goes in column 0 and its field in column 1, so all labels line up in one column.
    grid->addWidget(label, row, 0);
    grid->addWidget(field, row, 1);
}

QString Text(const std::string& text) { return NodeText(text); }
// Qt writes '?' for any character that Latin-1 cannot hold, so the bytes sent to the core are
// never multibyte.
std::string Bytes(const QString& text) { return text.toLatin1().toStdString(); }

}  // namespace

// ---- Configuration (1000) ---------------------------------------------------

ConfigDialog::ConfigDialog(orvnle::Editor& editor, DialogContext& context, QWidget* parent)
    : EditorDialog(kConfigDialog, "ORV NodeList Editor Configuration", context, parent),
      editor_(editor),
      opening_(editor.Settings()) {
    auto* layout = new QVBoxLayout(this);
    auto* group = Group(1012, "Node List Information");
    auto* grid = new QGridLayout(group);
    auto* zone = Entry(1001, 4);
    auto* net = Entry(1002, 6);
    auto* name = Entry(1004, 8);
    // The path field takes up to 256 characters, far more than the other fields, so it is also
    // given a wider minimum width.
    auto* path = Entry(1003, 256);
    Row(grid, 0, Label("Zone :", 1008), zone);
    Row(grid, 1, Label("Net :", 1009), net);
    Row(grid, 2, Label("Name :", 1011), name);
    Row(grid, 3, Label("Path :", 1010), path);
    path->setMinimumWidth(300);
    auto* add = Button(1005, "Add");
    grid->addWidget(add, 4, 1, Qt::AlignLeft);
    layout->addWidget(group);
    list_ = new QListWidget;
    list_->setObjectName("1006");
    // With single selection, currentRow always names the one line that Enter would remove.
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Filtering the list's events lets Enter be handled here before the dialog turns it into a
    // button press.
    list_->installEventFilter(this);
    layout->addWidget(list_);
    auto* suppress = CheckBox(1007, "Suppress Are You Sure Msg");
    layout->addWidget(suppress);
    layout->addLayout(StandardButtons(true, true));

    // Lines start in table order. Add then inserts each new line at its place in text order.
    const NodelistTable& table = editor_.Settings().table;
    for (size_t i = 0; i < table.Size(); ++i) {
        const orvnle::NodelistEntry& entry = table.Entries()[i];
        if (entry.deleted) continue;
        auto* item = new QListWidgetItem(QString::fromStdString(NodelistTable::Line(entry)), list_);
        // The table index travels with the item, so RemoveLine marks the right entry even after
        // rows above it are removed.
        item->setData(Qt::UserRole, static_cast<int>(i));
    }
    suppress->setChecked(editor_.Settings().profile.SuppressAreYouSure());
    connect(add, &QAbstractButton::clicked, this, [this] { Add(); });
    connect(list_, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { RemoveLine(list_->row(item)); });
    zone->setFocus();
    Finish();
}

bool ConfigDialog::eventFilter(QObject* watched, QEvent* event) {
    // Enter on a line removes it (and does not press OK).
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // currentRow is -1 when no line is current, and RemoveLine ignores that case.
            RemoveLine(list_->currentRow());
            // Returning true consumes the key, so the list and the dialog's default button never
            // see it.
            return true;
        }
    }
    return EditorDialog::eventFilter(watched, event);
}

void ConfigDialog::Add() {
    auto field = [this](int id) { return Control<QLineEdit>(*this, id); };
    orvnle::EditorMessages& messages = editor_.Messages();
    // The name and path are taken as UTF-8 here, while Bytes in other dialogs gives Latin-1.
    std::string name = field(1004)->text().toStdString();
    if (name.empty()) {
        messages.Show(orvnle::kTitleForgotSomething, orvnle::kMsgNameRequired);
        field(1004)->setFocus();
        return;
    }
    std::string path = field(1003)->text().toStdString();
    if (path.empty()) {
        messages.Show(orvnle::kTitleForgotSomething, orvnle::kMsgPathRequired);
        field(1003)->setFocus();
        return;
    }
    // Only one trailing slash is removed, and a lone "/" is kept so the root is not emptied. For
    // example, "/data/nl/" becomes "/data/nl".
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    // The three files, found whatever the case of their names on disk.
    for (const std::string& file : {name + ".NDX", name + ".DAT", std::string("SYSOP.NDX")}) {
        platform::DirEntry found;
        auto onDisk = platform::FindNameIgnoreCase(path, file);
        // The name is first found in any case, and then the entry with that exact spelling must
        // pass StatNormalFile. The first failure ends the check, and its message shows the
        // expected spelling.
        if (!onDisk || !platform::StatNormalFile(path + "/" + *onDisk, found)) {
            messages.ShowFormatted(orvnle::kTitleMissingComponent, orvnle::kMsgCantFind, path + "/" + file);
            field(1004)->setFocus();
            return;
        }
    }
    orvnle::NodelistEntry entry;
    // Empty or non-numeric zone and net fields give 0.
    entry.zone = static_cast<int16_t>(ReadNumber(field(1001)->text()));
    entry.net = static_cast<int16_t>(ReadNumber(field(1002)->text()));
    entry.path = path;
    entry.name = name;
    // The line is built before the entry is moved into the table.
    QString line = QString::fromStdString(NodelistTable::Line(entry));
    // Append returns the new entry's index, which the list item stores for later removal.
    int index = editor_.Settings().table.Append(std::move(entry));
    int at = 0;
    while (at < list_->count() && list_->item(at)->text() <= line) ++at;
    auto* item = new QListWidgetItem(line);
    item->setData(Qt::UserRole, index);
    list_->insertItem(at, item);
    // All four entry fields are cleared and focus returns to zone, ready for the next nodelist.
    for (int id : {1001, 1002, 1004, 1003}) field(id)->clear();
    field(1001)->setFocus();
}

void ConfigDialog::RemoveLine(int row) {
    QListWidgetItem* item = list_->item(row);
    // A missing row, such as -1 when nothing is selected, is ignored.
    if (!item) return;
    int index = item->data(Qt::UserRole).toInt();
    // The default nodelist cannot be removed, whichever way the removal was asked for.
    if (index == editor_.Settings().table.DefaultIndex()) {
        editor_.Messages().Show(orvnle::kTitleCantDoThatConfig, orvnle::kMsgCantDeleteDefault);
        return;
    }
    // The entry is only marked deleted, so its slot and every other index stay in place.
    editor_.Settings().table.MarkDeleted(index);
    // takeItem hands back ownership of the item, and delete frees it.
    delete list_->takeItem(row);
}

void ConfigDialog::Ok() {
    orvnle::EditorSettings& settings = editor_.Settings();
    // At least one live nodelist must remain before anything is saved.
    if (settings.table.LiveCount() == 0) {
        editor_.Messages().Show(orvnle::kTitlePlain, orvnle::kMsgNoNodelistEntries);
        Control<QWidget>(*this, 1004)->setFocus();
        return;
    }
    if (Control<QCheckBox>(*this, 1007)->isChecked())
        settings.profile.options |= orvnle::kOptionSuppressAreYouSure;
    else
        settings.profile.options &= static_cast<uint8_t>(~orvnle::kOptionSuppressAreYouSure);
    if (!editor_.WriteProfile()) {
        // Said, not passed over: the operator's nodelists would be gone at the next start.
        editor_.Messages().ShowFormatted(orvnle::kTitlePlain, orvnle::kMsgUnableToOpen, editor_.ProfilePath());
        // The dialog stays open with the changes still in memory, so the operator can retry OK or
        // Cancel to put them back.
        return;
    }
    accept();
}

void ConfigDialog::reject() {
    // Everything changed since the dialog opened goes, added and removed
    // nodelists included; the table keeps the indexes open windows hold.
    editor_.Settings() = opening_;
    EditorDialog::reject();
}

// ---- Net list (1100) --------------------------------------------------------

NetListDialog::NetListDialog(orvnle::Editor& editor, DialogContext& context, QWidget* parent)
    : EditorDialog(kNetListDialog, "Enter Zone and Net to List", context, parent), editor_(editor) {
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    auto* zone = Entry(1102, 4);
    auto* net = Entry(1104, 6);
    const NodelistTable& table = editor_.Settings().table;
    // The combo starts on the default nodelist.
    auto* combo = NodelistCombo(1105, table, table.DefaultIndex());
    Row(grid, 0, Label("Zone:", 1101), zone);
    Row(grid, 1, Label("Net:", 1103), net);
    Row(grid, 2, Label("Select NodeList :", 1106), combo);
    layout->addLayout(grid);
    layout->addLayout(StandardButtons(true, true));
    const orvnle::NodelistEntry* entry = table.Default();
    // When there is no default nodelist, the zone starts at 0.
    int ownZone = entry ? entry->zone : 0;
    zone->setText(QString::number(ownZone));
    net->setText("0");
    (ownZone != 0 ? net : zone)->setFocus();
    Finish();
}

void NetListDialog::Ok() {
    auto* zoneField = Control<QLineEdit>(*this, 1102);
    auto* netField = Control<QLineEdit>(*this, 1104);
    orvnle::EditorMessages& messages = editor_.Messages();
    int zone = ReadNumber(zoneField->text());
    // Non-numeric text also reads as 0, so "abc" brings up the same missing-zone message.
    if (zone == 0) {
        messages.Show(orvnle::kTitleYouForgotSomething, orvnle::kMsgZoneMissing);
        zoneField->setFocus();
        return;
    }
    int net = ReadNumber(netField->text());
    if (net == 0) {
        messages.Show(orvnle::kTitleYouForgotSomething, orvnle::kMsgNetMissing);
        netField->setFocus();
        return;
    }
    int nodelist = ChosenNodelist(*Control<QComboBox>(*this, 1105), editor_.Settings().table);
    const orvnle::NodelistEntry* entry = editor_.Settings().table.At(nodelist);
    // An index the table does not resolve leaves the dialog open with no message.
    if (!entry) return;
    // The net exists when its host, node 0, does.
    NodeRecord record{};
    record.Zone = static_cast<int16_t>(zone);
    record.Net = static_cast<int16_t>(net);
    orvnle::NodelistFiles files = orvnle::FilesOf(*entry);
    NodeRequest request = files.Request(&record);
    // Any result other than ResultOk is shown with its code, and the dialog stays open.
    int result = editor_.Calls().FindNode(&request);
    if (result != ResultOk) {
        messages.ShowResult(orvnle::kTitleCantFindItNet, result);
        return;
    }
    // The third value is 0. The nodelist is the table index that was checked above.
    request_ = {static_cast<int16_t>(zone), static_cast<int16_t>(net), 0, static_cast<int16_t>(nodelist)};
    accept();
}

// ---- Search (1150) ----------------------------------------------------------

SearchDialog::SearchDialog(QString& lastText, const NodelistTable& table, orvnle::EditorMessages& messages,
                           DialogContext& context, QWidget* parent)
    : EditorDialog(kSearchDialog, "Enter Nodelist Search Argument", context, parent),
      lastText_(lastText),
      table_(table),
      messages_(messages) {
    auto* layout = new QVBoxLayout(this);
    auto* argument = Group(1151, "Search Argument");
    auto* argumentLayout = new QVBoxLayout(argument);
    // The search text takes up to 60 characters, and Ok also cuts it to SearchRequest::kMaxText.
    auto* text = Entry(1154, 60);
    text->setMinimumWidth(320);
    argumentLayout->addWidget(text);
    layout->addWidget(argument);
    auto* kind = Group(1155, "Search Field");
    auto* radios = new QGridLayout(kind);
    radios->addWidget(Radio(1158, "Phone Number"), 0, 0);
    radios->addWidget(Radio(1159, "SysOp Name"), 0, 1);
    radios->addWidget(Radio(1160, "System Name"), 1, 0);
    radios->addWidget(Radio(1161, "Location"), 1, 1);
    layout->addWidget(kind);
    auto* row = new QHBoxLayout;
    row->addWidget(Label("Select Nodelist :", 1163));
    row->addWidget(NodelistCombo(1162, table_, table_.DefaultIndex()), 1);
    layout->addLayout(row);
    layout->addLayout(StandardButtons(true, true));
    // None of the radio buttons is chosen: OK alone searches the SysOp index.
    for (int id : {1158, 1159, 1160, 1161}) Control<QRadioButton>(*this, id)->setChecked(false);
    text->setText(lastText_);
    // Earlier text is focused and selected, so typing replaces it. With no earlier text, focus is
    // left where Finish puts it.
    if (!lastText_.isEmpty()) {
        text->setFocus();
        text->selectAll();
    }
    Finish();
}

void SearchDialog::Ok() {
    auto checked = [this](int id) { return Control<QRadioButton>(*this, id)->isChecked(); };
    // The first checked button decides the type. With none checked, the search stays on the SysOp
    // index.
    orvnle::SearchType type = orvnle::SearchType::SysopIndex;
    if (checked(1158))
        type = orvnle::SearchType::Phone;
    else if (checked(1159))
        type = orvnle::SearchType::SysopScan;
    else if (checked(1160))
        type = orvnle::SearchType::SystemName;
    else if (checked(1161))
        type = orvnle::SearchType::Location;
    // The cut text is written back to the caller's storage even when it is empty, so the next
    // dialog opens with what was last entered.
    lastText_ = Control<QLineEdit>(*this, 1154)->text().left(static_cast<qsizetype>(orvnle::SearchRequest::kMaxText));
    if (lastText_.isEmpty()) {
        messages_.ShowText(orvnle::kTitleSearchForgot, std::string(orvnle::kTextSearchArgumentMissing),
                           common::MessageStyle::OkPlain);
        return;
    }
    // The text is sent as Latin-1 bytes, the same form the node fields use.
    request_.text = Bytes(lastText_);
    request_.type = type;
    request_.nodelist = ChosenNodelist(*Control<QComboBox>(*this, 1162), table_);
    accept();
}

// ---- Node number (1250) -----------------------------------------------------

NodeNumberDialog::NodeNumberDialog(const orvnle::NodeNumberStart& start, const NodelistTable& table,
                                   DialogContext& context, QWidget* parent)
    : EditorDialog(kNodeNumberDialog, "Please Enter Node Number", context, parent),
      table_(table),
      key_(start.key),
      nodelist_(start.nodelist) {
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    auto* zone = Entry(1252, 4);
    auto* net = Entry(1254, 5);
    auto* node = Entry(1256, 5);
    auto* point = Entry(1258, 5);
    Row(grid, 0, Label("Zone :", 1251), zone);
    Row(grid, 1, Label("Net :", 1253), net);
    Row(grid, 2, Label("Node :", 1255), node);
    Row(grid, 3, Label("Point :", 1257), point);
    // The combo starts on start.nodelist, or on nothing if that entry is deleted, in which case Ok
    // falls back to the default.
    Row(grid, 4, Label("Select Nodelist :", 1260), NodelistCombo(1259, table_, start.nodelist));
    layout->addLayout(grid);
    layout->addLayout(StandardButtons(true, true));
    // A known zone fills in zone and net and moves focus to node. Otherwise focus starts on zone.
    if (key_.zone != 0) {
        zone->setText(QString::number(key_.zone));
        net->setText(QString::number(key_.net));
        node->setFocus();
    } else {
        zone->setFocus();
    }
    Finish();
}

void NodeNumberDialog::Ok() {
    // Each value is read with ReadNumber and cast to int16_t. No field is checked, so empty fields
    // give 0.
    auto number = [this](int id) { return static_cast<int16_t>(ReadNumber(Control<QLineEdit>(*this, id)->text())); };
    key_ = {number(1252), number(1254), number(1256), number(1258)};
    // Both the key and the nodelist are stored before accept, for the caller to read through Key
    // and Nodelist.
    nodelist_ = ChosenNodelist(*Control<QComboBox>(*this, 1259), table_);
    accept();
}

// ---- Update node (1300) -----------------------------------------------------

UpdateNodeDialog::UpdateNodeDialog(orvnle::NodeUpdate& update, DialogContext& context, QWidget* parent)
    : EditorDialog(kUpdateDialog, QString::fromStdString(update.Title()), context, parent), update_(update) {
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    auto* sysop = Entry(1305, 25);
    sysop->setMinimumWidth(260);
    Row(grid, 0, Label("SysOp Name :"), sysop);
    Row(grid, 1, Label("System  Name:"), Entry(1306, 33));
    Row(grid, 2, Label("Location :"), Entry(1307, 29));
    Row(grid, 3, Label("Telephone :"), Entry(1308, 39));
    Row(grid, 4, Label("Password :"), Entry(1309, 8));
    auto* numbers = new QGridLayout;
    auto* baud = new QComboBox;
    baud->setObjectName("1311");
    // Editable with NoInsert, so any rate can be typed without being added to the list.
    baud->setEditable(true);
    baud->setInsertPolicy(QComboBox::NoInsert);
    // " 300" sorts before "1200": the list is in ascending text order.
    for (const char* rate : {" 300", "1200", "2400", "9600"}) baud->addItem(rate);
    // Five digits: a stored 14400 or 33600 must show whole, not cut to a rate the library refuses.
    baud->lineEdit()->setMaxLength(5);
    numbers->addWidget(Label("Modem Type :"), 0, 0);
    numbers->addWidget(Entry(1310, 3), 0, 1);
    numbers->addWidget(Label("Modem Baud :"), 0, 2);
    numbers->addWidget(baud, 0, 3);
    numbers->addWidget(Label("User Cost :"), 1, 0);
    numbers->addWidget(Entry(1312, 5), 1, 1);
    numbers->addWidget(Label("Call Cost :"), 1, 2);
    numbers->addWidget(Entry(1313, 5), 1, 3);
    numbers->addWidget(Label("Hub Node :", 1337), 2, 0);
    numbers->addWidget(Entry(1304, 5), 2, 1);
    auto* flags = new QHBoxLayout;
    for (auto [id, text] : {std::pair{1318, "CM"}, {1314, "Zone"}, {1315, "Region"}, {1316, "Host"}, {1317, "HUB"}})
        flags->addWidget(CheckBox(id, text));
    flags->addStretch();
    layout->addLayout(grid);
    layout->addLayout(numbers);
    layout->addLayout(flags);
    auto* addToIndex = CheckBox(1319, "Add Entry to SysOp Index");
    layout->addWidget(addToIndex);
    layout->addLayout(StandardButtons(true, true));

    // A point has no hub and none of the administrative flags.
    if (update_.IsPoint())
        for (int id : {1337, 1304, 1317, 1314, 1315, 1316}) Control<QWidget>(*this, id)->setVisible(false);
    // The index checkbox is shown only when adding, and Fields ignores it otherwise.
    addToIndex->setVisible(update_.Adding());
    addToIndex->setChecked(false);
    // The fields start from the values the update supplies.
    Show(update_.Shown());
    Control<QWidget>(*this, 1305)->setFocus();
    Finish();
}

void UpdateNodeDialog::Show(const orvnle::UpdateFields& f) {
    auto set = [this](int id, const QString& text) { Control<QLineEdit>(*this, id)->setText(text); };
    set(1305, Text(f.sysopName));
    set(1306, Text(f.systemName));
    set(1307, Text(f.location));
    set(1308, Text(f.phone));
    set(1309, Text(f.password));
    set(1310, QString::number(static_cast<unsigned>(f.modemType)));
    set(1312, QString::number(f.userCost));
    set(1313, QString::number(f.callCost));
    set(1304, QString::number(f.hubNode));
    // On an editable combo, setCurrentText puts the text in the edit field, so a rate not in the
    // list still shows.
    Control<QComboBox>(*this, 1311)->setCurrentText(QString::number(f.baud));
    for (auto [id, on] : {std::pair{1318, f.cm}, {1314, f.zone}, {1315, f.region}, {1316, f.host}, {1317, f.hub}})
        Control<QCheckBox>(*this, id)->setChecked(on);
}

orvnle::UpdateFields UpdateNodeDialog::Fields() const {
    // Controls are found by their id names through findChild, the same names the constructor gave
    // them.
    auto text = [this](int id) { return Bytes(findChild<QLineEdit*>(QString::number(id))->text()); };
    auto number = [this](int id) { return ReadNumber(findChild<QLineEdit*>(QString::number(id))->text()); };
    auto box = [this](int id) { return findChild<QCheckBox*>(QString::number(id))->isChecked(); };
    orvnle::UpdateFields f;
    f.sysopName = text(1305);
    f.systemName = text(1306);
    f.location = text(1307);
    f.phone = text(1308);
    f.password = text(1309);
    f.modemType = number(1310);
    // ReadNumber skips the leading blank, so the listed " 300" reads as 300.
    f.baud = ReadNumber(findChild<QComboBox*>("1311")->currentText());
    f.userCost = number(1312);
    f.callCost = number(1313);
    f.hubNode = number(1304);
    f.cm = box(1318);
    f.zone = box(1314);
    f.region = box(1315);
    f.host = box(1316);
    f.hub = box(1317);
    // The box counts only when adding, even if a hidden box happens to be checked.
    f.addToSysopIndex = update_.Adding() && box(1319);
    return f;
}

void UpdateNodeDialog::Ok() {
    // A refusal (message shown by the update) keeps the entered values.
    if (update_.Accept(Fields())) accept();
}

void UpdateNodeDialog::reject() {
    // The update is told of the cancel before the dialog closes.
    update_.Cancel();
    EditorDialog::reject();
}

// ---- Delete (1200) ----------------------------------------------------------

DeleteDialog::DeleteDialog(const orvnle::DeleteQuestion& q, DialogContext& context, QWidget* parent)
    : EditorDialog(kDeleteDialog, "Is this the Correct Node to Delete?", context, parent) {
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    auto shown = [this](int id, int limit, const std::string& text) {
        auto* edit = Entry(id, limit);
        edit->setText(Text(text));
        // Every field is read-only: the dialog only shows the node being deleted.
        edit->setReadOnly(true);
        return edit;
    };
    Row(grid, 0, Label("Node :"), shown(1206, 22, q.node));
    Row(grid, 1, Label("SysOp :"), shown(1207, 25, q.sysopName));
    Row(grid, 2, Label("System Name :"), shown(1208, 33, q.systemName));
    Row(grid, 3, Label("Location :"), shown(1209, 29, q.location));
    Row(grid, 4, Label("Phone :"), shown(1210, 39, q.phone));
    layout->addLayout(grid);
    Control<QLineEdit>(*this, 1208)->setMinimumWidth(260);
    layout->addLayout(StandardButtons(true, true));
    // The help button is hidden, and keyPressEvent also swallows F1.
    Control<QWidget>(*this, desktop::kHelpButton)->setVisible(false);
    // OK starts with focus, so Enter confirms the delete.
    Control<QWidget>(*this, desktop::kOkButton)->setFocus();
    Finish();
}

void DeleteDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) return;  // this dialog shows no help
    EditorDialog::keyPressEvent(event);
}

// ---- Nodelist selection (1370) ----------------------------------------------

ListSelectDialog::ListSelectDialog(const NodelistTable& table, DialogContext& context, QWidget* parent)
    : EditorDialog(kListSelectDialog, "Select a Nodelist", context, parent), table_(table) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(NodelistCombo(1371, table_, table_.DefaultIndex()));
    layout->addLayout(StandardButtons(true, true));
    Control<QWidget>(*this, 1371)->setFocus();
    Finish();
}

void ListSelectDialog::Ok() {
    // The chosen index is stored before accept, for the caller to read through Chosen.
    chosen_ = ChosenNodelist(*Control<QComboBox>(*this, 1371), table_);
    accept();
}

// ---- Product information (1380) --------------------------------------------

AboutDialog::AboutDialog(DialogContext& context, QWidget* parent)
    : EditorDialog(kAboutDialog, "Product Information", context, parent) {
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* icon = new QLabel;
    icon->setPixmap(ProgramIcon().pixmap(32, 32));
    top->addWidget(icon);
    auto* texts = new QVBoxLayout;
    auto* name = Label("Orvane Nodelist Editor");
    QFont big = name->font();
    big.setBold(true);
    // The product name is shown bold at one and a half times the base point size.
    big.setPointSizeF(big.pointSizeF() * 1.5);
    name->setFont(big);
    texts->addWidget(name);
    // The length is passed explicitly, so the text needs no terminating null.
    texts->addWidget(Label(QString::fromLatin1(kVersionLine.data(), static_cast<qsizetype>(kVersionLine.size()))));
    top->addLayout(texts);
    layout->addLayout(top);
    layout->addLayout(StandardButtons(false, false, "Ok"));
    Finish();
}

}  // namespace orvnle_ui
