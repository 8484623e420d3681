// GUI tests of orvnle: the main, list and admin windows and every dialog
// driven by their ids on the offscreen platform, with a scripted message
// interface, against nodelists compiled into a temporary directory.
#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QScrollBar>
#include <QTreeView>
#include <QtTest>
#include <atomic>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "common/byte_fields.h"
#include "desktop/column_widths.h"
#include "desktop/help.h"
#include "editor/core/editor_profile.h"
#include "editor/core/nodelist_calls.h"
#include "editor/ui/dialogs.h"
#include "editor/ui/program.h"
#include "editor/ui/resources.h"
#include "library/api/nodelist_compiler.h"
#include "platform/directory.h"
#include "platform/profile_store.h"
#include "tests/support/dialog_steps.h"
#include "tests/support/layout_faults.h"
#include "tests/support/scripted_sink.h"
#include "tests/support/test_support.h"

using desktop::Control;
using namespace testing_support::dialog_steps;
using orvnle_ui::Program;
using orvnle_ui::TableWindow;

namespace {

// Clicks the control with id 2, which the tests use as the dialog's Cancel button, and returns
// whatever result the dialog was left with. A dialog that refuses to close still reports its old
// result, usually Rejected.
int Cancel(QDialog& dialog) {
    Click(dialog, 2);
    return dialog.result();
}

// Returns the object name of the widget that has the focus, which is the control's id as text, or
// an empty string if nothing in the dialog has the focus. The steps compare this with ids such as
// "1004" to check where a refusal puts the focus.
QString FocusId(QDialog& dialog) { return dialog.focusWidget() ? dialog.focusWidget()->objectName() : QString(); }

// Reads the text of the line edit with the given id. Control presumably looks the control up by
// its id.
QString Text(QWidget& dialog, int id) { return Control<QLineEdit>(dialog, id)->text(); }

// The library's calls with the writes counted.
class CountingCalls : public orvnle::LibraryCalls {
public:
    // The three overrides count each write and then pass the request unchanged to the base calls,
    // so the library still acts. Every call counts, including ones the library refuses. The update
    // dialog test relies on this: three presses of OK give three adds, two of them refused.
    int AddNode(NodeRequest* r) override {
        ++adds;
        return LibraryCalls::AddNode(r);
    }
    int UpdateNode(NodeRequest* r) override {
        ++updates;
        return LibraryCalls::UpdateNode(r);
    }
    int DeleteNode(NodeRequest* r) override {
        ++deletes;
        return LibraryCalls::DeleteNode(r);
    }
    // Atomic, so the counters can be read from the test thread whichever thread the editor makes
    // its calls on. init sets them back to zero before each test.
    std::atomic<int> adds{0}, updates{0}, deletes{0};
};

// Zone 2 holds region 24 and two nets. Net 240 has a host, two plain nodes, a hub and a node after
// the hub. Net 250 has a host and one node. The lines end in CRLF and the names use underscores,
// which the windows show as spaces. Three sysops have Smith names, and the search tests depend on
// that.
const char* const kNodelist =
    ";A nodelist for the editor's windows\r\n"
    "Zone,2,Zone_Two,Europe,Zed_Coordinator,49-1-111,9600,CM\r\n"
    "Region,24,Region_24,Germany,Reggie_Region,49-1-222,9600\r\n"
    "Host,240,Net_240_Host,Frankfurt,Harald_Host,49-69-100,9600,CM\r\n"
    ",1,First_System,Frankfurt,John_Smith,49-69-101,2400\r\n"
    ",5,Fifth_System,Offenbach,Jane_Doe,49-69-105,9600,CM\r\n"
    "Hub,10,Hub_Ten,Darmstadt,Hubert_Hub,49-6151-1,14400\r\n"
    ",11,Eleven,Darmstadt,Johnny_Smith,49-6151-11,9600\r\n"
    "Host,250,Net_250_Host,Berlin,Bert_Berlin,49-30-100,9600\r\n"
    ",3,Three,Berlin,John_Smithson,49-30-103,2400\r\n";

// Gives 2:240/5 one point, so net 240 lists 2:240/5.1 directly after its boss.
const char* const kPointlist =
    "Boss,2:240/5\r\n"
    ",1,Point_One,Offenbach,Pat_Point,49-69-1051,9600\r\n";

// The rows of net 240 in the order the windows show them. The host comes first, and the point
// comes straight after its boss, ahead of node 10.
const QStringList kNet240 = {"2:240/0.0", "2:240/1.0", "2:240/5.0", "2:240/5.1", "2:240/10.0", "2:240/11.0"};

// Writes the texts in binary so their CRLF line ends reach the compiler unchanged, then compiles
// the index and data files into dir. The pointlist is only passed when it is given. If compiling
// fails, QVERIFY2 marks the test failed and returns from this helper, but the caller still goes
// on.
void Compile(const std::string& dir, const std::string& nodelist, const std::string& pointlist = "") {
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/list.txt", std::ios::binary) << nodelist;
    kestrin::CompileOptions options;
    options.nodelistPath = dir + "/list.txt";
    if (!pointlist.empty()) {
        std::ofstream(dir + "/points.txt", std::ios::binary) << pointlist;
        options.pointlistPath = dir + "/points.txt";
    }
    options.outDir = dir;
    auto result = kestrin::CompileNodelist(options);
    QVERIFY2(result.ok, result.error.c_str());
}

// The rows of a table window as their node addresses.
QStringList Addresses(TableWindow& window) {
    // Column 0 of the model holds each row's address text, for example "2:240/5.1".
    QStringList out;
    auto& model = window.Model();
    for (int r = 0; r < model.rowCount(); ++r) out << model.index(r, 0).data().toString();
    return out;
}

// Finds the row by its address in column 0 and returns the cell in the given column. An unknown
// address returns a marker text instead of a value, so a failed comparison shows which address was
// missing.
QString CellOf(TableWindow& window, const QString& address, orvnle::Column column) {
    auto& model = window.Model();
    for (int r = 0; r < model.rowCount(); ++r)
        if (model.index(r, 0).data().toString() == address)
            return model.index(r, static_cast<int>(column)).data().toString();
    return "<no row " + address + ">";
}

// Returns -1 when no row has that address.
int RowOf(TableWindow& window, const QString& address) { return Addresses(window).indexOf(address); }

// Wall time and the CPU time of all the process's threads since it was made.
struct Stopwatch {
    // CLOCK_PROCESS_CPUTIME_ID adds up the CPU time of every thread in the process. The editor's
    // I/O thread is therefore counted together with the GUI thread. The result is in nanoseconds.
    static qint64 Cpu() {
        timespec now{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }
    // cpu is set by its member initialiser before the body starts the wall clock, so both readings
    // start at construction. Assigning a fresh Stopwatch restarts both.
    Stopwatch() { wall.start(); }
    QElapsedTimer wall;
    qint64 cpu = Cpu();
};

// The best of several rounds: noise only ever adds time.
struct Best {
    qint64 wall = std::numeric_limits<qint64>::max();
    qint64 cpu = std::numeric_limits<qint64>::max();
    // Reads the elapsed times at the moment of the call and keeps the smallest of each seen so
    // far. Both start at the largest qint64 value, so the first Take always replaces them.
    void Take(const Stopwatch& watch) {
        wall = std::min(wall, watch.wall.nsecsElapsed());
        cpu = std::min(cpu, Stopwatch::Cpu() - watch.cpu);
    }
};

}  // namespace

class OrvnleUiTest : public QObject {
    Q_OBJECT

private:
    // Each test gets a fresh temporary directory from init. cleanup removes it only after the
    // program has been destroyed.
    std::unique_ptr<testing_support::TempDir> tmp_;
    testing_support::ScriptedSink sink_;
    CountingCalls calls_;
    // The scripted answers, used in order, one per dialog the program runs. cleanup checks that
    // every one was used.
    std::deque<DialogStep> steps_;
    // The id of each dialog run, taken from its object name, in the order they ran.
    std::vector<int> dialogsRun_;
    // Ids of the menu actions to choose, one per pop-up menu. When it is empty the menu returns no
    // choice.
    std::deque<int> menuChoices_;
    QStringList popupTexts_;
    QString popupActive_;
    std::optional<QFont> pickedFont_;
    QString fontTitle_;
    // Records whether the editor's mainDialogOpen flag was set while the last dialog ran, so a
    // test can check the flag during the dialog and after it.
    bool dialogFlagSeen_ = false;
    std::unique_ptr<Program> program_;

    std::string Root() const { return tmp_->Path(); }
    std::string Nl() const { return Root() + "/nl"; }
    std::string Profile() const { return Root() + "/ORV.INI"; }

