/*
 * Holds the program's fixed tables: the main and pop-up menus, the help panel ids, and the help
 * tables that pair dialogs and their controls with panels. Each menu entry gives a command id, its
 * parent's id or zero, a label with a ~ mark and a tab-separated key hint, a key character or
 * zero, and a flag that is set on the entries other entries name as parent. HelpTables also builds
 * the messages shown when help finds no panel, dialog or dialog item, and ProgramIcon paints the
 * window icon in code.
 */
#include "outbound/ui/resources.h"

#include <QPainter>
#include <QPixmap>
#include <array>

#include "outbound/core/messages.h"

namespace orv_ui {

namespace {

// Children follow their parent and carry its id: Cleanup (2151) sits under Misc (2150), so its
// five entries carry 2151. The array size, 27, is the entry count; fewer initialisers would leave
// zeroed entries at the end.
constexpr std::array<desktop::MenuEntry, 27> kMainMenu = {{
    {2100, 0, "~Options", '\0', true},
    {2102, 2100, "~Configuration...\tALT+C", 'C', false},
    {2114, 2100, "~File filtering...\tALT+F", 'F', false},
    {2115, 2100, "F~ont...\tALT+A", 'A', false},
    {2116, 2100, "~Nodelist editor...\tALT+N", 'N', false},
    {2103, 2100, "E~Xit\tALT+X", 'X', false},
    {2101, 2100, "~About ORV", '\0', false},
    {2150, 0, "~Misc", '\0', true},
    {2151, 2150, "~Cleanup\tALT+0", '\0', true},
    {2152, 2151, "~No Connects\tALT+1", '1', false},
    {2153, 2151, "~Trunc. ArcMail\tALT+2", '2', false},
    {2154, 2151, "~OTHER files\tALT+3", '3', false},
    {2155, 2151, "~Missing files\tALT+4", '4', false},
    {2158, 2151, "~All of above\tALT+6", '6', false},
    {2165, 2150, "~Delete All Mail for a Node\tALT+D", 'D', false},
    {2159, 2150, "~Outbound rescan\tALT+L", 'L', false},
    {2160, 2150, "~Poll...\tALT+P", 'P', false},
    {2161, 2150, "~Request file...\tALT+R", 'R', false},
    {2162, 2150, "~Send file...\tALT+S", 'S', false},
    {2163, 2150, "~Update request...\tALT+U", 'U', false},
    {2164, 2150, "~Zone change...\tALT+Z", 'Z', false},
    {2104, 0, "~Help", '\0', true},
    {2105, 2104, "Help ~index", '\0', false},
    {2107, 2104, "Help ~contents", '\0', false},
    {2106, 2104, "~General help", '\0', false},
    {2108, 2104, "~Using help", '\0', false},
    {2111, 2104, "~Keys help", '\0', false},
}};

// Every pop-up entry is top level with no key character; the ids run 2131 to 2140 in menu order,
// and OpenPopup dispatches the chosen one.
constexpr std::array<desktop::MenuEntry, 10> kPopupMenu = {{
    {2131, 0, "~Re-Address", '\0', false},
    {2132, 0, "~Crash", '\0', false},
    {2133, 0, "~Direct", '\0', false},
    {2134, 0, "~Hold", '\0', false},
    {2135, 0, "~Leave", '\0', false},
    {2136, 0, "~Normal", '\0', false},
    {2137, 0, "I~mmediate", '\0', false},  // binkd's flavor
    {2138, 0, "~Erase", '\0', false},
    {2139, 0, "~Un-orphan", '\0', false},
    {2140, 0, "Node ~info", '\0', false},
}};

// Every help panel id the program uses, the three named panels included, exposed through
// HelpTablePanels.
constexpr int kPanels[] = {2100,
                           2200,
                           2210,
                           2220,
                           2230,
                           2240,
                           2300,
                           2310,
                           2311,
                           2312,
                           2313,
                           2314,
                           2316,
                           2320,
                           2330,
                           2340,
                           2350,
                           2360,
                           2370,
                           2400,
                           2410,
                           2420,
                           2430,
                           2440,
                           2500,
                           2510,
                           2520,
                           2530,
                           2540,
                           2550,
                           2560,
                           2570,
                           2580,
                           2590,
                           3010,
                           3020,
                           3030,
                           3040,
                           3050,
                           3060,
                           3070,
                           4010,
                           4020,
                           5010,
                           5020,
                           6010,
                           6020,
                           6030,
                           6040,
                           6050,
                           6060,
                           6070,
                           6080,
                           6090,
                           6100,
                           6110,
                           6120,
                           6130,
                           6140,
                           7010,
                           7020,
                           7030,
                           7040,
                           7050,
                           7060,
                           7070,
                           7080,
                           8010,
                           8020,
                           8030,
                           8040,
                           8050,
                           8060,
                           8070,
                           9010,
                           9020,
                           9030,
                           9040,
                           9050,
                           9060,
                           9070,
                           9997,
                           kAboutHelpPanel,
                           kFileHandlingHelpPanel,
                           kNodeInfoHelpPanel};

}  // namespace

// Both return spans over the static arrays, so callers read the whole table without a copy.
std::span<const desktop::MenuEntry> MainMenu() { return kMainMenu; }
std::span<const desktop::MenuEntry> PopupMenu() { return kPopupMenu; }

desktop::HelpTables HelpTables() {
    desktop::HelpTables tables;
    tables.windowTitle = std::string(kHelpTitle);
    // Pairs of an id and the panel help opens for it; each dialog id here gets the same panel as
    // its entry in the dialog table below, for example 1200 with 3010 in both.
    tables.extendedPanels = {{100, 2100},
                             {1100, kAboutHelpPanel},
                             {1200, 3010},
                             {1300, 4010},
                             {1400, 5010},
                             {1500, 6010},
                             {1700, 7010},
                             {1800, 8010},
                             {1810, 9010},
                             {1900, kFileHandlingHelpPanel},
                             {2200, kNodeInfoHelpPanel}};
    // Each entry is a dialog id, the control ids sharing one panel, and that panel; six control
    // lists end with 9999, while the one-panel dialogs have an empty list or, for 1400, a single
    // control.
    tables.dialogs = {
        // The editor's field (1208) has no panel of its own, as designed;
        // the Browse buttons, the example and the name case have the dialog's.
        {1200, {1201, 1202, 1203, 1204, 1205, 1207, 1210, 1211, 1212, 1213, 1214, 9999}, 3010},
        {1300, {1301, 9999}, 4010},
        {1500,
         {1501, 1502, 1503, 1504, 1505, 1506, 1507, 1508, 1509, 1510, 1511, 1512, 1513, 1514, 1589, 1590, 9999},
         6010},
        {1700, {1702, 1704, 1705, 1706, 1707, 1708, 1709, 9999}, 7010},
        {1800, {1802, 1803, 1805, 1806, 1807, 1808, 9999}, 8010},
        {1810, {1812, 1813, 1814, 1815, 1816, 1821, 9999}, 9010},
        // One panel for each of these dialogs; the zone list also has the
        // panel of its own control.
        {1100, {}, kAboutHelpPanel},
        {1400, {1401}, 5020},
        {1400, {}, 5010},
        {1900, {}, kFileHandlingHelpPanel},
        {2200, {}, kNodeInfoHelpPanel},
    };
    tables.usingHelpPanel = kUsingHelpPanel;
    // Message 4008 from the message table, shown as critical; when the table yields none, a
    // default Message is used.
    tables.panelMissing = orv::TableMessage(4008, "", orv::MessageStyle::OkCritical).value_or(orv::Message{});
    constexpr std::string_view kCantHelp = "ORV sez I can't help ya because...";
    // Both messages are built here with id 0 rather than taken from the message table, share one
    // title, and carry printf-style %d fields for the dialog and item ids.
    tables.dialogItemMissing = {0, std::string(kCantHelp), "Help for dialog %d, item %d not found",
                                orv::MessageStyle::OkCritical};
    tables.dialogMissing = {0, std::string(kCantHelp), "Help for dialog %d not found", orv::MessageStyle::OkCritical};
    return tables;
}

std::span<const int> HelpTablePanels() { return kPanels; }

// Paints a 32 by 32 antialiased icon on a transparent pixmap: a rounded blue square, a white
// rectangle, and two blue lines meeting at 16,18. The painter is ended before the pixmap goes into
// the QIcon.
QIcon ProgramIcon() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(32, 80, 160));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(1, 1, 30, 30, 5, 5);
    painter.setBrush(Qt::white);
    painter.drawRect(6, 10, 20, 13);
    painter.setPen(QPen(QColor(32, 80, 160), 2));
    painter.drawLine(6, 10, 16, 18);
    painter.drawLine(26, 10, 16, 18);
    painter.end();
    return QIcon(pixmap);
}

}  // namespace orv_ui
