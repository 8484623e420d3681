// orvctl: the outbound manager for headless systems and scripts.
//
// The same core as the windowed program: every operation, message and
// question is the same; messages go to standard error as "orvctl: <text>",
// questions are asked on the terminal (answered Yes by --yes, No when there
// is no terminal), and the exit status says whether the operation was done:
// 0 done, 1 not done, 2 bad command line or settings.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/address.h"
#include "common/command_line.h"
#include "common/json.h"
#include "common/terminal_text.h"
#include "kestrin.h"
#include "outbound/core/asked.h"
#include "outbound/core/manager.h"
#include "outbound/core/profile.h"
#include "platform/directory.h"
#include "platform/held_files.h"
#include "platform/profile_store.h"

namespace {

// Exit statuses: 0 when the operation was done, 1 when it was not (refused, declined or failed), 2
// for a bad command line or bad settings.
constexpr int kDone = 0, kNotDone = 1, kUsage = 2;

// Goes to standard output for --help, and to standard error when no command is given.
const char* kUsageText =
    "usage: orvctl [--profile FILE] [--outbound DIR] [--nodelist DIR] [--address Z:N/N[.P]]\n"
    "              [--case lower|upper] [--editor PROGRAM] [--yes] [--json] [--remove-stale] COMMAND ...\n"
    "commands:\n"
    "  list [--filter busy,noconnect,other,reqfiles,flofiles,truncated]\n"
    "  poll ADDR [--flavor normal|crash|direct|hold|leave|immediate]\n"
    "  send ADDR... --file [#|^]PATH... [--flavor F]\n"
    "  request ADDR... --file NAME[!PASSWORD]... [--flavor F]\n"
    "  update ADDR... --file [>|<]PATH... [--flavor F]\n"
    "  flavor ITEM FLAVOR\n"
    "  erase ITEM\n"
    "  cleanup noconnect|truncated|other|missing|all\n"
    "  delete-node ADDR\n"
    "  unorphan ITEM [--flavor F] [--disposition truncate|kill|keep]\n"
    "  readdress ITEM ADDR\n"
    "  zones [DIR]\n"
    "  info ADDR\n"
    "ITEM is a file name as the list shows it (\"<point dir>/NAME\" for one in a point\n"
    "directory), or NAME:N for line N of an attach list or request file.\n"
    "--remove-stale removes the busy flags whose process no longer runs before the command.\n"
    "--case sets the letter case of new names for this run; without it the profile's\n"
    "setting (chosen in orv's configuration) applies, lower case when there is none.\n"
    "--editor PROGRAM is kept in the profile as the nodelist editor orv starts.\n"
    "Settings come from the profile unless given as options: --profile, else $ORV_INI,\n"
    "else ORV.INI in the current directory, else $XDG_CONFIG_HOME/kestrin/ORV.INI.\n"
    "'orvctl COMMAND --help' (or -h) tells more about a command; 'orvctl --version'\n"
    "prints the version. Exit status: 0 done, 1 not done, 2 bad command line or settings.\n";

// The keys are also the set of known commands: ParseOptions refuses any other word, and
// CommandNames offers these names as suggestions. They have to match the keys of RunCommand's
// table.
const std::map<std::string, std::string> kCommandHelp = {
    {"list",
     "orvctl list [--filter KINDS]\n  Scans the outbound and prints the list: address, type, date, time, size and\n"
     "  file name, with the list's title. --filter gives the filterable kinds to show\n"
     "  (busy,noconnect,other,reqfiles,flofiles,truncated; empty shows none of them);\n"
     "  without it the profile's file filter applies. --json prints the list for\n"
     "  scripts (its shape is in orvctl(1)).\n"},
    {"poll", "orvctl poll ADDR [--flavor F]\n  Creates an empty attach list (a poll) of the flavor for ADDR.\n"},
    {"send",
     "orvctl send ADDR... --file [#|^]PATH... [--flavor F]\n  Adds the files to the attach lists of the nodes. "
     "'#' truncates a file after\n  sending, '^' deletes it.\n"},
    {"request",
     "orvctl request ADDR... --file NAME[!PASSWORD]... [--flavor F]\n  Requests files from the nodes (.req lines); "
     "a new request brings a poll.\n"},
    {"update",
     "orvctl update ADDR... --file [>|<]PATH... [--flavor F]\n  Requests newer ('>') or older ('<') versions of "
     "local files, with their time stamp.\n"},
    {"flavor",
     "orvctl flavor ITEM normal|crash|direct|hold|leave|immediate\n  Changes the flavor of a packet or attach "
     "list, merging into an existing one\n  of that flavor after a question. Immediate is binkd's flavor (.ilo, "
     ".iut).\n"},
    {"erase", "orvctl erase ITEM\n  Erases a file, or one line of an attach list or request file (NAME:N).\n"},
    {"cleanup",
     "orvctl cleanup noconnect|truncated|other|missing|all\n  Erases no-connect counters, truncated "
     "ArcMail, other files, lines naming\n  missing files, or all of them.\n"},
    {"delete-node", "orvctl delete-node ADDR\n  Erases every file of the node.\n"},
    {"unorphan",
     "orvctl unorphan ITEM [--flavor F] [--disposition truncate|kill|keep]\n  Makes an orphaned ArcMail "
     "bundle or request reachable again (attach-list\n  line or poll).\n"},
    {"readdress", "orvctl readdress ITEM ADDR\n  Moves a packet, bundle, attach list or request to another node.\n"},
    {"zones",
     "orvctl zones [DIR]\n  Lists the zone outbound directories; with DIR makes it the outbound shown\n"
     "  (written to the profile).\n"},
    {"info", "orvctl info ADDR\n  Shows the node's nodelist entry.\n"},
};

// A text from a file or the user, as the terminal may show it.
std::string Shown(std::string_view text) { return common::EscapeControls(text); }

// Messages to standard error; questions on the terminal.
class TerminalSink : public orv::MessageSink {
public:
    // Questions are read only when both standard input and standard error are terminals; otherwise
    // every question is answered No without reading.
    explicit TerminalSink(bool yes) : yes_(yes), interactive_(::isatty(0) && ::isatty(2)) {}