    // The hooks stand in for everything that would wait for an operator. runDialog records the
    // dialog and hands it to the next scripted step. runMenu records the menu's items and picks
    // the next scripted id. pickFont returns pickedFont_. pickFiles returns no files.
    desktop::UiHooks Hooks() {
        desktop::UiHooks hooks;
        hooks.runDialog = [this](QDialog& dialog) {
            dialogsRun_.push_back(dialog.objectName().toInt());
            // Read while the dialog runs, before the step answers it. The flag is only read once a
            // main window exists.
            if (program_ && program_->Main()) dialogFlagSeen_ = program_->Editor().Settings().mainDialogOpen;
            // A dialog with no scripted step is rejected, with a warning, so the test does not
            // hang on an operator.
            if (steps_.empty()) {
                qWarning("dialog %s opened without a scripted step", qPrintable(dialog.objectName()));
                return int(QDialog::Rejected);
            }
            DialogStep step = std::move(steps_.front());
            steps_.pop_front();
            return step(dialog);
        };
        // Lists each action as "id=text" and notes which action the menu makes active. The chosen
        // action is found by its object name, so an id that is not in the menu gives nullptr.
        hooks.runMenu = [this](QMenu& menu, const QPoint&) -> QAction* {
            popupTexts_.clear();
            for (QAction* a : menu.actions()) popupTexts_ << a->objectName() + "=" + a->text();
            popupActive_ = menu.activeAction() ? menu.activeAction()->objectName() : QString();
            if (menuChoices_.empty()) return nullptr;
            int id = menuChoices_.front();
            menuChoices_.pop_front();
            return menu.findChild<QAction*>(QString::number(id));
        };
        hooks.pickFont = [this](const QFont&, const QString& title) {
            fontTitle_ = title;
            return pickedFont_;
        };
        hooks.pickFiles = [](QWidget*, const QString&) { return QStringList(); };
        return hooks;
    }

    // A profile with the given nodelists (zone, net, name) in Nl() and a default.
    void WriteProfile(std::vector<std::tuple<int, int, std::string>> lists, int defaultIndex, std::string dir = "") {
        orvnle::EditorSettings settings;
        for (auto& [zone, net, name] : lists) {
            orvnle::NodelistEntry entry;
            entry.zone = static_cast<int16_t>(zone);
            entry.net = static_cast<int16_t>(net);
            entry.path = dir.empty() ? Nl() : dir;
            entry.name = name;
            settings.table.Append(entry);
        }
        settings.table.SetDefault(defaultIndex);
        settings.profile.windowFlags = 0x8F;
        settings.profile.x = 20;
        settings.profile.y = 30;
        settings.profile.width = 760;
        settings.profile.height = 380;
        QVERIFY(orvnle::WriteEditorProfile(Profile(), settings));
    }

    // A new program over the same profile, sink, hooks and counting calls. Tests use this to start
    // a second run and see what the first one saved.
    std::unique_ptr<Program> NewProgram() { return std::make_unique<Program>(Profile(), sink_, Hooks(), calls_); }

    // Starts the program and waits until the main table is built.
    TableWindow& Start() {
        // qFail records the failure but does not stop this function. A failed start still goes on
        // to ShowMain.
        program_ = NewProgram();
        if (!program_->Start(ORVNLE_HELP_DIR)) QTest::qFail("start failed", __FILE__, __LINE__);
        program_->ShowMain();
        WaitBuilt(*program_->Main());
        return *program_->Main();
    }

    // Done means the window has its I/O window and no build is running. The timeout is 30 seconds.
    // The final processEvents delivers what the finished build posted, so the model is filled when
    // this returns.
    void WaitBuilt(TableWindow& window) {
        auto context = window.Context();
        QTRY_VERIFY_WITH_TIMEOUT(context->ioWindow != nullptr && context->buildsRunning == 0, 30000);
        QCoreApplication::processEvents();
    }

    // Fails the test and returns nullptr unless exactly one list window is open.
    TableWindow* OnlyListWindow() {
        auto windows = program_->ListWindows();
        if (windows.size() != 1) {
            QTest::qFail(qPrintable(QString("%1 list windows").arg(windows.size())), __FILE__, __LINE__);
            return nullptr;
        }
        return windows.front();
    }

    // Waits for a list window titled title and returns it.
    TableWindow* ListWindowTitled(const QString& title) {
        // Polls the list windows for up to 30 seconds. If several windows share the title, the
        // last one wins. On a timeout the test is failed and nullptr is returned.
        TableWindow* found = nullptr;
        auto find = [&] {
            for (auto* w : program_->ListWindows())
                if (w->windowTitle() == title) found = w;
            return found != nullptr;
        };
        if (!QTest::qWaitFor(find, 30000))
            QTest::qFail(qPrintable("no list window titled " + title), __FILE__, __LINE__);
        return found;
    }

    // The messages shown so far, one line each, as "id|title|text".
    QStringList Log() const {
        QStringList log;
        for (auto& line : sink_.LogWithIds()) log << QString::fromStdString(line);
        return log;
    }

private slots:
    // Runs before every test slot and clears every piece of state the hooks and counters keep. It
    // also compiles the nodelist and pointlist again, so changes made by one test never reach the
    // next.
    void init() {
        tmp_ = std::make_unique<testing_support::TempDir>();
        sink_ = testing_support::ScriptedSink();
        steps_.clear();
        dialogsRun_.clear();
        menuChoices_.clear();
        pickedFont_.reset();
        calls_.adds = calls_.updates = calls_.deletes = 0;
        Compile(Nl(), kNodelist, kPointlist);
    }

    // The exit routine runs first, while the program still exists. The program is destroyed before
    // its directory is removed, and the steps check comes in between so a leftover step is
    // reported.
    void cleanup() {
        if (program_) program_->ExitRoutine();
        program_.reset();
        QVERIFY2(steps_.empty(), "a scripted dialog step was not used");
        tmp_.reset();
    }

    // No profile: the configuration dialog comes first; Cancel ends the
    // start and nothing is written.
    void firstRunCancelWritesNothing() {
        // With no profile, the configuration dialog (1000) opens first. Cancelling it makes Start
        // return false, and no profile file is written.
        steps_.push_back([](QDialog& d) -> int {
            STEP_COMPARE(d.objectName(), QString("1000"));
            return Cancel(d);
        });
        program_ = NewProgram();
        QVERIFY(!program_->Start(ORVNLE_HELP_DIR));
        program_.reset();
        QCOMPARE(dialogsRun_, std::vector<int>{1000});
        QVERIFY(!std::filesystem::exists(Profile()));
    }

    // The first run's configuration: every refusal with its message and
    // focus, the missing file named, lines in order, and the profile written.
    void firstRunConfiguration() {
        // A second compiled list in its own directory, with its sysop index removed, so that
        // adding this entry is refused with the message about the missing file.
        std::string noSysop = Root() + "/nosysop";
        Compile(noSysop, kNodelist);
        std::filesystem::remove(noSysop + "/SYSOP.NDX");
        steps_.push_back([this, noSysop](QDialog& d) -> int {
            STEP_COMPARE(d.windowTitle(), QString("ORV NodeList Editor Configuration"));
            STEP_COMPARE(FocusId(d), QString("1001"));
            for (auto [id, limit] : {std::pair{1001, 4}, {1002, 6}, {1004, 8}, {1003, 256}})
                STEP_COMPARE(Control<QLineEdit>(d, id)->maxLength(), limit);
            STEP_VERIFY(Control<QCheckBox>(d, 1007));
            STEP_VERIFY(Control<QWidget>(d, 1012));
            // OK with an empty list is refused (3012), and the focus goes to the name field 1004.
            STEP_COMPARE(Ok(d), int(QDialog::Rejected));
            STEP_COMPARE(FocusId(d), QString("1004"));
            // Each press of 1005 here is refused, one after another: first for the missing name
            // (3013), then for the missing path (3014), then for the sysop index the path lacks
            // (3015). Each refusal puts the focus on the field to correct.
            Click(d, 1005);
            STEP_COMPARE(FocusId(d), QString("1004"));
            Type(d, 1004, "NODEX");
            Click(d, 1005);
            STEP_COMPARE(FocusId(d), QString("1003"));
            Type(d, 1003, QString::fromStdString(noSysop + "/"));
            Click(d, 1005);
            STEP_COMPARE(FocusId(d), QString("1004"));
            // A trailing separator goes; the names are found whatever their case.
            Type(d, 1001, "2");
            Type(d, 1002, "240");
            Type(d, 1004, "nodex");
            Type(d, 1003, QString::fromStdString(Nl() + "/"));
            Click(d, 1005);
            // An accepted entry empties all four fields and puts the focus back on the zone field.
            // The trailing separator typed with Nl() is gone in the list line, and the lower-case
            // name "nodex" is kept as typed.
            for (int id : {1001, 1002, 1003, 1004}) STEP_VERIFY(Text(d, id).isEmpty());
            STEP_COMPARE(FocusId(d), QString("1001"));
            Type(d, 1001, "1");
            Type(d, 1002, "100");
            Type(d, 1004, "NODEX");
            Type(d, 1003, QString::fromStdString(Nl()));
            Click(d, 1005);
            auto* list = Control<QListWidget>(d, 1006);
            // 1:100 is shown above 2:240 even though it was entered second.
            STEP_COMPARE(list->count(), 2);
            STEP_COMPARE(list->item(0)->text(), QString::fromStdString("1:100 NODEX " + Nl()));
            STEP_COMPARE(list->item(1)->text(), QString::fromStdString("2:240 nodex " + Nl()));
            return Ok(d);
        });
        program_ = NewProgram();
        QVERIFY(program_->Start(ORVNLE_HELP_DIR));
        QCOMPARE(
            Log(),
            (QStringList{
                "3012|ORV sez...|There were no nodelist entries specified",
                "3013|ORV sez ya forgot something...|NodeList NAME is required",
                "3014|ORV sez ya forgot something...|NodeList PATH is required",
                QString::fromStdString("3015|ORV sez missing component...|Can't find " + Root() + "/nosysop/SYSOP.NDX"),
            }));
        // The profile keeps 2:240 as entry 0 and as the default. The window flags come back
        // unchanged, while width and height take the values the first run writes.
        orvnle::EditorSettings stored;
        orvnle::ReadEditorProfile(Profile(), stored);
        QVERIFY(!stored.firstRun);
        QCOMPARE(stored.table.Size(), size_t(2));
        QCOMPARE(stored.table.DefaultIndex(), 0);
        QCOMPARE(stored.table.At(0)->net, int16_t(240));
        QCOMPARE(stored.table.At(0)->path, Nl());
        QCOMPARE(stored.profile.windowFlags, 0x8Fu);
        QCOMPARE(stored.profile.width, 614);
        QCOMPARE(stored.profile.height, 298);
        program_->ShowMain();
        WaitBuilt(*program_->Main());
        QCOMPARE(Addresses(*program_->Main()), kNet240);
    }

