// The shared Qt layer with tables and texts handed in as a program would
// hand them in: the program's end on signals, help, dialogs, fonts, window
// geometry, menus and the table model.
#include <signal.h>

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <QtTest>
#include <filesystem>
#include <fstream>

#include "desktop/column_widths.h"
#include "desktop/command_line.h"
#include "desktop/dialog.h"
#include "desktop/directory_watcher.h"
#include "desktop/font_setting.h"
#include "desktop/help.h"
#include "desktop/menus.h"
#include "desktop/program_end.h"
#include "desktop/table_model.h"
#include "desktop/view_place.h"
#include "desktop/window_geometry.h"
#include "tests/support/scripted_sink.h"

namespace {

// Help tables as the editor hands them in: panels by dialog whatever has
// the focus, its own failure texts.
desktop::HelpTables EditorStyleTables() {
    desktop::HelpTables tables;
    tables.windowTitle = "ORV Nodelist Editor Help";
    tables.extendedPanels = {{100, 10201}};
    tables.dialogs = {{1000, {}, 10205}, {1380, {}, 10214}};
    tables.usingHelpPanel = 10216;
    tables.panelMissing = {0, "ORV sez..., Now I Need Help", "Can't find ORV help panel %d",
                           common::MessageStyle::OkCritical};
    tables.dialogMissing = {0, "ORV sez..., Now I Need Help", "Help for Dialog %d not found",
                            common::MessageStyle::OkCritical};
    tables.dialogItemMissing = {0, "T", "dialog %d item %d", common::MessageStyle::OkCritical};
    return tables;
}

class Rows : public desktop::TableModel {
public:
    Rows() : desktop::TableModel({{"Name", Qt::AlignLeft}, {"Size", Qt::AlignRight}, {"Path", Qt::AlignLeft}}) {}
    void Set(std::vector<std::array<QString, 3>> rows) {
        Reset([&] { rows_ = std::move(rows); });
    }

protected:
    int RowCount() const override { return static_cast<int>(rows_.size()); }
    QString Cell(int row, int column) const override { return rows_[size_t(row)][size_t(column)]; }

private:
    std::vector<std::array<QString, 3>> rows_;
};

// Rows that know who they are: the first column is the key.
class KeyedRows : public Rows {
protected:
    QString RowKey(int row) const override { return Cell(row, 0); }
};

// A tree view that lets the test build the option its delegate paints with.
class ListView : public QTreeView {
public:
    QStyleOptionViewItem Option() {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        return option;
    }
    // The width the delegate asks for to show a cell whole.
    int CellHint(int row, int column) {
        return itemDelegate()->sizeHint(Option(), model()->index(row, column)).width();
    }
};

class EntryDialog : public desktop::Dialog {
public:
    EntryDialog(desktop::DialogContext& context) : desktop::Dialog(1000, "Config", context, nullptr) {
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(Entry(1001, 4));
        auto* accept = Button(1002, "Accept");
        connect(accept, &QAbstractButton::clicked, this, [this] { ++accepts; });
        layout->addWidget(accept);
        layout->addWidget(desktop::CheckBox(1003, "Option"));
        layout->addLayout(StandardButtons(true, true));
    }
    int oks = 0, accepts = 0;

protected:
    void Ok() override {
        ++oks;
        accept();
    }
};

}  // namespace

class DesktopTest : public QObject {
    Q_OBJECT

private slots:
    // SIGINT, SIGTERM and SIGHUP end the event loop; the exit routine runs
    // once, after it, on the GUI thread.
    void signalsEndTheLoopAndTheRoutineRunsOnTheGuiThread() {
        struct sigaction before {};
        ::sigaction(SIGTERM, nullptr, &before);
        for (int number : {SIGINT, SIGTERM, SIGHUP}) {
            desktop::ProgramEnd end(*QCoreApplication::instance());
            QVERIFY(end.Installed());
            QTimer::singleShot(0, [number] { ::raise(number); });
            int runs = 0;
            bool onGuiThread = false;
            QTimer failsafe;
            failsafe.setSingleShot(true);
            QObject::connect(&failsafe, &QTimer::timeout, [] { QCoreApplication::exit(99); });
            failsafe.start(5000);
            int code = end.Run([&] {
                ++runs;
                onGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
            });
            QCOMPARE(code, 0);  // not the failsafe's 99
            QCOMPARE(end.Signal(), number);
            QCOMPARE(runs, 1);
            QVERIFY(onGuiThread);
        }
        // After the ProgramEnd the handler that was there before is back.
        struct sigaction after {};
        ::sigaction(SIGTERM, nullptr, &after);
        QVERIFY(after.sa_handler == before.sa_handler);
    }

