// GUI tests of orv: the main window and its dialogs driven by their ids on
// the offscreen platform, with a scripted message interface, against an
// outbound tree and a compiled nodelist built in a temporary directory.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QTreeView>
#include <QtTest>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "desktop/column_widths.h"
#include "desktop/help.h"
#include "kestrin/tools.h"
#include "outbound/core/profile.h"
#include "outbound/ui/dialogs.h"
#include "outbound/ui/main_window.h"
#include "outbound/ui/resources.h"
#include "platform/profile_store.h"
#include "tests/support/dialog_steps.h"
#include "tests/support/layout_faults.h"
#include "tests/support/scripted_sink.h"
#include "tests/support/test_support.h"

using desktop::Control;
using namespace testing_support::dialog_steps;

namespace {

// Records every message box and answers questions from a script (Yes when
// the script has run out); the log as "id|title|text".
class ScriptedSink : public testing_support::ScriptedSink {
public:
    // Converts each line of the base class's log, in order, from std::string to QString, so a test
    // can compare the whole log with a QStringList literal in one QCOMPARE.
    QStringList Log() const {
        QStringList log;
        for (auto& line : LogWithIds()) log << QString::fromStdString(line);
        return log;
    }
};

// Reads the whole file in binary mode through the stream buffer, so NUL bytes and line ends come
// back unchanged; a file that cannot be opened gives an empty string, which fails any comparison
// with expected content.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Creates the parent directories first, so a test can write straight into a point directory or a
// files folder that does not exist yet. The temporary ofstream writes in binary mode, keeping CR
// LF and NUL bytes, and is closed at the end of the statement, before the program under test scans
// the file.
void WriteFile(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

}  // namespace

// QtTest runs init before and cleanup after each private slot, so every test gets a fresh
// temporary tree, nodelist, sink and queues; the window is built by the test itself, through Start
// or directly.
class OrvUiTest : public QObject {
    Q_OBJECT

private:
    // Replaced in init and released last in cleanup, after the window has run its exit path and
    // may have written the profile inside it.
    std::unique_ptr<testing_support::TempDir> tmp_;
    ScriptedSink sink_;
    // Scripted answers for modal dialogs, taken front first by the runDialog hook. Cleanup checks
    // that the queue is empty, so each step a test pushes must be consumed by a dialog; a step may
    // push_front to script a dialog that it opens itself.
    std::deque<DialogStep> steps_;
    // Command ids the runMenu hook picks, one per pop-up; when the queue is empty the hook returns
    // nullptr, as if the menu were dismissed.
    std::deque<int> menuChoices_;
    // The numeric object name of every dialog opened, in order, including those that had no
    // scripted step.
    std::vector<int> dialogsRun_;
    std::unique_ptr<orv_ui::MainWindow> window_;

    // All paths live under the temporary root: out is the outbound, nl the compiled nodelist and
    // ORV.INI the profile that WriteProfile writes and the program reads.
    std::string Root() const { return tmp_->Path(); }
    std::string Out() const { return Root() + "/out"; }
    std::string Nodelist() const { return Root() + "/nl"; }
    std::string Profile() const { return Root() + "/ORV.INI"; }

    // A nodelist with zone 2, net 250 (nodes 17 and 18) and a point 17.5.
    void CompileNodelist() {
        std::filesystem::create_directories(Nodelist());
        // Lines end in CR LF; the Host line makes net 250 apply to the two node lines after it.
        // Nodes 19 and 99 are absent, so tests that address 250/19 or 250/99 get the
        // node-not-found question.
        WriteFile(Root() + "/NODELIST.001",
                  "Zone,2,Zone_Two,Europe,Zed_Coordinator,49-1-1,9600,CM\r\n"
                  "Host,250,Net_250,London,Nate_Host,44-1-1,9600,CM\r\n"
                  ",17,Our_System,London,Joe_Sysop,44-1-17,9600,CM\r\n"
                  ",18,Their_System,Leeds,Jane_Doe,44-1-18,33600,CM\r\n");
        kestrin::CompileOptions options;
        options.nodelistPath = Root() + "/NODELIST.001";
        options.outDir = Nodelist();
        // Inside a void helper QVERIFY2 only returns from the helper on failure; the test is still
        // marked failed, and init goes on to change directory.
        auto result = kestrin::CompileNodelist(options);
        QVERIFY2(result.ok, result.error.c_str());
    }

    // Writes a profile for own address 2:250/17 with the temporary nodelist and outbound and every
    // filterable kind shown; change runs after all defaults, so it can override any field, as
    // suppressAreYouSure does with options.
    void WriteProfile(const std::function<void(orv::ProfileRecord&)>& change = {}) {
        orv::ProfileRecord record;
        record.windowFlags = 0x8F;
        record.frameWidth = 640;
        record.frameHeight = 320;
        record.frameX = 20;
        record.frameY = 30;
        record.ownZone = 2;
        record.ownNet = 250;
        record.ownNode = 17;
        record.filterFlags = orv::kFilterableKinds;
        record.nodelistDir = Nodelist();
        record.outboundPath = Out();
        if (change) change(record);
        QVERIFY(orv::WriteProfileRecord(Profile(), record));
    }

    // Reads the profile back from disk. If none can be read, qFail records the failure but does
    // not stop the caller, so a default record is returned and the caller's comparisons carry on
    // against its values.
    orv::ProfileRecord StoredRecord() {
        auto record = orv::ReadProfileRecord(Profile());
        if (!record) {
            QTest::qFail("no profile written", __FILE__, __LINE__);
            return {};
        }
        return *record;
    }

    // Routes every modal interaction to test state: dialogs to steps_, pop-up menus to
    // menuChoices_, and the font, file and directory pickers to the picked members. The pickers
    // read their member when called, so a step can set pickedDirectory_ just before clicking a
    // Browse button. Init does not reset the picked members, so a value set in one test stays for
    // the tests after it.
    desktop::UiHooks Hooks() {
        desktop::UiHooks hooks;
        hooks.runDialog = [this](QDialog& dialog) {
            // The id is recorded before the step check, so dialogsRun_ also lists a dialog that
            // nobody scripted.
            dialogsRun_.push_back(dialog.objectName().toInt());
            if (steps_.empty()) {
                qWarning("dialog %s opened without a scripted step", qPrintable(dialog.objectName()));
                // An unscripted dialog is rejected instead of waiting; only the warning and
                // dialogsRun_ show that it opened.
                return int(QDialog::Rejected);
            }
            // The step is moved out and popped before it runs, so a step that opens a nested
            // dialog and push_fronts that dialog's step puts it at the head of the queue, as
            // multipleFileSelection does.
            DialogStep step = std::move(steps_.front());
            steps_.pop_front();
            return step(dialog);
        };
        hooks.runMenu = [this](QMenu& menu, const QPoint&) -> QAction* {
            // The entries and the active entry are captured before any choice is made, for
            // menusAndPopup to compare with the expected menu; each pop-up overwrites the last
            // capture.
            popupTexts_.clear();
            for (QAction* a : menu.actions()) popupTexts_ << a->objectName() + "=" + a->text();
            popupActive_ = menu.activeAction() ? menu.activeAction()->objectName() : QString();
            if (menuChoices_.empty()) return nullptr;
            int id = menuChoices_.front();
            menuChoices_.pop_front();
            // Actions are found by their numeric object name; an id that is not in this menu gives
            // nullptr, the same as dismissing it.
            return menu.findChild<QAction*>(QString::number(id));
        };
        // Returns pickedFont_ as it stands, which is an empty optional until a test sets it.
        hooks.pickFont = [this](const QFont&, const QString&) { return pickedFont_; };
        hooks.pickFiles = [this](QWidget*, const QString&) { return pickedFiles_; };
        hooks.pickDirectory = [this](QWidget*, const QString&, const QString&) { return pickedDirectory_; };
        hooks.pickFile = [this](QWidget*, const QString&, const QString&) { return pickedFile_; };
        return hooks;
    }
    // Declared after Hooks but reached through the captured this, so their place in the class does
    // not matter to the lambdas.
    QString pickedDirectory_, pickedFile_;
    QStringList popupTexts_;
    QString popupActive_;
    std::optional<QFont> pickedFont_;
    QStringList pickedFiles_;

    orv_ui::MainWindow& Start() {
        // The window gets the test's sink and hooks. A failed start is recorded with qFail, but
        // the window is still returned, so callers go on.
        window_ = std::make_unique<orv_ui::MainWindow>(Profile(), sink_, Hooks());
        bool started = window_->Start();
        if (!started) QTest::qFail("start failed", __FILE__, __LINE__);
        return *window_;
    }

    // The window on the screen at a size that shows about twenty rows.
    void ShowWindow() {
        // A size that shows about twenty rows, so the scroll positions in listKeepsItsPlace mean
        // something. Activation and focus on the list make key clicks such as Delete, Return and
        // F5 reach the list view, and the exposure wait makes view geometry such as indexAt hold.
        window_->resize(640, 420);
        window_->show();
        QApplication::setActiveWindow(window_.get());
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        window_->ListView()->setFocus();
    }

    // The shown rows as "address|type|size|name".
    QStringList Rows() {
        // Cells 0, 1, 4 and 5 are address, type, size and name; date and time are left out so
        // expectations do not depend on file times, and the size is trimmed of surrounding spaces.
        // Example: a 60-byte 00fa0012.out in zone 2 gives "250/18.0|Poll Norm|60|00fa0012.out",
        // since hex 00FA is 250 and 0012 is 18.
        QStringList rows;
        auto& model = window_->Model();
        for (int r = 0; r < model.Rows(); ++r) {
            auto& cells = model.RowAt(r).cells;
            rows << QStringList{cells[0], cells[1], cells[4].trimmed(), cells[5]}.join('|');
        }
        return rows;
    }

    // Returns the first row whose name cell equals name exactly, including any text some rows add
    // after the file name; otherwise a recorded failure and -1.
    int RowOf(const QString& name) {
        auto& model = window_->Model();
        for (int r = 0; r < model.Rows(); ++r)
            if (model.RowAt(r).cells[5] == name) return r;
        QTest::qFail(qPrintable("no row " + name), __FILE__, __LINE__);
        return -1;
    }