    // The default cannot be removed; removing another writes the profile
    // without it and the default renumbered, while the running program
    // keeps its table; Cancel puts back what the dialog changed.
    void configurationRemovesAndRenumbers() {
        WriteProfile({{1, 100, "NODEX"}, {2, 240, "NODEX"}, {2, 250, "NODEX"}}, 1);
        Start();
        sink_.Clear();
        // The text of a list line, for example "2:240 NODEX <Nl()>" for zone 2, net 240.
        auto line = [this](int zone, int net) {
            return QString("%1:%2 NODEX %3").arg(zone).arg(net).arg(Nl().c_str());
        };
        steps_.push_back([&](QDialog& d) -> int {
            auto* list = Control<QListWidget>(d, 1006);
            STEP_COMPARE(list->count(), 3);
            STEP_COMPARE(list->item(1)->text(), line(2, 240));
            // A double-click on the default entry (row 1, 2:240) is refused with message 3028, and
            // the count stays 3. Return on row 0 removes 1:100 and leaves the dialog open with its
            // result still Rejected.
            emit list->itemDoubleClicked(list->item(1));
            STEP_COMPARE(list->count(), 3);
            list->setCurrentRow(0);
            QTest::keyClick(list, Qt::Key_Return);
            STEP_COMPARE(d.result(), int(QDialog::Rejected));
            STEP_COMPARE(list->count(), 2);
            STEP_VERIFY(dialogFlagSeen_);
            return Ok(d);
        });
        // Command 201 opens the configuration dialog from the main window.
        program_->Dispatch(program_->Editor().MainContext(), 201);
        QCOMPARE(Log(), QStringList{"3028|ORV sez, ya can't do that...|You can't delete the default nodelist"});
        QVERIFY(!program_->Editor().Settings().mainDialogOpen);
        orvnle::EditorSettings stored;
        orvnle::ReadEditorProfile(Profile(), stored);
        // The written profile keeps only the two remaining entries. The default moves from index 1
        // to 0 because the entry before it is gone.
        QCOMPARE(stored.table.Size(), size_t(2));
        QCOMPARE(stored.table.DefaultIndex(), 0);
        QCOMPARE(stored.table.At(0)->net, int16_t(240));
        // The running table still holds all three entries, with entry 0 marked deleted and the
        // default still at index 1.
        auto& running = program_->Editor().Settings().table;
        QCOMPARE(running.Size(), size_t(3));
        QVERIFY(running.At(0)->deleted);
        QCOMPARE(running.DefaultIndex(), 1);

        steps_.push_back([](QDialog& d) -> int {
            auto* list = Control<QListWidget>(d, 1006);
            STEP_COMPARE(list->count(), 2);
            // Row 1 of the two live lines is 2:250, which is entry 2 of the table. Cancel must
            // undo its removal, so the live count stays 2.
            list->setCurrentRow(1);
            QTest::keyClick(list, Qt::Key_Return);
            STEP_COMPARE(list->count(), 1);
            return Cancel(d);
        });
        program_->Dispatch(program_->Editor().MainContext(), 201);
        QVERIFY(!running.At(2)->deleted);
        QCOMPARE(running.LiveCount(), size_t(2));
    }

    // The main window: titles, the seven columns, the split after "Node"
    // and the own net of the default nodelist.
    void mainWindow() {
        WriteProfile({{2, 240, "NODEX"}}, 0);
        program_ = NewProgram();
        QVERIFY(program_->Start(ORVNLE_HELP_DIR));
        // Before ShowMain the window has its plain title. The zone, net and the host's location
        // appear in the title only after the first build.
        TableWindow& main = *program_->Main();
        QCOMPARE(main.windowTitle(), QString("Orvane NodeList Editor v1.00"));
        QCOMPARE(main.objectName(), QString("100"));
        program_->ShowMain();
        WaitBuilt(main);
        QCOMPARE(main.windowTitle(), QString("ORV Nodelist Editor v1.00 - Zone 2, Net 240 - Frankfurt"));
        QCOMPARE(Addresses(main), kNet240);
        QCOMPARE(CellOf(main, "2:240/10.0", orvnle::Column::Baud), QString("14400"));
        QCOMPARE(CellOf(main, "2:240/1.0", orvnle::Column::SysOp), QString("John Smith"));
        auto& model = main.Model();
        QStringList titles;
        QList<int> right;
        // For every column the header's horizontal alignment must match the alignment of a cell in
        // that column. Only Baud and Call $ (columns 5 and 6) are right-aligned.
        for (int c = 0; c < model.columnCount(); ++c) {
            titles << model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
            auto align = model.headerData(c, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>();
            auto cell = model.index(0, c).data(Qt::TextAlignmentRole).value<Qt::Alignment>();
            QCOMPARE(align & Qt::AlignHorizontal_Mask, cell & Qt::AlignHorizontal_Mask);
            if (align & Qt::AlignRight) right << c;
        }
        QCOMPARE(titles, (QStringList{"Node", "SysOp", "Phone", "System Name", "Location", "Baud", "Call $"}));
        QCOMPARE(right, (QList<int>{5, 6}));
        auto& table = main.Table();
        QCOMPARE(table.objectName(), QString("500"));
        // The table is split into two panes over one model. The node pane shows only column 0, and
        // the detail pane shows every column except column 0.
        QVERIFY(!table.NodePane()->isColumnHidden(0));
        for (int c = 1; c < 7; ++c)
            QVERIFY(table.NodePane()->isColumnHidden(c) && !table.DetailPane()->isColumnHidden(c));
        QVERIFY(table.DetailPane()->isColumnHidden(0));
        // The split at 15 percent of the width, or wider when the addresses need it.
        int node = table.NodePane()->header()->sectionSize(0) + 2 * table.NodePane()->frameWidth();
        QCOMPARE(table.sizes().value(0), std::max(table.width() * 15 / 100, node));
        QCOMPARE(table.NodePane()->horizontalScrollBar()->value(), 0);
        // One selection model is shared by both panes, so a row chosen in either pane is selected
        // in both.
        QCOMPARE(table.DetailPane()->selectionModel(), table.NodePane()->selectionModel());
        QVERIFY(sink_.messages.empty());
    }

    // Menus 100, 102 and 103 with every id and text, and each window's own
    // accelerator table.
    void menusAndAccelerators() {
        WriteProfile({{2, 240, "NODEX"}}, 0);
        TableWindow& main = Start();
        // Opens the same kinds of window the tests below check: a net list of 2:250 and the admin
        // tree of nodelist 0.
        program_->Editor().OpenList({2, 250, 0, 0});
        TableWindow* list = ListWindowTitled("Node Listing for Zone 2, Net 250 - Berlin");
        program_->Editor().OpenAdmin(0);
        QTRY_COMPARE(program_->AdminWindows().size(), size_t(1));
        QMainWindow* admin = program_->AdminWindows().front();
        struct Case {
            QMainWindow* window;
            QStringList items;
            std::set<std::pair<char, int>> accelerators;
        };
        // The accelerators every window has, as a letter and its command id. with() adds each
        // window's own letters to these.
        const std::set<std::pair<char, int>> common = {{'A', 252}, {'C', 201}, {'D', 702}, {'F', 205},
                                                       {'I', 701}, {'N', 251}, {'S', 253}, {'X', 202}};
        auto with = [&](std::set<std::pair<char, int>> more) {
            more.insert(common.begin(), common.end());
            return more;
        };
        const QStringList help = {"552=Help &contents", "553=&General help", "554=&Using help", "555=&Keys help",
                                  "556=&Product information"};
        const QStringList lists = {"252=&Admin nodes...\tAlt+A", "251=&Net list...\tAlt+N",
                                   "253=&Search node list...\tAlt+S"};
        const Case cases[] = {
            {&main,
             QStringList{"201=&Configuration...\tAlt+C", "205=Change &font...\tAlt+F",
                         "204=Default &nodeList...\tAlt+G", "701=&Add new node...\tAlt+I", "702=&Delete node...\tAlt+D",
                         "703=&Edit node...\tAlt+E", "704=&Refresh list...\tAlt+R", "202=E&Xit\tAlt+X"} +
                 lists + help,
             with({{'E', 703}, {'G', 204}, {'R', 704}})},
            {admin,
             QStringList{"201=&Configuration...", "206=&Main window...\tAlt+M", "701=&Insert new node...",
                         "702=&Delete node...", "703=&Edit node...", "202=E&Xit..."} +
                 lists + help,
             with({{'U', 703}, {'M', 206}})},
            {list,
             QStringList{"201=&Configuration...", "206=&Main window...\tAlt+M", "701=&Insert new node...",
                         "702=&Delete node...", "703=&Edit node...", "704=&Refresh list...\tAlt+R", "202=E&Xit"} +
                 lists + help,
             with({{'E', 703}, {'M', 206}, {'R', 704}})},
        };
        for (const Case& c : cases) {
            QStringList items;
            QStringList bar;
            // Collects the menu bar's top items and every action in their menus as "id=text". The
            // three menus must match the window's list in order.
            for (QAction* top : c.window->menuBar()->actions()) {
                bar << top->text();
                for (QAction* a : top->menu()->actions()) items << a->objectName() + "=" + a->text();
            }
            QCOMPARE(bar, (QStringList{"&Options", "&Lists", "&Help"}));
            QCOMPARE(items, c.items);
            std::set<std::pair<char, int>> accelerators;
            // Only actions carrying a command id in their data are accelerators. Each one must
            // work in its own window, and must answer both Alt and Alt+Shift with the letter its
            // object name ends in.
            for (QAction* a : c.window->actions()) {
                if (!a->data().isValid()) continue;
                QCOMPARE(a->shortcutContext(), Qt::WindowShortcut);
                QString key = a->objectName().right(1);
                QVERIFY(a->shortcuts().contains(QKeySequence(Qt::ALT | Qt::Key(key.at(0).unicode()))));
                QVERIFY(a->shortcuts().contains(QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key(key.at(0).unicode()))));
                accelerators.insert({key.at(0).toLatin1(), a->data().toInt()});
            }
            QVERIFY2(accelerators == c.accelerators, qPrintable(c.window->objectName()));
        }
        // An accelerator runs its command in its own window: Alt+R rebuilds the list window.
        for (QAction* a : list->actions())
            if (a->data().toInt() == 704) a->trigger();
        QCOMPARE(list->windowTitle(), QString("Reading Nodelist..., PLEASE WAIT"));
        WaitBuilt(*list);
        QCOMPARE(list->windowTitle(), QString("Node Listing for Zone 2, Net 250 - Berlin"));
        // Configuration and font are offered in the other windows but do nothing there.
        program_->Dispatch(list->Context(), 201);
        program_->Dispatch(admin == nullptr ? list->Context() : program_->AdminWindows().front()->Context(), 205);
        QVERIFY(dialogsRun_.empty());
        QVERIFY(!fontTitle_.size());
    }

