// The command dispatcher of the main window and the commands that open
// dialogs between an operation's questions and its work.
#include <QTreeView>

#include "desktop/font_setting.h"
#include "outbound/core/asked.h"
#include "outbound/ui/dialogs.h"
#include "outbound/ui/main_window.h"
#include "outbound/ui/resources.h"

namespace orv_ui {

// Every command runs inside a BusyScope. Without a manager no command runs at all, main-menu ones
// included. A command the main menu handles is never passed on to the item dispatcher, and item
// commands reach an item only while the pop-up menu has one.
void MainWindow::Dispatch(int command) {
    BusyScope busy(*this);
    if (!manager_ || DispatchProgramCommand(command)) return;
    // The item commands of the pop-up menu act on the item of its row.
    if (popupItem_) DispatchItemCommand(command, *popupItem_);
}

// The commands of the main menu; false for a command that is not one.
bool MainWindow::DispatchProgramCommand(int command) {
    // Each id maps to exactly one handler and returns true. Any id not listed falls to default and
    // returns false, so Dispatch can offer it to the item commands.
    switch (command) {
        case 2102:
            Configuration();
            return true;
        case 2114:
            FileFiltering();
            return true;
        case 2115:
            SelectFont();
            return true;
        case 2116:
            StartEditor();
            return true;
        case 2103:
            close();
            return true;
        case 2101: {
            AboutDialog about(context_, this);
            hooks_.runDialog(about);
            return true;
        }
        case 2152:
        case 2153:
        case 2154:
        case 2155:
        case 2158:
            // The five cleanup ids are cast straight to CleanupCommand, so the enumerators of
            // CleanupCommand must keep the same numbers as these menu ids. The view is repainted
            // rather than refreshed afterwards.
            orv::asked::Cleanup(*manager_, static_cast<orv::CleanupCommand>(command));
            Repaint();
            return true;
        case 2165:
            DeleteAllMail();
            return true;
        case kRescanCommand:
            Rescan(true);
            return true;
        case 2160:
            Poll();
            return true;
        case 2161:
            Files(orv::FilesMode::Request);
            return true;
        case 2162:
            Files(orv::FilesMode::Send);
            return true;
        case 2163:
            Files(orv::FilesMode::Update);
            return true;
        case 2164:
            ZoneChange();
            return true;
        case 2105:
            help_.ShowIndex();
            return true;
        case 2107:
            help_.ShowContents();
            return true;
        case 2106:
            help_.ShowGeneralHelp(kMainResource);
            return true;
        case 2108:
            help_.ShowUsingHelp();
            return true;
        case 2111:
            help_.ShowHelpPanel(kKeysHelpPanel);
            return true;
        default:
            return false;
    }
}

// Each flavor id maps to one flavor. An unknown id does nothing. Every handler gets the pop-up
// item by reference, and each is reached through `return`, which is allowed for a void call in a
// void function.
void MainWindow::DispatchItemCommand(int command, orv::OutboundItem& item) {
    switch (command) {
        case 2131:
            return Readdress(item);
        case 2132:
            return ChangeFlavor(item, orv::FlavorCrash);
        case 2133:
            return ChangeFlavor(item, orv::FlavorDirect);
        case 2134:
            return ChangeFlavor(item, orv::FlavorHold);
        case 2135:
            return ChangeFlavor(item, orv::FlavorLeave);
        case 2136:
            return ChangeFlavor(item, orv::FlavorNormal);
        case 2137:
            return ChangeFlavor(item, orv::FlavorImmediate);
        case kEraseCommand:
            // The pattern of every changing command: MarkItems before the change, while the item
            // still exists, and Refresh after it.
            MarkItems();
            orv::asked::Erase(*manager_, item, true);
            return Refresh();
        case 2139:
            return Unorphan(item);
        case 2140:
            return NodeInfo(item);
        default:
            return;
    }
}

// The dialog edits copies, and nothing here changes unless it is accepted. EnsureLibrary goes in
// as a callback because the dialog's OK runs it before checking the address against the nodelist.
// The manager and the lookup take the new values at once.
void MainWindow::Configuration() {
    ConfigDialog dialog(
        record_, nameCase_, context_, [this] { EnsureLibrary(); }, this);
    if (hooks_.runDialog(dialog) != QDialog::Accepted) return;
    record_ = dialog.Record();
    nameCase_ = dialog.NameCase();
    manager_->SetSuppressAreYouSure(record_.SuppressAreYouSure());
    lookup_.SetNodelistDir(record_.nodelistDir);
    // The record is written only when the dialog found a setting that differs from the one it
    // opened with.
    if (dialog.WriteNeeded()) WriteRecord();
    // Names of bundles are relative to the own address, so a new address
    // needs a new list just as a new outbound does; new names take the new
    // letter case.
    if (dialog.OutboundChanged() || dialog.AddressChanged() || dialog.NameCaseChanged()) {
        CreateManager();
        Rescan(false);
    }
}

// A filter that hides everything says so: the operator asked for the change.
void MainWindow::FileFiltering() {
    FilterDialog dialog(record_.filterFlags, context_, this);
    // An unchanged set of flags returns here, so there is no write and no new list.
    if (hooks_.runDialog(dialog) != QDialog::Accepted || dialog.Flags() == record_.filterFlags) return;
    record_.filterFlags = dialog.Flags();
    WriteRecord();
    manager_->SetFilterFlags(record_.filterFlags);
    // The empty-list announcement is turned on only for this one ShowList and switched off again
    // straight after.
    manager_->SetAnnounceEmpty(true);
    ShowList();
    manager_->SetAnnounceEmpty(false);
}

void MainWindow::SelectFont() {
    auto font = desktop::ChooseFont(hooks_, QString::fromUtf8(kFontDialogTitle.data(), kFontDialogTitle.size()),
                                    view_->font(), record_.font, kFontSettingLength);
    if (!font) return;
    // The font goes into record_ but is not written here; only settingsChanged_ is set.
    record_.font = *font;
    SetListFont(record_.font);
    settingsChanged_ = true;
}

// Only one editor runs at a time: message 4049 if one is running, and 4050 if no program is named.
// In both cases nothing is started.
void MainWindow::StartEditor() {
    if (editor_.Running()) {
        orv::ShowMessage(sink_, false, "ORV sez...", 4049, orv::MessageStyle::OkInformation);
        return;
    }
    if (record_.editorProgram.empty()) {
        orv::ShowMessage(sink_, false, "ORV sez..., I need a name", 4050, orv::MessageStyle::OkCritical);
        return;
    }
    editor_.Start(record_.editorProgram);
}

void MainWindow::ZoneChange() {
    auto zones = manager_->ZoneDirList();
    if (zones.empty()) return;  // message 4044 was shown
    ZoneDialog dialog(zones, context_, this);
    if (hooks_.runDialog(dialog) != QDialog::Accepted) return;
    // A refused change returns before the record is touched. On success, the outbound path is
    // copied back from the manager's settings, written, and the list is rebuilt.
    if (!manager_->ChangeZone(dialog.Chosen())) return;
    record_.outboundPath = manager_->Settings().outboundPath;
    WriteRecord();
    RefreshTitle();
    ShowFreshList();
}

void MainWindow::Poll() {
    MarkItems();
    // The dialog creates the poll itself on its OK, so Refresh follows every close, accepted or
    // not.
    PollDialog dialog(*manager_, context_, this);
    hooks_.runDialog(dialog);
    Refresh();
}

void MainWindow::Files(orv::FilesMode mode) {
    // The session lives across the dialog, which fills it. Run happens only on accept, between
    // MarkItems and Refresh.
    orv::FilesSession session(*manager_, mode);
    FilesDialog dialog(session, mode, context_, this);
    if (hooks_.runDialog(dialog) != QDialog::Accepted) return;
    MarkItems();
    session.Run();
    Refresh();
}

void MainWindow::DeleteAllMail() {
    // The question first, then the address.
    auto answers = common::Ask(sink_, manager_->CheckDeleteAllMail());
    if (!answers) return;
    AddressDialog dialog(*manager_, context_, this);
    if (hooks_.runDialog(dialog) != QDialog::Accepted) return;
    MarkItems();
    manager_->DeleteAllMail(dialog.Address(), *answers);
    Refresh();
}

void MainWindow::Readdress(orv::OutboundItem& item) {
    // Same order as DeleteAllMail: the questions, then the address, then the change with both.
    auto answers = common::Ask(sink_, manager_->CheckReaddress(item));
    if (!answers) return;
    AddressDialog dialog(*manager_, context_, this);
    if (hooks_.runDialog(dialog) != QDialog::Accepted) return;
    MarkItems();
    manager_->Readdress(item, dialog.Address(), *answers);
    Refresh();
}

// The item changed its name: its row under the new name (or the file it was
// merged into) becomes current.
void MainWindow::ChangeFlavor(orv::OutboundItem& item, uint32_t flavor) {
    // These are copied before the change because Refresh rebuilds the whole list, after which
    // `item` is not read again. The copies identify the renamed or merged file in the new list.
    orv::FidoAddress address = item.address;
    uint32_t kind = item.Kind();
    bool inOwnPointDir = item.inOwnPointDir;
    MarkItems();
    bool changed = orv::asked::ChangeFlavor(*manager_, item, flavor);
    Refresh();
    if (changed)
        FollowItem([&](const orv::OutboundItem& candidate) {
            // The match is a non-line row with the same address, kind and directory side, whose
            // flavor bits (typeCode with the kind bits masked off) equal the new flavor.
            return !candidate.IsLine() && candidate.address == address && candidate.Kind() == kind &&
                   (candidate.typeCode & ~orv::kKindMask) == flavor && candidate.inOwnPointDir == inOwnPointDir;
        });
}

void MainWindow::Unorphan(orv::OutboundItem& item) {
    // The answers only decide whether to go on here; they are not passed to Unorphan.
    if (!common::Ask(sink_, manager_->CheckUnorphan(item))) return;
    FlavorDialog dialog(context_, this);
    if (hooks_.runDialog(dialog) != QDialog::Accepted) return;
    MarkItems();
    manager_->Unorphan(item, dialog.Choice());
    Refresh();
}

void MainWindow::NodeInfo(orv::OutboundItem& item) {
    auto info = manager_->NodeInfo(item);
    // Without information nothing is shown. The list is not refreshed, since nothing changes.
    if (!info) return;
    NodeInfoDialog dialog(*info, context_, this);
    hooks_.runDialog(dialog);
}

}  // namespace orv_ui