    // Opens the pop-up menu on the row of name and picks command.
    void Popup(const QString& name, int command) {
        // The choice is queued before the menu opens, so the runMenu hook picks it at once; the
        // position is an empty point because the hook ignores it.
        int row = RowOf(name);
        menuChoices_.push_back(command);
        window_->OpenPopup(row, {});
    }

    // Paths are relative to the temporary root, as in "out/00fa0012.clo".
    bool Exists(const std::string& relative) const { return std::filesystem::exists(Root() + "/" + relative); }

private slots:
    void init() {
        tmp_ = std::make_unique<testing_support::TempDir>();
        // Assigning a fresh sink drops the log, the recorded messages and any unused answers of
        // the test before.
        sink_ = ScriptedSink();
        steps_.clear();
        menuChoices_.clear();
        dialogsRun_.clear();
        std::filesystem::create_directories(Out());
        // The nodelist is compiled before the working directory moves into the root, so relative
        // paths resolved later point inside the temporary tree.
        CompileNodelist();
        ::chdir(Root().c_str());
    }

    void cleanup() {
        // The exit routine runs first, so the window's normal ending, such as profile writes and
        // stopping the editor, happens while the temporary tree still exists.
        if (window_) window_->ExitRoutine();
        window_.reset();
        // Checked after the window is gone: a step left in the queue means a dialog the test
        // expected never opened.
        QVERIFY2(steps_.empty(), "a scripted dialog step was not used");
        tmp_.reset();
    }