    // Exit: in a list window it closes that window; in the main window every
    // window ends and the main loop is told to quit; the exit routine saves
    // the main window's place (a minimised one keeps its last place).
    void exitFromEachWindowKind() {
        WriteProfile({{2, 240, "NODEX"}}, 0);
        TableWindow& main = Start();
        int quits = 0;
        // The quit handler only counts, so the test keeps running after the main window asks the
        // loop to quit.
        program_->SetQuitHandler([&quits] { ++quits; });
        program_->Editor().OpenList({2, 250, 0, 0});
        TableWindow* list = ListWindowTitled("Node Listing for Zone 2, Net 250 - Berlin");
        // Exit in a list window closes that window only and does not quit.
        program_->Dispatch(list->Context(), 202);
        QTRY_VERIFY(program_->ListWindows().empty());
        QCOMPARE(quits, 0);
        program_->Editor().OpenList({2, 250, 0, 0});
        list = ListWindowTitled("Node Listing for Zone 2, Net 250 - Berlin");
        auto listContext = list->Context();
        // Moves and resizes the main window before it exits. The exit routine must store this
        // place.
        main.move(70, 80);
        main.resize(640, 333);
        // Exit in the main window quits once and releases and closes the open list window too. The
        // exit routine then saves the size and position moved to above, and bit 0x0400 of the
        // window flags stays clear.
        program_->Dispatch(main.Context(), 202);
        QCOMPARE(quits, 1);
        QVERIFY(listContext->released);
        QVERIFY(listContext->Closing());
        program_->ExitRoutine();
        QVERIFY(program_->Exited());
        orvnle::EditorSettings stored;
        orvnle::ReadEditorProfile(Profile(), stored);
        QCOMPARE(stored.profile.width, 640);
        QCOMPARE(stored.profile.height, 333);
        QCOMPARE(stored.profile.x, main.pos().x());
        QCOMPARE(stored.profile.windowFlags & 0x0400u, 0u);
    }

    // The pop-up menu 801 on a row, "Edit node..." offered first; Refresh from it.
    void popupMenu() {
        WriteProfile({{2, 240, "NODEX"}}, 0);
        TableWindow& main = Start();
        // Choose 805 when the menu opens. OpenPopup on row 2 shows menu 801 with "Edit node..."
        // active, and 805 starts a rebuild of the main list.
        menuChoices_.push_back(805);
        main.OpenPopup(2, {});
        QCOMPARE(popupTexts_, (QStringList{"802=&Add new node...", "803=&Edit node...", "804=&Delete node...",
                                           "805=&Refresh list"}));
        QCOMPARE(popupActive_, QString("803"));
        QCOMPARE(main.windowTitle(), QString("Reading Nodelist..., PLEASE WAIT"));
        WaitBuilt(main);
        QCOMPARE(main.windowTitle(), QString("ORV Nodelist Editor v1.00 - Zone 2, Net 240 - Frankfurt"));
    }

    // Net list: the dialog's refusals, the window and its reuse.
    void netListOpenAndReuse() {
        WriteProfile({{2, 240, "NODEX"}}, 0);
        Start();
        sink_.Clear();
        // The net list dialog starts with the default nodelist's zone 2, a net of 0, and the focus
        // on the net field. A net of 0 is refused as missing (3025), and so is a zone of 0 (3024,
        // focus on 1102). Net 2:999 is refused as not found (3081). 2:250 is accepted.
        steps_.push_back([this](QDialog& d) -> int {
            STEP_COMPARE(d.objectName(), QString("1100"));
            STEP_COMPARE(d.windowTitle(), QString("Enter Zone and Net to List"));
            STEP_COMPARE(Text(d, 1102), QString("2"));
            STEP_COMPARE(Text(d, 1104), QString("0"));
            STEP_COMPARE(FocusId(d), QString("1104"));
            STEP_COMPARE(Control<QLineEdit>(d, 1102)->maxLength(), 4);
            STEP_COMPARE(Control<QLineEdit>(d, 1104)->maxLength(), 6);
            STEP_COMPARE(Control<QComboBox>(d, 1105)->currentText(), QString::fromStdString("2:240 NODEX " + Nl()));
            STEP_COMPARE(Ok(d), int(QDialog::Rejected));
            Type(d, 1102, "0");
            Type(d, 1104, "250");
            STEP_COMPARE(Ok(d), int(QDialog::Rejected));
            STEP_COMPARE(FocusId(d), QString("1102"));
            Type(d, 1102, "2");
            Type(d, 1104, "999");
            STEP_COMPARE(Ok(d), int(QDialog::Rejected));
            Type(d, 1104, "250");
            return Ok(d);
        });
        program_->Dispatch(program_->Editor().MainContext(), 251);
        QCOMPARE(Log(), (QStringList{"3025|ORV sez..., You Forgot Something|Net number is missing",
                                     "3024|ORV sez..., You Forgot Something|Zone number is missing",
                                     "3081|ORV sez..., Can't Find It|Nodenumber not found"}));
        TableWindow* list = ListWindowTitled("Node Listing for Zone 2, Net 250 - Berlin");
        QCOMPARE(list->objectName(), QString("103"));
        WaitBuilt(*list);
        QCOMPARE(Addresses(*list), (QStringList{"2:250/0.0", "2:250/3.0"}));
        // Asked again from the list window itself: the same window comes forward.
        steps_.push_back([](QDialog& d) -> int {
            Type(d, 1104, "250");
            return Ok(d);
        });
        // Asking from the list window for the net it already shows opens no second window.
        program_->Dispatch(list->Context(), 251);
        QCoreApplication::processEvents();
        QCOMPARE(program_->ListWindows().size(), size_t(1));
        // Closing it unregisters it; asking again opens a new one.
        list->close();
        QTRY_COMPARE(program_->ListWindows().size(), size_t(0));
        // Once the list window is closed only two contexts remain: the main window's and the I/O
        // thread's.
        QTRY_COMPARE(program_->Editor().Contexts().size(), size_t(2));  // the main window and the I/O thread
    }

