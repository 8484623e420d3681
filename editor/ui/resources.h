// The nodelist editor's resources: window and dialog ids, the menus of the
// three window kinds and the node table's pop-up menu, the help tables and
// the program icon. Every id is also the objectName of its action, dialog
// or control and the key of its help panel.
#pragma once

#include <QIcon>
#include <span>
#include <string_view>

#include "desktop/help.h"
#include "desktop/menus.h"

namespace orvnle_ui {

// Frame resources: the main window, the admin-nodes window, list windows.
inline constexpr int kMainResource = 100;
inline constexpr int kAdminResource = 102;
inline constexpr int kListResource = 103;
inline constexpr int kPopupResource = 801;
inline constexpr int kTableId = 500;  // the node table of the main and list windows
inline constexpr int kTreeId = 501;   // the admin tree

// Dialog ids.
inline constexpr int kConfigDialog = 1000;
inline constexpr int kNetListDialog = 1100;
inline constexpr int kSearchDialog = 1150;
inline constexpr int kDeleteDialog = 1200;
inline constexpr int kNodeNumberDialog = 1250;
inline constexpr int kUpdateDialog = 1300;
inline constexpr int kListSelectDialog = 1370;
inline constexpr int kAboutDialog = 1380;

// Command ids of the menus.
enum Command : int {
    kCmdConfiguration = 201,
    kCmdExit = 202,
    kCmdDefaultNodelist = 204,
    kCmdFont = 205,
    kCmdMainWindow = 206,
    kCmdNetList = 251,
    kCmdAdminNodes = 252,
    kCmdSearch = 253,
    kCmdHelpIndex = 551,
    kCmdHelpContents = 552,
    kCmdGeneralHelp = 553,
    kCmdUsingHelp = 554,
    kCmdKeysHelp = 555,
    kCmdProductInformation = 556,
    kCmdAddNode = 701,
    kCmdDeleteNode = 702,
    kCmdEditNode = 703,
    kCmdRefresh = 704,
    kCmdPopupAdd = 802,
    kCmdPopupEdit = 803,
    kCmdPopupDelete = 804,
    kCmdPopupRefresh = 805,
};

// Help panels.
inline constexpr int kPanelNodeTable = 10201;
inline constexpr int kPanelOptions = 10202;
inline constexpr int kPanelLists = 10203;
inline constexpr int kPanelPopup = 10204;
inline constexpr int kPanelAdminTree = 10206;
inline constexpr int kPanelKeys = 10215;
inline constexpr int kPanelUsingHelp = 10220;  // our help window's own page on using help

inline constexpr std::string_view kFontDialogTitle = "ORVNLE Font Selection";
inline constexpr std::string_view kVersionLine = "Version v1.00 (01/18/94)";
// The list font field holds 33 characters and its NUL.
inline constexpr size_t kFontSettingLength = 33;

// Menus 100 (main window), 102 (admin-nodes window), 103 (list windows) in
// menu order, and the pop-up menu 801.
std::span<const desktop::MenuEntry> MainMenu();
std::span<const desktop::MenuEntry> AdminMenu();
std::span<const desktop::MenuEntry> ListMenu();
std::span<const desktop::MenuEntry> PopupMenu();
// The menu of a frame resource (100, 102, 103).
std::span<const desktop::MenuEntry> MenuOf(int resource);

// An accelerator: Alt with a letter (upper and lower case alike) gives a command.
struct Accelerator {
    char key;
    int command;
};
// Accelerator tables 100, 102 and 103.
std::span<const Accelerator> AcceleratorsOf(int resource);

// The help tables and the texts help failures show.
desktop::HelpTables HelpTables();
// Every panel the help tables and the code name.
std::span<const int> HelpTablePanels();

// The program icon: a tree of nodes on the title bar's blue.
QIcon ProgramIcon();

}  // namespace orvnle_ui