    // No profile: the Configuration dialog opens first; Cancel ends the start
    // and writes nothing, OK writes the record and opens the list.
    void firstRun() {
        // Control 2 is the dialog's Cancel; clicking it finishes the dialog, so d.result() is
        // Rejected and Start reports failure.
        steps_.push_back([](QDialog& d) -> int {
            Click(d, 2);
            return d.result();
        });
        window_ = std::make_unique<orv_ui::MainWindow>(Profile(), sink_, Hooks());
        QVERIFY(!window_->Start());
        // Only the Configuration dialog 1200 opened, and after its Cancel no profile file exists.
        QCOMPARE(dialogsRun_, std::vector<int>{1200});
        QVERIFY(!Exists("ORV.INI"));
        window_.reset();

        // An upper-case name with 60 NUL bytes, so the list is not empty after the start; the row
        // shows it with a lower-case extension.
        WriteFile(Out() + "/00FA0012.OUT", std::string(60, '\0'));
        // One step covers three OK presses in the same dialog: each refused OK leaves the dialog
        // open and the step goes on. Should an early OK be accepted, the step returns Accepted and
        // the comparisons after Start show which check was passed over.
        steps_.push_back([this](QDialog& d) -> int {
            STEP_COMPARE(d.windowTitle(), QString("ORV Configuration"));
            // Every field empty: the focus rule picks the address first; the
            // outbound is checked before the address.
            Type(d, 1204, QString::fromStdString(Nodelist()));
            Type(d, 1205, QString::fromStdString(Root() + "/missing"));
            if (Ok(d) == QDialog::Accepted) return int(QDialog::Accepted);
            Type(d, 1205, QString::fromStdString(Out()));
            Type(d, 1201, "2:250/99");  // not in the nodelist: asked, answered No
            // The No is queued before the OK that asks, so the node-not-found question is answered
            // No and the dialog stays open for the next address.
            sink_.answers.push_back(orv::Button::No);
            if (Ok(d) == QDialog::Accepted) return int(QDialog::Accepted);
            Type(d, 1201, "2:250/17");
            return Ok(d);
        });
        window_ = std::make_unique<orv_ui::MainWindow>(Profile(), sink_, Hooks());
        QVERIFY(window_->Start());
        QCOMPARE(sink_.Log(), (QStringList{"4012|YO! Orvane sez...|Unable to find outbound path",
                                           "4036|YO! Orvane sez...|Node not found, keep node number anyway"}));
        QVERIFY(!window_->FirstRun());
        // No WriteProfile ran in this test, so every field read back, such as the 614 by 298
        // frame, was written by the program itself.
        auto record = StoredRecord();
        QCOMPARE(std::filesystem::file_size(Profile()) > 0, true);
        auto raw = platform::ProfileStore(Profile()).QuerySize("ORV", "ORV_CONFIG");
        // The stored record is 912 bytes; profileOfWrongSizeIsFirstRun writes 911 to show that a
        // record of another size counts as no profile.
        QCOMPARE(raw.value_or(0), size_t(912));
        QCOMPARE(record.ownZone, uint16_t(2));
        QCOMPARE(record.ownNode, uint16_t(17));
        QCOMPARE(record.filterFlags, orv::kFilterableKinds);
        QCOMPARE(record.windowFlags, 0x8Fu);
        QCOMPARE(record.frameWidth, 614);
        QCOMPARE(record.frameHeight, 298);
        QCOMPARE(record.outboundPath, Out());
        QCOMPARE(window_->windowTitle(), QString("Orvane v1.10 Outbound Display"));
        QCOMPARE(window_->TitleLabel()->text(),
                 QString::fromStdString("Local Address: 2:250/17\nOutbound Zone: 2  Dir: " + Out()));
        // The upper-case .OUT from the start of the test, seen as a normal poll for 250/18 with
        // its 60 bytes.
        QCOMPARE(Rows(), QStringList{"250/18.0|Poll Norm|60|00FA0012.out"});
        auto* header = window_->ListView()->model();
        QStringList titles;
        for (int c = 0; c < header->columnCount(); ++c) titles << header->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(titles, (QStringList{"Address", "Type", "Date", "Time", "ObjSize", "File Name/Path"}));
        // Only the horizontal bits of the alignment are compared: address is right-aligned and
        // date centred, whatever vertical alignment goes with them.
        QCOMPARE(header->headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>() &
                     Qt::AlignHorizontal_Mask,
                 Qt::Alignment(Qt::AlignRight));
        QCOMPARE(header->headerData(2, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>() &
                     Qt::AlignHorizontal_Mask,
                 Qt::Alignment(Qt::AlignHCenter));
    }

    // A profile of another size is no profile.
    void profileOfWrongSizeIsFirstRun() {
        // One byte short of the 912-byte record, all zeros.
        std::vector<uint8_t> bytes(911, 0);
        QVERIFY(platform::ProfileStore(Profile()).Write("ORV", "ORV_CONFIG", bytes));
        steps_.push_back([](QDialog& d) -> int {
            Click(d, 2);
            return d.result();
        });
        window_ = std::make_unique<orv_ui::MainWindow>(Profile(), sink_, Hooks());
        QVERIFY(!window_->Start());
        // After the cancelled Configuration dialog the 911-byte value is still there: a rejected
        // first run leaves the stored bytes as they were.
        QCOMPARE(platform::ProfileStore(Profile()).QuerySize("ORV", "ORV_CONFIG").value_or(0), size_t(911));
    }

    // Every menu id with its text and accelerator; the pop-up menu by Enter.
    void menusAndPopup() {
        WriteProfile();
        WriteFile(Out() + "/00fa0012.out", std::string(80, 'x'));
        Start();
        // Each main-menu entry's action is found by its numeric object name; the table's "~" marks
        // the mnemonic and becomes Qt's "&". An entry with an accelerator must carry Alt plus that
        // key among its shortcuts.
        for (const auto& entry : orv_ui::MainMenu()) {
            auto* action = window_->findChild<QAction*>(QString::number(entry.id));
            QVERIFY2(action, qPrintable(QString::number(entry.id)));
            QString text = QString::fromUtf8(entry.text.data(), qsizetype(entry.text.size())).replace('~', '&');
            QCOMPARE(action->text(), text);
            if (entry.accelerator) {
                QVERIFY(action->shortcuts().contains(QKeySequence(Qt::ALT | Qt::Key(entry.accelerator))));
            }
        }
        // The menu text holds a tab and the accelerator hint, so the hint is part of the text the
        // operator sees.
        QCOMPARE(window_->findChild<QAction*>("2102")->text(), QString("&Configuration...\tALT+C"));
        QVERIFY(window_->findChild<QAction*>("2151")->shortcuts().isEmpty());
        // Three top-level menus in the menu bar.
        QCOMPARE(window_->menuBar()->actions().size(), 3);

        window_->show();
        // Return on the current row opens the pop-up through the runMenu hook, which records its
        // entries; no choice is queued, so nothing is picked.
        window_->ListView()->setCurrentIndex(window_->Model().index(0, 0));
        QTest::keyClick(window_->ListView(), Qt::Key_Return);
        QCOMPARE(popupTexts_,
                 (QStringList{"2131=&Re-Address", "2132=&Crash", "2133=&Direct", "2134=&Hold", "2135=&Leave",
                              "2136=&Normal", "2137=I&mmediate", "2138=&Erase", "2139=&Un-orphan", "2140=Node &info"}));
        // The first entry, Re-Address, is active when the menu opens.
        QCOMPARE(popupActive_, QString("2131"));
    }

    // Changing only the suppress box writes the profile without a rescan;
    // changing the outbound directory rescans.
    void configurationChange() {
        WriteProfile();
        std::filesystem::create_directories(Root() + "/out2");
        // The second outbound holds a hold poll for 250/18, found only once the path is changed.
        WriteFile(Root() + "/out2/00fa0012.hut", std::string(60, '\0'));
        Start();
        // The start is no rescan of the operator's: the empty outbound is
        // told in the status line, not in a message box.
        QVERIFY(sink_.messages.empty());
        QVERIFY2(window_->StatusLabel()->text().startsWith("Outbound path is empty"),
                 qPrintable(window_->StatusLabel()->text()));
        // Resets counts model resets; it stays the same across the first dialog because only the
        // suppress option changed.
        int resets = window_->Model().Resets();
        steps_.push_back([](QDialog& d) -> int {
            // Check box 1207 is the suppress option; OK writes it to the profile.
            Control<QCheckBox>(d, 1207)->setChecked(true);
            return Ok(d);
        });
        window_->Dispatch(2102);
        QCOMPARE(window_->Model().Resets(), resets);
        QVERIFY(StoredRecord().SuppressAreYouSure());

        steps_.push_back([this](QDialog& d) -> int {
            // Field 1205 is the outbound path; changing it rescans, so the rows, the title and the
            // profile all follow the new directory.
            Type(d, 1205, QString::fromStdString(Root() + "/out2"));
            return Ok(d);
        });
        window_->Dispatch(2102);
        QCOMPARE(StoredRecord().outboundPath, Root() + "/out2");
        QCOMPARE(Rows(), QStringList{"250/18.0|Poll Hold|60|00fa0012.hut"});
        QVERIFY(window_->TitleLabel()->text().endsWith(QString::fromStdString(Root() + "/out2")));
        // The rescan after the configuration change shows no message box either.
        QVERIFY(sink_.messages.empty());
    }

    // Poll: the file, the row, and a second poll of the same kind refused.
    void poll() {
        WriteProfile();
        Start();
        QVERIFY(sink_.messages.empty());
        steps_.push_back([](QDialog& d) -> int {
            // Field 1702 takes the address and button 1705 the crash flavor, which writes a .clo
            // list of zero bytes.
            STEP_COMPARE(d.windowTitle(), QString("ORV Generate Poll"));
            Type(d, 1702, "2:250/18");
            Click(d, 1705);
            return Ok(d);
        });
        window_->Dispatch(2160);
        QVERIFY(Exists("out/00fa0012.clo"));
        QCOMPARE(Rows(), QStringList{"250/18.0|Poll Crsh|0|00fa0012.clo"});
        steps_.push_back([](QDialog& d) -> int {
            // An address without a zone is taken in the own zone 2. The Normal poll is refused
            // because a list of another flavor exists; the refused OK keeps the dialog open and
            // Cancel ends it.
            Type(d, 1702, "250/18");
            if (Ok(d) == QDialog::Accepted) return int(QDialog::Accepted);  // Normal: any list counts
            Click(d, 2);
            return d.result();
        });
        window_->Dispatch(2160);
        QCOMPARE(sink_.Log(), QStringList{"4031|YO! Orvane sez...|Poll of requested type already exists"});
    }

    // binkd's files beside ours: a stale busy flag shows as such and goes
    // after its question; the immediate flavor is chosen in the poll dialog
    // and in the item menu; the own point directory is made for the poll.
    void mailerFilesStaleFlagAndImmediate() {
        WriteProfile();
        // A child that exits at once and is reaped, so its pid belongs to no running process when
        // the busy flag naming it is scanned.
        pid_t gone = ::fork();
        if (gone == 0) ::_exit(0);
        ::waitpid(gone, nullptr, 0);
        std::string flag = std::to_string(gone) + "\n";
        // The flag holds the pid and a newline, so the row's size is the length of that text.
        WriteFile(Out() + "/00fa0012.bsy", flag);
        WriteFile(Out() + "/00fa0012.try", std::string("\x01\x00\x00\x00\x0b", 5) + "CONNECT/BND");
        // The start's messages are cleared, so later logs hold only what the steps below cause.
        Start();
        sink_.messages.clear();
        QString staleRow = QString("00fa0012.bsy (stale: process %1 no longer runs)").arg(gone);
        // The try file's row has no address of its own because it follows the busy flag of the
        // same node.
        QCOMPARE(Rows(), (QStringList{QString("250/18.0|StaleBusy|%1|").arg(flag.size()) + staleRow,
                                      "|NodeTry|16|00fa0012.try (CONNECT/BND)"}));
        steps_.push_back([](QDialog& d) -> int {
            // Own node 17 is hex 11, so point 2:250/17.5 gets its mail in 00fa0011.pnt as 00000005
            // (point 5); button 1709 chooses immediate, giving an .ilo list, and the poll creates
            // the point directory.
            Type(d, 1702, "2:250/17.5");
            Click(d, 1709);
            return Ok(d);
        });
        window_->Dispatch(2160);
        QVERIFY(Exists("out/00fa0011.pnt/00000005.ilo"));
        QVERIFY(Rows().contains("250/17.5|Poll Immd|0|00000005.ilo"));
        // Crash renames the .ilo to .clo and Immediate renames it back; each Popup finds the row
        // by its new name.
        Popup("00000005.ilo", 2132);
        QVERIFY(Exists("out/00fa0011.pnt/00000005.clo"));
        Popup("00000005.clo", 2137);
        QVERIFY(Exists("out/00fa0011.pnt/00000005.ilo"));
        sink_.messages.clear();
        // Erasing the stale busy row: both questions are answered Yes because nothing is scripted,
        // the flag goes and the try file stays.
        Popup(staleRow, 2138);
        QCOMPARE(sink_.Log(), (QStringList{"4017|YO! Orvane sez...|ARE YOU SURE?",
                                           QString("4101|Erase File Error|Busy flag 00fa0012.bsy is stale (process "
                                                   "%1 no longer runs). Remove it?")
                                               .arg(gone)}));
        QVERIFY(!Exists("out/00fa0012.bsy"));
        QVERIFY(Exists("out/00fa0012.try"));
    }

    // Send: a node and a file accepted; refused entries keep the dialog open.
    void sendFiles() {
        WriteProfile();
        WriteFile(Root() + "/files/x.zip", "zip");
        Start();
        sink_.messages.clear();
        // Control 1511 is the password field, absent in send mode. Field 1501 is the node, 1512
        // accepts it and list 1502 shows accepted nodes; field 1503 is the file, 1513 accepts it
        // and list 1504 shows accepted files.
        steps_.push_back([this](QDialog& d) -> int {
            STEP_COMPARE(d.windowTitle(), QString("ORV Send Files"));
            STEP_VERIFY(!Control<QLineEdit>(d, 1511));  // no password in send mode
            Type(d, 1501, "2:250/18");
            QTest::keyClick(Control<QLineEdit>(d, 1501), Qt::Key_Return);  // accepts, does not close
            STEP_COMPARE(d.result(), int(QDialog::Rejected));
            STEP_COMPARE(Control<QLineEdit>(d, 1501)->text(), QString());
            // The same node typed without a zone is refused as already selected, because accepted
            // nodes are held in full form.
            Type(d, 1501, "250/18");
            Click(d, 1512);  // 4026
            // A leading "#" is a file handling prefix and stays in the list line.
            Type(d, 1503, QString::fromStdString(std::string(1, '#') + Root() + "/files/x.zip"));
            Click(d, 1513);
            Type(d, 1503, QString::fromStdString(Root() + "/files/none.zip"));
            Click(d, 1513);  // 4025 empties the field
            STEP_COMPARE(Control<QLineEdit>(d, 1503)->text(), QString());
            STEP_COMPARE(Control<QListWidget>(d, 1502)->count(), 1);
            // Stored with zone and point, though it was typed as 2:250/18.
            STEP_COMPARE(Control<QListWidget>(d, 1502)->item(0)->text(), QString("2:250/18.0"));
            STEP_COMPARE(Control<QListWidget>(d, 1504)->count(), 1);
            Click(d, 1508);  // Hold
            return Ok(d);
        });
        window_->Dispatch(2162);
        QCOMPARE(sink_.Log(), (QStringList{"4026|ORV Send Files|Node number is already selected",
                                           "4025|ORV Send Files|Unable to find the requested file"}));
        // The Hold flavor gives an .hlo list with one line.
        QCOMPARE(ReadFile(Out() + "/00fa0012.hlo"), std::string(1, '#') + Root() + "/files/x.zip\n");
        QCOMPARE(Rows().size(), 2);
        // The list line is "#", the root, "/files/x.zip" (12 characters) and a newline, so its
        // size is the root's length plus 14.
        QCOMPARE(Rows()[0], QString("250/18.0|FiAt Hold|%1|00fa0012.hlo").arg(Root().size() + 14));
        // The attached file's row has no address or type; its size is the 3 bytes of x.zip and its
        // name keeps the "#".
        QCOMPARE(Rows()[1], QString::fromStdString("||3|#" + Root() + "/files/x.zip"));
    }

    // A send to a busy node and a free one writes the free one's list and
    // rescans even though it reports the busy one: the list shows fresh
    // address runs.
    void sendWithOneBusyNode() {
        WriteProfile();
        WriteFile(Root() + "/files/x.zip", "zip");
        // An empty busy flag for node 19 (hex 13) marks a session in progress.
        WriteFile(Out() + "/00fa0013.bsy", "");
        WriteFile(Out() + "/00fa0012.out", std::string(60, '\0'));
        Start();
        steps_.push_back([this](QDialog& d) -> int {
            // Node 19 is not in the nodelist; its question is answered Yes because nothing is
            // scripted, so it is kept and only the busy check turns it away.
            Type(d, 1501, "250/18");
            Click(d, 1512);
            Type(d, 1501, "250/19");
            Click(d, 1512);
            Type(d, 1503, QString::fromStdString(Root() + "/files/x.zip"));
            Click(d, 1513);
            return Ok(d);
        });
        window_->Dispatch(2162);
        // The busy report has id 0 in the log, and node 18's list is still written.
        QCOMPARE(sink_.Log(), (QStringList{"4036|YO! Orvane sez...|Node not found, keep node number anyway",
                                           "0|ORV Send Files|Node 2:250/19.0 is busy (mailer session in progress)"}));
        QVERIFY(Exists("out/00fa0012.flo"));
        QStringList rows = Rows();
        // Four rows: node 18's new .flo and its file, node 18's packet from before, and node 19's
        // busy flag.
        QCOMPARE(rows.size(), 4);
        QVERIFY2(rows[0].startsWith("250/18.0|FiAt Norm|"), qPrintable(rows[0]));
        QVERIFY2(rows[1].startsWith("||"), qPrintable(rows[1]));
        QVERIFY2(rows[2].startsWith("|Poll Norm|60|"), qPrintable(rows[2]));
        QCOMPARE(rows[3], QString("250/19.0|NodeBusy|0|00fa0013.bsy"));
    }

    // The multiple file selection: the file handling prefix, names already
    // in the list skipped without a message.
    void multipleFileSelection() {
        WriteProfile();
        WriteFile(Root() + "/files/a.zip", "a");
        WriteFile(Root() + "/files/b.zip", "b");
        Start();
        sink_.messages.clear();
        // The picker returns both files; a.zip is already in the list after the manual accept and
        // is skipped without a message, while b.zip is added with the prefix chosen in File
        // Handling.
        pickedFiles_ = {QString::fromStdString(Root() + "/files/a.zip"),
                        QString::fromStdString(Root() + "/files/b.zip")};
        steps_.push_back([this](QDialog& d) -> int {
            Type(d, 1501, "250/18");
            Click(d, 1512);
            Type(d, 1503, QString::fromStdString(Root() + "/files/a.zip"));
            Click(d, 1513);
            // Pushed to the front while the send step is running, so the File Handling dialog
            // opened by button 1510 takes this step next. Radio 1901 is the choice checked when it
            // opens.
            steps_.push_front([](QDialog& handling) -> int {
                STEP_COMPARE(handling.windowTitle(), QString("File Handling"));
                STEP_VERIFY(Control<QRadioButton>(handling, 1901)->isChecked());
                Click(handling, 1902);  // Kill Sent
                return Ok(handling);
            });
            Click(d, 1510);
            STEP_COMPARE(Control<QListWidget>(d, 1504)->count(), 2);
            return Ok(d);
        });
        window_->Dispatch(2162);
        QCOMPARE(dialogsRun_, (std::vector<int>{1500, 1900}));
        QVERIFY(sink_.messages.empty());
        // Only the file added through the multiple selection gets the "^" of Kill Sent; a.zip,
        // entered by hand, has no prefix.
        QCOMPARE(ReadFile(Out() + "/00fa0012.flo"), Root() + "/files/a.zip\n^" + Root() + "/files/b.zip\n");
    }

    // With the suppress option "ARE YOU SURE?" is answered unseen; other
    // questions are still asked.
    void suppressAreYouSure() {
        // The option is set in the written record, so the start already runs with it.
        WriteProfile([](orv::ProfileRecord& r) { r.options = orv::kOptionSuppressAreYouSure; });
        WriteFile(Out() + "/00fa0012.out", std::string(60, '\0'));
        WriteFile(Out() + "/00fa0012.hut", std::string(60, '\0'));
        Start();
        // No turns down the merge question, so the packet stays as .out.
        sink_.answers = {orv::Button::No};
        Popup("00fa0012.out", 2134);  // Hold onto the existing .hut: the merge question
        QCOMPARE(sink_.Log(), QStringList{"4038|Flavor Change Error|New type exists, merge into it?"});
        sink_.messages.clear();
        Popup("00fa0012.out", 2138);
        // The erase asks nothing because the option suppresses the question; the .out goes and
        // only the .hut is left.
        QVERIFY(sink_.messages.empty());
        QVERIFY(!Exists("out/00fa0012.out"));
        QCOMPARE(Rows(), QStringList{"250/18.0|Poll Hold|60|00fa0012.hut"});
    }

    // The Help button of a dialog shows the dialog's panel.
    void helpButton() {
        WriteProfile();
        Start();
        sink_.messages.clear();
        // Loads the help library from the source path the build defines, so the help window can
        // show panels.
        window_->Help().Initialise(ORV_HELP_SOURCE);
        steps_.push_back([this](QDialog& d) -> int {
            // The dialog is shown and made active so the mouse click on button 9999 reaches it;
            // the help window then shows panel 7010 for the poll dialog.
            d.show();
            QApplication::setActiveWindow(&d);
            auto* help = Control<QAbstractButton>(d, 9999);
            QTest::mouseClick(help, Qt::LeftButton);
            STEP_VERIFY(window_->Help().Window());
            STEP_COMPARE(window_->Help().Window()->CurrentPanel(), 7010);
            Click(d, 2);
            return d.result();
        });
        window_->Dispatch(2160);
        QVERIFY(sink_.messages.empty());
    }

    // The files dialog in its three modes: title and the controls of each mode.
    void filesDialogModes() {
        WriteProfile();
        Start();
        // One row per files-dialog mode: the command that opens it, its title, and which optional
        // controls it must have.
        struct Mode {
            int command;
            QString title;
            bool password, multiple, sendPrefix, updatePrefix;
        };
        // Send has no password but the multiple selection and the send prefixes; Request has only
        // the password; Update has the password and the update prefixes. Control 1593 is there
        // whenever either prefix set is.
        const Mode modes[] = {{2162, "ORV Send Files", false, true, true, false},
                              {2161, "ORV Request Files", true, false, false, false},
                              {2163, "ORV - Update Files Request", true, false, false, true}};
        for (const Mode& mode : modes) {
            // The mode is captured by copy, so each step keeps its own row of the table.
            steps_.push_back([mode](QDialog& d) -> int {
                STEP_COMPARE(d.windowTitle(), mode.title);
                STEP_COMPARE(d.objectName(), QString("1500"));
                // Controls every mode has; radio 1505 is checked when each mode opens.
                for (int id : {1501, 1502, 1503, 1504, 1505, 1506, 1507, 1508, 1509, 1512, 1513, 1595, 1597, 1599})
                    STEP_VERIFY(d.findChild<QWidget*>(QString::number(id)));
                STEP_COMPARE(d.findChild<QWidget*>("1511") != nullptr, mode.password);
                STEP_COMPARE(d.findChild<QWidget*>("1594") != nullptr, mode.password);
                STEP_COMPARE(d.findChild<QWidget*>("1510") != nullptr, mode.multiple);
                STEP_COMPARE(d.findChild<QWidget*>("1589") != nullptr, mode.sendPrefix);
                STEP_COMPARE(d.findChild<QWidget*>("1590") != nullptr, mode.sendPrefix);
                STEP_COMPARE(d.findChild<QWidget*>("1591") != nullptr, mode.updatePrefix);
                STEP_COMPARE(d.findChild<QWidget*>("1592") != nullptr, mode.updatePrefix);
                STEP_COMPARE(d.findChild<QWidget*>("1593") != nullptr, mode.sendPrefix || mode.updatePrefix);
                STEP_VERIFY(Control<QRadioButton>(d, 1505)->isChecked());
                Click(d, 2);
                return d.result();
            });
            window_->Dispatch(mode.command);
        }
        // The same dialog id 1500 serves all three modes.
        QCOMPARE(dialogsRun_, (std::vector<int>{1500, 1500, 1500}));
    }

    // Request with a password: the .req line, and a poll for a new request file.
    void requestFiles() {
        WriteProfile();
        Start();
        sink_.messages.clear();
        steps_.push_back([](QDialog& d) -> int {
            STEP_COMPARE(d.windowTitle(), QString("ORV Request Files"));
            Type(d, 1501, "2:250/18");
            Click(d, 1512);
            // The name is upper-cased and the password appended after ",Pswd=", also upper-cased.
            Type(d, 1503, "a.zip");
            Type(d, 1511, "secret");
            Click(d, 1513);
            STEP_COMPARE(Control<QListWidget>(d, 1504)->item(0)->text(), QString("A.ZIP,Pswd=SECRET"));
            // Removing an entry: it still counts as selected.
            Control<QListWidget>(d, 1504)->item(0)->setSelected(true);
            // Return in the file list removes the selected entry after the 4017 question, answered
            // Yes because nothing is scripted.
            QTest::keyClick(Control<QListWidget>(d, 1504), Qt::Key_Return);
            STEP_COMPARE(Control<QListWidget>(d, 1504)->count(), 0);
            // The removed name, typed in upper case this time, is refused with 4027.
            Type(d, 1503, "A.ZIP");
            Click(d, 1513);
            Type(d, 1503, "b.zip");
            Click(d, 1513);
            return Ok(d);
        });
        window_->Dispatch(2161);
        QCOMPARE(sink_.Log(), (QStringList{"4017|DELETE SELECTED FILES|ARE YOU SURE?",
                                           "4027|ORV Request Files|File name is already selected"}));
        // Only B.ZIP is written, with a space before the newline; the request also creates an
        // empty .flo poll for the node.
        QCOMPARE(ReadFile(Out() + "/00fa0012.req"), std::string("B.ZIP \n"));
        QVERIFY(Exists("out/00fa0012.flo"));
        // The .req row's size 7 is "B.ZIP \n"; the line under it shows the requested name with no
        // address, type or size.
        QCOMPARE(Rows(), (QStringList{"250/18.0|Poll Norm|0|00fa0012.flo", "|FileReq|7|00fa0012.req", "|||B.ZIP "}));
    }

    // Flavor change onto an existing list: the question, the merge, one list.
    void flavorChangeWithMerge() {
        WriteProfile();
        WriteFile(Out() + "/00fa0012.flo", "/a\n");
        WriteFile(Out() + "/00fa0012.clo", "/b\n");
        WriteFile(Out() + "/00fa0012.cut", std::string(60, '\0'));
        Start();
        // 2133 + 3 is 2136, the Normal entry of the pop-up menu; the .clo would become .flo, which
        // exists already.
        Popup("00fa0012.clo", 2133 + 3);  // Normal
        QCOMPARE(sink_.Log(), QStringList{"4038|Flavor Change Error|New type exists, merge into it?"});
        // The merge question is answered Yes by default; the crash list's lines follow the normal
        // list's lines and the .clo is removed.
        QCOMPARE(ReadFile(Out() + "/00fa0012.flo"), std::string("/a\n/b\n"));
        QVERIFY(!Exists("out/00fa0012.clo"));
        // The merged list is 6 bytes, "/a\n/b\n"; neither attached file exists on disk, and the
        // crash packet keeps its own row.
        QCOMPARE(Rows(), (QStringList{"250/18.0|FiAt Norm|6|00fa0012.flo", "||Missing|/a", "||Missing|/b",
                                      "|Poll Crsh|60|00fa0012.cut"}));
        sink_.messages.clear();
        // No hold packet exists for this node, so the crash packet is renamed without a question.
        Popup("00fa0012.cut", 2134);  // Hold: a rename in place
        QVERIFY(Exists("out/00fa0012.hut"));
        QCOMPARE(Rows().last(), QString("|Poll Hold|60|00fa0012.hut"));
        // Hold again on the .hut is refused with 4037 and nothing changes.
        Popup("00fa0012.hut", 2134);
        QCOMPARE(sink_.Log(), QStringList{"4037|Flavor Change Error|Selected entry is same flavor"});
    }

    // Erasing the only line of a list: the empty-list question, No keeps a poll.
    void eraseWithEmptyListQuestion() {
        WriteProfile();
        WriteFile(Out() + "/00fa0011.flo", "/tmp/nothing-here\n");
        WriteFile(Out() + "/00fa0012.bsy", "");
        Start();
        // Yes for "ARE YOU SURE?", No for deleting the list that the erase leaves empty.
        sink_.answers = {orv::Button::Yes, orv::Button::No};
        Popup("/tmp/nothing-here", 2138);
        QCOMPARE(sink_.Log(),
                 (QStringList{"4017|YO! Orvane sez...|ARE YOU SURE?",
                              "0|ORV wants to know...|Cleanup caused 00fa0011.flo to be empty. Should I delete the "
                              "empty FLO file?"}));
        // The list stays on disk with zero bytes.
        QCOMPARE(std::filesystem::file_size(Out() + "/00fa0011.flo"), uintmax_t(0));
        // The list is repainted, not rescanned: its row keeps the size of the scan.
        QCOMPARE(Rows(), (QStringList{"250/17.0|FiAt Norm|18|00fa0011.flo", "250/18.0|NodeBusy|0|00fa0012.bsy"}));
        // 2159 is the operator's rescan; it now sees the empty list as a normal poll of zero
        // bytes.
        window_->Dispatch(2159);
        QCOMPARE(Rows().first(), QString("250/17.0|Poll Norm|0|00fa0011.flo"));
    }

    // Cleanup of no-connect counters and other files: asked once, rows go.
    void cleanupCommands() {
        WriteProfile();
        // A no-connect counter for node 18 and a file that is not mail.
        WriteFile(Out() + "/00fa0012.$$2", std::string("\x03\x00", 2));
        WriteFile(Out() + "/readme.txt", "x");
        WriteFile(Out() + "/00fa0012.out", std::string(60, '\0'));
        Start();
        // The other file comes first, and the counter follows the packet of the same node.
        QCOMPARE(Rows().size(), 3);
        QCOMPARE(Rows(), (QStringList{"N/A|Other|1|readme.txt", "250/18.0|Poll Norm|60|00fa0012.out",
                                      "|NoConnect|2|00fa0012.$$2 (3 Tries)"}));
        // One question covers both removals; the packet stays.
        window_->Dispatch(2158);
        QCOMPARE(sink_.Log(), QStringList{"4017|ORV is curious...|ARE YOU SURE?"});
        QCOMPARE(Rows(), QStringList{"250/18.0|Poll Norm|60|00fa0012.out"});
        QVERIFY(!Exists("out/readme.txt"));
    }

    // Re-addressing a packet to an own point moves it to the point directory;
    // an address that is not in the nodelist is asked once.
    void readdress() {
        WriteProfile();
        WriteFile(Out() + "/00fa0012.out", std::string(60, '\0'));
        std::filesystem::create_directories(Out() + "/00fa0011.pnt");
        Start();
        steps_.push_back([](QDialog& d) -> int {
            STEP_COMPARE(d.windowTitle(), QString("ORV sez..., I need an Address"));
            // A space inside the address makes it invalid (4010), and the dialog stays open for
            // the second try.
            Type(d, 1301, "2 :250/17");
            if (Ok(d) == QDialog::Accepted) return int(QDialog::Accepted);
            // Point 5 of own node 17 is not in the nodelist; the question is answered Yes by
            // default, so the packet moves to 00fa0011.pnt as 00000005.out.
            Type(d, 1301, "2:250/17.5");
            return Ok(d);
        });
        Popup("00fa0012.out", 2131);
        QCOMPARE(sink_.Log(), (QStringList{"4010|YO! Orvane sez...|Invalid node number",
                                           "4036|YO! Orvane sez...|Node not found, keep node number anyway"}));
        QVERIFY(!Exists("out/00fa0012.out"));
        QVERIFY(Exists("out/00fa0011.pnt/00000005.out"));
        QCOMPARE(Rows(), QStringList{"250/17.5|Poll Norm|60|00000005.out"});
    }

    // Delete all mail: the question first, then the address.
    void deleteAllMail() {
        WriteProfile();
        WriteFile(Out() + "/00fa0012.out", std::string(60, '\0'));
        WriteFile(Out() + "/00fa0012.flo", "");
        WriteFile(Out() + "/00fa0013.out", std::string(60, '\0'));
        Start();
        steps_.push_back([](QDialog& d) -> int {
            // The address is asked after the question, which is answered Yes by default; every
            // item of 250/18 goes and node 19's packet stays.
            Type(d, 1301, "250/18");
            return Ok(d);
        });
        window_->Dispatch(2165);
        QCOMPARE(sink_.Log(), QStringList{"4017|ORV is Curious...|ARE YOU SURE?"});
        QCOMPARE(Rows(), QStringList{"250/19.0|Poll Norm|60|00fa0013.out"});
    }

    // Zone change: the list of zone outbounds, the profile and the title.
    void zoneChange() {
        WriteProfile();
        std::filesystem::create_directories(Root() + "/out.003");
        // A directory with a .pnt extension, which must not be offered as a zone outbound.
        std::filesystem::create_directories(Root() + "/out.pnt");
        // Zone 3's outbound holds a packet for 1/1 (hex 0001 and 0001).
        WriteFile(Root() + "/out.003/00010001.out", std::string(60, '\0'));
        Start();
        steps_.push_back([this](QDialog& d) -> int {
            auto* list = Control<QListWidget>(d, 1401);
            QStringList entries;
            for (int i = 0; i < list->count(); ++i) entries << list->item(i)->text();
            entries.sort();
            STEP_COMPARE(entries, (QStringList{QString::fromStdString(Out()), QString::fromStdString(Out() + ".003")}));
            // No line is current when the dialog opens; the step makes the .003 line current and
            // selected before OK.
            STEP_COMPARE(list->currentRow(), -1);
            for (int i = 0; i < list->count(); ++i)
                if (list->item(i)->text().endsWith(".003")) list->setCurrentRow(i);
            return Ok(d);
        });
        window_->Dispatch(2164);
        QCOMPARE(StoredRecord().outboundPath, Out() + ".003");
        QVERIFY(window_->TitleLabel()->text().contains("Outbound Zone: 3  Dir: "));
        // The list now comes from the zone 3 outbound, and the title gives zone 3.
        QCOMPARE(Rows(), QStringList{"1/1.0|Poll Norm|60|00010001.out"});

        // A line that is only current (the focus put it there) is not chosen:
        // OK without a selected line is Cancel.
        steps_.push_back([](QDialog& d) -> int {
            d.show();
            QApplication::setActiveWindow(&d);
            auto* list = Control<QListWidget>(d, 1401);
            list->setFocus();
            list->setCurrentRow(0, QItemSelectionModel::NoUpdate);
            int result = Ok(d);
            STEP_COMPARE(result, int(QDialog::Rejected));
            return result;
        });
        window_->Dispatch(2164);
        QCOMPARE(StoredRecord().outboundPath, Out() + ".003");

        // With the zone 2 outbound removed only out.003 is left, out.pnt not counting, so the
        // dialog does not open and 4044 is shown.
        std::filesystem::remove_all(Out());
        sink_.messages.clear();
        window_->Dispatch(2164);
        QCOMPARE(sink_.Log(), QStringList{"4044|ORV Zone Change|There is only one outbound"});
    }

    // Node information of the item's node from the nodelist; net 0 refused.
    void nodeInfo() {
        WriteProfile();
        WriteFile(Out() + "/00fa0012.out", std::string(60, '\0'));
        WriteFile(Out() + "/00000001.out", std::string(60, '\0'));
        Start();
        steps_.push_back([](QDialog& d) -> int {
            STEP_COMPARE(d.windowTitle(), QString("Node Information"));
            // The labels show the nodelist's fields with underscores shown as spaces.
            STEP_COMPARE(Control<QLabel>(d, 2201)->text(), QString("2:250/18.0"));
            STEP_COMPARE(Control<QLabel>(d, 2203)->text(), QString("Jane Doe"));
            STEP_COMPARE(Control<QLabel>(d, 2205)->text(), QString("Their System"));
            STEP_COMPARE(Control<QLabel>(d, 2209)->text(), QString("Leeds"));
            STEP_COMPARE(Control<QLabel>(d, 2207)->text(), QString("44-1-18"));
            // 33600 is above 32767, the largest signed 16-bit value; read as signed it would
            // become 33600 - 65536 = -31936.
            STEP_COMPARE(Control<QLabel>(d, 2211)->text(), QString("33600"));  // not -31936
            return Ok(d);
        });
        Popup("00fa0012.out", 2140);
        // 00000001.out is net 0 node 1; no dialog opens, so no step is pushed for it.
        Popup("00000001.out", 2140);
        QCOMPARE(sink_.Log(), QStringList{"4051|ORV sez...|Item is not addressed to a valid node"});
    }

    // File filtering: hidden kinds, the profile, and "No matching files found".
    void filter() {
        WriteProfile();
        // Two empty busy flags, both shown while every kind is in the filter.
        WriteFile(Out() + "/00fa0012.bsy", "");
        WriteFile(Out() + "/00fa0013.bsy", "");
        Start();
        QCOMPARE(Rows().size(), 2);
        steps_.push_back([](QDialog& d) -> int {
            STEP_VERIFY(Control<QCheckBox>(d, 1805)->isChecked());
            // Check box 1805 is the busy kind; clearing it removes that bit from the stored filter
            // flags and hides both rows.
            Control<QCheckBox>(d, 1805)->setChecked(false);
            return Ok(d);
        });
        window_->Dispatch(2114);
        QCOMPARE(StoredRecord().filterFlags, orv::kFilterableKinds & ~orv::KindBusy);
        QCOMPARE(Rows(), QStringList());
        // With every row hidden the program says so in a message box, id 4014.
        QCOMPARE(sink_.Log(), QStringList{"4014|YO! Orvane sez...|No matching files found"});
    }

    // Help requests inside dialogs: a listed control shows its panel, others
    // the fallback texts.
    void dialogHelp() {
        WriteProfile();
        Start();
        sink_.messages.clear();
        auto& help = window_->Help();
        help.Initialise(ORV_HELP_SOURCE);
        QVERIFY(help.Enabled());
        steps_.push_back([this](QDialog& d) -> int {
            d.show();
            QApplication::setActiveWindow(&d);
            // Editor field 1208 has no entry in the help table, so F1 there shows a critical
            // message naming dialog 1200 and item 1208; F1 on the address field shows panel 3010.
            auto* editor = Control<QLineEdit>(d, 1208);
            editor->setFocus();
            QTest::keyClick(editor, Qt::Key_F1);
            auto* address = Control<QLineEdit>(d, 1201);
            address->setFocus();
            QTest::keyClick(address, Qt::Key_F1);
            STEP_VERIFY(window_->Help().Window());
            STEP_COMPARE(window_->Help().Window()->CurrentPanel(), 3010);
            Click(d, 2);
            return d.result();
        });
        window_->Dispatch(2102);
        QCOMPARE(sink_.Log(),
                 QStringList{"0|ORV sez I can't help ya because...|Help for dialog 1200, item 1208 not found"});
        QCOMPARE(sink_.messages[0].style, orv::MessageStyle::OkCritical);
        sink_.messages.clear();
        // The dialogs the designed table left without help have panels now.
        const std::pair<std::pair<int, int>, int> panels[] = {
            {{1900, 1901}, 6135}, {{1400, 1401}, 5020}, {{1400, 9999}, 5010}, {{1100, 1}, 2245}, {{2200, 1}, 2595}};
        for (auto& [request, panel] : panels) {
            help.DialogHelp(request.first, request.second);
            QCOMPARE(help.Window()->CurrentPanel(), panel);
        }
        QVERIFY(sink_.messages.empty());
        // Menu command 2111 shows panel 9997 and 2106 panel 2100, neither with a message.
        window_->Dispatch(2111);
        QCOMPARE(help.Window()->CurrentPanel(), 9997);
        window_->Dispatch(2106);
        QCOMPARE(help.Window()->CurrentPanel(), 2100);
        QVERIFY(sink_.messages.empty());
    }

    // The help library: every panel of the help tables is there, with text.
    void helpLibraryHasEveryPanel() {
        std::string text = ReadFile(ORV_HELP_SOURCE);
        desktop::HelpParseError error;
        // Parses the help library source; on failure error holds the line and a description for
        // the failure text.
        auto panels = desktop::ParseHelpLibrary(text, &error);
        QVERIFY2(panels, qPrintable(QString("line %1: %2").arg(error.line).arg(QString::fromStdString(error.what))));
        // Each panel the help tables refer to must exist, with a title and at least 60 characters
        // of body.
        for (int id : orv_ui::HelpTablePanels()) {
            auto it = panels->find(id);
            QVERIFY2(it != panels->end(), qPrintable(QString("panel %1 missing").arg(id)));
            QVERIFY2(it->second.body.size() >= 60, qPrintable(QString("panel %1 has hardly any text").arg(id)));
            QVERIFY(!it->second.title.empty());
        }
        QVERIFY(panels->count(orv_ui::kUsingHelpPanel));
        // Titles tell the panels apart in the index.
        std::set<std::string> titles;
        // insert's second is false for a title already seen, so a repeated title fails with that
        // title in the message.
        for (auto& [id, panel] : *panels)
            QVERIFY2(titles.insert(panel.title).second, qPrintable(QString::fromStdString(panel.title)));
        // Three malformed libraries must be rejected: text before the first panel, the same panel
        // id twice, and a panel id that is not a number.
        QVERIFY(!desktop::ParseHelpLibrary("text before\n:panel 1 A\n"));
        QVERIFY(!desktop::ParseHelpLibrary(":panel 1 A\nx\n:panel 1 B\n"));
        QVERIFY(!desktop::ParseHelpLibrary(":panel x A\n"));
    }

    // Unorphan of a request: the priority dialog and the poll it creates.
    void unorphan() {
        WriteProfile();
        WriteFile(Out() + "/00fa0012.req", "A.ZIP \n");
        // An empty .flo for node 19, which is not a request.
        WriteFile(Out() + "/00fa0013.flo", "");
        Start();
        Popup("00fa0013.flo", 2139);
        // Refused before any dialog opens, so dialogsRun_ stays empty.
        QCOMPARE(sink_.Log(), QStringList{"4032|YO! Orvane sez...|Selected file invalid for Un-Orphan"});
        QVERIFY(dialogsRun_.empty());
        steps_.push_back([](QDialog& d) -> int {
            STEP_COMPARE(d.windowTitle(), QString("ORV sez... How does ya want it sent"));
            // After button 1816 in the flavor dialog, the poll the un-orphan creates is a hold
            // list, .hlo.
            Click(d, 1816);
            return Ok(d);
        });
        Popup("00fa0012.req", 2139);
        QVERIFY(Exists("out/00fa0012.hlo"));
    }

    // The editor: no name, a start, a second start while it runs, and its end at exit.
    void editorStartAndStop() {
        WriteProfile();
        Start();
        sink_.messages.clear();
        // 2116 starts the editor; with no editor program in the profile it asks for a name with
        // 4050.
        window_->Dispatch(2116);
        QCOMPARE(sink_.Log(),
                 QStringList{
                     "4050|ORV sez..., I need a name|You did not specify an editor name in the configuration dialog"});
        sink_.messages.clear();
        // A program that cannot be started leaves no handle and says nothing.
        steps_.push_back([this](QDialog& d) -> int {
            Type(d, 1208, QString::fromStdString(Root() + "/no-such-editor"));
            return Ok(d);
        });
        window_->Dispatch(2102);
        window_->Dispatch(2116);
        // QTRY_VERIFY runs events until EditorRunning turns false after the failed start; no
        // message box follows.
        QTRY_VERIFY(!window_->EditorRunning());
        QVERIFY(sink_.messages.empty());
        std::string script = Root() + "/editor.sh";
        // exec replaces the shell with sleep, so the process id read below belongs to the running
        // sleep, and ending it ends the editor.
        WriteFile(script, "#!/bin/sh\nexec sleep 30\n");
        ::chmod(script.c_str(), 0755);
        // Captured by reference: the step runs inside the Dispatch below, while script still
        // exists.
        steps_.push_back([&](QDialog& d) -> int {
            Type(d, 1208, QString::fromStdString(script));
            return Ok(d);
        });
        window_->Dispatch(2102);
        window_->Dispatch(2116);
        QVERIFY(window_->EditorRunning());
        QVERIFY(window_->Editor()->waitForStarted(5000));
        qint64 pid = window_->Editor()->processId();
        window_->Dispatch(2116);
        QCOMPARE(sink_.Log(), QStringList{"4049|ORV sez...|Editor is already active"});
        window_->ExitRoutine();
        QVERIFY(!window_->EditorRunning());
        // kill with signal 0 only checks for the process; a nonzero result means it no longer
        // exists after the exit routine ended the editor.
        QVERIFY(::kill(pid_t(pid), 0) != 0);
    }

    // The exit routine writes a moved window and a chosen font, and nothing
    // when nothing changed.
    void exitWritesGeometryAndFont() {
        WriteProfile();
        Start();
        window_->ShowAsStored();
        // The window is put back at the stored place and size, 20,30 and 640 by 320, so frameX
        // read back is still 20.
        window_->move(20, 30);
        window_->resize(640, 320);
        window_->ExitRoutine();
        QCOMPARE(StoredRecord().frameX, 20);
        window_.reset();
        // The profile is removed and written afresh, and its write time is taken before the second
        // run.
        std::filesystem::remove(Profile());
        WriteProfile();
        auto before = std::filesystem::last_write_time(Profile());
        Start();
        window_->show();
        window_->move(120, 130);
        // The font hook returns 11-point DejaVu Sans for command 2115, which sets the list font.
        pickedFont_ = QFont("DejaVu Sans", 11);
        window_->Dispatch(2115);
        window_->ExitRoutine();
        auto record = StoredRecord();
        // Compared with the window's actual position, not the 120 asked for; the font is stored as
        // points, a dot and the family.
        QCOMPARE(record.frameX, window_->pos().x());
        QCOMPARE(record.font, std::string("11.DejaVu Sans"));
        QVERIFY(std::filesystem::last_write_time(Profile()) >= before);
        QCOMPARE(window_->ListView()->font().pointSize(), 11);
    }

    // 20,000 items scan and show in one model reset.
    void largeOutbound() {
        WriteProfile();
        for (int i = 0; i < 20000; ++i) {
            char name[32];
            // Net 1 + i / 1000 runs from 1 to 20 and the node part prints i % 1000 in hex, so all
            // 20,000 names differ; i = 1234 gives net 2, node 234, "/000200EA.out". Each file is
            // empty.
            std::snprintf(name, sizeof name, "/%04X%04X.out", 1 + i / 1000, i % 1000);
            WriteFile(Out() + name, "");
        }
        QElapsedTimer timer;
        timer.start();
        Start();
        qint64 startMs = timer.elapsed();
        QCOMPARE(window_->Model().Rows(), 20000);
        QCOMPARE(window_->Model().Resets(), 2);  // the empty list of a new manager, then the scan
        timer.restart();
        window_->Dispatch(2159);
        qint64 rescanMs = timer.elapsed();
        QCOMPARE(window_->Model().Rows(), 20000);
        // The times are only printed, not compared, so a slow machine does not fail the test.
        qInfo("20,000 items: start %lld ms, rescan and show %lld ms", startMs, rescanMs);
    }

    // Enter presses the button that has the focus: Cancel in the Poll
    // dialog creates nothing, Accept in the request dialog accepts the file
    // and keeps the dialog open; Tab goes File, Password, Accept.
    void enterPressesTheFocusedButton() {
        WriteProfile();
        Start();
        steps_.push_back([](QDialog& d) -> int {
            d.show();
            QApplication::setActiveWindow(&d);
            STEP_VERIFY(QTest::qWaitForWindowActive(&d));
            // Return on the focused Cancel rejects the dialog even with a valid address typed; no
            // poll file or row appears.
            Type(d, 1702, "2:250/18");
            auto* cancel = Control<QWidget>(d, 2);
            cancel->setFocus();
            QTest::keyClick(cancel, Qt::Key_Return);
            STEP_COMPARE(d.result(), int(QDialog::Rejected));
            return d.result();
        });
        window_->Dispatch(2160);
        QVERIFY(!Exists("out/00fa0012.flo"));
        QCOMPARE(window_->Model().Rows(), 0);

        steps_.push_back([](QDialog& d) -> int {
            d.show();
            QApplication::setActiveWindow(&d);
            STEP_VERIFY(QTest::qWaitForWindowActive(&d));
            Type(d, 1501, "2:250/18");
            Click(d, 1512);
            auto* file = Control<QLineEdit>(d, 1503);
            file->setFocus();
            QTest::keyClicks(file, "a.zip");
            QStringList order;
            // Two Tabs from the file field reach the password field 1511 and then the Accept
            // button 1513.
            for (int i = 0; i < 2; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                order << QApplication::focusWidget()->objectName();
            }
            STEP_COMPARE(order, (QStringList{"1511", "1513"}));
            bool finished = false;
            // The flag records whether the dialog finished at any point; Return on Accept must
            // leave it false.
            QObject::connect(&d, &QDialog::finished, [&] { finished = true; });
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);  // on Accept
            STEP_VERIFY(!finished);
            STEP_COMPARE(Control<QListWidget>(d, 1504)->count(), 1);
            STEP_COMPARE(Control<QListWidget>(d, 1504)->item(0)->text(), QString("A.ZIP"));
            // With the focus on a radio button Enter is OK.
            auto* crash = Control<QWidget>(d, 1506);
            // Return on the Crash radio button 1506 acts as OK and finishes the dialog; the
            // request is written for A.ZIP only.
            crash->setFocus();
            QTest::keyClick(crash, Qt::Key_Return);
            STEP_VERIFY(finished);
            return d.result();
        });
        window_->Dispatch(2161);
        QCOMPARE(ReadFile(Out() + "/00fa0012.req"), std::string("A.ZIP \n"));
    }

