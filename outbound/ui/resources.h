// The outbound manager's resources: window texts, the icon, the main menu,
// the item pop-up menu and the help tables, keyed by their ids. The ids are also the
// objectNames of the actions and the panel ids of the help library.
#pragma once

#include <QIcon>
#include <span>
#include <string_view>

#include "desktop/help.h"
#include "desktop/menus.h"

namespace orv_ui {

inline constexpr int kMainResource = 100;
inline constexpr int kPopupResource = 101;
inline constexpr int kListViewId = 1001;
inline constexpr int kEraseCommand = 2138;
inline constexpr int kRescanCommand = 2159;
inline constexpr std::string_view kClassName = "Orvane";                           // string 3001
inline constexpr std::string_view kWindowTitle = "Orvane v1.10 Outbound Display";  // string 3002
inline constexpr std::string_view kHelpLibrary = "ORV.HLP";                        // string 3003
inline constexpr std::string_view kHelpTitle = "Orvane Help";                      // string 3004
inline constexpr std::string_view kVersionText = "Version v1.10 (01/18/94)";
inline constexpr std::string_view kFontDialogTitle = "ORVNLE Font Selection";
inline constexpr std::string_view kFileDialogTitle = "ORV Multiple File Selection";
// The list font's field holds 94 characters and its NUL.
inline constexpr size_t kFontSettingLength = 94;

// The program icon (resource 100): an envelope on the blue of the title bar.
QIcon ProgramIcon();

// Main menu 100 in menu order.
std::span<const desktop::MenuEntry> MainMenu();
// Item pop-up menu 101 in menu order.
std::span<const desktop::MenuEntry> PopupMenu();

// The help tables and the texts help failures show, for the help system.
desktop::HelpTables HelpTables();

// Every panel id the help tables name: extended panels, menu item panels,
// control panels and the keys help panel.
std::span<const int> HelpTablePanels();

inline constexpr int kKeysHelpPanel = 9997;
inline constexpr int kUsingHelpPanel = 9998;  // our help window's own "Using help" page
inline constexpr int kListViewHelpPanel = 2100;
// Panels of the dialogs that the designed help table left without one.
// Each takes its place in the contents beside its command or dialog.
inline constexpr int kAboutHelpPanel = 2245;
inline constexpr int kFileHandlingHelpPanel = 6135;
inline constexpr int kNodeInfoHelpPanel = 2595;

}  // namespace orv_ui
