// The nodelist editor as a windowed program: it owns the editor core, the
// GUI thread's mailbox, the help system and the windows, runs every
// command of the three window kinds, and ends through one exit routine.
//
//   Start -> (first run: configuration 1000) -> main window -> I/O thread
//   ... commands ...
//   Exit, closing the main window, SIGINT/SIGTERM -> ExitRoutine
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/dialog.h"
#include "desktop/help.h"
#include "desktop/ui_hooks.h"
#include "editor/core/editor.h"
#include "editor/core/node_flows.h"
#include "editor/ui/gui_mailbox.h"
#include "editor/ui/windows.h"

class QDialog;
class QFont;

namespace orvnle_ui {

class Program final : public orvnle::EditorHost {
public:
    Program(std::string profilePath, common::MessageSink& sink, desktop::UiHooks hooks, orvnle::NodelistCalls& calls);
    ~Program() override;
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Reads the profile (a first run runs the configuration dialog first),
    // makes the main window and starts the I/O thread. False when the first
    // run's configuration was cancelled: the program ends with code 1 and
    // has written nothing.
    bool Start(const std::string& programDir = "");
    // Shows the main window as the profile stores it.
    void ShowMain();
    // Runs a command of a window's menu, accelerator or pop-up menu.
    void Dispatch(const std::shared_ptr<orvnle::WindowContext>& context, int command);
    // The exit routine: every window ends, the geometry, the settings and
    // the column widths are saved, help goes and the library is finished.
    // Runs once; later calls do nothing.
    void ExitRoutine();
    // What ends the main loop (Exit, the main window closed, the I/O thread gone).
    void SetQuitHandler(std::function<void()> quit) { quit_ = std::move(quit); }

    void QuitMain() override;
    void OpenWindow(const std::shared_ptr<orvnle::WindowContext>& context) override;

    // For the windows.
    void WindowClosed(const std::shared_ptr<orvnle::WindowContext>& context);
    void NoteColumnWidths(const std::vector<int>& widths);
    const std::vector<int>& RememberedWidths() const { return widths_; }
    void ShowHelpPanel(int panel) { help_.ShowHelpPanel(panel); }
    desktop::UiHooks& Hooks() { return hooks_; }
    // The list font of the profile (the application's font when none is set).
    QFont ListFont() const;

    // For tests and the windows.
    orvnle::Editor& Editor() { return *editor_; }
    TableWindow* Main() const { return main_.get(); }
    std::vector<TableWindow*> ListWindows() const;
    std::vector<AdminWindow*> AdminWindows() const;
    desktop::HelpSystem& Help() { return help_; }
    const QString& LastSearchText() const { return lastSearch_; }
    bool Exited() const { return exited_; }

    // The key under which the column widths the operator set are kept.
    static constexpr const char* kColumnsKey = "ORVNLE_COLUMNS";

private:
    // Runs a dialog of a window; the main window's dialogs set the
    // main-dialog-open flag while they run.
    int RunDialog(QDialog& dialog, const orvnle::WindowContext& issuer);
    QWidget* WindowOf(const orvnle::WindowContext& context) const;
    bool IsMain(const orvnle::WindowContext& context) const;
    void InitialiseHelp(const std::string& programDir);
    void ReadColumnWidths();
    void SaveColumnWidths();

    // The commands (commands.cpp).
    bool Configuration(QWidget* owner);
    void DefaultNodelist();
    void ChangeFont();
    void NetList(const std::shared_ptr<orvnle::WindowContext>& context);
    void AdminNodes(const std::shared_ptr<orvnle::WindowContext>& context);
    void Search(const std::shared_ptr<orvnle::WindowContext>& context);
    void HelpCommand(const orvnle::WindowContext& context, int command);
    void ByNumber(const std::shared_ptr<orvnle::WindowContext>& context, orvnle::NodeCommand command);
    void RowEdit(const std::shared_ptr<orvnle::WindowContext>& context);
    void RowDelete(const std::shared_ptr<orvnle::WindowContext>& context);
    void RunUpdate(orvnle::NodeUpdate& update, const orvnle::WindowContext& issuer);
    void RunDelete(const orvnle::DeleteQuestion& question, const orvnle::WindowContext& issuer);

    std::string profilePath_;
    common::MessageSink& sink_;
    desktop::UiHooks hooks_;
    orvnle::NodelistCalls& calls_;
    desktop::HelpSystem help_;
    desktop::DialogContext dialogContext_;
    QObject receiver_;  // the GUI thread's end of the mailbox
    std::shared_ptr<GuiMailbox> mailbox_;
    std::shared_ptr<orvnle::Editor> editor_;
    std::unique_ptr<TableWindow> main_;
    std::vector<QPointer<QMainWindow>> windows_;
    std::vector<int> widths_;
    std::vector<int> storedWidths_;
    QString lastSearch_;
    std::function<void()> quit_;
    bool exited_ = false;
};

}  // namespace orvnle_ui
