// The commands of the three window kinds and the node flows between their
// dialogs.
#include <QApplication>
#include <QTreeView>

#include "desktop/font_setting.h"
#include "editor/ui/dialogs.h"
#include "editor/ui/program.h"
#include "editor/ui/resources.h"

namespace orvnle_ui {

using orvnle::ContextKind;
using orvnle::NodeCommand;
using orvnle::WindowContext;

// Does nothing for a null context or after exit. Unknown commands are ignored.
void Program::Dispatch(const std::shared_ptr<WindowContext>& context, int command) {
    if (!context || exited_) return;
    bool main = IsMain(*context);
    switch (command) {
        case kCmdConfiguration:
            // The other windows offer it, but only the main window acts on it.
            if (main) Configuration(main_.get());
            return;
        case kCmdExit:
            if (main) {
                // Threads are asked to stop before the main window quits.
                editor_->StopAllThreads();
                QuitMain();
            } else if (QWidget* window = WindowOf(*context)) {
                window->close();  // only this window ends
            }
            return;
        case kCmdDefaultNodelist:
            if (main) DefaultNodelist();
            return;
        case kCmdFont:
            if (main) ChangeFont();
            return;
        case kCmdMainWindow:
            // Asked from the main window itself, this does nothing.
            if (!main) main_->Activate();
            return;
        case kCmdNetList:
            return NetList(context);
        case kCmdAdminNodes:
            return AdminNodes(context);
        case kCmdSearch:
            return Search(context);
        case kCmdHelpIndex:
        case kCmdHelpContents:
        case kCmdGeneralHelp:
        case kCmdUsingHelp:
        case kCmdKeysHelp:
        case kCmdProductInformation:
            return HelpCommand(*context, command);
        case kCmdAddNode:
        case kCmdPopupAdd:
            return ByNumber(context, NodeCommand::Add);
        case kCmdDeleteNode:
            return ByNumber(context, NodeCommand::Delete);
        case kCmdEditNode:
            return ByNumber(context, NodeCommand::Edit);
        case kCmdRefresh:
        case kCmdPopupRefresh:
            // The admin tree is read once; it has no refresh.
            if (context->kind != ContextKind::AdminNodes) editor_->Refresh(context);
            return;
        case kCmdPopupEdit:
            return RowEdit(context);
        case kCmdPopupDelete:
            return RowDelete(context);
        default:
            return;
    }
}

bool Program::Configuration(QWidget* owner) {
    ConfigDialog dialog(*editor_, dialogContext_, owner);
    // Runs against the main context whatever window owns it. Returns true only on OK.
    return RunDialog(dialog, *editor_->MainContext()) == QDialog::Accepted;
}

void Program::DefaultNodelist() {
    ListSelectDialog dialog(editor_->Settings().table, dialogContext_, main_.get());
    // Cancel leaves the default nodelist unchanged.
    if (RunDialog(dialog, *editor_->MainContext()) != QDialog::Accepted) return;
    editor_->SetDefaultNodelist(dialog.Chosen());
}

// Qt's font dialog shows a sample text of its own: there is no way to make
// it preview "ORVNLE NodeList Editor".
void Program::ChangeFont() {
    orvnle::EditorSettings& settings = editor_->Settings();
    // The flag is set only while the font dialog is up, and it is cleared before the result is
    // checked, so a cancel clears it too.
    settings.mainDialogOpen = true;
    auto font = desktop::ChooseFont(hooks_, QString::fromLatin1(kFontDialogTitle.data(), kFontDialogTitle.size()),
                                    ListFont(), settings.profile.font, kFontSettingLength);
    settings.mainDialogOpen = false;
    // No font means cancelled: the profile is not marked changed.
    if (!font) return;
    settings.profile.font = *font;
    settings.changed = true;
    // The main table at once; other windows when they are next made.
    main_->Table().SetListFont(ListFont());
}

void Program::NetList(const std::shared_ptr<WindowContext>& context) {
    NetListDialog dialog(*editor_, dialogContext_, WindowOf(*context));
    // The dialog runs against the issuing window's context. Only OK opens the list.
    if (RunDialog(dialog, *context) != QDialog::Accepted) return;
    editor_->OpenList(dialog.Request());
}

void Program::AdminNodes(const std::shared_ptr<WindowContext>& context) {
    ListSelectDialog dialog(editor_->Settings().table, dialogContext_, WindowOf(*context));
    if (RunDialog(dialog, *context) != QDialog::Accepted) return;
    editor_->OpenAdmin(dialog.Chosen());
}

void Program::Search(const std::shared_ptr<WindowContext>& context) {
    // lastSearch_ is handed to the dialog along with the nodelist table and the message sink.
    SearchDialog dialog(lastSearch_, editor_->Settings().table, editor_->Messages(), dialogContext_,
                        WindowOf(*context));
    if (RunDialog(dialog, *context) != QDialog::Accepted) return;
    editor_->OpenSearch(dialog.Request());
}

void Program::HelpCommand(const WindowContext& context, int command) {
    switch (command) {
        case kCmdHelpIndex:
            return help_.ShowIndex();
        case kCmdHelpContents:
            return help_.ShowContents();
        case kCmdGeneralHelp: {
            // Search-results and net-list windows other than the main one both get the list
            // resource.
            int resource = IsMain(context)                           ? kMainResource
                           : context.kind == ContextKind::AdminNodes ? kAdminResource
                                                                     : kListResource;
            return help_.ShowGeneralHelp(resource);
        }
        case kCmdUsingHelp:
            // Using help is the help window's own page, not one of ours.
            if (help_.Enabled() && !help_.Panels().count(kPanelUsingHelp)) {
                sink_.Show({0, std::string(orvnle::kTitleNeedHelp),
                            "Can't find System help panel " + std::to_string(kPanelUsingHelp),
                            common::MessageStyle::OkCritical});
                return;
            }
            return help_.ShowUsingHelp();
        case kCmdKeysHelp:
            return help_.ShowHelpPanel(kPanelKeys);
        case kCmdProductInformation: {
            AboutDialog dialog(dialogContext_, WindowOf(context));
            // Run through the hooks directly rather than RunDialog, so no window context is
            // involved.
            hooks_.runDialog(dialog);
            return;
        }
        default:
            return;
    }
}

void Program::ByNumber(const std::shared_ptr<WindowContext>& context, NodeCommand command) {
    orvnle::NodeNumberStart start = orvnle::StartByNumber(*editor_, *context);
    NodeNumberDialog dialog(start, editor_->Settings().table, dialogContext_, WindowOf(*context));
    if (RunDialog(dialog, *context) != QDialog::Accepted) return;
    bool main = IsMain(*context);
    bool& open = editor_->Settings().mainDialogOpen;
    if (main) open = true;  // the messages of the check belong to the flow too
    orvnle::ByNumberStep step = orvnle::CheckByNumber(*editor_, command, dialog.Key(), dialog.Nodelist());
    // The flag is cleared before the update or delete dialog runs, so those dialogs run without
    // it.
    if (main) open = false;
    // Stop means the check already showed its message, or the nodelist was gone.
    if (step.next == orvnle::ByNumberStep::Next::Update) {
        // The update lives on this stack frame for the whole dialog run.
        orvnle::NodeUpdate update(*editor_, step);
        RunUpdate(update, *context);
    } else if (step.next == orvnle::ByNumberStep::Next::Delete) {
        RunDelete(orvnle::AskDelete(step.record, step.nodelist), *context);
    }
}

void Program::RowEdit(const std::shared_ptr<WindowContext>& context) {
    auto update = orvnle::StartRowEdit(*editor_, *context);
    // Without a chosen row that still exists, nothing opens.
    if (update) RunUpdate(*update, *context);
}

void Program::RowDelete(const std::shared_ptr<WindowContext>& context) {
    auto question = orvnle::StartRowDelete(*context);
    if (question) RunDelete(*question, *context);
}

void Program::RunUpdate(orvnle::NodeUpdate& update, const WindowContext& issuer) {
    UpdateNodeDialog dialog(update, dialogContext_, WindowOf(issuer));
    // The dialog's return value is not used: what gets written and announced is left to the
    // NodeUpdate.
    RunDialog(dialog, issuer);
}

void Program::RunDelete(const orvnle::DeleteQuestion& question, const WindowContext& issuer) {
    // The issuing table takes the focus before the confirmation opens.
    if (issuer.host) issuer.host->FocusTable();
    DeleteDialog dialog(question, dialogContext_, WindowOf(issuer));
    bool confirmed = RunDialog(dialog, issuer) == QDialog::Accepted;
    // DoDelete is called even on cancel, and then it returns false without touching anything.
    orvnle::DoDelete(*editor_, question, confirmed);
}

}  // namespace orvnle_ui