    // The list keeps its place: after an operation elsewhere, a rescan and
    // an erase of the current item, the same item (or its neighbour) is
    // current and the rows on the screen stay where they were; a flavor
    // change follows the item to its new name.
    void listKeepsItsPlace() {
        WriteProfile();
        // Nodes 1 to 80 in hex, each a 60-byte packet, so row r holds node r + 1 in name order.
        for (int node = 1; node <= 80; ++node)
            WriteFile(Out() + QString::asprintf("/00fa%04x.out", node).toStdString(), std::string(60, '\0'));
        Start();
        ShowWindow();
        auto* view = window_->ListView();
        auto nameAt = [&](int row) { return window_->Model().RowAt(row).cells[5]; };
        auto currentName = [&] { return nameAt(view->currentIndex().row()); };
        auto topName = [&] { return nameAt(view->indexAt(QPoint(1, 1)).row()); };
        // Row 40 at the top and row 43 current: node 41 is hex 29 and node 44 is hex 2c, which
        // gives the names compared below.
        view->scrollTo(window_->Model().index(40, 0), QAbstractItemView::PositionAtTop);
        view->setCurrentIndex(window_->Model().index(43, 0));
        QCOMPARE(currentName(), QString("00fa002c.out"));
        QString top = topName();
        QCOMPARE(top, QString("00fa0029.out"));

        // An erase above the screen: the rows move up, the place stays.
        sink_.answers = {orv::Button::Yes};
        // Node 2's packet sits above the screen; the Yes answers the erase question.
        Popup("00fa0002.out", 2138);
        QVERIFY(!Exists("out/00fa0002.out"));
        QCOMPARE(currentName(), QString("00fa002c.out"));
        QCOMPARE(topName(), top);
        // The current row is also selected after the erase.
        QVERIFY(view->selectionModel()->isRowSelected(view->currentIndex().row(), {}));

        // The operator's rescan, and one that finds a new file above.
        WriteFile(Out() + "/00fa0000.out", std::string(60, '\0'));
        window_->Dispatch(2159);
        QCOMPARE(currentName(), QString("00fa002c.out"));
        QCOMPARE(topName(), top);

        // Delete erases the current item; its neighbour after it is current.
        sink_.answers = {orv::Button::Yes};
        // Delete acts on the current row, 00fa002c; after the erase the next item, node 45 (hex
        // 2d), is current.
        QTest::keyClick(view, Qt::Key_Delete);
        QVERIFY(!Exists("out/00fa002c.out"));
        QCOMPARE(currentName(), QString("00fa002d.out"));
        QCOMPARE(topName(), top);

        // A flavor change renames the current item: it stays current.
        Popup("00fa002d.out", 2134);
        QVERIFY(Exists("out/00fa002d.hut"));
        QCOMPARE(currentName(), QString("00fa002d.hut"));
        QCOMPARE(topName(), top);
    }