    // The search dialog: each field chooses its type, the text is kept and
    // offered selected, an empty one is refused; a SysOp index search lists
    // its matches under the designed title.
    void searchDialogAndResults() {
        WriteProfile({{2, 240, "NODEX"}}, 0);
        Start();
        sink_.Clear();
        QString last;
        // Radio id 0 means no button is clicked, which gives the SysOp index search. Each of the
        // four radio buttons chooses its own type.
        const std::pair<int, orvnle::SearchType> types[] = {{0, orvnle::SearchType::SysopIndex},
                                                            {1158, orvnle::SearchType::Phone},
                                                            {1159, orvnle::SearchType::SysopScan},
                                                            {1160, orvnle::SearchType::SystemName},
                                                            {1161, orvnle::SearchType::Location}};
        desktop::HelpSystem help(sink_, orvnle_ui::HelpTables());
        auto hooks = Hooks();
        desktop::DialogContext context{sink_, help, hooks};
        // Every dialog starts with no radio button checked. The text is passed on exactly as
        // typed, leading and trailing spaces included.
        for (auto [radio, type] : types) {
            orvnle_ui::SearchDialog dialog(last, program_->Editor().Settings().table, program_->Editor().Messages(),
                                           context, nullptr);
            QCOMPARE(dialog.windowTitle(), QString("Enter Nodelist Search Argument"));
            for (int id : {1158, 1159, 1160, 1161}) QVERIFY(!Control<QRadioButton>(dialog, id)->isChecked());
            QCOMPARE(Control<QLineEdit>(dialog, 1154)->maxLength(), 60);
            if (radio) Click(dialog, radio);
            Type(dialog, 1154, "  1-212 ");
            QCOMPARE(Ok(dialog), int(QDialog::Accepted));
            QCOMPARE(int(dialog.Request().type), int(type));
            QCOMPARE(dialog.Request().text, std::string("  1-212 "));
        }
        {
            orvnle_ui::SearchDialog dialog(last, program_->Editor().Settings().table, program_->Editor().Messages(),
                                           context, nullptr);
            // The text of the previous dialog comes back, with the focus and the whole text
            // selected, so typing replaces it.
            QCOMPARE(Text(dialog, 1154), QString("  1-212 "));
            QCOMPARE(FocusId(dialog), QString("1154"));
            QCOMPARE(Control<QLineEdit>(dialog, 1154)->selectedText(), QString("  1-212 "));
            Control<QLineEdit>(dialog, 1154)->clear();
            // An empty argument is refused with one OkPlain message and the dialog stays open.
            QCOMPARE(Ok(dialog), int(QDialog::Rejected));
            QCOMPARE(sink_.messages.size(), size_t(1));
            QCOMPARE(sink_.messages[0].style, common::MessageStyle::OkPlain);
            QCOMPARE(Log(), QStringList{"0|ORV sez..., you forgot something|Search argument missing"});
        }
        sink_.Clear();
        steps_.push_back([](QDialog& d) -> int {
            Type(d, 1154, "smith");
            return Ok(d);
        });
        program_->Dispatch(program_->Editor().MainContext(), 253);
        TableWindow* results = ListWindowTitled("Results of Search for \"smith\"");
        // "smith" finds John Smith, Johnny Smith and John Smithson, including the one in net 250.
        // The match therefore takes Smith names as a prefix and ignores case.
        QCOMPARE(Addresses(*results), (QStringList{"2:240/1.0", "2:240/11.0", "2:250/3.0"}));
        QCOMPARE(program_->LastSearchText(), QString("smith"));
        // A name nobody has: the library's message, and the window closes.
        steps_.push_back([](QDialog& d) -> int {
            Type(d, 1154, "Zzyzx");
            return Ok(d);
        });
        program_->Dispatch(program_->Editor().MainContext(), 253);
        // The library's not-found message (3082) is shown, and the window for "Zzyzx" closes
        // again, leaving only the first result window.
        QTRY_COMPARE(Log(), QStringList{"3082|ORV sez..., Nodelist Problem|SysOp name not found"});
        QTRY_COMPARE(program_->ListWindows().size(), size_t(1));
        sink_.Clear();
        steps_.push_back([](QDialog& d) -> int {
            Type(d, 1154, "smith");
            return Ok(d);
        });
        program_->Dispatch(program_->Editor().MainContext(), 253);
        // A repeated search is not brought forward as the net list is; each search opens a window
        // of its own.
        QTRY_COMPARE(program_->ListWindows().size(), size_t(2));
        // The same search again opens another window.
        steps_.push_back([](QDialog& d) -> int { return Ok(d); });
        // OK without typing uses the text the dialog was offered, "smith", and opens a third
        // window.
        program_->Dispatch(results->Context(), 253);
        QTRY_COMPARE(program_->ListWindows().size(), size_t(3));
        QVERIFY(sink_.messages.empty());
    }

    // The admin tree as the core reads it from the nodelist's data file: one
    // window per nodelist; a zone, a region and a net each open their net
    // list, by Enter or a double-click; a tree that cannot be read closes
    // its window.
    void adminTreeOpensNetLists() {
        // Two entries for the same files: the second is where the data file
        // will not open.
        WriteProfile({{2, 240, "NODEX"}, {2, 250, "NODEX"}}, 0);
        Start();
        // Dialog 1370 picks the nodelist for the admin tree and starts on the default entry.
        steps_.push_back([this](QDialog& d) -> int {
            STEP_COMPARE(d.objectName(), QString("1370"));
            STEP_COMPARE(d.windowTitle(), QString("Select a Nodelist"));
            STEP_COMPARE(Control<QComboBox>(d, 1371)->currentText(), QString::fromStdString("2:240 NODEX " + Nl()));
            return Ok(d);
        });
        program_->Dispatch(program_->Editor().MainContext(), 252);
        // Until its build ends the window says it is reading.
        std::shared_ptr<orvnle::WindowContext> context = program_->Editor().Contexts().back();
        QCOMPARE(context->kind, orvnle::ContextKind::AdminNodes);
        auto* admin = dynamic_cast<orvnle_ui::AdminWindow*>(context->host);
        QVERIFY(admin);
        QCOMPARE(admin->windowTitle(), QString("Reading Nodelist..., PLEASE WAIT"));
        QTRY_COMPARE(program_->AdminWindows(), std::vector<orvnle_ui::AdminWindow*>{admin});
        QTRY_COMPARE(admin->windowTitle(), QString("ORV Nodelist Editor v1.00 - Adminstrative Nodes"));
        QCOMPARE(admin->objectName(), QString("102"));
        QTreeView* tree = admin->Tree();
        QCOMPARE(tree->objectName(), QString("501"));
        QCOMPARE(admin->focusWidget(), tree);
        // Every coordinator of the nodelist in file order, nested; nodes,
        // hubs and points are not in the tree.
        QStringList outline;
        // Walks the tree depth first, indenting two spaces per level. Every item that has children
        // must be expanded. The outline shows zone, region and net coordinators only, with their
        // names' underscores shown as spaces.
        std::function<void(const QModelIndex&, int)> walk = [&](const QModelIndex& parent, int depth) {
            for (int r = 0; r < tree->model()->rowCount(parent); ++r) {
                QModelIndex item = tree->model()->index(r, 0, parent);
                QVERIFY(tree->isExpanded(item) || tree->model()->rowCount(item) == 0);
                outline << QString(depth * 2, ' ') + item.data().toString();
                walk(item, depth + 1);
            }
        };
        walk({}, 0);
        QCOMPARE(outline, (QStringList{"Zone 2 - Zone Two", "  Region 24 - Region 24",
                                       "    Net 240 - Net 240 Host, Frankfurt", "    Net 250 - Net 250 Host, Berlin"}));
        QModelIndex zone = tree->model()->index(0, 0);
        QModelIndex region = tree->model()->index(0, 0, zone);
        QModelIndex net240 = tree->model()->index(0, 0, region);
        QModelIndex net250 = tree->model()->index(1, 0, region);
        QCOMPARE(tree->currentIndex(), zone);
        // Return on the zone, the region and net 240, each made current in turn, opens three list
        // windows.
        for (QModelIndex item : {zone, region, net240}) {
            tree->setCurrentIndex(item);
            QTest::keyClick(tree, Qt::Key_Return);
        }
        // A double-click as the operator makes it: a click, then the second press.
        QPoint at = tree->visualRect(net250).center();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
        struct Opened {
            QString title;
            QStringList rows;
        };
        // A zone or a region opens a list of its own coordinator's row under an "Independent"
        // title. Every window opened here belongs to nodelist 0.
        const Opened opened[] = {
            {"Zone 2 - Independent Zone Nodes", {"2:2/0.0"}},
            {"Zone 2, Region 24 - Independent Region Nodes", {"2:24/0.0"}},
            {"Node Listing for Zone 2, Net 240 - Frankfurt", kNet240},
            {"Node Listing for Zone 2, Net 250 - Berlin", {"2:250/0.0", "2:250/3.0"}},
        };
        for (const Opened& o : opened) {
            TableWindow* list = ListWindowTitled(o.title);
            QVERIFY(list);
            WaitBuilt(*list);
            QCOMPARE(Addresses(*list), o.rows);
            QCOMPARE(list->Context()->nodelist, 0);
        }
        QCOMPARE(program_->ListWindows().size(), size_t(4));
        // Enter on the same net again brings its window forward: no second one.
        tree->setCurrentIndex(net240);
        QTest::keyClick(tree, Qt::Key_Return);
        QCoreApplication::processEvents();
        QCOMPARE(program_->ListWindows().size(), size_t(4));
        // Admin nodes for the same nodelist again, from a list window: the same window.
        steps_.push_back([](QDialog& d) -> int { return Ok(d); });
        program_->Dispatch(ListWindowTitled("Node Listing for Zone 2, Net 240 - Frankfurt")->Context(), 252);
        QCoreApplication::processEvents();
        QCOMPARE(program_->AdminWindows(), std::vector<orvnle_ui::AdminWindow*>{admin});
        auto adminContexts = [this] {
            int n = 0;
            for (auto& c : program_->Editor().Contexts()) n += c->kind == orvnle::ContextKind::AdminNodes;
            return n;
        };
        QCOMPARE(adminContexts(), 1);
        // The other nodelist's data file does not open: the message, and its
        // window closes by itself; the first one stays.
        QVERIFY(sink_.messages.empty());
        // From here on every data file fails to open, so the admin tree asked for next cannot be
        // read.
        program_->Editor().SetDataOpener([](const std::string&) { return std::unique_ptr<kestrin::DataSource>(); });
        steps_.push_back([](QDialog& d) -> int {
            Control<QComboBox>(d, 1371)->setCurrentIndex(1);
            return Ok(d);
        });
        program_->Dispatch(program_->Editor().MainContext(), 252);
        // The context made for nodelist 1 must be released by itself, with message 3080 shown. The
        // count of admin contexts returns to 1, and the first admin window stays.
        std::shared_ptr<orvnle::WindowContext> unread = program_->Editor().Contexts().back();
        QCOMPARE(unread->kind, orvnle::ContextKind::AdminNodes);
        QCOMPARE(unread->nodelist, 1);
        QTRY_VERIFY(unread->released);
        QTRY_COMPARE(adminContexts(), 1);
        QCOMPARE(Log(), QStringList{"3080|ORV sez..., Nodelist Problem|Open of the nodelist .DAT file failed"});
        QCoreApplication::processEvents();
        QCOMPARE(program_->AdminWindows(), std::vector<orvnle_ui::AdminWindow*>{admin});
    }

