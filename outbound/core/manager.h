// The outbound manager: the item list of the outbound now shown and every
// operation on it, with no user interface. Each operation takes what its
// dialog would have collected and reports every message, title and question
// through the MessageSink; it returns true when it was done.
//
// Locking: the mailer marks a destination it is working on with a .bsy (or
// .csy) flag. Before an operation changes a destination's files it refuses
// if such a flag exists, and while it changes them it holds a .bsy of its
// own, created exclusively and removed when the operation ends (before the
// rescan that closes most operations).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "outbound/core/item_list.h"
#include "outbound/core/lookup.h"
#include "outbound/core/manager_config.h"
#include "outbound/core/messages.h"
#include "outbound/core/naming.h"

namespace orv {

// Address text of up to 23 characters: [zone:]net/node[.point].
using common::ParseAddress;

enum class CleanupCommand {
    NoConnects = 2152,
    TruncatedArcMail = 2153,
    OtherFiles = 2154,
    MissingFiles = 2155,
    All = 2158
};

// What the priority and disposition dialog collects.
struct FlavorChoice {
    uint32_t flavor = FlavorNormal;
    std::string prefix = "#";  // "#" truncate, "^" kill, "" keep
};

// What the node information window shows.
struct NodeInformation {
    std::string node;  // "%d:%d/%d.%d"
    std::string sysop, system, location, phone;
    std::string baud;  // signed 16-bit decimal
};

enum class FilesMode { Send = 1500, Request = 1600, Update = 1601 };

// How to take a merge back: the target's content before a packet merge,
// or its size before a list merge.
struct MergeUndo {
    std::string path;
    std::optional<std::vector<uint8_t>> packetBefore;
    std::optional<int64_t> listSizeBefore;
    bool Run() const;
};

class OutboundManager {
public:
    OutboundManager(ManagerConfig config, MessageSink& sink, NodeLookup& lookup);
    ~OutboundManager();
    OutboundManager(const OutboundManager&) = delete;
    OutboundManager& operator=(const OutboundManager&) = delete;

    const OutboundSettings& Settings() const { return config_.settings; }
    const ManagerConfig& Config() const { return config_; }
    MessageSink& Sink() { return sink_; }

    // Sets the zone of the outbound path (message 4023 when its extension is
    // not hexadecimal, leaving the zone as it was).
    bool ZoneFromOutbound();
    void SetFilterFlags(uint32_t flags) { config_.filterFlags = flags; }

    // Rebuilds the item list (message 4013 when it is empty).
    void Rescan();
    ItemList& Items() { return items_; }
    // The rows of the shown items with fresh address runs (message 4014
    // when none is shown), and the rows as they stand after a repaint.
    std::vector<ListRow> FillListView();
    std::vector<ListRow> Rows() { return ListRows(items_, config_.filterFlags); }
    std::string Title() const { return ListTitle(config_.settings); }
    // An item by the name the list shows ("<point dir>/<name>" for one in
    // the own point directory), or "NAME:N" for line N of a list.
    OutboundItem* FindItem(std::string_view itemName);
    // The name by which FindItem finds an item again.
    std::string ItemSpec(const OutboundItem& item) const;

    // Address services.
    std::optional<FidoAddress> ValidateAddress(std::string_view text);
    int LookupNode(const FidoAddress& address, NodeRecord& record);

    // Flavor change of a packet or attach list (merging into an existing file
    // of the new flavor after a question).
    bool ChangeFlavor(OutboundItem& item, uint32_t flavor);
    // Erases a file item or one line of an attach list or request file.
    bool Erase(OutboundItem& item, bool ask);
    bool Cleanup(CleanupCommand command);
    // address: the text of the address dialog, nullopt for its Cancel.
    bool DeleteAllMail(std::optional<std::string_view> address);
    // choice: what the priority dialog gave, nullopt for its Cancel.
    bool Unorphan(OutboundItem& item, std::optional<FlavorChoice> choice);
    bool Readdress(OutboundItem& item, std::optional<std::string_view> address);
    bool Poll(std::string_view address, uint32_t flavor);