    // A signal while a modal dialog waits for the operator closes it and
    // ends the program's loop all the same.
    void signalDuringAModalDialog() {
        desktop::ProgramEnd end(*QCoreApplication::instance());
        bool dialogEnded = false;
        QTimer::singleShot(0, [&] {
            QDialog dialog;
            QTimer::singleShot(0, [] { ::raise(SIGTERM); });
            dialog.exec();
            dialogEnded = true;
        });
        QTimer failsafe;
        QObject::connect(&failsafe, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        failsafe.start(5000);
        int runs = 0;
        QCOMPARE(end.Run([&] { ++runs; }), 0);
        QVERIFY(dialogEnded);
        QCOMPARE(runs, 1);
        QCOMPARE(end.Signal(), SIGTERM);
    }

    void helpWithTheTablesAProgramHandsIn() {
        testing_support::ScriptedSink sink;
        desktop::HelpSystem help(sink, EditorStyleTables());
        QTemporaryDir dir;
        std::string path = dir.path().toStdString() + "/ORVNLE.HLP";
        std::ofstream(path) << "# the editor's help\n:panel 10205 Configuration\nNodelists.\n\n- one\n- two\n"
                               ":panel 10201 Node tables\nThe table.\n";
        QVERIFY(help.Initialise(path));
        help.DialogHelp(1000, 1003);  // any control of the dialog
        QCOMPARE(help.Window()->CurrentPanel(), 10205);
        help.ShowGeneralHelp(100);
        QCOMPARE(help.Window()->CurrentPanel(), 10201);
        help.DialogHelp(1380, 1);     // in the table, but the library lacks the panel
        help.DialogHelp(1250, 1251);  // not in the table
        QCOMPARE(sink.LogWithIds(),
                 (std::vector<std::string>{"0|ORV sez..., Now I Need Help|Can't find ORV help panel 10214",
                                           "0|ORV sez..., Now I Need Help|Help for Dialog 1250 not found"}));
        QCOMPARE(help.Window()->Widget()->windowTitle(), QString("ORV Nodelist Editor Help"));
        help.Destroy();
        QVERIFY(!help.Window());
        // Without a library help is disabled and silent.
        sink.Clear();
        QVERIFY(!help.Initialise(dir.path().toStdString() + "/none.HLP"));
        help.ShowHelpPanel(10205);
        QVERIFY(sink.messages.empty());
        QCOMPARE(desktop::FillNumbers("Help for dialog %d, item %d not found", {1200, 1208}),
                 std::string("Help for dialog 1200, item 1208 not found"));
        QCOMPARE(desktop::FillNumbers("no numbers", {1}), std::string("no numbers"));
    }

    // The library is looked for in the current directory, then $HELP, then
    // the fallback directories in order.
    void helpLibraryLookup() {
        QTemporaryDir dir;
        std::string root = dir.path().toStdString();
        for (auto sub : {"cwd", "help1", "help2", "beside", "data"})
            std::filesystem::create_directories(root + "/" + sub);
        auto saved = std::filesystem::current_path();
        std::filesystem::current_path(root + "/cwd");
        qputenv("HELP", QByteArray::fromStdString(root + "/help1:" + root + "/help2"));
        std::vector<std::string> fallbacks = {root + "/beside", root + "/data"};
        QCOMPARE(desktop::FindHelpLibrary("X.HLP", fallbacks), std::string());
        const std::pair<const char*, std::string> order[] = {{"data", root + "/data/X.HLP"},
                                                             {"beside", root + "/beside/X.HLP"},
                                                             {"help2", root + "/help2/X.HLP"},
                                                             {"help1", root + "/help1/X.HLP"},
                                                             {"cwd", "X.HLP"}};
        for (auto& [sub, expected] : order) {
            std::ofstream(root + "/" + sub + "/X.HLP") << ":panel 1 A\nx\n";
            QCOMPARE(desktop::FindHelpLibrary("X.HLP", fallbacks), expected);
        }
        qunsetenv("HELP");
        std::filesystem::current_path(saved);
    }

    // A windowed program's command line: its options with their values,
    // Qt's passed over, --help and --version, everything else refused in
    // one line that names what was meant or where to look.
    void programCommandLine() {
        using Action = desktop::ProgramCommandLine::Action;
        const desktop::ProgramOption options[] = {{"--profile", 1, "a file"},
                                                  {"--add-nodelist", 3, "ZONE:NET DIR NAME"}};
        struct Case {
            std::vector<std::string> args;
            Action action;
            std::string profile;  // the --profile value read
            std::string error;
        } cases[] = {
            {{}, Action::Run, "", ""},
            {{"--profile", "/x/ORV.INI"}, Action::Run, "/x/ORV.INI", ""},
            {{"--profile=/y/ORV.INI", "-style", "fusion", "-reverse"}, Action::Run, "/y/ORV.INI", ""},
            {{"-platform", "offscreen", "--profile", "p", "--help"}, Action::Help, "p", ""},
            {{"--version", "--bogus"}, Action::Version, "", ""},
            {{"--profile"}, Action::Refuse, "", "--profile needs a file (prog --help tells the options)"},
            {{"--profile="}, Action::Refuse, "", "--profile needs a file (prog --help tells the options)"},
            {{"--add-nodelist", "2:240", "/nl"},
             Action::Refuse,
             "",
             "--add-nodelist needs ZONE:NET DIR NAME (prog --help tells the options)"},
            {{"--add-nodelist=2:240"},
             Action::Refuse,
             "",
             "--add-nodelist needs ZONE:NET DIR NAME (prog --help tells the options)"},
            {{"--profiel", "x"}, Action::Refuse, "", "unknown option '--profiel' (did you mean --profile?)"},
            {{"--frobnicate"}, Action::Refuse, "", "unknown option '--frobnicate' (prog --help tells the options)"},
            {{"-style"}, Action::Refuse, "", "-style needs a value (prog --help tells the options)"},
            {{"stray"}, Action::Refuse, "", "prog takes no arguments: stray (prog --help tells the options)"},
        };
        for (const Case& c : cases) {
            std::vector<std::string> words = {"prog"};
            words.insert(words.end(), c.args.begin(), c.args.end());
            std::vector<char*> argv;
            for (std::string& w : words) argv.push_back(w.data());
            desktop::ProgramCommandLine line =
                desktop::ReadProgramCommandLine(static_cast<int>(argv.size()), argv.data(), "prog", options);
            QString what = QString::fromStdString(words.size() > 1 ? words[1] : "(none)");
            QVERIFY2(line.action == c.action, qPrintable(what));
            QCOMPARE(line.Value("--profile"), c.profile);
            QCOMPARE(line.error, c.error);
        }
        std::vector<std::string> words = {"prog", "--add-nodelist", "2:240", "/nl", "NODEX"};
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        auto line = desktop::ReadProgramCommandLine(5, argv.data(), "prog", options);
        QCOMPARE(line.options.at("--add-nodelist"), (std::vector<std::string>{"2:240", "/nl", "NODEX"}));
    }

    // An installed program finds the data directory at its place relative
    // to itself (a moved or staged tree), else the one it was built for.
    void installedDataDirectory() {
        QTemporaryDir dir;
        std::string bin = dir.path().toStdString() + "/bin";
        std::filesystem::create_directories(bin);
        QCOMPARE(desktop::InstalledDataDirectory(bin), std::string(KESTRIN_DATA_DIR));
        std::string data = bin + "/" + KESTRIN_BIN_TO_DATA;
        std::filesystem::create_directories(data);
        QCOMPARE(desktop::InstalledDataDirectory(bin), data);
        QCOMPARE(desktop::HelpFallbackDirectories(bin), (std::vector<std::string>{bin, data}));
        QCOMPARE(desktop::InstalledDataDirectory(""), std::string(KESTRIN_DATA_DIR));
    }

    // F1 asks for the dialog's help with the focus control's id; the
    // standard buttons carry their ids.
    void dialogBaseIdsAndF1() {
        testing_support::ScriptedSink sink;
        desktop::HelpTables tables = EditorStyleTables();
        tables.dialogs = {{1000, {1001}, 10205}};
        desktop::HelpSystem help(sink, tables);
        desktop::UiHooks hooks = desktop::UiHooks::Defaults();
        desktop::DialogContext context{sink, help, hooks};
        EntryDialog dialog(context);
        QCOMPARE(dialog.objectName(), QString("1000"));
        for (int id : {1, 2, 9999}) QVERIFY(desktop::Control<QWidget>(dialog, id));
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        auto* entry = desktop::Control<QLineEdit>(dialog, 1001);
        QCOMPARE(entry->maxLength(), 4);
        entry->setFocus();
        QTest::keyClick(entry, Qt::Key_F1);
        desktop::Control<QWidget>(dialog, 9999)->setFocus();
        QTest::keyClick(desktop::Control<QWidget>(dialog, 9999), Qt::Key_F1);
        // Help is not loaded: the request for 1001 shows nothing; 9999 is not
        // listed, so the dialog's item text is said.
        QCOMPARE(sink.LogWithIds(), std::vector<std::string>{"0|T|dialog 1000 item 9999"});
    }

    // Enter presses the push button that has the focus; with the focus on
    // an entry field or a check box it presses OK.
    void enterPressesTheFocusedButton() {
        testing_support::ScriptedSink sink;
        // Dialog 1000 has no help: a help request says so, which the sink sees.
        desktop::HelpTables tables = EditorStyleTables();
        tables.dialogs.clear();
        desktop::HelpSystem help(sink, tables);
        desktop::UiHooks hooks = desktop::UiHooks::Defaults();
        desktop::DialogContext context{sink, help, hooks};
        struct Case {
            int focus;
            int result, oks, accepts;
            size_t helpTexts;
        };
        const Case cases[] = {
            {1001, QDialog::Accepted, 1, 0, 0},  // entry field: OK
            {1003, QDialog::Accepted, 1, 0, 0},  // check box: OK
            {1, QDialog::Accepted, 1, 0, 0},     // OK itself
            {2, QDialog::Rejected, 0, 0, 0},     // Cancel cancels
            {1002, -1, 0, 1, 0},                 // Accept runs, the dialog stays open
            {9999, -1, 0, 0, 1},                 // Help asks for help, the dialog stays open
        };
        for (const Case& c : cases) {
            sink.Clear();
            EntryDialog dialog(context);
            dialog.show();
            QApplication::setActiveWindow(&dialog);
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            bool finished = false;
            QObject::connect(&dialog, &QDialog::finished, [&] { finished = true; });
            QWidget* focus = desktop::Control<QWidget>(dialog, c.focus);
            focus->setFocus();
            QTest::keyClick(focus, Qt::Key_Return);
            QCOMPARE(finished, c.result >= 0);
            if (c.result >= 0) QCOMPARE(dialog.result(), c.result);
            QCOMPARE(dialog.oks, c.oks);
            QCOMPARE(dialog.accepts, c.accepts);
            QCOMPARE(sink.messages.size(), c.helpTexts);
            // The focus moved on from a button: OK is the default again.
            if (!finished) {
                desktop::Control<QWidget>(dialog, 1001)->setFocus();
                QTest::keyClick(desktop::Control<QWidget>(dialog, 1001), Qt::Key_Enter);
                QCOMPARE(dialog.oks, 1);
            }
        }
    }

    void tabOrderAsLaidOut() {
        QDialog dialog;
        auto* layout = new QVBoxLayout(&dialog);
        auto* file = new QLineEdit;
        auto* accept = new QPushButton("Accept");
        auto* password = new QLineEdit;
        for (QWidget* w : {static_cast<QWidget*>(file), static_cast<QWidget*>(accept), static_cast<QWidget*>(password)})
            layout->addWidget(w);
        desktop::SetTabOrder({file, password, nullptr, accept});
        QCOMPARE(file->nextInFocusChain(), password);
        QCOMPARE(password->nextInFocusChain(), accept);
    }

    void fontSetting() {
        auto font = desktop::FontFromSetting("10.DejaVu Sans");
        QVERIFY(font);
        QCOMPARE(font->pointSize(), 10);
        QCOMPARE(font->family(), QString("DejaVu Sans"));
        QVERIFY(!desktop::FontFromSetting(""));
        QCOMPARE(desktop::FontSetting(QFont("DejaVu Sans", 11), 94), std::string("11.DejaVu Sans"));
        QCOMPARE(desktop::FontSetting(QFont("DejaVu Sans", 11), 5), std::string("11.De"));
        desktop::UiHooks hooks;
        QString family, title;
        hooks.pickFont = [&](const QFont& initial, const QString& t) -> std::optional<QFont> {
            family = initial.family();
            title = t;
            return QFont("Serif", 8);
        };
        QCOMPARE(desktop::ChooseFont(hooks, "ORVNLE Font Selection", QFont(), "12.Mono", 33), std::string("8.Serif"));
        QCOMPARE(family, QString("Mono"));
        QCOMPARE(title, QString("ORVNLE Font Selection"));
        hooks.pickFont = [](const QFont&, const QString&) { return std::optional<QFont>(); };
        QVERIFY(!desktop::ChooseFont(hooks, "T", QFont(), "", 33));
    }

    // Moving stores the new place; minimising stores the flag and keeps the
    // last normal place and size.
    void windowGeometry() {
        desktop::WindowGeometry first = desktop::FirstRunGeometry();
        QCOMPARE(first.flags, desktop::kFirstRunFlags);
        QCOMPARE(first.width, 614);
        QCOMPARE(first.height, 298);
        QMainWindow window;
        desktop::WindowGeometry stored{desktop::kFirstRunFlags, 20, 30, 640, 320};
        desktop::PlaceWindow(window, stored);
        desktop::ShowAsStored(window, stored);
        QVERIFY(!desktop::TakeWindowState(window, stored));
        window.move(120, 130);
        QVERIFY(desktop::TakeWindowState(window, stored));
        QCOMPARE(stored.x, 120);
        window.setWindowState(Qt::WindowMinimized);
        QVERIFY(desktop::TakeWindowState(window, stored));
        QCOMPARE(stored.flags, desktop::kFirstRunFlags | desktop::kWindowMinimize);
        QCOMPARE(stored.x, 120);
        QCOMPARE(stored.width, 640);
        desktop::WindowGeometry never{};
        desktop::PlaceWindow(window, never);  // a record that never held a window
        QCOMPARE(window.size(), QSize(614, 298));
    }

    void menusFromATable() {
        static constexpr desktop::MenuEntry kMenu[] = {{100, 0, "~Options", '\0', true},
                                                       {201, 100, "~Configuration...", 'C', false},
                                                       {202, 100, "E~Xit", 'X', false},
                                                       {551, 0, "~Help", '\0', true},
                                                       {552, 551, "Help ~contents", '\0', false}};
        QMainWindow window;
        std::vector<int> dispatched;
        desktop::BuildMenuBar(*window.menuBar(), kMenu, &window, [&](int id) { dispatched.push_back(id); });
        QCOMPARE(window.menuBar()->actions().size(), 2);
        auto* configure = window.findChild<QAction*>("201");
        QVERIFY(configure);
        QCOMPARE(configure->text(), QString("&Configuration..."));
        QVERIFY(configure->shortcuts().contains(QKeySequence(Qt::ALT | Qt::Key_C)));
        QVERIFY(configure->shortcuts().contains(QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_C)));
        QVERIFY(window.findChild<QAction*>("552")->shortcuts().isEmpty());
        window.findChild<QAction*>("202")->trigger();
        configure->trigger();
        QCOMPARE(dispatched, (std::vector<int>{202, 201}));
        QMenu popup;
        static constexpr desktop::MenuEntry kPopup[] = {{802, 0, "~Add new node...", '\0', false},
                                                        {803, 0, "~Edit node...", '\0', false}};
        desktop::FillPopup(popup, kPopup);
        QCOMPARE(popup.activeAction()->objectName(), QString("802"));
    }

