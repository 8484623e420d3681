/*
 * Holds the static menus, accelerator tables and help tables of the three window kinds, plus the
 * row pop-up menu. They are handed out as spans chosen by resource id. HelpTables maps window
 * resources and dialogs to their help panels, and ProgramIcon draws the window icon in code, so no
 * image file is needed.
 */
#include "editor/ui/resources.h"

#include <QPainter>
#include <QPixmap>
#include <array>

#include "editor/core/messages.h"

namespace orvnle_ui {

namespace {

using desktop::MenuEntry;

// The accelerators are the windows' own tables (accelerators.h), so the
// entries carry none: each window kind has its own and they must not reach
// another window. The text after the tab is what the menu shows.
constexpr std::array<MenuEntry, 19> kMainMenu = {{
    {200, 0, "~Options", '\0', true},
    {201, 200, "~Configuration...\tAlt+C", '\0', false},
    {205, 200, "Change ~font...\tAlt+F", '\0', false},
    {204, 200, "Default ~nodeList...\tAlt+G", '\0', false},
    {701, 200, "~Add new node...\tAlt+I", '\0', false},
    {702, 200, "~Delete node...\tAlt+D", '\0', false},
    {703, 200, "~Edit node...\tAlt+E", '\0', false},
    {704, 200, "~Refresh list...\tAlt+R", '\0', false},
    {202, 200, "E~Xit\tAlt+X", '\0', false},
    {250, 0, "~Lists", '\0', true},
    {252, 250, "~Admin nodes...\tAlt+A", '\0', false},
    {251, 250, "~Net list...\tAlt+N", '\0', false},
    {253, 250, "~Search node list...\tAlt+S", '\0', false},
    {550, 0, "~Help", '\0', true},
    {552, 550, "Help ~contents", '\0', false},
    {553, 550, "~General help", '\0', false},
    {554, 550, "~Using help", '\0', false},
    {555, 550, "~Keys help", '\0', false},
    {556, 550, "~Product information", '\0', false},
}};

// Unlike the main menu, this menu has no Refresh entry and adds Main window (206); its node
// commands show no accelerator text.
constexpr std::array<MenuEntry, 17> kAdminMenu = {{
    {200, 0, "~Options", '\0', true},
    {201, 200, "~Configuration...", '\0', false},
    {206, 200, "~Main window...\tAlt+M", '\0', false},
    {701, 200, "~Insert new node...", '\0', false},
    {702, 200, "~Delete node...", '\0', false},
    {703, 200, "~Edit node...", '\0', false},
    {202, 200, "E~Xit...", '\0', false},
    {250, 0, "~Lists", '\0', true},
    {252, 250, "~Admin nodes...\tAlt+A", '\0', false},
    {251, 250, "~Net list...\tAlt+N", '\0', false},
    {253, 250, "~Search node list...\tAlt+S", '\0', false},
    {550, 0, "~Help", '\0', true},
    {552, 550, "Help ~contents", '\0', false},
    {553, 550, "~General help", '\0', false},
    {554, 550, "~Using help", '\0', false},
    {555, 550, "~Keys help", '\0', false},
    {556, 550, "~Product information", '\0', false},
}};

// The same as the admin menu, plus Refresh list (704) with its Alt+R accelerator.
constexpr std::array<MenuEntry, 18> kListMenu = {{
    {200, 0, "~Options", '\0', true},
    {201, 200, "~Configuration...", '\0', false},
    {206, 200, "~Main window...\tAlt+M", '\0', false},
    {701, 200, "~Insert new node...", '\0', false},
    {702, 200, "~Delete node...", '\0', false},
    {703, 200, "~Edit node...", '\0', false},
    {704, 200, "~Refresh list...\tAlt+R", '\0', false},
    {202, 200, "E~Xit", '\0', false},
    {250, 0, "~Lists", '\0', true},
    {252, 250, "~Admin nodes...\tAlt+A", '\0', false},
    {251, 250, "~Net list...\tAlt+N", '\0', false},
    {253, 250, "~Search node list...\tAlt+S", '\0', false},
    {550, 0, "~Help", '\0', true},
    {552, 550, "Help ~contents", '\0', false},
    {553, 550, "~General help", '\0', false},
    {554, 550, "~Using help", '\0', false},
    {555, 550, "~Keys help", '\0', false},
    {556, 550, "~Product information", '\0', false},
}};

// Every pop-up entry is top level (parent 0) and uses its own command numbers, 802 to 805,
// separate from the window menus.
constexpr std::array<MenuEntry, 4> kPopupMenu = {{
    {802, 0, "~Add new node...", '\0', false},
    {803, 0, "~Edit node...", '\0', false},
    {804, 0, "~Delete node...", '\0', false},
    {805, 0, "~Refresh list", '\0', false},
}};

// Each pair maps a letter to the command number of a menu entry: 'A' runs 252, the entry shown as
// "Admin nodes...\tAlt+A". Only the main table has 'G' (204) and 'F' (205); it has 'E' for 703 and
// no 'M'.
constexpr std::array<Accelerator, 11> kMainAccelerators = {{{'A', 252},
                                                            {'C', 201},
                                                            {'D', 702},
                                                            {'F', 205},
                                                            {'I', 701},
                                                            {'N', 251},
                                                            {'S', 253},
                                                            {'X', 202},
                                                            {'E', 703},
                                                            {'G', 204},
                                                            {'R', 704}}};
// Ten pairs: 'U' runs 703 where the other two tables use 'E', 'M' runs 206, and there is no 'R'.
constexpr std::array<Accelerator, 10> kAdminAccelerators = {{{'A', 252},
                                                             {'C', 201},
                                                             {'D', 702},
                                                             {'F', 205},
                                                             {'I', 701},
                                                             {'N', 251},
                                                             {'S', 253},
                                                             {'X', 202},
                                                             {'U', 703},
                                                             {'M', 206}}};
// The admin table's letters, except that 703 is on 'E' again, and 'R' runs 704.
constexpr std::array<Accelerator, 11> kListAccelerators = {{{'A', 252},
                                                            {'C', 201},
                                                            {'D', 702},
                                                            {'F', 205},
                                                            {'I', 701},
                                                            {'N', 251},
                                                            {'S', 253},
                                                            {'X', 202},
                                                            {'E', 703},
                                                            {'M', 206},
                                                            {'R', 704}}};

// The help panel numbers that HelpTablePanels hands out, fifteen in all.
constexpr int kPanels[] = {10201, 10202, 10203, 10204, 10205, 10206, 10208, 10209,
                           10210, 10211, 10212, 10213, 10214, 10215, 10220};

}  // namespace

// Each span points at a static array, so it stays valid for the program's whole life and nothing
// is copied.
std::span<const MenuEntry> MainMenu() { return kMainMenu; }
std::span<const MenuEntry> AdminMenu() { return kAdminMenu; }
std::span<const MenuEntry> ListMenu() { return kListMenu; }
std::span<const MenuEntry> PopupMenu() { return kPopupMenu; }

// Any resource that is neither admin nor list, including the main one, gets the main menu.
std::span<const MenuEntry> MenuOf(int resource) {
    if (resource == kAdminResource) return AdminMenu();
    if (resource == kListResource) return ListMenu();
    return MainMenu();
}

// Uses the same choice as MenuOf, so a window's menu and accelerators always come from the same
// kind.
std::span<const Accelerator> AcceleratorsOf(int resource) {
    if (resource == kAdminResource) return kAdminAccelerators;
    if (resource == kListResource) return kListAccelerators;
    return kMainAccelerators;
}

// Every window resource opens the same extended help panel. Each dialog is mapped to its own
// panel, with the middle field left empty.
desktop::HelpTables HelpTables() {
    desktop::HelpTables tables;
    // The help window's title comes from the core's string table.
    tables.windowTitle = std::string(*orvnle::StringText(2003));
    tables.extendedPanels = {{kMainResource, 10201}, {kListResource, 10201}, {kAdminResource, 10201}};
    tables.dialogs = {
        {kConfigDialog, {}, 10205},     {kNetListDialog, {}, 10208},    {kSearchDialog, {}, 10209},
        {kDeleteDialog, {}, 10210},     {kNodeNumberDialog, {}, 10211}, {kUpdateDialog, {}, 10212},
        {kListSelectDialog, {}, 10213}, {kAboutDialog, {}, 10214},
    };
    tables.usingHelpPanel = kPanelUsingHelp;
    std::string title(orvnle::kTitleNeedHelp);
    // Messages for a missing panel or missing dialog help all use the "need help" title with a
    // critical OK style; the %d takes the number that was not found.
    tables.panelMissing = {0, title, "Can't find ORV help panel %d", common::MessageStyle::OkCritical};
    tables.dialogItemMissing = {0, title, "Help for Dialog %d not found", common::MessageStyle::OkCritical};
    tables.dialogMissing = {0, title, "Help for Dialog %d not found", common::MessageStyle::OkCritical};
    return tables;
}

// Returns a span over the static panel list.
std::span<const int> HelpTablePanels() { return kPanels; }

QIcon ProgramIcon() {
    // Draws a 32 by 32 icon on a transparent background: a blue rounded square with two white
    // lines from (16, 9) to (9, 22) and (23, 22), and a white dot at each of the three points.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(32, 80, 160));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(1, 1, 30, 30, 5, 5);
    painter.setPen(QPen(Qt::white, 2));
    painter.drawLine(16, 9, 9, 22);
    painter.drawLine(16, 9, 23, 22);
    painter.setBrush(Qt::white);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPoint(16, 9), 4, 4);
    painter.drawEllipse(QPoint(9, 22), 4, 4);
    painter.drawEllipse(QPoint(23, 22), 4, 4);
    // Painting must end before the pixmap is wrapped, so the icon gets the finished picture.
    painter.end();
    return QIcon(pixmap);
}

}  // namespace orvnle_ui