    orv::Button Show(const orv::Message& m) override {
        // A copy is flattened to one line, so each message is a single "orvctl:" line.
        std::string text = m.text;
        for (char& c : text)
            if (c == '\n') c = ' ';
        // Only these two styles wait for an answer; every other style is printed and counts as Ok.
        bool question = m.style == orv::MessageStyle::YesNoQuery || m.style == orv::MessageStyle::OkCancelWarning;
        // The windows' dialog titles say nothing on a terminal: the program's name does.
        std::fprintf(stderr, "orvctl: %s", Shown(text).c_str());
        if (!question) {
            std::fprintf(stderr, "\n");
            return orv::Button::Ok;
        }
        bool answer = false;
        // --yes takes precedence over the terminal check, and the answer is still echoed so a log
        // shows what was chosen.
        if (yes_) {
            std::fprintf(stderr, " [y/N] y (--yes)\n");
            answer = true;
        } else if (!interactive_) {
            std::fprintf(stderr, " [y/N] n (no terminal)\n");
        } else {
            std::fprintf(stderr, " [y/N] ");
            std::string line;
            // Only a reply starting with y or Y counts as Yes; an empty line, any other text or
            // end of input gives No.
            if (std::getline(std::cin, line)) answer = !line.empty() && (line[0] == 'y' || line[0] == 'Y');
        }
        // The same yes/no answer is mapped to the button pair the style expects.
        if (m.style == orv::MessageStyle::OkCancelWarning) return answer ? orv::Button::Ok : orv::Button::Cancel;
        return answer ? orv::Button::Yes : orv::Button::No;
    }
    // The bell goes to standard error, away from --json output.
    void Alarm() override { std::fputc('\a', stderr); }

private:
    bool yes_;
    bool interactive_;
};

// Names must be lower case and exact, so "Crash" is not a flavor.
std::optional<uint32_t> ParseFlavor(std::string_view name) {
    if (name == "normal") return orv::FlavorNormal;
    if (name == "crash") return orv::FlavorCrash;
    if (name == "direct") return orv::FlavorDirect;
    if (name == "hold") return orv::FlavorHold;
    if (name == "leave") return orv::FlavorLeave;
    if (name == "immediate") return orv::FlavorImmediate;
    return std::nullopt;
}

struct Options {
    // Values of the global options; an empty string means not given, so the profile's setting
    // stays in force.
    std::string profile, outbound, nodelist, address, nameCase, editor;
    bool yes = false, json = false, removeStale = false;
    std::string command;
    // command is the first word that is not a global option; args holds every word after it except
    // the global switches.
    std::vector<std::string> args;
};

// A command line that cannot run: the reason in one line, and where to
// read more (the whole usage only when there is no command at all).
int Usage(const std::string& why) {
    // Always returns exit status 2.
    std::fprintf(stderr, "orvctl: %s (orvctl --help tells the commands and options)\n", why.c_str());
    return kUsage;
}

// Alphabetical, because kCommandHelp is a std::map.
std::vector<std::string> CommandNames() {
    std::vector<std::string> names;
    for (const auto& [name, help] : kCommandHelp) names.push_back(name);
    return names;
}

int Unknown(const std::string& what, const std::string& word, const std::vector<std::string>& names,
            const std::string& hint) {
    // The unknown word is escaped before it goes into the message.
    std::fprintf(stderr, "orvctl: %s\n", common::UnknownWord(what, Shown(word), names, hint).c_str());
    return kUsage;
}

// Command arguments: positionals, and the values of --file, --flavor,
// --filter and --disposition.
struct CommandArgs {
    std::vector<std::string> positional;
    std::vector<std::string> files;
    // Empty when the option did not appear; an empty string means it was given with an empty
    // value.
    std::optional<std::string> flavor, filter, disposition;
    bool help = false;
    // error holds a missing option value; unknownOption holds the last unrecognized --option seen.
    std::string error;
    std::string unknownOption;
};

// Makes one pass. --file switches to collecting files, and each later plain word is a file until a
// valued option ends that. For example, "A --file x y --flavor crash B" gives positionals A and B,
// files x and y, and flavor crash.
CommandArgs ParseCommandArgs(const std::vector<std::string>& args) {
    CommandArgs out;
    bool inFiles = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::optional<std::string>& slot) {
            // A missing value records the error, but the loop goes on; the caller checks error.
            if (i + 1 >= args.size())
                out.error = a + " needs a value";
            else
                slot = args[++i];
            inFiles = false;
        };
        // --help does not stop file collecting. A lone "-" or "--" is too short for the option
        // test below, so it counts as a plain word.
        if (a == "--help" || a == "-h")
            out.help = true;
        else if (a == "--file")
            inFiles = true;
        else if (a == "--flavor")
            value(out.flavor);
        else if (a == "--filter")
            value(out.filter);
        else if (a == "--disposition")
            value(out.disposition);
        else if (a.size() > 2 && a.compare(0, 2, "--") == 0)
            out.unknownOption = a;
        else if (inFiles)
            out.files.push_back(a);
        else
            out.positional.push_back(a);
    }
    return out;
}