    // Whole columns (numbers) show every cell whole whatever the font, and
    // the operator cannot drag them narrower; text columns may be narrowed.
    void columnWidthsFitFontAndContents() {
        KeyedRows model;
        ListView view;
        view.setModel(&model);
        view.setRootIsDecorated(false);
        view.header()->setStretchLastSection(false);
        desktop::ColumnWidths widths(view, *view.header(),
                                     {{desktop::ColumnFit::Text, {"Poll Crsh"}},
                                      {desktop::ColumnFit::Whole, {"Missing", "9999999"}},
                                      {desktop::ColumnFit::Text, {}}});
        view.show();
        auto fitsWhole = [&](int column) {
            for (int r = 0; r < model.rowCount(); ++r)
                if (view.header()->sectionSize(column) < view.CellHint(r, column)) return false;
            return view.header()->sectionSize(column) >= view.header()->sectionSizeHint(column);
        };
        QVERIFY(view.header()->sectionSize(1) >= view.fontMetrics().horizontalAdvance("Missing"));
        for (int points : {9, 11, 12, 20}) {
            view.setFont(QFont("DejaVu Sans", points));
            model.Set({{"a", "2048", "/x/a"}, {"b", "123456789012", "/x/b"}, {"Poll Crsh", "Missing", "/x"}});
            QVERIFY2(fitsWhole(1), qPrintable(QString("%1 pt").arg(points)));
            QVERIFY2(fitsWhole(0), qPrintable(QString("%1 pt").arg(points)));
            // A longer number arriving later widens the column.
            model.Set({{"c", "12345678901234567", "/x/c"}});
            QVERIFY2(fitsWhole(1), qPrintable(QString("%1 pt, longer number").arg(points)));
        }
        int needed = view.header()->sectionSize(1);
        QCOMPARE(widths.Needed(1), needed);
        view.header()->resizeSection(1, 10);
        QCOMPARE(view.header()->sectionSize(1), needed);
        view.header()->resizeSection(1, needed + 40);
        QCOMPARE(view.header()->sectionSize(1), needed + 40);
        int narrow = view.header()->minimumSectionSize() + 1;
        QVERIFY(narrow < view.header()->sectionSize(0));
        view.header()->resizeSection(0, narrow);
        QCOMPARE(view.header()->sectionSize(0), narrow);
        QCOMPARE(widths.Widths(), (std::vector<int>{narrow, needed + 40, view.header()->sectionSize(2)}));
        // Widths of a former run; a whole column keeps what its cells need.
        std::vector<int> stored = {200, 5, 300};
        widths.Restore(stored);
        QCOMPARE(widths.Widths(), (std::vector<int>{200, needed, 300}));
        // A new font fits every column again.
        view.setFont(QFont("DejaVu Sans", 30));
        QVERIFY(fitsWhole(1));
        QVERIFY(view.header()->sectionSize(0) != 200);

        std::vector<int> some = {100, 0, 70000, 42};
        auto bytes = desktop::EncodeColumnWidths(some);
        QCOMPARE(bytes.size(), size_t(10));
        QCOMPARE(desktop::DecodeColumnWidths(bytes),
                 std::optional<std::vector<int>>(std::vector<int>{100, 0, 65535, 42}));
        bytes.pop_back();
        QVERIFY(!desktop::DecodeColumnWidths(bytes));
        QVERIFY(!desktop::DecodeColumnWidths(std::vector<uint8_t>{1}));
        QCOMPARE(desktop::DecodeColumnWidths(std::vector<uint8_t>{0, 0}),
                 std::optional<std::vector<int>>(std::vector<int>{}));
    }