    // Add, edit and delete by number and by row; every open list follows:
    // the main window and a net list of the same net, and a search result.
    void addEditDeleteFollowEveryList() {
        WriteProfile({{2, 240, "NODEX"}}, 0);
        TableWindow& main = Start();
        // Three lists show net 240's rows at once: the main window, a net list of the same net and
        // a SysOp search for "smith". Each change below must reach all of them.
        program_->Editor().OpenList({2, 240, 0, 0});
        TableWindow* net = ListWindowTitled("Node Listing for Zone 2, Net 240 - Frankfurt");
        program_->Editor().OpenSearch({"smith", orvnle::SearchType::SysopIndex, 0});
        TableWindow* search = ListWindowTitled("Results of Search for \"smith\"");
        sink_.Clear();

        // Add 2:240/7 from the net list's menu: the key starts on its net.
        steps_.push_back([](QDialog& d) -> int {
            STEP_COMPARE(d.objectName(), QString("1250"));
            STEP_COMPARE(d.windowTitle(), QString("Please Enter Node Number"));
            STEP_COMPARE(Text(d, 1252), QString("2"));
            STEP_COMPARE(Text(d, 1254), QString("240"));
            STEP_COMPARE(FocusId(d), QString("1256"));
            for (auto [id, limit] : {std::pair{1252, 4}, {1254, 5}, {1256, 5}, {1258, 5}})
                STEP_COMPARE(Control<QLineEdit>(d, id)->maxLength(), limit);
            Type(d, 1256, "7");
            return Ok(d);
        });
        // On an add the update dialog offers the sysop index box unchecked, with 9600 as the baud.
        // The box is clicked here, so the new node is also added to the sysop index.
        steps_.push_back([](QDialog& d) -> int {
            STEP_COMPARE(d.objectName(), QString("1300"));
            STEP_COMPARE(d.windowTitle(), QString("Adding Node 2:240/7.0"));
            STEP_VERIFY(!Control<QWidget>(d, 1319)->isHidden());
            STEP_VERIFY(!Control<QCheckBox>(d, 1319)->isChecked());
            STEP_COMPARE(Control<QComboBox>(d, 1311)->currentText(), QString("9600"));
            Type(d, 1305, "Ada Lovelace");
            Type(d, 1306, "Analytical");
            Type(d, 1307, "Hanau");
            Type(d, 1308, "49-69-107");
            Click(d, 1319);
            return Ok(d);
        });
        program_->Dispatch(net->Context(), 701);
        QCOMPARE(calls_.adds.load(), 1);
        const QStringList withSeven = {"2:240/0.0", "2:240/1.0",  "2:240/5.0", "2:240/5.1",
                                       "2:240/7.0", "2:240/10.0", "2:240/11.0"};
        QTRY_COMPARE(Addresses(main), withSeven);
        QTRY_COMPARE(Addresses(*net), withSeven);
        QCOMPARE(CellOf(*net, "2:240/7.0", orvnle::Column::SysOp), QString("Ada Lovelace"));
        // The search results keep their three rows: the new sysop is not a Smith.
        QCOMPARE(Addresses(*search), (QStringList{"2:240/1.0", "2:240/11.0", "2:250/3.0"}));

        // Edit 2:240/1 on its row in the search results (pop-up menu).
        steps_.push_back([](QDialog& d) -> int {
            STEP_COMPARE(d.windowTitle(), QString("Editing Node 2:240/1.0"));
            STEP_VERIFY(Control<QWidget>(d, 1319)->isHidden());
            STEP_COMPARE(Control<QComboBox>(d, 1311)->currentText(), QString("2400"));
            Type(d, 1307, "Hanau");
            Control<QComboBox>(d, 1311)->setCurrentText("4800");
            return Ok(d);
        });
        // Choose 803, "Edit node...", on 2:240/1's row in the search results. Location and baud
        // must change in all three windows.
        menuChoices_.push_back(803);
        search->OpenPopup(RowOf(*search, "2:240/1.0"), {});
        QCOMPARE(calls_.updates.load(), 1);
        QTRY_COMPARE(CellOf(main, "2:240/1.0", orvnle::Column::Location), QString("Hanau"));
        for (TableWindow* w : {&main, net, search}) {
            QTRY_COMPARE(CellOf(*w, "2:240/1.0", orvnle::Column::Location), QString("Hanau"));
            QTRY_COMPARE(CellOf(*w, "2:240/1.0", orvnle::Column::Baud), QString("4800"));
        }

        // Delete 2:240/7 by number from the main window.
        steps_.push_back([](QDialog& d) -> int {
            Type(d, 1256, "7");
            return Ok(d);
        });
        steps_.push_back([](QDialog& d) -> int {
            STEP_COMPARE(d.objectName(), QString("1200"));
            STEP_COMPARE(d.windowTitle(), QString("Is this the Correct Node to Delete?"));
            STEP_COMPARE(Text(d, 1206), QString("2:240/7.0"));
            STEP_COMPARE(Text(d, 1207), QString("Ada Lovelace"));
            STEP_COMPARE(Text(d, 1210), QString("49-69-107"));
            STEP_VERIFY(Control<QLineEdit>(d, 1206)->isReadOnly());
            STEP_VERIFY(Control<QWidget>(d, 9999)->isHidden());
            return Ok(d);
        });
        program_->Dispatch(main.Context(), 702);
        QTRY_COMPARE(Addresses(main), kNet240);
        QTRY_COMPARE(Addresses(*net), kNet240);

        // Delete 2:240/11 on its row in the net list: it goes from all three.
        steps_.push_back([](QDialog& d) -> int { return Ok(d); });
        menuChoices_.push_back(804);
        net->OpenPopup(RowOf(*net, "2:240/11.0"), {});
        QTRY_VERIFY(!Addresses(main).contains("2:240/11.0"));
        QTRY_VERIFY(!Addresses(*net).contains("2:240/11.0"));
        QTRY_COMPARE(Addresses(*search), (QStringList{"2:240/1.0", "2:250/3.0"}));
        QVERIFY(sink_.messages.empty());

        // A delete that is not confirmed changes nothing.
        steps_.push_back([](QDialog& d) -> int { return Cancel(d); });
        menuChoices_.push_back(804);
        net->OpenPopup(RowOf(*net, "2:240/5.0"), {});
        QCOMPARE(calls_.deletes.load(), 2);
        QCOMPARE(Addresses(*net).size(), 5);

        // Add of a node that exists, edit of one that does not.
        steps_.push_back([](QDialog& d) -> int {
            Type(d, 1256, "5");
            return Ok(d);
        });
        // 802 asks for 2:240/5, which exists, and is refused with 3027. 703 asks to edit 2:240/77,
        // which does not exist, and is refused with 3081.
        program_->Dispatch(main.Context(), 802);
        steps_.push_back([](QDialog& d) -> int {
            Type(d, 1256, "77");
            return Ok(d);
        });
        program_->Dispatch(main.Context(), 703);
        QCOMPARE(Log(), (QStringList{"3027|ORV sez..., Can't Do That|Node Currently Exists",
                                     "3081|ORV sez Drats...|Nodenumber not found"}));
    }

    // The update dialog: the library's refusals keep it open with what was
    // entered; the baud list; a point hides the hub and the flags.
    void updateDialogValidation() {
        WriteProfile({{2, 240, "NODEX"}}, 0);
        TableWindow& main = Start();
        sink_.Clear();
        steps_.push_back([](QDialog& d) -> int {
            Type(d, 1256, "8");
            return Ok(d);
        });
        // Only four rates are offered, the first with a leading space. Each OK calls the library.
        // The first OK lacks a phone number and is refused (3091). The second has 1000 baud and is
        // refused (3094). The third, with " 300", is accepted. The fields keep what was typed
        // between tries.
        steps_.push_back([this](QDialog& d) -> int {
            auto* baud = Control<QComboBox>(d, 1311);
            QStringList rates;
            for (int i = 0; i < baud->count(); ++i) rates << baud->itemText(i);
            STEP_COMPARE(rates, (QStringList{" 300", "1200", "2400", "9600"}));
            for (auto [id, limit] : {std::pair{1305, 25},
                                     {1306, 33},
                                     {1307, 29},
                                     {1308, 39},
                                     {1309, 8},
                                     {1310, 3},
                                     {1312, 5},
                                     {1313, 5},
                                     {1304, 5}})
                STEP_COMPARE(Control<QLineEdit>(d, id)->maxLength(), limit);
            Type(d, 1305, "Grace Hopper");
            STEP_COMPARE(Ok(d), int(QDialog::Rejected));
            STEP_COMPARE(Text(d, 1305), QString("Grace Hopper"));
            Type(d, 1308, "49-69-108");
            baud->setCurrentText("1000");
            STEP_COMPARE(Ok(d), int(QDialog::Rejected));
            baud->setCurrentIndex(0);
            STEP_COMPARE(Ok(d), int(QDialog::Accepted));
            STEP_COMPARE(sink_.messages.size(), size_t(2));
            return int(QDialog::Accepted);
        });
        program_->Dispatch(main.Context(), 701);
        QCOMPARE(Log(), (QStringList{"3091|ORV sez Drats...|A phone number is required",
                                     "3094|ORV sez Drats...|Baud rate must be a multiple of 300"}));
        // The row shows the rate as 300, without the leading space of the list item.
        QTRY_COMPARE(CellOf(main, "2:240/8.0", orvnle::Column::Baud), QString("300"));

        // A point: no hub, no administrative flags; the point number in the title.
        steps_.push_back([](QDialog& d) -> int {
            Type(d, 1256, "5");
            Type(d, 1258, "2");
            return Ok(d);
        });
        // For the point 2:240/5.2 the hub and administrative fields are hidden, while 1318 stays
        // visible. Cancel adds nothing, so the adds stay at the three calls above.
        steps_.push_back([](QDialog& d) -> int {
            STEP_COMPARE(d.windowTitle(), QString("Adding Node 2:240/5.2"));
            for (int id : {1304, 1337, 1317, 1314, 1315, 1316}) STEP_VERIFY(Control<QWidget>(d, id)->isHidden());
            STEP_VERIFY(!Control<QWidget>(d, 1318)->isHidden());
            return Cancel(d);
        });
        program_->Dispatch(main.Context(), 701);
        QCOMPARE(calls_.adds.load(), 3);
    }

