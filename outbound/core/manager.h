// The outbound manager: the item list of the outbound now shown and every
// operation on it, with no user interface. Messages reach the operator
// through the MessageSink; an operation returns true when it was done.
//
// An operation that asks questions has a check step (CheckX) that refuses,
// after its messages, or returns its questions, and a do step (X) that
// takes the answers (see common/question.h). Addresses are checked once,
// by CheckAddress or ValidateAddress, and the do steps take the address.
//
// Locking: the mailer marks a destination it is working on with a .bsy (or
// .csy) flag, in any letter case. Before an operation changes a
// destination's files it refuses if such a flag exists (a stale one too:
// the operator removes it, see CheckErase), and while it changes them it
// holds a .bsy of its own: lower case (the name the mailers take), made
// with an exclusive create, holding our process id. A flag is held only
// while the work on its destination runs: never across a question (an
// operation lets go, asks, and takes the flag again), and messages shown
// while a flag is held wait until it is released. Every way out of the
// process removes it (platform/held_files.h).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "outbound/core/address_check.h"
#include "outbound/core/item_list.h"
#include "outbound/core/lookup.h"
#include "outbound/core/manager_config.h"
#include "outbound/core/messages.h"
#include "outbound/core/naming.h"
#include "platform/busy_flags.h"
#include "platform/outbound_fs.h"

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

// Which lines of one list an erase takes (erase.cpp).
struct LinesToErase;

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

// How a poll ended: the dialog keeps the focus on the address unless the
// poll exists already.
enum class PollResult { Created, NoOutbound, Exists, Failed };

// How to take a merge back: the target's content before a packet merge,
// or its size before a list merge.
struct MergeUndo {
    const platform::OutboundDir* dir = nullptr;
    std::string name;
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
    void SetSuppressAreYouSure(bool suppress) { config_.suppressAreYouSure = suppress; }
    // Whether a rescan says "Outbound path is empty" (4013) and the list
    // "No matching files found" (4014); a list that follows the disk on its
    // own shows them in its status instead.
    void SetAnnounceEmpty(bool announce) { config_.announceEmptyOutbound = announce; }
    bool AnnounceEmpty() const { return config_.announceEmptyOutbound; }

    // Rebuilds the item list (message 4013 when it is empty and empty lists
    // are announced).
    void Rescan();
    ItemList& Items() { return items_; }
    // The rows of the shown items with fresh address runs (message 4014
    // when none is shown and empty lists are announced), and the rows as
    // they stand after a repaint.
    std::vector<ListRow> FillListView();
    std::vector<ListRow> Rows() { return ListRows(items_, config_.filterFlags); }
    std::string Title() const { return ListTitle(config_.settings); }
    // An item by the name the list shows ("<point dir>/<name>" for one in a
    // point directory), or "NAME:N" for line N of a list.
    OutboundItem* FindItem(std::string_view itemName);
    // The name by which FindItem finds an item again.
    std::string ItemSpec(const OutboundItem& item) const;
    // The point directory that holds an item's file, as named on disk; ""
    // for the outbound itself.
    const std::string& PointDirOf(const OutboundItem& item) const;

    // Address services: the check of a typed address against the own zone
    // and the nodelist, and the same with its question asked through the
    // sink.
    AddressCheck CheckAddress(std::string_view text);
    std::optional<FidoAddress> ValidateAddress(std::string_view text);
    int LookupNode(const FidoAddress& address, NodeRecord& record);

    // Flavor change of a packet or attach list. Refuses 4015, 4016, 4037 or
    // a busy destination; asks 4038 when a file of the new flavor is in the
    // list. The do step merges into that file only when 4038 was answered
    // Yes; without the answer it renames, and says 4016 when the name is
    // taken.
    Check CheckChangeFlavor(const OutboundItem& item, uint32_t flavor);
    bool ChangeFlavor(OutboundItem& item, uint32_t flavor, const Answers& answers);

    // Erase of a file item or one line of an attach list or request file:
    // asks "ARE YOU SURE?" when ask is set. Erasing the last line of an
    // attach list asks whether to delete the empty list as it happens (the
    // cleanups meet it once per list they empty). A busy flag whose process
    // runs is refused; one that is stale, or names no process, is removed
    // only after its own question (kRemoveBusyFlag).
    Check CheckErase(const OutboundItem& item, bool ask);
    bool Erase(OutboundItem& item, const Answers& answers);

    // Removes every stale busy flag of the list (whose process is gone);
    // the names removed ("<point dir>/" before one in a point directory).
    std::vector<std::string> RemoveStaleBusyFlags();