    // One set of widths over two panes of one model, as the editor splits
    // its table: each column is sized in the pane that shows it, with the
    // widest texts from the caller; columns nobody chose widen with their
    // contents and never narrow; a drag is the column's chosen width (a
    // whole column stops at what its cells need); a new font forgets the
    // chosen widths.
    void columnWidthsOverPanes() {
        KeyedRows model;
        ListView left, right;
        for (ListView* view : {&left, &right}) {
            view->setModel(&model);
            view->setRootIsDecorated(false);
            view->header()->setStretchLastSection(false);
        }
        left.setColumnHidden(1, true);
        left.setColumnHidden(2, true);
        right.setColumnHidden(0, true);
        int asked = 0;
        // The caller knows its rows: here the longest cell of the column.
        auto widest = [&](int column, const QFontMetrics&) {
            ++asked;
            QString longest;
            for (int r = 0; r < model.rowCount(); ++r) {
                QString text = model.index(r, column).data().toString();
                if (text.size() > longest.size()) longest = text;
            }
            return longest;
        };
        desktop::ColumnWidths widths(
            {{&right, right.header()}, {&left, left.header()}},
            {{desktop::ColumnFit::Whole, {}}, {desktop::ColumnFit::Whole, {}}, {desktop::ColumnFit::Text, {}}}, widest);
        left.show();
        right.show();
        model.Set({{"2:240/1", "2048", "Frankfurt"}, {"2:240/10000", "9", "Offenbach am Main"}});
        QVERIFY(asked > 0);
        auto shownWhole = [&] {
            for (int r = 0; r < model.rowCount(); ++r)
                if (left.header()->sectionSize(0) < left.CellHint(r, 0) ||
                    right.header()->sectionSize(1) < right.CellHint(r, 1) ||
                    right.header()->sectionSize(2) < right.CellHint(r, 2))
                    return false;
            return true;
        };
        QVERIFY(shownWhole());
        QVERIFY(left.header()->isSectionHidden(1) && left.header()->isSectionHidden(2));
        QVERIFY(right.header()->isSectionHidden(0));
        QCOMPARE(widths.Chosen(), (std::vector<int>{0, 0, 0}));
        std::vector<int> wide = widths.Widths();
        QCOMPARE(wide[0], left.header()->sectionSize(0));
        model.Set({{"1:1/1", "1", "A"}});
        QCOMPARE(widths.Widths(), wide);
        // Drags in either pane.
        left.header()->resizeSection(0, 4);
        QCOMPARE(left.header()->sectionSize(0), widths.Needed(0));
        right.header()->resizeSection(2, 33);
        QCOMPARE(right.header()->sectionSize(2), 33);
        QCOMPARE(widths.Chosen(), (std::vector<int>{widths.Needed(0), 0, 33}));
        // Longer rows: whole columns widen, chosen or not; the chosen text stays.
        model.Set({{"2:240/123456", "123456789", "A much longer location than before"}});
        QVERIFY(left.header()->sectionSize(0) >= left.CellHint(0, 0));
        QVERIFY(right.header()->sectionSize(1) >= right.CellHint(0, 1));
        QCOMPARE(right.header()->sectionSize(2), 33);
        // A former run's widths, then a new font.
        widths.Restore(std::vector<int>{0, 400});
        QCOMPARE(right.header()->sectionSize(1), 400);
        QCOMPARE(widths.Chosen()[1], 400);
        right.setFont(QFont("DejaVu Sans", 20));
        QCOMPARE(widths.Chosen(), (std::vector<int>{0, 0, 0}));
        QVERIFY(right.header()->sectionSize(1) != 400);
        QVERIFY(shownWhole());
    }