    // The list follows the disk: a file the mailer writes appears after the
    // quiet period, the current row stays, and no message box is shown;
    // an emptied outbound is told in the status line. While a dialog is
    // open the list waits; the operator's rescan still says 4013.
    void listFollowsTheMailer() {
        WriteProfile();
        // The point directory exists before the start, so the watcher already watches it.
        std::filesystem::create_directories(Out() + "/00fa0011.pnt");
        WriteFile(Out() + "/00fa0012.out", std::string(60, '\0'));
        WriteFile(Out() + "/00fa0014.out", std::string(60, '\0'));
        Start();
        ShowWindow();
        auto* view = window_->ListView();
        view->setCurrentIndex(window_->Model().index(1, 0));
        QCOMPARE(window_->Model().RowAt(1).cells[5], QString("00fa0014.out"));
        QVERIFY(window_->Watcher());
        QVERIFY(window_->Watcher()->Watched().contains(QString::fromStdString(Out() + "/00fa0011.pnt")));

        WriteFile(Out() + "/00fa0013.out", std::string(60, '\0'));
        // No rescan is dispatched: the watcher picks up the new file after its quiet period, so
        // the test waits up to 5 seconds with events running. Node 19's packet sorts between the
        // two others, yet the current row still holds node 20's packet.
        QTRY_COMPARE_WITH_TIMEOUT(window_->Model().Rows(), 3, 5000);
        QCOMPARE(window_->Model().RowAt(view->currentIndex().row()).cells[5], QString("00fa0014.out"));
        QVERIFY(view->selectionModel()->isRowSelected(view->currentIndex().row(), {}));
        // A point's mail in the point directory.
        WriteFile(Out() + "/00fa0011.pnt/00000007.out", std::string(60, '\0'));
        QTRY_COMPARE_WITH_TIMEOUT(window_->Model().Rows(), 4, 5000);
        QCOMPARE(window_->Model().RowAt(view->currentIndex().row()).cells[5], QString("00fa0014.out"));

        // While a dialog is open the list waits for it.
        steps_.push_back([this](QDialog& d) -> int {
            WriteFile(Out() + "/00fa0015.out", std::string(60, '\0'));
            // Waits longer than kFollowLongest with the dialog open; the list still has four rows
            // and takes the new file only after OK.
            QTest::qWait(int(orv_ui::kFollowLongest.count()) + 500);
            STEP_COMPARE(window_->Model().Rows(), 4);
            return Ok(d);
        });
        window_->Dispatch(2101);
        QTRY_COMPARE_WITH_TIMEOUT(window_->Model().Rows(), 5, 5000);

        // Everything sent: the status line says so, no message box does.
        for (auto& entry : std::filesystem::recursive_directory_iterator(Out()))
            if (entry.is_regular_file()) std::filesystem::remove(entry.path());
        // Only regular files are removed and the directories stay; the watcher empties the list
        // and the status line reports it.
        QTRY_COMPARE_WITH_TIMEOUT(window_->Model().Rows(), 0, 5000);
        QVERIFY2(window_->StatusLabel()->text().startsWith("Outbound path is empty"),
                 qPrintable(window_->StatusLabel()->text()));
        QVERIFY(sink_.messages.empty());
        // The operator's rescan of the empty outbound shows message box 4013.
        window_->Dispatch(2159);
        QCOMPARE(sink_.Log(), QStringList{"4013|YO! Orvane sez...|Outbound path is empty"});
    }