// Turns comma-separated kind names into flag bits. Empty names are skipped, so "" gives 0 (no
// filterable kind shown) and "busy,,other" gives KindBusy|KindOther. A single unknown name rejects
// the whole text.
std::optional<uint32_t> ParseFilter(const std::string& text) {
    static const std::map<std::string, uint32_t> kinds = {{"busy", orv::KindBusy},
                                                          {"noconnect", orv::KindNoConnect},
                                                          {"other", orv::KindOther},
                                                          {"reqfiles", orv::KindRequestedFile},
                                                          {"flofiles", orv::KindAttachedFile},
                                                          {"truncated", orv::KindArcMail}};
    uint32_t flags = 0;
    size_t start = 0;
    // The <= lets a text ending in a comma reach one last, empty name, which is skipped.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string name = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!name.empty()) {
            auto it = kinds.find(name);
            if (it == kinds.end()) return std::nullopt;
            flags |= it->second;
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return flags;
}

// The kinds and flavors of items by the names scripts use.
const char* KindName(uint32_t kind) {
    // Any code not in the table, including combined bits, is named "other".
    static const std::map<uint32_t, const char*> names = {{orv::KindBusy, "busy_flag"},
                                                          {orv::KindAttachList, "attach_list"},
                                                          {orv::KindAttachedFile, "attached_file"},
                                                          {orv::KindArcMail, "arcmail"},
                                                          {orv::KindTick, "tick"},
                                                          {orv::KindPacket, "packet"},
                                                          {orv::KindRequest, "request"},
                                                          {orv::KindRequestedFile, "requested_file"},
                                                          {orv::KindNoConnect, "no_connect"},
                                                          {orv::KindBadWaZoo, "bad_wazoo"},
                                                          {orv::KindOther, "other"},
                                                          {orv::KindControl, "control"}};
    auto it = names.find(kind);
    return it == names.end() ? "other" : it->second;
}

// Bits are tested in this order, so a code with several flavor bits gets the first name that
// matches, immediate first.
const char* FlavorName(uint32_t typeCode) {
    if (typeCode & orv::FlavorImmediate) return "immediate";
    if (typeCode & orv::FlavorCrash) return "crash";
    if (typeCode & orv::FlavorDirect) return "direct";
    if (typeCode & orv::FlavorHold) return "hold";
    if (typeCode & orv::FlavorLeave) return "leave";
    return "normal";
}

// The address of an item as text and as fields; null for a file that
// belongs to no node (Other).
void PutAddress(const orv::OutboundItem& item, common::Json& o) {
    // The numeric fields are written for every item, even when "address" is null.
    bool hasAddress = item.Kind() != orv::KindOther;
    o["address"] = hasAddress ? common::Json(common::FormatAddress(item.address)) : common::Json(nullptr);
    o["zone"] = item.address.zone;
    o["net"] = item.address.net;
    o["node"] = item.address.node;
    o["point"] = item.address.point;
}