    // Cancel restores an edited row; OK without a change writes nothing.
    void cancelRestoresTheRow() {
        WriteProfile({{2, 240, "NODEX"}}, 0);
        TableWindow& main = Start();
        main.Table().SetCurrentRow(RowOf(main, "2:240/5.0"));
        steps_.push_back([](QDialog& d) -> int {
            STEP_COMPARE(d.windowTitle(), QString("Editing Node 2:240/5.0"));
            Type(d, 1305, "Somebody Else");
            Type(d, 1307, "Elsewhere");
            return Cancel(d);
        });
        // Return on the detail pane edits the current row, going straight to the update dialog
        // (1300). Cancel puts the row's typed-over values back.
        QTest::keyClick(main.Table().DetailPane(), Qt::Key_Return);
        QCOMPARE(CellOf(main, "2:240/5.0", orvnle::Column::SysOp), QString("Jane Doe"));
        QCOMPARE(CellOf(main, "2:240/5.0", orvnle::Column::Location), QString("Offenbach"));
        steps_.push_back([](QDialog& d) -> int { return Ok(d); });
        QTest::keyClick(main.Table().DetailPane(), Qt::Key_Return);
        // OK with nothing changed makes no update call.
        QCOMPARE(calls_.updates.load(), 0);
        QCOMPARE(dialogsRun_, (std::vector<int>{1300, 1300}));
    }

    // Enter presses the button that has the focus; elsewhere it is OK.
    void enterPressesTheFocusedButton() {
        WriteProfile({{2, 240, "NODEX"}}, 0);
        Start();
        // Shown, as the operator sees them: Enter presses only visible
        // buttons. Enter on Help shows the dialog's help and leaves it open;
        // Enter on Cancel cancels.
        steps_.push_back([this](QDialog& d) -> int {
            // The dialog must be shown for Enter to reach its buttons. Enter on 9999 shows help
            // panel 10213 and leaves the dialog open. Enter on 2 closes it rejected, so no admin
            // window is made and the I/O context stays last.
            d.show();
            STEP_VERIFY(d.isVisible());
            QTest::keyClick(Control<QWidget>(d, 9999), Qt::Key_Return);
            STEP_VERIFY(d.isVisible());
            STEP_COMPARE(program_->Help().Window()->CurrentPanel(), 10213);
            QTest::keyClick(Control<QWidget>(d, 2), Qt::Key_Return);
            STEP_VERIFY(!d.isVisible());
            STEP_COMPARE(d.result(), int(QDialog::Rejected));
            return d.result();
        });
        program_->Dispatch(program_->Editor().MainContext(), 252);
        QCOMPARE(program_->Editor().Contexts().back()->kind, orvnle::ContextKind::Io);
        steps_.push_back([](QDialog& d) -> int {
            d.show();
            Type(d, 1104, "250");
            // Enter in a text field presses OK, which opens the net list of 2:250.
            QTest::keyClick(Control<QWidget>(d, 1104), Qt::Key_Return);
            STEP_VERIFY(!d.isVisible());
            return d.result();
        });
        program_->Dispatch(program_->Editor().MainContext(), 251);
        ListWindowTitled("Node Listing for Zone 2, Net 250 - Berlin");
    }

    // Column widths follow the font and the contents, numbers are never cut,
    // a width set by hand is remembered across runs.
    void columnWidths() {
        WriteProfile({{2, 240, "NODEX"}}, 0);
        TableWindow& main = Start();
        // Each column must be at least as wide as the widest text it holds, measured in the pane's
        // font: the baud "14400", the address "2:240/10.0", the location "Offenbach".
        QHeaderView* header = main.Table().DetailPane()->header();
        QFontMetrics metrics(main.Table().DetailPane()->font());
        QCOMPARE(header->sectionSize(5) >= metrics.horizontalAdvance("14400"), true);
        QCOMPARE(main.Table().NodePane()->header()->sectionSize(0) >= metrics.horizontalAdvance("2:240/10.0"), true);
        QCOMPARE(header->sectionSize(4) >= metrics.horizontalAdvance("Offenbach"), true);
        int baud = header->sectionSize(5);
        // A width below what the numbers need snaps back to the baud column's width. A width set
        // by hand on column 1 is kept.
        header->resizeSection(5, 4);
        QCOMPARE(header->sectionSize(5), baud);
        header->resizeSection(1, 222);
        program_->ExitRoutine();
        program_.reset();
        // The exit routine stores the seven column widths under ORVNLE_COLUMNS in the ORVNLE
        // section of the profile. A new run reads them back and uses 222 for column 1.
        auto stored = platform::ProfileStore(Profile()).Query("ORVNLE", "ORVNLE_COLUMNS");
        QVERIFY(stored);
        auto widths = desktop::DecodeColumnWidths(*stored);
        QVERIFY(widths && widths->size() == 7);
        QCOMPARE((*widths)[1], 222);
        TableWindow& again = Start();
        QCOMPARE(again.Table().DetailPane()->header()->sectionSize(1), 222);
        // A larger font widens the numbers with it.
        pickedFont_ = QFont(again.font().family(), 20);
        program_->Dispatch(again.Context(), 205);
        QCOMPARE(fontTitle_, QString("ORVNLE Font Selection"));
        QFontMetrics big(pickedFont_.value());
        QCOMPARE(again.Table().DetailPane()->header()->sectionSize(5) >= big.horizontalAdvance("14400"), true);
        QVERIFY(QString::fromStdString(program_->Editor().Settings().profile.font).startsWith("20."));
        QVERIFY(program_->Editor().Settings().changed);
    }

    // At 9, 11 and 12 pt no label, button or field of a dialog is smaller
    // than its text needs, a record shown for a check is shown whole, and no
    // two controls overlap: every dialog, the update dialog in both modes.
    void dialogsFitTheirTextsAtLargerFonts() {
        // A record whose texts are as long as the data file keeps them.
        std::string longest = Root() + "/longest";
        // One node whose system name, location, sysop and phone are as long as the data file keeps
        // them. With the host that makes two rows in the main window.
        Compile(longest,
                "Zone,2,Zone_Two,Europe,Zed,49-1-111,9600\r\n"
                "Host,240,Net_240_Host,Frankfurt,Harald_Host,49-69-100,9600\r\n"
                ",1,The_Online_Harbour_Of_Rome_And_Be,Wolfenbuettel_Am_Harzrand_Ost,Maximiliane_Wolkenstein_X,"
                "49-5331-1234567890-1234567890,9600\r\n");
        WriteProfile({{2, 240, "NODEX"}}, 0, longest);
        TableWindow& main = Start();
        QCOMPARE(main.Model().rowCount(), 2);
        QFont saved = QApplication::font();
        QStringList faults;
        std::vector<int> seen;
        // Shows the dialog so its layout is real, records its id and any layout faults, and then
        // rejects it, so each command below ends after its first dialog.
        auto check = [&faults, &seen](QDialog& d) -> int {
            d.show();
            QApplication::processEvents();
            seen.push_back(d.objectName().toInt());
            faults << testing_support::LayoutFaults(d);
            return int(QDialog::Rejected);
        };
        // For each size: five commands, the node number and update dialogs of an add, and the edit
        // and delete of row 1, which is the long record. That is nine dialogs per size.
        for (int points : {9, 11, 12}) {
            QApplication::setFont(QFont("DejaVu Sans", points));
            for (int command : {201, 251, 253, 204, 556}) {
                steps_.push_back(check);
                program_->Dispatch(main.Context(), command);
            }
            // Adding: the node number, then the update dialog for it.
            steps_.push_back([&check](QDialog& d) -> int {
                check(d);
                Type(d, 1256, "77");
                return Ok(d);
            });
            steps_.push_back(check);
            program_->Dispatch(main.Context(), orvnle_ui::kCmdAddNode);
            for (int command : {orvnle_ui::kCmdPopupEdit, orvnle_ui::kCmdPopupDelete}) {
                main.ChooseRow(1);
                steps_.push_back(check);
                program_->Dispatch(main.Context(), command);
            }
        }
        QApplication::setFont(saved);
        // Three sizes of nine dialogs each. They fall into eight distinct dialogs, because edit
        // reuses the update dialog (1300) and the other commands cover the rest.
        QCOMPARE(seen.size(), size_t(3 * 9));
        QCOMPARE(std::set<int>(seen.begin(), seen.end()),
                 (std::set<int>{1000, 1100, 1150, 1200, 1250, 1300, 1370, 1380}));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
    }

