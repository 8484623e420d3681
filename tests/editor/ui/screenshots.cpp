// orvnle_screenshots: the real windows and dialogs of orvnle, grabbed into
// PNG files, for looking at them under a real X server (Xvfb).
//
// Usage: orvnle_screenshots PROFILE OUTDIR POINTSIZE ZONE:NET SEARCH
//   PROFILE is copied first (the copy is what the program uses and writes);
//   the main window lists the profile's default nodelist, ZONE:NET opens a
//   net list and SEARCH a SysOp search; the update dialog is shown adding a
//   node and editing the main window's second row.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <filesystem>

#include "desktop/dialog.h"
#include "editor/core/nodelist_calls.h"
#include "editor/ui/program.h"
#include "editor/ui/resources.h"

namespace {

// Messages are printed, not shown: nobody is there to close a box.
class PrintingSink : public common::MessageSink {
public:
    common::Button Show(const common::Message& m) override {
        std::printf("message %d: %s: %s\n", m.id, m.title.c_str(), m.text.c_str());
        std::fflush(stdout);
        return common::Button::Ok;
    }
};

// Pumps the event queue twenty times, each pass handling events for up to 20 ms and then sleeping
// 10 ms, so layout and painting can finish before a grab.
void Settle() {
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

// Blocks until no list builds are running and the I/O window exists, then settles, so a grab shows
// the filled table; it never returns if either condition stays unmet.
void WaitBuilt(const orvnle::WindowContext& context) {
    while (context.buildsRunning > 0 || !context.ioWindow) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    Settle();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: orvnle_screenshots PROFILE OUTDIR POINTSIZE ZONE:NET SEARCH\n");
        return 2;
    }
    std::string outDir = argv[2];
    std::filesystem::create_directories(outDir);
    std::string profile = outDir + "/ORV.INI";
    // Overwriting the copy lets each run start from the given profile, while the program writes
    // only to the copy in OUTDIR.
    std::filesystem::copy_file(argv[1], profile, std::filesystem::copy_options::overwrite_existing);
    int points = std::atoi(argv[3]);
    int zone = 0, net = 0;
    // A ZONE:NET such as "2:250" gives zone 2 and net 250; if parsing fails, both stay 0.
    std::sscanf(argv[4], "%d:%d", &zone, &net);
    QApplication app(argc, argv);
    QFont font("DejaVu Sans", points);
    QApplication::setFont(font);
    // With POINTSIZE 10, files are named OUTDIR/10pt-NAME.png, so runs at different sizes can
    // share one folder.
    QString prefix = QString::fromStdString(outDir) + QString("/%1pt-").arg(points);
    auto save = [&](QWidget& widget, const QString& name) {
        QString file = prefix + name + ".png";
        widget.grab().save(file);
        std::printf("%s\n", qPrintable(file));
        std::fflush(stdout);
    };

    PrintingSink sink;
    orvnle::LibraryCalls calls;
    desktop::UiHooks hooks = desktop::UiHooks::Defaults();
    // Every modal dialog the program opens passes through here instead of running its own loop, so
    // it is shown, grabbed and closed at once.
    hooks.runDialog = [&](QDialog& dialog) {
        dialog.show();
        Settle();
        QString name = dialog.objectName();
        // Dialog 1300 is shown both for adding and for editing; the title picks the suffix so the
        // second grab does not overwrite the first.
        if (name == "1300") name += dialog.windowTitle().startsWith("Adding") ? "-add" : "-edit";
        save(dialog, "dialog-" + name);
        // Only dialog 1250 is accepted, after 9999 is typed into its control 1256; every other
        // dialog returns Rejected, so nothing it would change is applied.
        if (dialog.objectName() == "1250") {
            desktop::Control<QLineEdit>(dialog, 1256)->setText("9999");
            desktop::Control<QAbstractButton>(dialog, desktop::kOkButton)->click();
            return dialog.result();
        }
        return int(QDialog::Rejected);
    };
    orvnle_ui::Program program(profile, sink, hooks, calls);
    if (!program.Start(ORVNLE_HELP_DIR)) return 1;
    // The profile font is stored as points, a dot, then the family, e.g. "10.DejaVu Sans",
    // matching the application font set above.
    program.Editor().Settings().profile.font = std::to_string(points) + ".DejaVu Sans";
    program.Main()->Table().SetListFont(program.ListFont());
    program.ShowMain();
    program.Main()->resize(900, 420);
    WaitBuilt(*program.Editor().MainContext());
    save(*program.Main(), "main");

    auto list = program.Editor().OpenList({static_cast<int16_t>(zone), static_cast<int16_t>(net), 0,
                                           static_cast<int16_t>(program.Editor().Settings().table.DefaultIndex())});
    if (list) {
        WaitBuilt(*list);
        if (auto* w = dynamic_cast<QWidget*>(list->host)) save(*w, "netlist");
    }
    auto search = program.Editor().OpenSearch(
        {argv[5], orvnle::SearchType::SysopIndex, program.Editor().Settings().table.DefaultIndex()});
    if (search) {
        WaitBuilt(*search);
        if (auto* w = dynamic_cast<QWidget*>(search->host)) save(*w, "search");
    }
    auto main = program.Editor().MainContext();
    // Each command's dialog goes through the runDialog hook and is saved under its object name.
    for (int command : {orvnle_ui::kCmdNetList, orvnle_ui::kCmdSearch, orvnle_ui::kCmdConfiguration,
                        orvnle_ui::kCmdAddNode, orvnle_ui::kCmdProductInformation})
        program.Dispatch(main, command);
    // Row 1 is the second row, so at least two rows are needed before the edit and delete commands
    // run.
    if (main->entries.RowCount() > 1) {
        program.Main()->ChooseRow(1);
        program.Dispatch(main, orvnle_ui::kCmdPopupEdit);
        program.Main()->ChooseRow(main->entries.RowCount() - 1);
        program.Dispatch(main, orvnle_ui::kCmdPopupDelete);
    }
    program.Editor().OpenAdmin(program.Editor().Settings().table.DefaultIndex());
    Settle();
    // Every admin window is saved under the same name, so only the last one remains on disk.
    for (auto* admin : program.AdminWindows()) save(*admin, "admin");
    program.Dispatch(main, orvnle_ui::kCmdKeysHelp);
    Settle();
    if (program.Help().Window()) save(*program.Help().Window()->Widget(), "help");
    // ExitRoutine runs while the Qt application and windows still exist.
    program.ExitRoutine();
    return 0;
}