// One row of the list for scripts: names, numbers and times, with the six
// display columns under "display".
common::Json RowJson(orv::OutboundManager& manager, const orv::ListRow& row) {
    const orv::OutboundItem& item = *row.item;
    common::Json o;
    // "item" is the text a command accepts as ITEM for this entry.
    common::PutText(o, "item", manager.ItemSpec(item));
    PutAddress(item, o);
    o["kind"] = KindName(item.Kind());
    o["flavor"] = FlavorName(item.typeCode);
    o["type_code"] = item.typeCode;
    common::PutText(o, "name", item.name);
    // Only list lines have a line text, a line number and a sent mark.
    if (item.IsLine()) {
        common::PutText(o, "line", item.line);
        o["line_number"] = item.lineNumber;
        o["sent"] = item.sent;
    }
    // A line's file that is not there has neither size nor time.
    o["exists"] = item.hasEntry;
    // Size and time are null, not zero, for a line whose file is missing, so a script can tell the
    // two cases apart.
    o["size"] = item.hasEntry ? common::Json(static_cast<long long>(item.size)) : common::Json(nullptr);
    o["time"] = item.hasEntry ? common::Json(common::LocalTimeText(item.lastWrite)) : common::Json(nullptr);
    o["in_own_point_dir"] = item.inOwnPointDir;
    common::PutText(o, "point_dir", manager.PointDirOf(item));
    if (item.Kind() == orv::KindBusy) {
        o["busy_pid"] = item.busyPid;
        o["stale"] = item.stale;
    }
    common::Json display;
    // Must have orv::kColumnCount entries, in the order of row.cells.
    static const char* const kDisplayKeys[orv::kColumnCount] = {"address", "type", "date", "time", "size", "file_name"};
    for (int c = 0; c < orv::kColumnCount; ++c) common::PutText(display, kDisplayKeys[c], row.cells[c]);
    o["display"] = std::move(display);
    return o;
}

// With json, the whole list, title included, is one document on standard output. Otherwise it
// prints the title, a header and one fixed-width row per item.
void PrintList(orv::OutboundManager& manager, const std::vector<orv::ListRow>& rows, bool json) {
    if (json) {
        common::Json document;
        common::PutText(document, "title", manager.Title());
        common::Json list = common::Json::array();
        for (auto& row : rows) list.push_back(RowJson(manager, row));
        document["rows"] = std::move(list);
        std::fputs(common::Dump(document).c_str(), stdout);
        return;
    }
    // The title's two lines, each shown as the terminal may show it.
    std::string title = manager.Title();
    // For a title without a newline, the second line printed is empty.
    size_t end = title.find('\n');
    std::printf("%s\n%s\n", Shown(title.substr(0, end)).c_str(),
                end == std::string::npos ? "" : Shown(title.substr(end + 1)).c_str());
    std::printf("%12s  %-9s  %-7s  %-4s  %7s  %s\n", "Address", "Type", "Date", "Time", "ObjSize", "File Name/Path");
    for (auto& row : rows) {
        std::string name(row.cells[5]);
        // A plain file shows its ITEM form, so the printed name can be given straight to flavor,
        // erase and the other commands. Lines, and items with showsExtra, keep the cell text.
        if (!row.item->IsLine() && !row.item->showsExtra) name = manager.ItemSpec(*row.item);
        name = Shown(name);
        // Each cell is printed with its size as precision, so no terminating null is needed. The
        // widths only pad; the precision sets the bound.
        std::printf("%12.*s  %-9.*s  %-7.*s  %-4.*s  %7.*s  %s\n", static_cast<int>(row.cells[0].size()),
                    row.cells[0].data(), static_cast<int>(row.cells[1].size()), row.cells[1].data(),
                    static_cast<int>(row.cells[2].size()), row.cells[2].data(), static_cast<int>(row.cells[3].size()),
                    row.cells[3].data(), static_cast<int>(row.cells[4].size()), row.cells[4].data(), name.c_str());
    }
}

// Returns null when the name matches nothing, after saying so on standard error; callers turn that
// into status 1.
orv::OutboundItem* FindItem(orv::OutboundManager& manager, const std::string& itemName) {
    orv::OutboundItem* item = manager.FindItem(itemName);
    if (!item) std::fprintf(stderr, "orvctl: no item %s in the outbound\n", Shown(itemName).c_str());
    return item;
}

// What a command runs with.
struct Command {
    // Built once per run; it holds references only, and the objects they name belong to RunCommand
    // and its caller.
    orv::OutboundManager& manager;
    const Options& options;
    const CommandArgs& args;
    // The profile's filter, which list uses when --filter is absent.
    uint32_t profileFilter;