    // The status line: items and bytes waiting (packets, bundles, polls,
    // attached files that exist, requested files), the current row's node,
    // the busy nodes and the time of the scan.
    void statusLine() {
        WriteProfile();
        // A 1000-byte file attached by node 18's list; gone.zip in the same list does not exist.
        WriteFile(Root() + "/files/a.zip", std::string(1000, 'a'));
        WriteFile(Out() + "/00fa0012.out", std::string(60, '\0'));
        WriteFile(Out() + "/00fa0012.flo", Root() + "/files/a.zip\n" + Root() + "/files/gone.zip\n");
        WriteFile(Out() + "/00fa0012.req", "X.ZIP \n");
        WriteFile(Out() + "/00fa0013.hlo", "");
        WriteFile(Out() + "/00fa0013.bsy", "");
        WriteFile(Out() + "/00fa0013.$$1", std::string("\x01\x00", 2));
        WriteFile(Out() + "/readme.txt", "not mail");
        Start();
        QString status = window_->StatusLabel()->text();
        // Node 18's 60-byte packet, the 1000-byte a.zip and the requested X.ZIP are three items of
        // 1,060 bytes; node 19's empty hold list adds a fourth of 0 bytes. The missing file, the
        // busy flag, the no-connect counter and readme.txt are not counted.
        QVERIFY2(status.startsWith("4 items, 1,060 bytes waiting"), qPrintable(status));
        QVERIFY2(status.contains("busy: 2:250/19"), qPrintable(status));
        // The status line ends with the scan time as hh:mm:ss.
        QVERIFY2(status.contains(QRegularExpression("scanned \\d\\d:\\d\\d:\\d\\d$")), qPrintable(status));
        window_->ListView()->setCurrentIndex(window_->Model().index(RowOf("00fa0013.hlo"), 0));
        status = window_->StatusLabel()->text();
        // With node 19's row current the status names that node and its own count.
        QVERIFY2(status.contains("2:250/19: 1 item, 0 bytes waiting"), qPrintable(status));
        window_->ListView()->setCurrentIndex(window_->Model().index(RowOf("00fa0012.out"), 0));
        // Node 18's rows give the node's three items and 1,060 bytes.
        QVERIFY2(window_->StatusLabel()->text().contains("2:250/18: 3 items, 1,060 bytes waiting"),
                 qPrintable(window_->StatusLabel()->text()));
    }