    // The zone directories beside the base outbound (empty, after message
    // 4044, when there are fewer than two).
    std::vector<std::string> ZoneDirList();
    // Makes path the outbound shown; false on 4023.
    bool ChangeZone(const std::string& path);

    std::optional<NodeInformation> NodeInfo(const OutboundItem& item);
    std::optional<NodeInformation> NodeInfo(const FidoAddress& address);

    // Shows a message of the table with the suppress option applied.
    Button Show(std::string_view title, int id, MessageStyle style);

    // Files of an operation: called by the operation code in this library.
    class Operation;
    friend class Operation;
    friend class FilesSession;

private:
    // Unlinks an item from the list.
    void Unlink(OutboundItem& item);
    bool EraseUnlocked(OutboundItem& item, bool ask);
    bool EraseLine(OutboundItem& item);
    bool EraseFile(OutboundItem& item);
    bool Merge(OutboundItem& target, OutboundItem& source);
    bool PacketMerge(const std::string& targetPath, const std::string& sourcePath, MergeUndo& undo);
    bool ListMerge(const std::string& targetPath, const std::string& sourcePath, MergeUndo& undo);
    bool CleanupPass(CleanupCommand command, bool& found);
    bool IsCleanupCandidate(const OutboundItem& item, CleanupCommand command) const;

    // The directory that holds an item's file.
    std::string ItemDirectory(const OutboundItem& item) const;
    // Takes the busy flag of a destination for the running operation; false
    // (after a message with title) when the destination is busy.
    bool LockDestination(const std::string& dir, const std::string& stem, const FidoAddress& address,
                         std::string_view title);
    // The same for the destination an item's file belongs to (nothing to
    // lock for files without a destination).
    bool LockItem(const OutboundItem& item, std::string_view title);
    void ReleaseLocks();

    ManagerConfig config_;
    MessageSink& sink_;
    NodeLookup& lookup_;
    ItemList items_;
    std::set<const OutboundItem*> unlinked_;  // items unlinked by the running operation

    // Busy flags held (path) and destinations refused during the running operation.
    std::vector<std::string> heldFlags_;
    std::set<std::string> refused_;
    // Busy flags found in each directory, read once per operation (lower-case
    // stems); our own exclusive create catches a flag that appears later.
    std::map<std::string, std::set<std::string>> busyStems_;
    int operationDepth_ = 0;
    bool rescanPending_ = false;
};

// One operation: releases its busy flags when it ends and then rescans when
// the operation asked for it.
class OutboundManager::Operation {
public:
    explicit Operation(OutboundManager& manager) : manager_(manager) { ++manager_.operationDepth_; }
    ~Operation();
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;
    void RescanAtEnd() { manager_.rescanPending_ = true; }

private:
    OutboundManager& manager_;
};

// The send files, request files and update request dialog's collection of
// destinations and files, and the operation that writes them.
class FilesSession {
public:
    FilesSession(OutboundManager& manager, FilesMode mode) : manager_(manager), mode_(mode) {}

    std::string_view Title() const;
    void SetFlavor(uint32_t flavor) { flavor_ = flavor; }
    // Accept buttons; false (after the message) when the entry was refused.
    bool AcceptNode(std::string_view text);
    bool AcceptFile(std::string_view text, std::string_view password = {});
    // Removes entries from the lists (they still count as selected).
    void RemoveNode(size_t index);
    void RemoveFile(size_t index);
    // OK: writes the attach lists or request files; true when written.
    bool Run();

    struct NodeEntry {
        FidoAddress address;
        std::string directory;
        bool live = true;
    };
    struct FileEntry {
        char prefix = ' ';
        std::string name;
        std::string password;
        time_t stamp = 0;  // update mode: access time of the local file
        bool live = true;
    };
    const std::vector<NodeEntry>& Nodes() const { return nodes_; }
    const std::vector<FileEntry>& Files() const { return files_; }

private:
    bool WriteSend();
    bool WriteRequest();

    OutboundManager& manager_;
    FilesMode mode_;
    uint32_t flavor_ = FlavorNormal;
    std::vector<NodeEntry> nodes_;
    std::vector<FileEntry> files_;
};

}  // namespace orv