    // True only for exactly count positionals, no more and no fewer.
    bool Needs(size_t count) const { return args.positional.size() == count; }
    // The --flavor option (Normal without it); false after the usage text.
    bool Flavor(uint32_t& flavor, int& status) const {
        // Set before the check, so flavor holds Normal when --flavor is absent.
        flavor = orv::FlavorNormal;
        if (!args.flavor) return true;
        auto f = ParseFlavor(*args.flavor);
        if (!f) {
            // An unknown flavor is a usage error, status 2, handed back through status.
            status = Usage("unknown flavor " + *args.flavor);
            return false;
        }
        flavor = *f;
        return true;
    }
};

int Done(bool done) { return done ? kDone : kNotDone; }

int RunFiles(Command& c, orv::FilesMode mode) {
    if (c.args.positional.empty() || c.args.files.empty()) return Usage("give at least one address and one --file");
    uint32_t flavor;
    int status;
    if (!c.Flavor(flavor, status)) return status;
    // The flavor is set on the session before any node or file is accepted.
    orv::FilesSession session(c.manager, mode);
    session.SetFlavor(flavor);
    // An entry the dialog would refuse (and have typed again) ends the command
    // before anything is written.
    for (auto& address : c.args.positional)
        if (!orv::asked::AcceptNode(session, address)) return kNotDone;
    for (auto& file : c.args.files) {
        std::string name = file, password;
        if (mode == orv::FilesMode::Request) {
            // Only requests carry a password, after the last '!'. "FILE!pw" gives FILE and pw;
            // "A!B!C" gives name "A!B" and password "C". Send and update keep each text whole,
            // prefixes included.
            size_t bang = file.rfind('!');
            if (bang != std::string::npos) {
                name = file.substr(0, bang);
                password = file.substr(bang + 1);
            }
        }
        if (session.AcceptFile(name, password) != orv::FilesSession::Accepted::Yes) return kNotDone;
    }
    return Done(session.Run());
}

int List(Command& c) {
    uint32_t filter = c.profileFilter;
    if (c.args.filter) {
        auto f = ParseFilter(*c.args.filter);
        // A bad --filter is reported before the argument count is checked.
        if (!f) return Usage("unknown kind in --filter " + *c.args.filter);
        filter = *f;
    }
    if (!c.Needs(0)) return Usage("list takes no arguments");
    // The filter is set before the scan, which is why RunCommand leaves the rescan to list.
    c.manager.SetFilterFlags(filter);
    c.manager.Rescan();
    PrintList(c.manager, c.manager.FillListView(), c.options.json);
    return kDone;
}

int Poll(Command& c) {
    if (!c.Needs(1)) return Usage("poll needs one address");
    uint32_t flavor;
    int status;
    if (!c.Flavor(flavor, status)) return status;
    return Done(orv::asked::Poll(c.manager, c.args.positional[0], flavor));
}

int Flavor(Command& c) {
    if (!c.Needs(2)) return Usage("flavor needs an item and a flavor");
    auto f = ParseFlavor(c.args.positional[1]);
    if (!f) return Usage("unknown flavor " + c.args.positional[1]);
    orv::OutboundItem* item = FindItem(c.manager, c.args.positional[0]);
    // The flavor is parsed before the item is looked up, so a bad flavor gives status 2 even when
    // the item is missing too.
    return Done(item && orv::asked::ChangeFlavor(c.manager, *item, *f));
}

int Erase(Command& c) {
    if (!c.Needs(1)) return Usage("erase needs one item");
    orv::OutboundItem* item = FindItem(c.manager, c.args.positional[0]);
    return Done(item && orv::asked::Erase(c.manager, *item, true));
}

int Cleanup(Command& c) {
    static const std::map<std::string, orv::CleanupCommand> commands = {
        {"noconnect", orv::CleanupCommand::NoConnects},
        {"truncated", orv::CleanupCommand::TruncatedArcMail},
        {"other", orv::CleanupCommand::OtherFiles},
        {"missing", orv::CleanupCommand::MissingFiles},
        {"all", orv::CleanupCommand::All}};
    if (!c.Needs(1) || !commands.count(c.args.positional[0]))
        return Usage("cleanup needs noconnect|truncated|other|missing|all");
    // A declined or failed cleanup ends here with status 1.
    if (!orv::asked::Cleanup(c.manager, commands.at(c.args.positional[0]))) return kNotDone;
    // The cleanup went on past what it could not erase; a script learns of it.
    if (size_t failed = c.manager.CleanupFailures()) {
        // Three failures print "left 3 items" and one prints "left 1 item"; in both cases the
        // status is 1.
        std::fprintf(stderr, "orvctl: the cleanup left %zu item%s it could not erase\n", failed,
                     failed == 1 ? "" : "s");
        return kNotDone;
    }
    return kDone;
}