    // The cleanups: ask "ARE YOU SURE?". A cleanup goes on past an item it
    // cannot erase (said at the time) and is done when it has walked the
    // list; CleanupFailures tells how many items the last one left.
    Check CheckCleanup();
    bool Cleanup(CleanupCommand command, const Answers& answers);
    size_t CleanupFailures() const { return cleanupFailed_.size(); }

    // Delete all mail for a node: asks "ARE YOU SURE?", before the address
    // is entered.
    Check CheckDeleteAllMail();
    bool DeleteAllMail(const FidoAddress& address, const Answers& answers);

    // Un-orphan: refuses 4032, 4034 or 4033; the do step takes what the
    // priority dialog gave.
    Check CheckUnorphan(const OutboundItem& item);
    bool Unorphan(OutboundItem& item, const FlavorChoice& choice);

    // Re-address: refuses 4020; warns 4021 (OK/Cancel) for an ArcMail
    // bundle, before the new address is entered.
    Check CheckReaddress(const OutboundItem& item);
    bool Readdress(OutboundItem& item, const FidoAddress& target, const Answers& answers);

    // Poll of a checked address (4030 when it has no outbound, 4031 when a
    // poll of that flavor exists).
    PollResult Poll(const FidoAddress& address, uint32_t flavor);

    // The zone directories beside the base outbound (empty, after message
    // 4044, when there are fewer than two).
    std::vector<std::string> ZoneDirList();
    // Makes path the outbound shown; false on 4023.
    bool ChangeZone(const std::string& path);

    std::optional<NodeInformation> NodeInfo(const OutboundItem& item);
    std::optional<NodeInformation> NodeInfo(const FidoAddress& address);

    // Shows a message of the table with the suppress option applied.
    Button Show(std::string_view title, int id, MessageStyle style);
    // A question of the table added to a check (the suppress option applied).
    void AddQuestion(Check& check, std::string_view title, int id, MessageStyle style);

    // Files of an operation: called by the operation code in this library.
    class Operation;
    class NodeLock;
    friend class Operation;
    friend class NodeLock;
    friend class FilesSession;

private:
    // Unlinks an item from the list.
    void Unlink(OutboundItem& item);
    void RemoveStaleTemporaries(const std::vector<std::pair<std::string, std::string>>& temporaries);
    // Erases an item without a question but the empty-list one, holding its
    // destination while it changes files.
    bool EraseNow(OutboundItem& item);
    // Removes lines of one list in one rewrite; false when the list was not
    // changed. An emptied attach list is offered for deletion afterwards.
    // after is set to the item behind the list's lines.
    bool EraseLines(OutboundItem& list, const LinesToErase& lines, ItemList::iterator& after);
    bool EraseFile(OutboundItem& item);
    // Deletes an attach list that erasing its lines emptied, if it is still empty.
    bool EraseEmptiedList(OutboundItem& list);
    bool EraseBusyFlag(OutboundItem& item, const Answers& answers);
    // Removes an item's file; its lines and the item go from the list.
    bool RemoveItemFile(const platform::OutboundDir& dir, OutboundItem& item);
    // The item of the list that a flavor change of item would merge into.
    OutboundItem* MergeTarget(const OutboundItem& item, const std::string& newName);
    bool Merge(OutboundItem& target, OutboundItem& source, const platform::OutboundDir& dir);
    bool PacketMerge(const platform::OutboundDir& targetDir, const std::string& targetName,
                     const platform::OutboundDir& sourceDir, const std::string& sourceName, MergeUndo& undo);
    bool ListMerge(const platform::OutboundDir& targetDir, const std::string& targetName,
                   const platform::OutboundDir& sourceDir, const std::string& sourceName, MergeUndo& undo);
    // Moves a file to a new name, or merges it into the file of that name.
    bool MoveOrMerge(uint32_t kind, const platform::OutboundDir& sourceDir, const std::string& sourceName,
                     const platform::OutboundDir& targetDir, const std::string& targetName, bool existing);
    bool CleanupPass(CleanupCommand command, bool& found);
    bool IsCleanupCandidate(const OutboundItem& item, CleanupCommand command) const;

