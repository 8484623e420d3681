// The outbound manager's resources: window texts, the main menu, the item
// pop-up menu and the help tables, keyed by their ids. The ids are also the
// objectNames of the actions and the panel ids of the help library.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace orv_ui {

inline constexpr int kMainResource = 100;
inline constexpr int kPopupResource = 101;
inline constexpr int kListViewId = 1001;
inline constexpr std::string_view kClassName = "Orvane";                           // string 3001
inline constexpr std::string_view kWindowTitle = "Orvane v1.10 Outbound Display";  // string 3002
inline constexpr std::string_view kHelpLibrary = "ORV.HLP";                        // string 3003
inline constexpr std::string_view kHelpTitle = "Orvane Help";                      // string 3004

// One entry of a menu table. parent is the id of the submenu that holds the
// entry (0 for the menu bar); a submenu entry has submenu set. accelerator
// is the key held with Alt ('\0' for none).
struct MenuEntry {
    int id;
    int parent;
    std::string_view text;  // "~" marks the mnemonic, "\t" starts the accelerator text
    char accelerator;
    bool submenu;
};

// Main menu 100 in menu order.
std::span<const MenuEntry> MainMenu();
// Item pop-up menu 101 in menu order.
std::span<const MenuEntry> PopupMenu();

// The help panel a dialog's help request shows for the control that has the
// focus; nullopt when the pair is not in the dialog help table.
std::optional<int> DialogHelpPanel(int dialogId, int controlId);
// True for the dialogs of the dialog help table and for 1100 and 1400
// (which have a table entry but no control panels).
bool DialogHasHelpTable(int dialogId);

// Extended help panel of a window (main frame 100 and the dialogs).
std::optional<int> ExtendedHelpPanel(int windowId);

// Every panel id the help tables name: extended panels, menu item panels,
// control panels and the keys help panel.
std::span<const int> HelpTablePanels();

inline constexpr int kKeysHelpPanel = 9997;
inline constexpr int kUsingHelpPanel = 9998;  // our help window's own "Using help" page
inline constexpr int kListViewHelpPanel = 2100;

}  // namespace orv_ui