int DeleteNode(Command& c) {
    if (!c.Needs(1)) return Usage("delete-node needs one address");
    return Done(orv::asked::DeleteAllMail(c.manager, c.args.positional[0]));
}

int Unorphan(Command& c) {
    if (!c.Needs(1)) return Usage("unorphan needs one item");
    orv::FlavorChoice choice;
    int status;
    if (!c.Flavor(choice.flavor, status)) return status;
    static const std::map<std::string, std::string> kPrefixes = {{"truncate", "#"}, {"kill", "^"}, {"keep", ""}};
    // Without --disposition, choice.prefix keeps its default. The prefixes are the ones send
    // takes: '#' to truncate, '^' to kill.
    if (const auto& disposition = c.args.disposition) {
        auto prefix = kPrefixes.find(*disposition);
        if (prefix == kPrefixes.end()) return Usage("unknown disposition " + *disposition);
        choice.prefix = prefix->second;
    }
    orv::OutboundItem* item = FindItem(c.manager, c.args.positional[0]);
    return Done(item && orv::asked::Unorphan(c.manager, *item, choice));
}

int Readdress(Command& c) {
    if (!c.Needs(2)) return Usage("readdress needs an item and an address");
    orv::OutboundItem* item = FindItem(c.manager, c.args.positional[0]);
    return Done(item && orv::asked::Readdress(c.manager, *item, c.args.positional[1]));
}

int Zones(Command& c) {
    if (c.args.positional.size() > 1) return Usage("zones takes at most one directory");
    auto zones = c.manager.ZoneDirList();
    // Without DIR the zones are listed, and an empty list gives status 1, so a script can test for
    // zones.
    if (c.args.positional.empty()) {
        if (c.options.json) {
            common::Json list = common::Json::array();
            for (auto& z : zones) list.push_back(common::ToValidUtf8(z));
            std::fputs(common::Dump(list).c_str(), stdout);
        } else {
            for (auto& z : zones) std::printf("%s\n", Shown(z).c_str());
        }
        return Done(!zones.empty());
    }
    // DIR must equal a listed entry character for character; a trailing slash or any other
    // spelling of the same directory is not found.
    for (auto& z : zones)
        if (z == c.args.positional[0]) return Done(c.manager.ChangeZone(z));
    std::fprintf(stderr, "orvctl: %s is not one of the zone outbounds\n", Shown(c.args.positional[0]).c_str());
    return kNotDone;
}

int Info(Command& c) {
    if (!c.Needs(1)) return Usage("info needs one address");
    auto address = orv::ParseAddress(c.args.positional[0]);
    if (!address) {
        // An address that cannot be parsed is reported through the manager's own message, by
        // number, and gives status 1 rather than 2.
        c.manager.Show("", 4010, orv::MessageStyle::OkCritical);
        return kNotDone;
    }
    // An address given without a zone takes the zone of the own address from the settings.
    if (address->zone == 0) address->zone = c.manager.Settings().own.zone;
    auto info = c.manager.NodeInfo(*address);
    if (!info) return kNotDone;
    if (c.options.json) {
        common::Json o;
        o["address"] = common::FormatAddress(*address);
        o["zone"] = address->zone;
        o["net"] = address->net;
        o["node"] = address->node;
        o["point"] = address->point;
        common::PutText(o, "sysop", info->sysop);
        common::PutText(o, "system", info->system);
        common::PutText(o, "location", info->location);
        common::PutText(o, "phone", info->phone);
        // atoi yields 0 for a baud text that does not start with digits.
        o["baud"] = std::atoi(info->baud.c_str());
        std::fputs(common::Dump(o).c_str(), stdout);
    } else {
        // Node and baud are printed as they are; the other fields come from the nodelist and are
        // escaped.
        std::printf("Node:     %s\nSysOp:    %s\nSystem:   %s\nLocation: %s\nPhone:    %s\nBaud:     %s\n",
                    info->node.c_str(), Shown(info->sysop).c_str(), Shown(info->system).c_str(),
                    Shown(info->location).c_str(), Shown(info->phone).c_str(), info->baud.c_str());
    }
    return kDone;
}