    // Columns fit the font: at 9, 11 and 12 pt no cell of address, type,
    // date, time or size is cut; the size's tool tip gives KiB; the widths
    // the operator leaves are kept for the next run, numbers still whole.
    void columnsFitTheFontAndAreKept() {
        WriteProfile();
        WriteFile(Out() + "/00fa0012.out", std::string(2048, '\0'));
        WriteFile(Out() + "/00fa0012.clo", "/nowhere/missing.zip\n");
        // 7fff7fff gives the widest address, net and node 32767.
        WriteFile(Out() + "/7fff7fff.out", std::string(60, '\0'));
        Start();
        ShowWindow();
        auto* view = window_->ListView();
        auto* header = view->header();
        // Each point size goes through the font command 2115; each of the first five columns must
        // be at least as wide as both its content and its header need.
        for (int points : {9, 11, 12}) {
            pickedFont_ = QFont("DejaVu Sans", points);
            window_->Dispatch(2115);
            QCOMPARE(view->font().pointSize(), points);
            for (int c = 0; c < 5; ++c)
                QVERIFY2(header->sectionSize(c) >= static_cast<QAbstractItemView*>(view)->sizeHintForColumn(c) &&
                             header->sectionSize(c) >= header->sectionSizeHint(c),
                         qPrintable(QString("%1 pt, column %2: %3 < %4")
                                        .arg(points)
                                        .arg(c)
                                        .arg(header->sectionSize(c))
                                        .arg(static_cast<QAbstractItemView*>(view)->sizeHintForColumn(c))));
        }
        int row = RowOf("00fa0012.out");
        // The tool tip gives bytes with digit grouping and KiB with one decimal: 2048 / 1024 =
        // 2.0.
        QCOMPARE(window_->Model().data(window_->Model().index(row, 4), Qt::ToolTipRole).toString(),
                 QString("2,048 bytes (2.0 KiB)"));
        // A missing attached file has no size, so its size cell has no tool tip.
        QVERIFY(!window_->Model()
                     .data(window_->Model().index(RowOf("/nowhere/missing.zip"), 4), Qt::ToolTipRole)
                     .isValid());
        // The operator widens the type column and tries to narrow the date.
        int type = header->sectionSize(1) + 30;
        int date = header->sectionSize(2);
        header->resizeSection(1, type);
        // Narrowing the date column to 5 pixels is refused and it keeps its width.
        header->resizeSection(2, 5);
        QCOMPARE(header->sectionSize(2), date);
        window_->ExitRoutine();
        // The exit routine stores the widths in the profile under their own key; five are read
        // back, and the type column's is exactly the widened width.
        auto stored = platform::ProfileStore(Profile()).Query("ORV", orv_ui::kColumnWidthsKey);
        QVERIFY(stored);
        auto widths = desktop::DecodeColumnWidths(*stored);
        QVERIFY(widths);
        QCOMPARE(widths->size(), size_t(5));
        QCOMPARE((*widths)[1], type);
        window_.reset();
        Start();
        QCOMPARE(window_->ListView()->header()->sectionSize(1), type);
        // After a restart the type column keeps the operator's width and the date column is at
        // least what Widths().Needed reports for it.
        QVERIFY(window_->ListView()->header()->sectionSize(2) >= window_->Widths().Needed(2));
    }

