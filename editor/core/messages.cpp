/*
 * Maps message and string ids to texts and routes each message to a MessageSink. A lookup scans a
 * fixed table, then FillFirst substitutes one argument for the first %s or %d, an empty title
 * becomes common::kDefaultTitle, and the sink's answer is returned as the button pressed. An id
 * the table lacks sounds the alarm, shows an internal-error box and calls the end handler. The
 * title builders only concatenate numbers and texts.
 */
#include "editor/core/messages.h"

#include <array>
#include <cstdlib>
#include <utility>

namespace orvnle {
namespace {

// The texts are string literals, so the views returned by the lookups never dangle.
struct TableEntry {
    int id;
    std::string_view text;
};

// The ids have gaps (3023 and 3034-3075, among others); a lookup of one falls through to nullopt
// and so takes the internal-error path in ShowFormatted.
constexpr std::array<TableEntry, 46> kMessageTable = {{
    {3008, "RegisterClass failed"},
    {3009, "Unable to load exit list processor"},
    {3010, "Initialization failed"},
    {3011, "Creation of the main window failed"},
    {3012, "There were no nodelist entries specified"},
    {3013, "NodeList NAME is required"},
    {3014, "NodeList PATH is required"},
    {3015, "Can't find %s"},
    {3016, "Unable to open %s"},
    {3017, "Nodelist I/O thread failed"},
    {3018, "Nodelist I/O thread went south"},
    {3019, "HAB Create failed"},
    {3020, "Loading of Class String Failed"},
    {3021, "Register Class failed"},
    {3022, "Creation of Frame failed"},
    {3024, "Zone number is missing"},
    {3025, "Net number is missing"},
    {3026, "No entries matching search criteria were found"},
    {3027, "Node Currently Exists"},
    {3028, "You can't delete the default nodelist"},
    {3029, "Unable to load help table name"},
    {3030, "Unable to obtain the name of the help file"},
    {3031, "Help file not found, help will not be available"},
    {3032, "Unable to create the help instance, help will not be available"},
    {3033, "Help Associate failed, help will not be available"},
    {3076, "Invalid I/O request received"},
    // 3077 + library result code.
    {3078, "Open of the nodelist index failed"},
    {3079, "Open of the SysOp index failed"},
    {3080, "Open of the nodelist .DAT file failed"},
    {3081, "Nodenumber not found"},
    {3082, "SysOp name not found"},
    {3083, "Error reading nodelist .DAT file"},
    {3084, "Seek failed on nodelist .DAT file"},
    {3085, "No more entries"},
    {3086, "Node Delete Failed"},
    {3087, "SysOp Delete Failed"},
    {3088, "The Zone number is required"},
    {3089, "The Net number is required"},
    {3090, "The Node number is required"},
    {3091, "A phone number is required"},
    {3092, "The SysOp name is required"},
    {3093, "Baud rate is less than 300"},
    {3094, "Baud rate must be a multiple of 300"},
    {3095, "Error writing to the DAT file"},
    {3096, "Error writing to the node index"},
    {3097, "Error writing to the SysOp index"},
}};

constexpr std::array<TableEntry, 5> kStringTable = {{
    {2000, "ORV NLE"},
    {2001, "Orvane NodeList Editor v%s"},
    {2002, "ORV V7IO"},
    {2003, "ORV Nodelist Editor Help"},
    {2004, "ORVNLE.HLP"},
}};

// Replaces the first printf conversion (%s or %d) of format with argument.
std::string FillFirst(std::string_view format, std::string_view argument) {
    // Worked example: "Can't find %s" with "X.DAT" finds the '%' at index 11 and yields "Can't
    // find X.DAT"; later conversions are left as they are, and %d takes the argument text
    // unchecked.
    std::string out;
    size_t at = std::string_view::npos;
    for (size_t i = 0; i + 1 < format.size(); ++i)
        if (format[i] == '%' && (format[i + 1] == 's' || format[i + 1] == 'd')) {
            at = i;
            break;
        }
    // With no conversion the argument is ignored and the format comes back whole.
    if (at == std::string_view::npos) return std::string(format);
    out.append(format.substr(0, at));
    out.append(argument);
    out.append(format.substr(at + 2));
    return out;
}

}  // namespace

// A linear scan of 46 entries, so the table's order does not matter.
std::optional<std::string_view> MessageText(int id) {
    for (const auto& entry : kMessageTable)
        if (entry.id == id) return entry.text;
    return std::nullopt;
}

std::optional<std::string_view> StringText(int id) {
    for (const auto& entry : kStringTable)
        if (entry.id == id) return entry.text;
    return std::nullopt;
}

// Tests can swap the default end handler through SetEndProgram so that no process exit happens.
EditorMessages::EditorMessages(MessageSink& sink) : sink_(sink), endProgram_([](int code) { std::exit(code); }) {}

Button EditorMessages::Show(std::string_view title, int id, MessageStyle style) {
    // With an empty argument, a text such as "Can't find %s" loses its conversion: "Can't find ".
    return ShowFormatted(title, id, {}, style);
}

Button EditorMessages::ShowFormatted(std::string_view title, int id, std::string_view argument, MessageStyle style) {
    auto text = MessageText(id);
    if (!text) {
        // A message the table does not hold is a fault of the program itself:
        // the design ends it rather than going on without telling the operator.
        sink_.Alarm();
        // E.g. id 3023 shows "Unable to load Message 3023"; ShowText is used so this report cannot
        // itself fail a lookup.
        ShowText(kTitleInternalError, FillFirst(kTextUnableToLoadMessage, std::to_string(id)),
                 MessageStyle::OkCritical);
        endProgram_(1);
        // Reached only when a replaced end handler returns; the caller then sees that no button
        // was pressed.
        return Button::None;
    }
    Message message;
    message.id = id;
    message.title = title.empty() ? std::string(common::kDefaultTitle) : std::string(title);
    message.text = FillFirst(*text, argument);
    message.style = style;
    return sink_.Show(message);
}

Button EditorMessages::ShowText(std::string_view title, std::string text, MessageStyle style) {
    Message message;
    // Id 0 marks a text that did not come from the table.
    message.id = 0;
    message.title = title.empty() ? std::string(common::kDefaultTitle) : std::string(title);
    message.text = std::move(text);
    message.style = style;
    return sink_.Show(message);
}

// E.g. zone 1, net 234, location "X" gives "Node Listing for Zone 1, Net 234 - X".
std::string NetListTitle(int zone, int net, std::string_view location) {
    return "Node Listing for Zone " + std::to_string(zone) + ", Net " + std::to_string(net) + " - " +
           std::string(location);
}

std::string ZoneIndependentsTitle(int zone) { return "Zone " + std::to_string(zone) + " - Independent Zone Nodes"; }

std::string RegionIndependentsTitle(int zone, int region) {
    return "Zone " + std::to_string(zone) + ", Region " + std::to_string(region) + " - Independent Region Nodes";
}

std::string SearchResultsTitle(std::string_view text) { return "Results of Search for \"" + std::string(text) + "\""; }

std::string MainWindowTitle() { return "ORV Nodelist Editor v" + std::string(kVersion); }

// Builds on the plain title, so the version text stays the same in both forms.
std::string MainWindowTitle(int zone, int net, std::string_view location) {
    return MainWindowTitle() + " - Zone " + std::to_string(zone) + ", Net " + std::to_string(net) + " - " +
           std::string(location);
}

// Appends to the plain main title, so it carries the same version.
std::string AdminNodesTitle() { return MainWindowTitle() + " - Adminstrative Nodes"; }

// Dereferencing is sound because 2001 is in kStringTable; its %s takes kVersion.
std::string InitialMainTitle() { return FillFirst(*StringText(2001), kVersion); }

}  // namespace orvnle