int RunCommand(orv::OutboundManager& manager, const Options& options, uint32_t profileFilter) {
    // Captureless lambdas convert to the same function pointer type as the plain handlers.
    static const std::map<std::string, int (*)(Command&)> kCommands = {
        {"list", List},
        {"poll", Poll},
        {"send", [](Command& c) { return RunFiles(c, orv::FilesMode::Send); }},
        {"request", [](Command& c) { return RunFiles(c, orv::FilesMode::Request); }},
        {"update", [](Command& c) { return RunFiles(c, orv::FilesMode::Update); }},
        {"flavor", Flavor},
        {"erase", Erase},
        {"cleanup", Cleanup},
        {"delete-node", DeleteNode},
        {"unorphan", Unorphan},
        {"readdress", Readdress},
        {"zones", Zones},
        {"info", Info},
    };
    // --help and unknown options were answered before the settings were read.
    CommandArgs args = ParseCommandArgs(options.args);
    // ParseOptions parsed these words already but acted only on --help and unknown options; a
    // missing option value is reported here.
    if (!args.error.empty()) return Usage(args.error);
    auto it = kCommands.find(options.command);
    // Reached only if this table and kCommandHelp name different commands, since ParseOptions
    // refuses words that are not in kCommandHelp.
    if (it == kCommands.end()) return Unknown("command", options.command, CommandNames(), "orvctl --help lists them");
    // Stale busy flags go first when asked for, and are named.
    if (options.removeStale) {
        // A scan comes first so that the busy flags are known to the manager; each removed flag is
        // named on standard error.
        manager.Rescan();
        for (auto& name : manager.RemoveStaleBusyFlags())
            std::fprintf(stderr, "orvctl: removed stale busy flag %s\n", Shown(name).c_str());
    }
    // The list scans with its own filter; every other command works on a fresh scan.
    if (options.command != "list") manager.Rescan();
    // The handler's status becomes the program's, unless a later profile write in Main fails.
    Command command{manager, options, args, profileFilter};
    return it->second(command);
}

// The global options before the command (and --yes and --json after it);
// an exit status when the command line ends the program here.
std::optional<int> ParseOptions(int argc, char** argv, Options& options) {
    int i = 1;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next word as the value whatever it is, so "--outbound --yes" sets the outbound
        // to "--yes".
        auto value = [&](std::string& slot) {
            if (i + 1 >= argc) return false;
            slot = argv[++i];
            return true;
        };
        if (a == "--profile") {
            if (!value(options.profile)) return Usage("--profile needs a file");
        } else if (a == "--outbound") {
            if (!value(options.outbound)) return Usage("--outbound needs a directory");
        } else if (a == "--nodelist") {
            if (!value(options.nodelist)) return Usage("--nodelist needs a directory");
        } else if (a == "--address") {
            if (!value(options.address)) return Usage("--address needs an address");
        } else if (a == "--editor") {
            if (!value(options.editor)) return Usage("--editor needs a program");
        } else if (a == "--case") {
            if (!value(options.nameCase)) return Usage("--case needs lower or upper");
        } else if (a == "--yes") {
            options.yes = true;
        } else if (a == "--json") {
            options.json = true;
        } else if (a == "--remove-stale") {
            options.removeStale = true;
        } else if (a == "--help" || a == "-h") {
            std::fputs(kUsageText, stdout);
            return kDone;
        } else if (a == "--version") {
            std::printf("orvctl %.*s\n", static_cast<int>(common::PackageVersion().size()),
                        common::PackageVersion().data());
            return kDone;
        } else if (a.size() > 1 && a[0] == '-') {
            return Unknown("option", a,
                           {"--profile", "--outbound", "--nodelist", "--address", "--case", "--editor", "--yes",
                            "--json", "--remove-stale", "--help", "--version"},
                           "orvctl --help lists them");
        } else {
            // The first plain word is the command.
            break;
        }
    }
    if (i >= argc) {
        std::fputs("orvctl: no command\n", stderr);
        std::fputs(kUsageText, stderr);
        return kUsage;
    }
    options.command = argv[i++];
    // An unknown command is refused before any settings are read.
    if (!kCommandHelp.count(options.command))
        return Unknown("command", options.command, CommandNames(), "orvctl --help lists them");
    // After the command only the three switches are global. --profile and the other valued globals
    // there are passed on as command words and then rejected as unknown options.
    for (; i < argc; ++i) {
        std::string a = argv[i];
        // Global switches may also follow the command.
        if (a == "--yes")
            options.yes = true;
        else if (a == "--json")
            options.json = true;
        else if (a == "--remove-stale")
            options.removeStale = true;
        else
            options.args.push_back(a);
    }
    // Parsed here only for --help and unknown options; RunCommand parses the values again.
    CommandArgs args = ParseCommandArgs(options.args);
    // --help takes precedence over an unknown option or a missing value on the same command line.
    if (args.help) {
        std::fputs(kCommandHelp.at(options.command).c_str(), stdout);
        return kDone;
    }
    if (!args.unknownOption.empty())
        return Unknown("option", args.unknownOption, {"--file", "--flavor", "--filter", "--disposition", "--help"},
                       "orvctl " + options.command + " --help tells its options");
    return std::nullopt;
}

