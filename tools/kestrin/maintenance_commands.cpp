// kestrin add / update / delete: node maintenance through the library's four
// calls.
#include <algorithm>
#include <cstring>
#include <iostream>
#include <map>
#include <string>

#include "tools/kestrin/cli.h"

namespace kestrin_cli {

namespace {

// Printed after a maintenance command's help. SetText enforces each text limit as the field's size
// minus one.
const char* kFieldsHelp =
    "fields:\n"
    "  --system TEXT    system name (33 characters at most)\n"
    "  --sysop NAME     sysop name (25)\n"
    "  --location TEXT  location (29)\n"
    "  --phone TEXT     phone (39)\n"
    "  --password TEXT  session password (8)\n"
    "  --baud N         modem speed, a multiple of 300\n"
    "  --hub N          the node's hub (not for a point, whose number is in ADDR)\n"
    "  --call-cost N  --user-cost N  --modem N\n"
    "  --flags LIST     comma-separated of zone, region, host, hub, cm; \"\" for none\n"
    "common options: --dir DIR (default .), --name NODEX, --json\n";

// Fills a text field from an option; false when the text does not fit.
bool SetText(const Arguments& a, const char* option, char* field, size_t capacity, std::string& error) {
    // An absent option leaves the field as it is, which update relies on to keep stored values.
    // One byte is kept for the terminator, and an embedded zero byte is refused because it would
    // end the text early. The field is zeroed before the copy, so a shorter new text leaves
    // nothing of the old one; an empty text clears the field.
    if (!a.Has(option)) return true;
    std::string text = a.Get(option, "");
    if (text.size() > capacity - 1 || text.find('\0') != std::string::npos) {
        error = std::string(option) + " takes at most " + std::to_string(capacity - 1) + " characters";
        return false;
    }
    std::memset(field, 0, capacity);
    std::memcpy(field, text.data(), text.size());
    return true;
}

bool SetNumber(const Arguments& a, const char* option, long min, long max, long& out, std::string& error) {
    if (!a.Has(option)) return true;
    std::string text = a.Get(option, "");
    // Accepts an optional leading minus and then only digits, at most 7 characters in all, so
    // std::stol cannot overflow and "+5", " 5" or "1e3" are refused. "-" alone fails because
    // nothing follows the sign, and "-0" gives 0.
    size_t digits = text.rfind('-', 0) == 0 ? 1 : 0;
    bool ok =
        text.size() > digits && text.size() <= 7 && text.find_first_not_of("0123456789", digits) == std::string::npos;
    long value = ok ? std::stol(text) : 0;
    // On any failure out keeps its value, and the message gives the allowed range.
    if (!ok || value < min || value > max) {
        error =
            std::string(option) + " takes a whole number from " + std::to_string(min) + " to " + std::to_string(max);
        return false;
    }
    out = value;
    return true;
}

// Applies the field options to r; false with a message on a bad value.
bool ApplyFields(const Arguments& a, NodeRecord& r, std::string& error) {
    // The first bad field stops the work and leaves r partly changed; both callers then return a
    // usage error without using r.
    if (!SetText(a, "--system", r.SystemName, sizeof r.SystemName, error) ||
        !SetText(a, "--sysop", r.SysopName, sizeof r.SysopName, error) ||
        !SetText(a, "--location", r.Location, sizeof r.Location, error) ||
        !SetText(a, "--phone", r.Phone, sizeof r.Phone, error) ||
        !SetText(a, "--password", r.Password, sizeof r.Password, error))
        return false;
    // value is shared by the number options; each field is written only after its own SetNumber
    // succeeded.
    long value = 0;
    if (a.Has("--baud")) {
        if (!SetNumber(a, "--baud", 0, 65535, value, error)) return false;
        r.Baud = static_cast<uint16_t>(value);
    }
    if (a.Has("--hub")) {
        // For a point, HubNode holds the point number taken from the address, so --hub would
        // overwrite it.
        if (r.Flags & FlagPoint) {
            error = "--hub is not for a point: its HubNode is its point number";
            return false;
        }
        if (!SetNumber(a, "--hub", 0, 32767, value, error)) return false;
        r.HubNode = static_cast<int16_t>(value);
    }
    if (a.Has("--call-cost")) {
        if (!SetNumber(a, "--call-cost", -32768, 32767, value, error)) return false;
        r.CallCost = static_cast<int16_t>(value);
    }
    if (a.Has("--user-cost")) {
        if (!SetNumber(a, "--user-cost", -32768, 32767, value, error)) return false;
        r.UserCost = static_cast<int16_t>(value);
    }
    if (a.Has("--modem")) {
        if (!SetNumber(a, "--modem", 0, 255, value, error)) return false;
        r.ModemType = static_cast<uint8_t>(value);
    }
    if (a.Has("--flags")) {
        // The list replaces every flag except FlagPoint, which is kept from the address or the
        // stored record. "--flags hub" on a host drops Host, and "--flags ''" leaves only the
        // point bit, because the loop does not run for an empty list.
        uint16_t flags = r.Flags & FlagPoint;
        std::string list = a.Get("--flags", "");
        size_t start = 0;
        while (start <= list.size() && !list.empty()) {
            size_t comma = list.find(',', start);
            // Names are matched without regard to case, so "Zone,HUB" is accepted. An empty item,
            // as in "hub,,cm" or after a trailing comma, is an unknown flag, and point cannot be
            // named.
            std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            static const std::map<std::string, uint16_t> names = {
                {"zone", FlagZone}, {"region", FlagRegion}, {"host", FlagHost}, {"hub", FlagHub}, {"cm", FlagCM}};
            auto it = names.find(name);
            if (it == names.end()) {
                error = "--flags: unknown flag '" + name + "' (zone, region, host, hub, cm)";
                return false;
            }
            flags |= it->second;
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        r.Flags = flags;
    }
    return true;
}

// Looks the node of key up; the library's result.
int Find(const kestrin::NodelistFiles& files, const NodeRecord& key, NodeRecord& found) {
    // found starts as a copy of key, so the request's key fields come from the address; on
    // ResultOk the library has filled found with the stored record.
    found = key;
    NodeRequest request = RequestFor(files, found);
    return V7FindNode(&request);
}

// A failed lookup of the node to change: the address asked for, or the
// file and the reason.
int FailFind(int code, const kestrin::NodelistFiles& files, const std::string& address) {
    // Not found names the address as typed; any other code reopens the files for reading to give a
    // reason.
    if (code == ResultNodeNotFound) return Fail(code, address);
    return FailWithFile(code, files, false);
}

}  // namespace

int CommandAdd(const Arguments& a) {
    static const char* help =
        "usage: kestrin add ZONE:NET/NODE[.POINT] --sysop NAME --phone P --baud N [fields] [--add-sysop]\n"
        "  appends the record to the data file and enters it in the node index; with --add-sysop\n"
        "  the sysop is entered in the sysop index too. A coordinator is node 0 with --flags zone,\n"
        "  region or host.\n";
    // Usage errors in the address and in the field values are found before the library starts. The
    // record starts from the parsed key, so a point already has FlagPoint and its number when the
    // fields are applied.
    if (a.Has("--help")) return std::cout << help << kFieldsHelp, 0;
    int status = 0;
    std::optional<NodeRecord> key = AddressArgument(a, "add", help, false, status);
    if (!key) return status;
    NodeRecord record = *key;
    std::string error;
    if (!ApplyFields(a, record, error)) return Usage(error, help);
    kestrin::NodelistFiles files = NodelistOf(a);
    Library library;
    if (!library.Ready()) return Fail(ResultNodeIndexOpen);
    NodeRecord existing;
    // Only a successful lookup counts as an existing node. Any other result, a file failure among
    // them, goes on to V7AddNode, which reports its own failure.
    if (Find(files, *key, existing) == ResultOk) {
        std::cerr << "kestrin: " << kestrin::AddressText(*key)
                  << " is in the nodelist already (kestrin update changes it)\n";
        return kExitFailure;
    }
    NodeRequest request = RequestFor(files, record);
    // Without --add-sysop, no sysop index entry is requested.
    request.Options = a.Has("--add-sysop") ? OptAddSysop : 0;
    if (int result = V7AddNode(&request)) return FailWithFile(result, files, true);
    // Shown as the data file gives it back (a full stop packs as a blank).
    NodeRecord stored;
    // If the new record cannot be looked up again, the record as sent is printed instead.
    PrintRecord(Find(files, *key, stored) == ResultOk ? stored : record, a.Has("--json"));
    return 0;
}

int CommandUpdate(const Arguments& a) {
    static const char* help =
        "usage: kestrin update ZONE:NET/NODE[.POINT] [fields]\n"
        "  looks the node up, changes the given fields and writes the new version; the node's\n"
        "  sysop entry follows it (to the new name when --sysop changes it)\n";
    if (a.Has("--help")) return std::cout << help << kFieldsHelp, 0;
    int status = 0;
    std::optional<NodeRecord> key = AddressArgument(a, "update", help, false, status);
    if (!key) return status;
    kestrin::NodelistFiles files = NodelistOf(a);
    Library library;
    if (!library.Ready()) return Fail(ResultNodeIndexOpen);
    NodeRecord record;
    // The fields are applied to the stored record, not to the key, so each field not given keeps
    // its value. A bad field value is therefore reported only after the lookup succeeded.
    if (int found = Find(files, *key, record)) return FailFind(found, files, a.positional[0]);
    std::string error;
    if (!ApplyFields(a, record, error)) return Usage(error, help);
    NodeRequest request = RequestFor(files, record);
    // The whole changed record is written; on failure the files are reopened for writing to give
    // the reason.
    if (int result = V7UpdateNode(&request)) return FailWithFile(result, files, true);
    NodeRecord stored;
    PrintRecord(Find(files, *key, stored) == ResultOk ? stored : record, a.Has("--json"));
    return 0;
}

int CommandDelete(const Arguments& a) {
    static const char* help =
        "usage: kestrin delete ZONE:NET/NODE[.POINT] [--dir DIR] [--name NODEX]\n"
        "  removes the node from the node index and its entry from the sysop index, and marks its\n"
        "  record deleted in the data file\n";
    if (a.Has("--help")) return std::cout << help, 0;
    int status = 0;
    std::optional<NodeRecord> key = AddressArgument(a, "delete", help, false, status);
    if (!key) return status;
    kestrin::NodelistFiles files = NodelistOf(a);
    Library library;
    if (!library.Ready()) return Fail(ResultNodeIndexOpen);
    NodeRecord record;
    // The record found, not the key, goes to RemoveNode, so it carries the stored fields,
    // DataOffset among them, which the message then prints.
    if (int found = Find(files, *key, record)) return FailFind(found, files, a.positional[0]);
    if (int result = kestrin::RemoveNode(files, record)) return FailWithFile(result, files, true);
    std::cout << "deleted " << kestrin::AddressText(record) << " (record at offset " << record.DataOffset << ")\n";
    return 0;
}

}  // namespace kestrin_cli
