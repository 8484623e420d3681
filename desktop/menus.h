// Menus from a program's menu tables: every action carries its command id
// as objectName, "~" marks the mnemonic, and an accelerator is Alt with a
// letter in either case (or a digit).
#pragma once

#include <QString>
#include <functional>
#include <span>
#include <string_view>

class QMenu;
class QMenuBar;
class QObject;

namespace desktop {

// One entry of a menu table. parent is the id of the submenu that holds the
// entry (0 for the menu bar, or for a pop-up menu's own entries); a submenu
// entry has submenu set. accelerator is the key held with Alt ('\0': none).
struct MenuEntry {
    int id;
    int parent;
    std::string_view text;  // "~" marks the mnemonic, "\t" starts the accelerator text
    char accelerator;
    bool submenu;
};

// The text of an entry as Qt shows it ('~' becomes '&').
QString MenuText(std::string_view text);

// Fills a menu bar from a table in menu order; choosing an action (or its
// accelerator, anywhere in the program) calls dispatch with its id.
void BuildMenuBar(QMenuBar& bar, std::span<const MenuEntry> entries, QObject* context,
                  const std::function<void(int)>& dispatch);

// Fills a pop-up menu with the entries of a table; the first one is active.
void FillPopup(QMenu& menu, std::span<const MenuEntry> entries);

}  // namespace desktop