    // Against a model of the rows: after random inserts and removals and a
    // reset, the current row is the same row (or its nearest surviving
    // neighbour, after it first), selected, and the row that stood still on
    // the screen stands where it stood.
    void viewPlaceKeepsTheRowAndTheScrollPosition() {
        KeyedRows model;
        ListView view;
        desktop::ViewPlace place(view, model);
        view.setRootIsDecorated(false);
        view.setUniformRowHeights(true);
        view.setSelectionMode(QAbstractItemView::SingleSelection);
        view.setSelectionBehavior(QAbstractItemView::SelectRows);
        view.resize(300, 260);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QRandomGenerator random(12);
        std::vector<int> keys;
        for (int k = 0; k < 300; k += 2) keys.push_back(k);
        auto set = [&] {
            std::vector<std::array<QString, 3>> rows;
            for (int k : keys) rows.push_back({QString("%1").arg(k, 6, 10, QChar('0')), "1", "p"});
            model.Set(rows);
        };
        set();
        auto topRow = [&] { return view.indexAt(QPoint(1, 1)).row(); };
        for (int round = 0; round < 400; ++round) {
            if (keys.empty()) {
                keys = {1, 2, 3};
                set();
            }
            int current = int(random.bounded(int(keys.size())));
            view.setCurrentIndex(model.index(current, 0));
            view.verticalScrollBar()->setValue(int(random.bounded(view.verticalScrollBar()->maximum() + 1)));
            int top = topRow();
            bool inSight =
                view.visualRect(model.index(current, 0)).intersects(view.viewport()->rect()) && current >= top;
            int currentKey = keys[size_t(current)];
            int topKey = keys[size_t(top)];
            // What the model expects: the key, else the nearest surviving
            // neighbour within 32 rows after it, then before it.
            std::vector<int> before = keys;
            int changes = int(random.bounded(6));
            for (int c = 0; c < changes; ++c) {
                if (random.bounded(2) && !keys.empty()) {
                    // Removals favour the current row's surroundings.
                    int at = std::clamp(current + int(random.bounded(5)) - 2, 0, int(keys.size()) - 1);
                    keys.erase(keys.begin() + at);
                } else {
                    int key = int(random.bounded(400));
                    if (std::find(keys.begin(), keys.end(), key) == keys.end())
                        keys.insert(std::upper_bound(keys.begin(), keys.end(), key), key);
                }
            }
            set();
            if (keys.empty()) {
                QVERIFY(!view.currentIndex().isValid());
                continue;
            }
            auto survivor = [&](int key, int oldRow) {
                std::vector<int> order = {key};
                for (int r = oldRow + 1; r < int(before.size()) && r <= oldRow + 32; ++r)
                    order.push_back(before[size_t(r)]);
                for (int r = oldRow - 1; r >= 0 && r >= oldRow - 32; --r) order.push_back(before[size_t(r)]);
                for (int k : order)
                    if (auto it = std::find(keys.begin(), keys.end(), k); it != keys.end())
                        return int(it - keys.begin());
                return std::min(oldRow, int(keys.size()) - 1);
            };
            int expectedCurrent = survivor(currentKey, current);
            QCOMPARE(view.currentIndex().row(), expectedCurrent);
            QVERIFY(view.selectionModel()->isRowSelected(expectedCurrent, {}));
            QCOMPARE(view.selectionModel()->selectedRows().size(), 1);
            // The current row stays put on the screen when it was in sight
            // and is still there, else the top row (or its surviving
            // neighbour) stays at the top.
            bool currentStays = inSight && std::find(keys.begin(), keys.end(), currentKey) != keys.end();
            int wantedTop = currentStays ? std::max(0, expectedCurrent - (current - top)) : survivor(topKey, top);
            int expectedTop = std::min(wantedTop, view.verticalScrollBar()->maximum());
            QCOMPARE(topRow(), expectedTop);
        }
        // The preferred row (a renamed item) becomes current.
        keys = {10, 20, 30};
        set();
        view.setCurrentIndex(model.index(0, 0));
        place.PreferAfterReset("000030");
        set();
        QCOMPARE(view.currentIndex().row(), 2);
    }