    // The directory that holds an item's file.
    std::string ItemDirectory(const OutboundItem& item) const;
    // Opens a directory for a change. One that leads out of the outbound is
    // refused with a message; one that cannot be opened gives failedId.
    std::optional<platform::OutboundDir> OpenDir(const std::string& path, std::string_view title, int failedId,
                                                 MessageStyle failedStyle);
    // The message of a failed change: a symbolic link that leads out of the
    // outbound (errno ELOOP) is said as such, anything else as id.
    void ShowChangeFailed(std::string_view title, int id, MessageStyle style, const platform::OutboundDir& dir,
                          std::string_view name);
    // Makes a destination's directory (a zone's, the own points') when it is
    // not there yet, like the base outbound, and opens it; nullopt after 4030
    // (or the message of a link that leads out) with title.
    bool MakeOutboundDir(const std::string& dir, std::string_view title);
    std::optional<platform::OutboundDir> OpenDirMade(const std::string& dir, std::string_view title);
    // The busy flags of a destination's stem in a directory, in any letter
    // case (read once per operation and directory); true (after the message
    // with title) when one of them holds the destination.
    bool DestinationBusy(const platform::OutboundDir& dir, const std::string& stem, const FidoAddress& address,
                         std::string_view title);
    // Takes the busy flag of a destination for the work on it; nullopt
    // (after a message with title) when the destination is busy.
    std::optional<NodeLock> LockDestination(const platform::OutboundDir& dir, const std::string& stem,
                                            const FidoAddress& address, std::string_view title);
    // The directory, stem and address of the destination an item's file
    // belongs to; nullopt for files that belong to none (busy flags, other
    // files), which have nothing to lock.
    struct Destination {
        std::string dir, stem;
        FidoAddress address;
    };
    std::optional<Destination> DestinationOf(const OutboundItem& item) const;
    // Holds an item's destination; a lock that holds nothing for an item
    // without one. nullopt after the message when it is busy.
    std::optional<NodeLock> LockItem(const OutboundItem& item, const platform::OutboundDir& dir,
                                     std::string_view title);
    void RefuseBusy(const std::string& key, const FidoAddress& address, std::string_view title, std::string text = {});
    void Unhold(const std::string& key);

    ManagerConfig config_;
    DeferringSink sink_;
    NodeLookup& lookup_;
    // The memory of the items and the lines' texts, declared before the items
    // that use them.
    std::unique_ptr<ItemMemory> itemMemory_;
    ListTexts listTexts_;
    ItemList items_;
    std::vector<std::string> pointDirs_;         // of the last scan: items' pointDir - 1 indexes them
    std::set<std::string> reportedDirectories_;  // point directories said to lead out
    // Items the running cleanup could not erase (and lists whose lines it
    // could not): it passes them over from then on.
    std::set<const OutboundItem*> cleanupFailed_;

    // The busy flags held, by destination (lower-case directory and stem),
    // with the number of locks on each; destinations refused during the
    // running operation.
    struct Held {
        platform::HeldFlag flag;
        int locks = 0;
    };
    std::map<std::string, Held> held_;
    std::set<std::string> refused_;
    // Busy flags found in each directory, read once per operation: names by
    // lower-case stem. Our exclusive create, and a look for the other
    // letter cases after it, catch a flag that appears later.
    std::map<std::string, std::map<std::string, std::vector<std::string>>> busyNames_;
    int operationDepth_ = 0;
    bool rescanPending_ = false;
};

// The busy flag of one destination, held while the work on it runs.
class OutboundManager::NodeLock {
public:
    // A lock that holds nothing (an item without a destination).
    NodeLock() = default;
    NodeLock(OutboundManager& manager, std::string key) : manager_(&manager), key_(std::move(key)) {}
    NodeLock(NodeLock&& other) noexcept : manager_(other.manager_), key_(std::move(other.key_)) {
        other.manager_ = nullptr;
    }
    NodeLock& operator=(NodeLock&& other) noexcept;
    ~NodeLock() { Release(); }
    NodeLock(const NodeLock&) = delete;
    NodeLock& operator=(const NodeLock&) = delete;
    void Release();

private:
    OutboundManager* manager_ = nullptr;
    std::string key_;
};

// One operation: forgets what it learnt of busy flags when it ends and
// then rescans when the operation asked for it.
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
    OutboundManager& Manager() { return manager_; }

    // The Accept buttons. A refused entry has had its message.
    enum class Accepted {
        Yes,
        Refused,
        // 4025: the local file does not exist (the dialog empties its field).
        FileNotFound,
    };
    // A checked address (4026 when it is selected already, 4030 when it
    // has no outbound).
    Accepted AcceptNode(const FidoAddress& address);
    Accepted AcceptFile(std::string_view text, std::string_view password = {});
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
    // The entry of a typed file text: prefix and name checked; nullopt (after
    // the message) when refused.
    std::optional<FileEntry> ParseFile(std::string_view text, std::string_view password);
    bool WriteSend();
    bool WriteRequest();
    // The list lines of the live files, for the attach lists or a request file.
    std::string SendLines() const;
    std::string RequestLines() const;

    OutboundManager& manager_;
    FilesMode mode_;
    uint32_t flavor_ = FlavorNormal;
    std::vector<NodeEntry> nodes_;
    std::vector<FileEntry> files_;
};

}  // namespace orv
