// Send files, request files and update request (1500): destinations and
// files are collected in two lists; the operation runs after OK.
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "outbound/core/asked.h"
#include "outbound/ui/dialogs.h"
#include "outbound/ui/resources.h"
#include "platform/directory.h"

namespace orv_ui {

using desktop::Label;

namespace {

// The list text of a file entry is its name, followed by ",Pswd=" and the password when one was
// given; for example, name A with password p gives "A,Pswd=p".
QString FileListText(const orv::FilesSession::FileEntry& entry) {
    QString text = QString::fromStdString(entry.name);
    if (!entry.password.empty()) text += ",Pswd=" + QString::fromStdString(entry.password);
    return text;
}

// The object name is the control id, so eventFilter can tell the node list (1502) from the file
// list (1504); the dialog filters the list's keys.
QListWidget* EntryList(int id, QObject* filter) {
    auto* list = new QListWidget;
    list->setObjectName(QString::number(id));
    list->setSelectionMode(QAbstractItemView::MultiSelection);
    list->installEventFilter(filter);
    return list;
}

}  // namespace

FilesDialog::FilesDialog(orv::FilesSession& session, orv::FilesMode mode, DialogContext& context, QWidget* parent)
    : desktop::Dialog(1500, QString::fromUtf8(session.Title().data(), static_cast<qsizetype>(session.Title().size())),
                      context, parent),
      session_(session),
      mode_(mode) {
    auto* layout = new QVBoxLayout(this);
    auto* columns = new QHBoxLayout;
    // The two columns stand apart, so the node column's Accept does not
    // run into the file column's label.
    columns->addLayout(NodeColumn(), 2);
    columns->addSpacing(fontMetrics().averageCharWidth() * 3);
    columns->addLayout(FileColumn(), 3);
    layout->addLayout(columns);
    layout->addLayout(StandardButtons(true, true));
    // Tab goes down the node column, then down the file column (File,
    // Password, Accept), then to the buttons.
    auto control = [this](int id) { return Control<QWidget>(*this, id); };
    desktop::SetTabOrder({control(1501), control(1512), control(1502), control(1505), control(1506), control(1507),
                          control(1508), control(1509), control(1503), control(1511), control(1513), control(1504),
                          control(1510), control(desktop::kOkButton), control(desktop::kCancelButton),
                          control(desktop::kHelpButton)});
    // The dialog opens with the cursor in the node text.
    Control<QLineEdit>(*this, 1501)->setFocus();
}

// The node text (Enter accepts it rather than closing the dialog), its
// Accept button, the node list and the priority.
QLayout* FilesDialog::NodeColumn() {
    auto* column = new QGridLayout;
    column->addWidget(Label("Node", 1595), 0, 0);
    auto* nodeText = Entry(1501, 22);
    column->addWidget(nodeText, 0, 1);
    auto* acceptNode = Button(1512, "Accept");
    column->addWidget(acceptNode, 0, 2);
    auto* nodeList = EntryList(1502, this);
    column->addWidget(nodeList, 1, 0, 1, 3);
    auto* priority = desktop::Group(1599, "Priority");
    auto* radios = new QHBoxLayout(priority);
    struct Flavor {
        int id;
        const char* text;
        uint32_t flavor;
    };
    const Flavor flavors[] = {{1505, "Normal", orv::FlavorNormal}, {1506, "Crash", orv::FlavorCrash},
                              {1507, "Direct", orv::FlavorDirect}, {1508, "Hold", orv::FlavorHold},
                              {1509, "Leave", orv::FlavorLeave},   {1514, "Immediate", orv::FlavorImmediate}};
    for (auto& f : flavors) {
        auto* radio = desktop::Radio(f.id, f.text);
        // Normal starts checked, but the session is told only on a click, so it receives the
        // flavor of the last radio clicked.
        radio->setChecked(f.id == 1505);
        uint32_t flavor = f.flavor;
        connect(radio, &QRadioButton::clicked, this, [this, flavor] { session_.SetFlavor(flavor); });
        radios->addWidget(radio);
    }
    column->addWidget(priority, 2, 0, 1, 3);
    connect(acceptNode, &QAbstractButton::clicked, this, [this] { AcceptNode(); });
    // A double-click asks for confirmation and then removes every selected node row, not only the
    // one clicked.
    connect(nodeList, &QListWidget::itemDoubleClicked, this, [this, nodeList] { RemoveSelected(nodeList, true); });
    return column;
}

// The file text and (to request) its password, the Accept button, the file
// list and the prefixes of the mode.
QLayout* FilesDialog::FileColumn() {
    bool send = mode_ == orv::FilesMode::Send;
    auto* column = new QGridLayout;
    column->addWidget(Label("File", 1597), 0, 0);
    auto* fileText = Entry(1503, 256);
    fileText->setMinimumWidth(260);
    column->addWidget(fileText, 0, 1);
    auto* acceptFile = Button(1513, "Accept");
    column->addWidget(acceptFile, 0, 2);
    int row = 1;
    // Every mode but Send gets a password row, which pushes the list and prefix rows down by one.
    if (!send) {
        column->addWidget(Label("Password", 1594), row, 0);
        column->addWidget(Entry(1511, 11), row++, 1);
    }
    auto* fileList = EntryList(1504, this);
    fileList->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    column->addWidget(fileList, row++, 0, 1, 3);
    // PrefixTexts gives null in Request mode, so only the other modes add a prefix row.
    if (QLayout* prefixes = PrefixTexts()) column->addLayout(prefixes, row++, 0, 1, 3);
    connect(acceptFile, &QAbstractButton::clicked, this, [this] { AcceptFile(); });
    connect(fileList, &QListWidget::itemDoubleClicked, this, [this, fileList] { RemoveSelected(fileList, false); });
    return column;
}

// The prefixes a file name may start with, and in send mode the button of
// the multiple file selection; none to request files.
QLayout* FilesDialog::PrefixTexts() {
    bool send = mode_ == orv::FilesMode::Send;
    // Send gets the truncate and kill prefixes plus the multiple-selection button; any other mode
    // that reaches here gets the newer and older prefixes.
    if (mode_ == orv::FilesMode::Request) return nullptr;
    auto* prefix = new QVBoxLayout;
    prefix->addWidget(Label("Prefix Filename with:", 1593));
    if (send) {
        prefix->addWidget(Label("\"#\" To truncate after sending", 1589));
        prefix->addWidget(Label("\"^\" To kill after sending", 1590));
    } else {
        prefix->addWidget(Label("\">\" To request newer than local", 1592));
        prefix->addWidget(Label("\"<\" To request older than local", 1591));
    }
    auto* prefixRow = new QHBoxLayout;
    prefixRow->addLayout(prefix);
    prefixRow->addStretch();
    if (send) {
        auto* multiple = Button(1510, "Files Dialog");
        connect(multiple, &QAbstractButton::clicked, this, [this] { MultipleSelection(); });
        prefixRow->addWidget(multiple, 0, Qt::AlignTop);
    }
    return prefixRow;
}

void FilesDialog::AcceptNode() {
    auto* edit = Control<QLineEdit>(*this, 1501);
    // At most 23 characters are taken. A row is added only when the call succeeds and the session
    // really gained a node, so a call that adds nothing leaves the list and the text as they are.
    std::string text = edit->text().left(23).toStdString();
    size_t before = session_.Nodes().size();
    if (orv::asked::AcceptNode(session_, text) && session_.Nodes().size() > before) {
        char listText[32];
        const orv::FidoAddress& a = session_.Nodes().back().address;
        // The row shows zone:net/node.point of the node just appended, for example "2:280/1.0";
        // snprintf cuts the text at the 31 characters the buffer holds.
        std::snprintf(listText, sizeof listText, "%d:%d/%d.%d", a.zone, a.net, a.node, a.point);
        Control<QListWidget>(*this, 1502)->addItem(listText);
        edit->clear();
    }
    // The focus returns to the node text whether or not a node was added.
    edit->setFocus();
}

void FilesDialog::AcceptFile() {
    auto* edit = Control<QLineEdit>(*this, 1503);
    auto* password = Control<QLineEdit>(*this, 1511);
    // The file text is cut to 255 characters and the password to 10; an empty file text does
    // nothing.
    std::string text = edit->text().left(255).toStdString();
    if (!text.empty()) {
        // The password entry is built only outside Send mode, so its lookup is treated as possibly
        // null.
        std::string pw = password ? password->text().left(10).toStdString() : std::string();
        auto accepted = session_.AcceptFile(text, pw);
        // A listed file clears both texts, FileNotFound clears only the file text, and any other
        // result keeps the text for correction.
        if (accepted == orv::FilesSession::Accepted::Yes) {
            Control<QListWidget>(*this, 1504)->addItem(FileListText(session_.Files().back()));
            edit->clear();
            if (password) password->clear();
        } else if (accepted == orv::FilesSession::Accepted::FileNotFound) {
            edit->clear();
        }
    }
    edit->setFocus();
}

void FilesDialog::MultipleSelection() {
    QStringList chosen =
        context_.hooks.pickFiles(this, QString::fromUtf8(kFileDialogTitle.data(), qsizetype(kFileDialogTitle.size())));
    // Cancelling the file picker, or choosing nothing, changes nothing.
    if (chosen.isEmpty()) return;
    FileHandlingDialog handling(context_, this);
    // One prefix applies to every chosen file; cancelling the handling dialog gives a blank, and a
    // blank adds no prefix.
    char prefix = context_.hooks.runDialog(handling) == QDialog::Accepted ? handling.Prefix() : ' ';
    for (const QString& file : chosen) {
        std::string name = file.toStdString();
        bool known = false;
        // Every entry is compared, removed ones included, ignoring case, so a file already known
        // to the session is never added twice.
        for (auto& entry : session_.Files())
            if (platform::EqualsIgnoreCase(entry.name, name)) known = true;
        if (known) continue;
        std::string text = prefix == ' ' ? name : std::string(1, prefix) + name;
        if (session_.AcceptFile(text) == orv::FilesSession::Accepted::Yes)
            Control<QListWidget>(*this, 1504)->addItem(FileListText(session_.Files().back()));
    }
}

void FilesDialog::RemoveSelected(QListWidget* list, bool nodes) {
    const char* title = nodes ? "DELETE SELECTED NODES" : "DELETE SELECTED FILES";
    // Nothing is removed unless the user answers Yes.
    if (session_.Manager().Show(title, orv::kAreYouSure, orv::MessageStyle::YesNoQuery) != orv::Button::Yes) return;
    // List box rows are the live entries in order; removed entries stay in
    // the session (they still count as selected).
    std::vector<size_t> live;
    // The indexes of live entries map list rows to entries: with entries 0, 1 and 2 where 1 is
    // removed, live is {0, 2}, so row 1 means entry 2.
    size_t count = nodes ? session_.Nodes().size() : session_.Files().size();
    for (size_t i = 0; i < count; ++i)
        if (nodes ? session_.Nodes()[i].live : session_.Files()[i].live) live.push_back(i);
    // The loop runs from the last row to the first, so takeItem never shifts a row still to visit;
    // rows beyond the live entries are skipped.
    for (int row = list->count() - 1; row >= 0; --row) {
        if (!list->item(row)->isSelected() || static_cast<size_t>(row) >= live.size()) continue;
        if (nodes)
            session_.RemoveNode(live[static_cast<size_t>(row)]);
        else
            session_.RemoveFile(live[static_cast<size_t>(row)]);
        delete list->takeItem(row);
    }
}

// Enter in a list removes its selection (node list 1502, otherwise files). In the node text it
// accepts the node, and in the file or password text it accepts the file. Other events go to the
// base dialog.
bool FilesDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            auto* list = qobject_cast<QListWidget*>(watched);
            if (list) {
                RemoveSelected(list, list->objectName() == "1502");
                return true;
            }
            if (watched->objectName() == "1501") {
                AcceptNode();
                return true;
            }
            if (watched->objectName() == "1503" || watched->objectName() == "1511") {
                AcceptFile();
                return true;
            }
        }
    }
    return desktop::Dialog::eventFilter(watched, event);
}

}  // namespace orv_ui
