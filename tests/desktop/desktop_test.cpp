// The shared Qt layer with tables and texts handed in as a program would
// hand them in: the program's end on signals, help, dialogs, fonts, window
// geometry, menus and the table model.
#include <signal.h>

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>
#include <filesystem>
#include <fstream>

#include "desktop/dialog.h"
#include "desktop/font_setting.h"
#include "desktop/help.h"
#include "desktop/menus.h"
#include "desktop/program_end.h"
#include "desktop/table_model.h"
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