// The settings: the profile's, with the options given over them; an exit
// status when they are not enough to run.
std::optional<int> Configure(const Options& options, const std::optional<orv::ProfileRecord>& profile,
                             const std::string& profilePath, orv::ManagerConfig& config) {
    // Without a profile, config keeps its defaults, and only the options fill it.
    if (profile) config = orv::ManagerConfigOf(*profile);
    if (!options.outbound.empty()) config.settings.outboundPath = options.outbound;
    if (!options.nodelist.empty()) config.nodelistDir = options.nodelist;
    if (!options.address.empty()) {
        auto own = orv::ParseAddress(options.address);
        // Zone 0 is refused, so "250/17" alone is not accepted.
        if (!own || own->zone == 0) return Usage("--address needs a full address such as 2:250/17");
        config.settings.own = *own;
    }
    // The name case: --case for this run, else the setting kept in the profile.
    if (!options.nameCase.empty()) {
        auto nameCase = orv::ParseNameCase(options.nameCase);
        if (!nameCase) return Usage("--case is lower or upper");
        config.settings.nameCase = *nameCase;
    } else {
        // Without --case, the file at profilePath decides, even when it could not be read as a
        // profile record.
        config.settings.nameCase = orv::ReadNameCase(profilePath);
    }
    // With no profile and without both --outbound and --address, the status is 2.
    if (config.settings.outboundPath.empty() || config.settings.own.zone == 0)
        return Usage("no profile at " + profilePath + "; give --outbound and --address");
    // Trailing slashes are removed, but a lone "/" stays: "/var/out//" becomes "/var/out".
    while (config.settings.outboundPath.size() > 1 && config.settings.outboundPath.back() == '/')
        config.settings.outboundPath.pop_back();
    // Only the list says that the outbound is empty.
    config.announceEmptyOutbound = options.command == "list";
    return std::nullopt;
}

int Main(int argc, char** argv) {
    // Ctrl-C, a kill or a closed terminal, also at a question, leaves no
    // busy flag or temporary of ours behind.
    platform::held_files::InstallSignalHandlers();
    Options options;
    // Help, version and command-line errors return before any profile is read.
    if (auto status = ParseOptions(argc, argv, options)) return *status;
    std::string profilePath = platform::ProfileStore::Locate(options.profile);
    auto profile = orv::ReadProfileRecord(profilePath);
    orv::ManagerConfig config;
    if (auto status = Configure(options, profile, profilePath, config)) return *status;
    // The profile's filter, taken before the manager is made; list uses it when --filter is
    // absent.
    uint32_t filter = config.filterFlags;

    TerminalSink sink(options.yes);
    // V7Initialize runs before the lookup and the manager are made, and V7Finish only after the
    // block closes, so the manager is destroyed while the nodelist library is still set up.
    V7Initialize();
    orv::V7NodeLookup lookup(config.nodelistDir);
    int status;
    {
        orv::OutboundManager manager(config, sink, lookup);
        // When the zone cannot be derived from the outbound path, no command runs and the status
        // is 1.
        if (!manager.ZoneFromOutbound()) {
            status = kNotDone;
        } else if (!platform::IsDirectory(config.settings.outboundPath)) {
            // A missing outbound directory is reported through the manager's message, by number,
            // and no command runs.
            manager.Show("", 4012, orv::MessageStyle::OkCritical);
            status = kNotDone;
        } else {
            status = RunCommand(manager, options, filter);
        }
        // A zone change is written to the profile, as the windowed program does.
        if (status == kDone && options.command == "zones" && !options.args.empty()) {
            // Uses the profile as read at start or, when there was none, a new record filled from
            // the running settings so that the write keeps them.
            orv::ProfileRecord record = profile.value_or(orv::ProfileRecord{});
            if (!profile) orv::StoreManagerConfig(config, record);
            record.outboundPath = manager.Settings().outboundPath;
            orv::WriteProfileRecord(profilePath, record);
        }
        // The nodelist editor that orv's Options, Nodelist editor starts.
        if (status == kDone && !options.editor.empty()) {
            // Read again rather than reusing profile, so a zone change just written above is not
            // lost.
            auto stored = orv::ReadProfileRecord(profilePath);
            orv::ProfileRecord record = stored.value_or(orv::ProfileRecord{});
            if (!stored) orv::StoreManagerConfig(config, record);
            record.editorProgram = options.editor;
            // Only this write can turn a done command into status 1.
            if (!orv::WriteProfileRecord(profilePath, record)) status = kNotDone;
        }
    }
    V7Finish();
    return status;
}

}  // namespace

int main(int argc, char** argv) { return Main(argc, argv); }