    // A file written in 2026 shows the year with two digits, in six characters.
    void dateColumnShowsTwoDigitYears() {
        WriteProfile();
        WriteFile(Out() + "/00fa0012.out", std::string(60, '\0'));
        struct tm t {};
        // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 give the two-digit year 26 and
        // month 12 in the date cell; tm_isdst -1 lets mktime decide on daylight saving.
        t.tm_year = 126;
        t.tm_mon = 11;
        t.tm_mday = 13;
        t.tm_hour = 9;
        t.tm_min = 5;
        t.tm_isdst = -1;
        struct utimbuf times {
            mktime(&t), mktime(&t)
        };
        // utime sets both access and modification time to that instant before the scan.
        QCOMPARE(::utime((Out() + "/00fa0012.out").c_str(), &times), 0);
        Start();
        // Date as YYMMDD and time as HHMM.
        QCOMPARE(window_->Model().RowAt(0).cells[2], QString("261213"));
        QCOMPARE(window_->Model().RowAt(0).cells[3], QString("0905"));
    }

    // Delete on a row asks "ARE YOU SURE?"; No keeps the item.
    void deleteKeyErasesAfterTheQuestion() {
        WriteProfile();
        WriteFile(Out() + "/00fa0012.out", std::string(60, '\0'));
        Start();
        ShowWindow();
        auto* view = window_->ListView();
        view->setCurrentIndex(window_->Model().index(0, 0));
        sink_.answers = {orv::Button::No};
        // No keeps the file; then Yes erases it and the list becomes empty.
        QTest::keyClick(view, Qt::Key_Delete);
        QCOMPARE(sink_.Log(), QStringList{"4017|YO! Orvane sez...|ARE YOU SURE?"});
        QVERIFY(Exists("out/00fa0012.out"));
        sink_.answers = {orv::Button::Yes};
        QTest::keyClick(view, Qt::Key_Delete);
        QVERIFY(!Exists("out/00fa0012.out"));
        QCOMPARE(window_->Model().Rows(), 0);
        // F5 is the operator's rescan.
        sink_.messages.clear();
        // F5 on the list view rescans and, with nothing in the outbound, shows 4013.
        QTest::keyClick(view, Qt::Key_F5);
        QCOMPARE(sink_.Log(), QStringList{"4013|YO! Orvane sez...|Outbound path is empty"});
    }

    // The configuration dialog: Browse buttons fill the fields, the address
    // has an example, and the upper-case setting is kept beside the record
    // (where orvctl finds it) and names new files.
    void configurationBrowseAndNameCase() {
        WriteProfile();
        std::filesystem::create_directories(Root() + "/out2");
        Start();
        // Lower is the name case when no setting has been stored.
        QCOMPARE(window_->NameCase(), orv::NameCase::Lower);
        steps_.push_back([this](QDialog& d) -> int {
            // The example label shows the own address from the profile.
            STEP_VERIFY(Control<QLabel>(d, orv_ui::ConfigDialog::kAddressExampleId)->text().contains("2:250/17"));
            STEP_VERIFY(!Control<QCheckBox>(d, orv_ui::ConfigDialog::kUpperCaseNamesId)->isChecked());
            pickedDirectory_ = QString::fromStdString(Root() + "/out2");
            Click(d, orv_ui::ConfigDialog::kBrowseOutboundId);
            STEP_COMPARE(Control<QLineEdit>(d, 1205)->text(), QString::fromStdString(Root() + "/out2"));
            // An empty directory from the picker counts as cancelled: the nodelist field keeps its
            // value.
            pickedDirectory_.clear();  // cancelled: the field stays
            Click(d, orv_ui::ConfigDialog::kBrowseNodelistId);
            STEP_COMPARE(Control<QLineEdit>(d, 1204)->text(), QString::fromStdString(Nodelist()));
            pickedFile_ = "/usr/bin/orvnle";
            Click(d, orv_ui::ConfigDialog::kBrowseEditorId);
            STEP_COMPARE(Control<QLineEdit>(d, 1208)->text(), QString("/usr/bin/orvnle"));
            Control<QCheckBox>(d, orv_ui::ConfigDialog::kUpperCaseNamesId)->setChecked(true);
            return Ok(d);
        });
        window_->Dispatch(2102);
        QCOMPARE(StoredRecord().outboundPath, Root() + "/out2");
        QCOMPARE(StoredRecord().editorProgram, std::string("/usr/bin/orvnle"));
        // The case setting is read from the profile file apart from the record; the poll after it
        // names its list with an upper-case base name and a lower-case extension.
        QCOMPARE(orv::ReadNameCase(Profile()), orv::NameCase::Upper);
        steps_.push_back([](QDialog& d) -> int {
            Type(d, 1702, "2:250/18");
            return Ok(d);
        });
        window_->Dispatch(2160);
        QVERIFY(Exists("out2/00FA0012.flo"));
        // The next run reads the setting; the dialog shows it.
        window_->ExitRoutine();
        window_.reset();
        Start();
        // The setting is read at the next start and the dialog shows it checked; unchecking stores
        // Lower while the outbound path stays out2.
        QCOMPARE(window_->NameCase(), orv::NameCase::Upper);
        steps_.push_back([](QDialog& d) -> int {
            STEP_VERIFY(Control<QCheckBox>(d, orv_ui::ConfigDialog::kUpperCaseNamesId)->isChecked());
            Control<QCheckBox>(d, orv_ui::ConfigDialog::kUpperCaseNamesId)->setChecked(false);
            return Ok(d);
        });
        window_->Dispatch(2102);
        QCOMPARE(orv::ReadNameCase(Profile()), orv::NameCase::Lower);
        QVERIFY(StoredRecord().outboundPath == Root() + "/out2");
    }

    // At 9, 11 and 12 pt no label, button or field of a dialog is smaller
    // than its text needs, and no two of them overlap.
    void dialogsFitTheirTextsAtLargerFonts() {
        WriteProfile();
        WriteFile(Out() + "/00fa0012.out", std::string(60, '\0'));
        WriteFile(Out() + "/00fa0013.req", "FILES \n");
        std::filesystem::create_directories(Root() + "/out.003");
        // The application font is saved here and restored at the end, since the loop changes it
        // for the whole process.
        QFont saved = QApplication::font();
        Start();
        QStringList faults;
        // Shows each dialog, lets pending events lay it out, collects what LayoutFaults reports
        // and rejects it, so every dialog at every size is checked before one QVERIFY2 lists all
        // findings.
        auto check = [&faults](QDialog& d) -> int {
            d.show();
            QApplication::processEvents();
            faults << testing_support::LayoutFaults(d);
            return int(QDialog::Rejected);
        };
        for (int points : {9, 11, 12}) {
            QApplication::setFont(QFont("DejaVu Sans", points));
            // Each menu command that opens a dialog gets the check as its step; the three pop-up
            // dialogs follow.
            for (int command : {2102, 2114, 2101, 2160, 2161, 2162, 2163, 2164}) {
                steps_.push_back(check);
                window_->Dispatch(command);
            }
            steps_.push_back(check);
            Popup("00fa0012.out", 2140);
            steps_.push_back(check);
            Popup("00fa0012.out", 2131);
            steps_.push_back(check);
            Popup("00fa0013.req", 2139);
            // The File Handling dialog is built directly, since otherwise it only opens from
            // within the send dialog.
            orv_ui::FileHandlingDialog handling(window_->Context(), window_.get());
            check(handling);
        }
        QApplication::setFont(saved);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
    }
};

// QTEST_MAIN builds the QApplication and runs every private slot; the moc include after it is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(OrvUiTest)
#include "orv_ui_test.moc"
