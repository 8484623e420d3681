// The nodelist editor's texts: its message table (3008-3097), its string
// table (2000-2004), the window titles and the one message routine through
// which every message reaches the operator.
//
// Every message goes through a common::MessageSink: the windowed program
// shows a message box, tests script the answers and record the texts. The
// editor's boxes are error boxes (error icon, OK) unless a call site says
// otherwise.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/message_sink.h"

namespace orvnle {

using common::Button;
using common::Message;
using common::MessageSink;
using common::MessageStyle;

inline constexpr std::string_view kVersion = "1.00";

// Message table ids the editor's code names.
enum MessageId : int {
    kMsgRegisterClassFailed = 3008,
    kMsgExitListFailed = 3009,
    kMsgInitializationFailed = 3010,
    kMsgMainWindowFailed = 3011,
    kMsgNoNodelistEntries = 3012,
    kMsgNameRequired = 3013,
    kMsgPathRequired = 3014,
    kMsgCantFind = 3015,
    kMsgUnableToOpen = 3016,
    kMsgIoThreadFailed = 3017,
    kMsgIoThreadWentSouth = 3018,
    kMsgHabCreateFailed = 3019,
    kMsgClassStringFailed = 3020,
    kMsgRegisterClassFailed2 = 3021,
    kMsgFrameFailed = 3022,
    kMsgZoneMissing = 3024,
    kMsgNetMissing = 3025,
    kMsgNoMatches = 3026,
    kMsgNodeExists = 3027,
    kMsgCantDeleteDefault = 3028,
    kMsgHelpTableName = 3029,
    kMsgHelpFileName = 3030,
    kMsgHelpFileNotFound = 3031,
    kMsgHelpCreate = 3032,
    kMsgHelpAssociate = 3033,
    kMsgInvalidIoRequest = 3076,
    kMsgResultBase = 3077,  // + a library result code 1-20
};

// Titles given at the call sites.
inline constexpr std::string_view kTitleDrats = "ORV sez Drats...";
inline constexpr std::string_view kTitleNodelistProblem = "ORV sez..., Nodelist Problem";
inline constexpr std::string_view kTitleInitError = "Initialization Error";
inline constexpr std::string_view kTitleCantDoThat = "ORV sez..., Can't Do That";
inline constexpr std::string_view kTitleCantFindIt = "ORV sez..., Can't Find it";
inline constexpr std::string_view kTitleCantFindItNet = "ORV sez..., Can't Find It";
inline constexpr std::string_view kTitleForgotSomething = "ORV sez ya forgot something...";
inline constexpr std::string_view kTitleYouForgotSomething = "ORV sez..., You Forgot Something";
inline constexpr std::string_view kTitleSearchForgot = "ORV sez..., you forgot something";
inline constexpr std::string_view kTitleMissingComponent = "ORV sez missing component...";
inline constexpr std::string_view kTitleCantDoThatConfig = "ORV sez, ya can't do that...";
inline constexpr std::string_view kTitlePlain = "ORV sez...";
inline constexpr std::string_view kTitleHelpInit = "ORV sez..., Help Init Problem";
inline constexpr std::string_view kTitleNeedHelp = "ORV sez..., Now I Need Help";
inline constexpr std::string_view kTitleInternalError = "ORV Internal Error";

// Texts that are not in the message table.
inline constexpr std::string_view kTextSearchArgumentMissing = "Search argument missing";
inline constexpr std::string_view kTextUnableToLoadMessage = "Unable to load Message %d";

// Window titles.
inline constexpr std::string_view kTitleReading = "Reading Nodelist..., PLEASE WAIT";

// Text of a message table id, nullopt for an id the table does not hold.
std::optional<std::string_view> MessageText(int id);

// Text of a string table id (2000-2004), nullopt for any other.
std::optional<std::string_view> StringText(int id);

// The message id that reports library result code result (1-20): 3077 + result.
inline int ResultMessageId(int result) { return kMsgResultBase + result; }

// The editor's message routine. A text that cannot be loaded sounds the
// alarm, shows "Unable to load Message %d" titled "ORV Internal Error" and
// ends the program (exit code 1) through the end handler.
class EditorMessages {
public:
    explicit EditorMessages(MessageSink& sink);

    // Shows message id; an empty title gives the default title.
    Button Show(std::string_view title, int id, MessageStyle style = MessageStyle::OkCritical);
    // Shows a message-table text with printf-style %s / %d filled in.
    Button ShowFormatted(std::string_view title, int id, std::string_view argument,
                         MessageStyle style = MessageStyle::OkCritical);
    // Shows the message of a library result code (3077 + result).
    Button ShowResult(std::string_view title, int result) { return Show(title, ResultMessageId(result)); }
    // Shows a text that is not in the table.
    Button ShowText(std::string_view title, std::string text, MessageStyle style);

    MessageSink& Sink() { return sink_; }
    // What ends the program after a failed text load; std::exit(1) unless replaced.
    void SetEndProgram(std::function<void(int exitCode)> end) { endProgram_ = std::move(end); }

private:
    MessageSink& sink_;
    std::function<void(int)> endProgram_;
};

// Window titles of a finished list.
std::string NetListTitle(int zone, int net, std::string_view location);  // title kind 0
std::string ZoneIndependentsTitle(int zone);                             // title kind -1
std::string RegionIndependentsTitle(int zone, int region);               // title kind -2
std::string SearchResultsTitle(std::string_view text);
std::string MainWindowTitle();  // empty table
std::string MainWindowTitle(int zone, int net, std::string_view location);
std::string InitialMainTitle();  // string 2001 with the version
std::string AdminNodesTitle();   // a finished admin-nodes tree

}  // namespace orvnle
