/*
 * Implements the test fixtures. ScriptedLookup answers node lookups from a map keyed by the
 * formatted address. OutboundTree creates <root>/out with own address 2:250/17 and current zone 2,
 * and offers file helpers relative to the temporary root. Manager() makes the manager lazily,
 * scans once and clears the sink; after changing files on disk a test must call Reset() so that
 * the next Manager() or Item() sees them.
 */
#include "tests/outbound/outbound_fixture.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace orv_test {

// A non-zero failAll wins over the map. A missing address gives ResultNodeNotFound and leaves
// record untouched.
int ScriptedLookup::FindNode(const orv::FidoAddress& address, NodeRecord& record) {
    if (failAll) return failAll;
    auto it = nodes.find(orv::FormatAddress(address));
    if (it == nodes.end()) return ResultNodeNotFound;
    record = it->second;
    return ResultOk;
}

void ScriptedLookup::Add(const orv::FidoAddress& address, const std::string& sysop, uint16_t flags) {
    NodeRecord record;
    // Zeroing first keeps the text fields NUL-terminated, because each strncpy copies at most size
    // minus one bytes and leaves the last byte zero.
    std::memset(&record, 0, sizeof record);
    record.Zone = static_cast<int16_t>(address.zone);
    record.Net = static_cast<int16_t>(address.net);
    record.Node = static_cast<int16_t>(address.node);
    record.HubNode = static_cast<int16_t>(address.point);
    // A non-zero point is stored in HubNode and adds FlagPoint to the given flags.
    record.Flags = static_cast<uint16_t>(flags | (address.point ? FlagPoint : 0));
    std::strncpy(record.SysopName, sysop.c_str(), sizeof record.SysopName - 1);
    std::strncpy(record.SystemName, "Test System", sizeof record.SystemName - 1);
    std::strncpy(record.Location, "Somewhere", sizeof record.Location - 1);
    std::strncpy(record.Phone, "1-555-1234", sizeof record.Phone - 1);
    record.Baud = 9600;
    // Adding the same address twice replaces the earlier record.
    nodes[orv::FormatAddress(address)] = record;
}

OutboundTree::OutboundTree() {
    std::filesystem::create_directory(Out());
    config_.settings.own = {2, 250, 17, 0};
    config_.settings.outboundPath = Out();
    config_.settings.currentZone = 2;
    config_.announceEmptyOutbound = true;
}

void OutboundTree::Write(const std::string& relative, const std::string& content) {
    // The file is written binary and truncated, so NUL bytes survive and an existing file is
    // replaced. The parent directory must already exist; Mkdir makes it.
    std::ofstream out(Root() + "/" + relative, std::ios::binary | std::ios::trunc);
    out << content;
}

void OutboundTree::WriteBytes(const std::string& relative, size_t size) { Write(relative, std::string(size, 'x')); }

void OutboundTree::Mkdir(const std::string& relative) { std::filesystem::create_directories(Root() + "/" + relative); }

std::string OutboundTree::Read(const std::string& relative) const {
    std::ifstream in(Root() + "/" + relative, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool OutboundTree::Exists(const std::string& relative) const {
    struct stat st;
    return ::stat((Root() + "/" + relative).c_str(), &st) == 0;
}

// Names are sorted because directory_iterator gives no order. A missing directory throws from the
// iterator.
std::vector<std::string> OutboundTree::Names(const std::string& relative) const {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(Root() + "/" + relative))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

orv::OutboundManager& OutboundTree::Manager() {
    if (!manager_) {
        manager_ = std::make_unique<orv::OutboundManager>(config_, sink_, lookup_);
        manager_->Rescan();
        sink_.Clear();  // tests look at the messages of what they do
    }
    return *manager_;
}

orv::OutboundItem& OutboundTree::Item(const std::string& itemName) {
    orv::OutboundItem* item = Manager().FindItem(itemName);
    // A name the scan did not find throws, which fails the test that asked for it.
    if (!item) throw std::runtime_error("no item " + itemName);
    return *item;
}

std::vector<std::string> OutboundTree::Rows() {
    std::vector<std::string> rows;
    for (auto& row : Manager().FillListView()) {
        std::string text;
        // Columns 0, 1, 4 and 5 are joined with '|'; 2 and 3 are skipped.
        for (int c : {0, 1, 4, 5}) {
            if (c != 0) text += "|";
            text += std::string(row.cells[c]);
        }
        rows.push_back(text);
    }
    return rows;
}

}  // namespace orv_test