    // Help: every panel of the tables is in ORVNLE.HLP; dialogs answer F1
    // with their panel; the failure texts.
    void help() {
        std::vector<uint8_t> bytes;
        // Every panel the help tables name must exist in the help library and have a body longer
        // than 200 characters.
        QVERIFY(platform::ReadWholeFile(std::string(ORVNLE_HELP_DIR) + "/ORVNLE.HLP", bytes));
        desktop::HelpParseError error;
        auto panels = desktop::ParseHelpLibrary(std::string(bytes.begin(), bytes.end()), &error);
        QVERIFY2(panels, error.what.c_str());
        for (int id : orvnle_ui::HelpTablePanels()) {
            QVERIFY2(panels->count(id), qPrintable(QString("panel %1").arg(id)));
            QVERIFY2(panels->at(id).body.size() > 200, qPrintable(QString("panel %1 says little").arg(id)));
        }
        WriteProfile({{2, 240, "NODEX"}}, 0);
        TableWindow& main = Start();
        QVERIFY(program_->Help().Enabled());
        sink_.Clear();
        // F1 in the net list dialog's field shows that dialog's panel, 10208. The dialog's 9999
        // button is pressed too, before Cancel.
        steps_.push_back([this](QDialog& d) -> int {
            QTest::keyClick(Control<QWidget>(d, 1104), Qt::Key_F1);
            STEP_COMPARE(program_->Help().Window()->CurrentPanel(), 10208);
            Click(d, 9999);
            return Cancel(d);
        });
        program_->Dispatch(main.Context(), 251);
        // The help menu items 555 and 553 show their own panels. F1 in the table shows the same
        // panel as 553.
        program_->Dispatch(main.Context(), 555);
        QCOMPARE(program_->Help().Window()->CurrentPanel(), 10215);
        program_->Dispatch(main.Context(), 553);
        QCOMPARE(program_->Help().Window()->CurrentPanel(), 10201);
        QTest::keyClick(main.Table().DetailPane(), Qt::Key_F1);
        QCOMPARE(program_->Help().Window()->CurrentPanel(), 10201);
        // F1 on a menu item: the help of its menu.
        QMenu* options = main.menuBar()->actions().value(0)->menu();
        options->setActiveAction(options->findChild<QAction*>("704"));
        QTest::keyClick(options, Qt::Key_F1);
        QCOMPARE(program_->Help().Window()->CurrentPanel(), 10202);
        QMenu* lists = main.menuBar()->actions().value(1)->menu();
        lists->setActiveAction(lists->actions().value(0));
        QTest::keyClick(lists, Qt::Key_F1);
        QCOMPARE(program_->Help().Window()->CurrentPanel(), 10203);
        QCOMPARE(orvnle_ui::MenuItemPanel(805), 10204);
        // An unknown panel and a dialog without help each give one message in the sink and show
        // nothing.
        program_->Help().ShowHelpPanel(4711);
        program_->Help().DialogHelp(1999, 0);
        QCOMPARE(Log(), (QStringList{"0|ORV sez..., Now I Need Help|Can't find ORV help panel 4711",
                                     "0|ORV sez..., Now I Need Help|Help for Dialog 1999 not found"}));
        // Without a help library the program says so once and goes on.
        program_->ExitRoutine();
        program_.reset();
        sink_.Clear();
        // The start still succeeds with a help directory that does not exist, with exactly one
        // message saying help will not be available.
        program_ = NewProgram();
        QVERIFY(program_->Start(Root() + "/nothing-here"));
        QCOMPARE(Log(), QStringList{"3031|ORV sez..., Help Init Problem|Help file not found, help will not be "
                                    "available"});
    }

    // A net of 20,000 nodes: the time from the request to the filled view,
    // against the plain library calls into a vector shown through the same
    // model and view; the row and scroll position survive a refresh.
    void largeList() {
        std::string big = Root() + "/big";
        // The host plus nodes 1 to 19999 make 20000 rows. Locations repeat across 97 towns.
        std::string text =
            "Zone,2,Big_Zone,Europe,Zed,49-1-1,9600,CM\r\nHost,999,Big_Net,Bigtown,Harry,49-9-1,9600\r\n";
        for (int n = 1; n < 20000; ++n)
            text += "," + std::to_string(n) + ",System_" + std::to_string(n) + ",Town_" + std::to_string(n % 97) +
                    ",Sysop_" + std::to_string(n) + "_Name,49-9-" + std::to_string(n) + ",9600\r\n";
        Compile(big, text);
        WriteProfile({{2, 999, "NODEX"}}, 0, big);
        TableWindow& main = Start();
        QCOMPARE(main.Model().rowCount(), 20000);
        orvnle::NodelistFiles files = orvnle::FilesOf(*program_->Editor().Settings().table.At(0));

        // Waits as the event loop does: asleep until the completion is posted.
        auto untilBuilt = [](const orvnle::WindowContext& context) {
            while (context.buildsRunning > 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            QCoreApplication::processEvents();
        };
        // Up to three measures of twelve rounds each: a machine busy with
        // other work slows one side or the other now and then, never both
        // alike, while a slow editor is slow every time.
        double goal =
            qEnvironmentVariableIsSet("ORVNLE_RATIO_GOAL") ? qEnvironmentVariable("ORVNLE_RATIO_GOAL").toDouble() : 1.5;
        double cpuRatio = 0;
        // At most three attempts. Each keeps the best of twelve rounds per side, and the loop
        // stops as soon as an attempt meets the goal. Only the last attempt's CPU ratio is checked
        // afterwards.
        for (int attempt = 0; attempt < 3; ++attempt) {
            Best viaEditor, plain;
            for (int round = 0; round < 12; ++round) {
                // The editor: the request, the I/O thread, the list window and its view.
                Stopwatch watch;
                // Measured from the request until the list window's view is filled, including the
                // I/O thread's work.
                auto context = program_->Editor().OpenList({2, 999, 0, 0});
                untilBuilt(*context);
                viaEditor.Take(watch);
                QCOMPARE(context->entries.RowCount(), 20000);
                auto* window = dynamic_cast<TableWindow*>(context->host);
                QVERIFY(window && window->isVisible());
                QCOMPARE(window->Model().rowCount(), 20000);

                // Once only, on the first round: row 5000 and a scroll position in the middle must
                // survive a 704 refresh in both panes.
                if (round == 0 && attempt == 0) {
                    // The row and the scroll position survive a refresh.
                    window->Table().SetCurrentRow(5000);
                    QScrollBar* bar = window->Table().DetailPane()->verticalScrollBar();
                    bar->setValue(bar->maximum() / 2);
                    int scroll = bar->value();
                    QString address = window->Model().index(5000, 0).data().toString();
                    program_->Dispatch(context, 704);
                    untilBuilt(*context);
                    QCOMPARE(window->Table().CurrentRow(), 5000);
                    QCOMPARE(window->Model().index(5000, 0).data().toString(), address);
                    QCOMPARE(bar->value(), scroll);
                    QCOMPARE(window->Table().NodePane()->verticalScrollBar()->value(), scroll);
                }
                // Each round closes its window, so the next OpenList builds a new one instead of
                // bringing the old one forward.
                window->close();
                QTRY_VERIFY(program_->ListWindows().empty());

                // The same rows by plain library calls into a vector, shown in the same model and view.
                watch = Stopwatch();
                orvnle::ListRows rows;
                NodeRecord record{};
                record.Zone = 2;
                record.Net = 999;
                NodeRequest request = files.Request(&record);
                request.KeyLength = 4;
                for (int r = V7FindFirstNode(&request); r == ResultOk; r = V7FindNext(&request)) rows.Append(record);
                V7FindClose(&request);
                // The same window class, model and view as a list window of the editor.
                auto unlisted = std::make_shared<orvnle::WindowContext>();
                TableWindow frame(*program_, unlisted, orvnle_ui::kListResource);
                frame.resize(main.size());
                frame.show();
                unlisted->entries.ReplaceAll(std::move(rows));
                frame.FocusTable();
                QCoreApplication::processEvents();
                plain.Take(watch);
                QCOMPARE(frame.Model().rowCount(), 20000);
            }
            // For example, 90 ms of CPU for the editor against 70 ms for the plain calls gives a
            // ratio of about 1.29, which meets the default goal. The wall ratio is only printed.
            double wallRatio = double(viaEditor.wall) / double(plain.wall);
            cpuRatio = double(viaEditor.cpu) / double(plain.cpu);
            qInfo(
                "20000 rows, request to filled view: %.1f ms (CPU %.1f ms); plain calls into a vector shown by the "
                "same window, model and view: %.1f ms (CPU %.1f ms); ratio %.2f (CPU %.2f)",
                viaEditor.wall / 1e6, viaEditor.cpu / 1e6, plain.wall / 1e6, plain.cpu / 1e6, wallRatio, cpuRatio);
            // The goal holds the work of all the program's threads from the request
            // to the filled view against the plain calls' work. Wall time also
            // counts how long a loaded machine keeps a woken thread waiting for a
            // processor (the editor hands over twice: to the I/O thread and back),
            // which says nothing about the editor: it is printed, not held.
            if (cpuRatio <= goal) break;
        }
        QVERIFY2(cpuRatio <= goal, qPrintable(QString("CPU ratio %1 above %2").arg(cpuRatio).arg(goal)));
    }
};

// Creates the application object and runs every private slot of the test class, with init before
// and cleanup after each one.
QTEST_MAIN(OrvnleUiTest)
#include "orvnle_ui_test.moc"