    // A burst of changes makes one report after the quiet period; a report
    // that cannot be taken is made again; only watched directories count.
    void directoryWatcherReportsAfterAQuietPeriod() {
        QTemporaryDir dir;
        QString root = dir.path();
        QDir(root).mkdir("sub");
        int reports = 0;
        bool take = true;
        desktop::DirectoryWatcher watcher(std::chrono::milliseconds(150), std::chrono::milliseconds(600), [&] {
            ++reports;
            return take;
        });
        watcher.Watch({root, root + "/missing"});
        QCOMPARE(watcher.Watched(), QStringList{root});
        auto touch = [](const QString& path) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        };
        for (int i = 0; i < 3; ++i) touch(root + QString("/f%1").arg(i));
        QTRY_COMPARE_WITH_TIMEOUT(reports, 1, 3000);
        QTest::qWait(400);
        QCOMPARE(reports, 1);
        touch(root + "/sub/x");  // not watched
        QTest::qWait(400);
        QCOMPARE(reports, 1);
        watcher.Watch({root + "/sub"});
        QCOMPARE(watcher.Watched(), QStringList{root + "/sub"});
        take = false;
        touch(root + "/sub/y");
        QTRY_VERIFY_WITH_TIMEOUT(reports >= 3, 3000);  // refused, then asked again
        take = true;
        QTRY_VERIFY_WITH_TIMEOUT(!watcher.Pending(), 3000);
        int settled = reports;
        // Changes that never pause are reported by the longest wait.
        QElapsedTimer stream;
        stream.start();
        for (int i = 0; stream.elapsed() < 1500; ++i) {
            touch(root + QString("/sub/s%1").arg(i));
            QTest::qWait(50);
        }
        QVERIFY2(reports >= settled + 2, qPrintable(QString::number(reports - settled)));
    }

    void tableModelOverRowsItDoesNotOwn() {
        Rows model;
        QCOMPARE(model.columnCount(), 3);
        QCOMPARE(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QString("Size"));
        QCOMPARE(model.headerData(1, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>(),
                 Qt::Alignment(Qt::AlignRight));
        model.Set({{"a", "1", "/x/a"}, {"b", "22", "/x/b"}});
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.Resets(), 1);
        QCOMPARE(model.data(model.index(1, 1), Qt::DisplayRole).toString(), QString("22"));
        QCOMPARE(model.data(model.index(1, 2), Qt::ToolTipRole).toString(), QString("/x/b"));
        QVERIFY(!model.data(model.index(1, 0), Qt::ToolTipRole).isValid());
        QVERIFY(!model.data(model.index(2, 0), Qt::DisplayRole).isValid());
        QCOMPARE(model.rowCount(model.index(0, 0)), 0);  // a table: rows have no children
    }
};

QTEST_MAIN(DesktopTest)
#include "desktop_test.moc"
