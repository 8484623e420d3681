// Poll, send files, request files and update request.
#include <cstdio>

#include "outbound/core/manager.h"
#include "platform/directory.h"
#include "platform/outbound_fs.h"

namespace orv {
namespace {

// Names and passwords go into list lines: a line end or other control
// character would make one entry into several lines.
bool HasControlCharacter(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    return false;
}

}  // namespace

// Both refusals come before anything is touched: a node without an outbound directory, and a node
// that already has an item whose type code holds every bit of wanted, that is, an attach list of
// this flavor. Otherwise the poll file is created empty under the destination's lock.
PollResult OutboundManager::Poll(const FidoAddress& address, uint32_t flavor) {
    auto dir = NodeOutboundDir(address, config_.settings);
    if (!dir) {
        Show("", 4030, MessageStyle::OkCritical);
        return PollResult::NoOutbound;
    }
    uint32_t wanted = KindAttachList | flavor;
    for (auto& item : items_)
        if (item.address == address && (item.typeCode & wanted) == wanted) {
            Show("", 4031, MessageStyle::OkInformation);
            return PollResult::Exists;
        }
    // The operation lives to the end of the method, and RescanAtEnd is reached only on the success
    // path, so a refusal or failure asks for no rescan.
    Operation operation(*this);
    auto opened = OpenDirMade(*dir, "");
    if (!opened) return PollResult::NoOutbound;
    std::string stem = StemForDirectory(*dir, address, config_.settings);
    // The lock is held until return, so the poll file is made while the destination is taken.
    auto lock = LockDestination(*opened, stem, address, "");
    if (!lock) return PollResult::Failed;
    std::string name = platform::NameOf(PollFileName(*dir, address, wanted, config_.settings));
    if (!platform::CreateIfAbsent(*opened, name)) {
        ShowChangeFailed("", 4019, MessageStyle::OkPlain, *opened, name);
        return PollResult::Failed;
    }
    operation.RescanAtEnd();
    return PollResult::Created;
}

std::string_view FilesSession::Title() const {
    switch (mode_) {
        case FilesMode::Send:
            return "ORV Send Files";
        case FilesMode::Request:
            return "ORV Request Files";
        case FilesMode::Update:
            return "ORV - Update Files Request";
    }
    // Reached only for a mode value outside the three cases.
    return "";
}

// A node already in the session is refused, even one marked removed, since the loop does not look
// at live. A node without an outbound directory is refused too. The directory is kept with the
// node, so the writes need not look it up again.
FilesSession::Accepted FilesSession::AcceptNode(const FidoAddress& address) {
    for (auto& node : nodes_)
        if (node.address == address) {
            manager_.Show(Title(), 4026, MessageStyle::OkCritical);
            return Accepted::Refused;
        }
    auto dir = NodeOutboundDir(address, manager_.Settings());
    if (!dir) {
        manager_.Show(Title(), 4030, MessageStyle::OkCritical);
        return Accepted::Refused;
    }
    nodes_.push_back({address, *dir, true});
    return Accepted::Yes;
}

// Expects non-empty text, which AcceptFile ensures. In Update mode a leading '>' becomes prefix
// '+' and '<' becomes '-'. In Send mode '#' or '^' is kept as it is. Any other first character
// stays part of the name, and a name that is only a prefix, such as ">", is refused.
std::optional<FilesSession::FileEntry> FilesSession::ParseFile(std::string_view text, std::string_view password) {
    FileEntry entry;
    if (mode_ == FilesMode::Update && (text[0] == '>' || text[0] == '<')) {
        entry.prefix = text[0] == '>' ? '+' : '-';
        text.remove_prefix(1);
    } else if (mode_ == FilesMode::Send && (text[0] == '#' || text[0] == '^')) {
        entry.prefix = text[0];
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Outside Send mode a space is refused, because request lines separate the name from its
    // password with one.
    if (HasControlCharacter(text) || HasControlCharacter(password) ||
        (mode_ != FilesMode::Send && text.find(' ') != std::string_view::npos)) {
        ShowText(manager_.Sink(), Title(), "File name or password holds a character a list line cannot carry",
                 MessageStyle::OkCritical);
        return std::nullopt;
    }
    // Compared without regard to case and against every entry, removed ones too, so "a.zip" after
    // "A.ZIP" is refused.
    for (auto& file : files_)
        if (platform::EqualsIgnoreCase(file.name, text)) {
            manager_.Show(Title(), 4027, MessageStyle::OkCritical);
            return std::nullopt;
        }
    entry.name = std::string(text);
    // Example: password "secret" is stored as "SECRET".
    entry.password = platform::ToUpperAscii(password);
    return entry;
}

FilesSession::Accepted FilesSession::AcceptFile(std::string_view text, std::string_view password) {
    // At most 255 characters of name and 10 of password are kept; longer input is cut, not
    // refused.
    text = text.substr(0, 255);
    password = password.substr(0, 10);
    if (text.empty()) return Accepted::Refused;
    auto entry = ParseFile(text, password);
    if (!entry) return Accepted::Refused;
    if (mode_ == FilesMode::Request) {
        // Names of files requested from another node are upper case.
        entry->name = platform::ToUpperAscii(entry->name);
    } else {
        // A local file: it must exist; it is named as it lies on disk, with
        // its full path, since the mailer does not run in our directory.
        std::string dir = platform::DirectoryOf(entry->name);
        auto found = platform::FindNameIgnoreCase(dir, platform::NameOf(entry->name));
        platform::DirEntry local;
        // A name found starting with '.' is refused, as is anything that is not a normal file. The
        // name as found on disk replaces the typed letter case.
        if (!found || (*found)[0] == '.' || !platform::StatNormalFile(JoinPath(dir, *found), local)) {
            manager_.Show(Title(), 4025, MessageStyle::OkCritical);
            return Accepted::FileNotFound;
        }
        entry->name = platform::AbsolutePath(JoinPath(dir, *found));
        // Update request lines carry this time as their stamp.
        entry->stamp = local.lastAccess;
    }
    files_.push_back(std::move(*entry));
    return Accepted::Yes;
}

// Entries are only marked dead, so indices given out earlier stay valid; an index out of range is
// ignored.
void FilesSession::RemoveNode(size_t index) {
    if (index < nodes_.size()) nodes_[index].live = false;
}

void FilesSession::RemoveFile(size_t index) {
    if (index < files_.size()) files_[index].live = false;
}

bool FilesSession::Run() {
    bool anyFile = false, anyNode = false;
    for (auto& f : files_) anyFile = anyFile || f.live;
    for (auto& n : nodes_) anyNode = anyNode || n.live;
    // Files are checked first: with neither a file nor a node, only the file message shows.
    if (!anyFile) {
        manager_.Show(Title(), 4029, MessageStyle::OkCritical);
        return false;
    }
    if (!anyNode) {
        manager_.Show(Title(), 4028, MessageStyle::OkCritical);
        return false;
    }
    return mode_ == FilesMode::Send ? WriteSend() : WriteRequest();
}

// Example: prefix '^' and name "/srv/a.zip" give the line "^/srv/a.zip"; a blank prefix adds
// nothing.
std::string FilesSession::SendLines() const {
    std::string lines;
    for (auto& file : files_) {
        if (!file.live) continue;
        if (file.prefix != ' ') lines += file.prefix;
        lines += file.name + "\n";
    }
    return lines;
}

std::string FilesSession::RequestLines() const {
    std::string lines;
    for (auto& file : files_) {
        if (!file.live) continue;
        // Example: "NODES.ZIP" with password "PW" gives "NODES.ZIP !PW", and without one
        // "NODES.ZIP " with a trailing space. In Update mode " +1A" follows for prefix '+' and
        // stamp 0x1A, so a line without a password has two spaces before the prefix.
        lines += file.password.empty() ? file.name + " " : file.name + " !" + file.password;
        if (mode_ == FilesMode::Update) {
            // 32 bytes hold the space, the prefix, at most 16 hex digits and the terminator.
            char stamp[32];
            std::snprintf(stamp, sizeof stamp, " %c%llX", file.prefix, static_cast<unsigned long long>(file.stamp));
            lines += stamp;
        }
        lines += "\n";
    }
    return lines;
}

// The lines are built once and appended to each live node's attach list, reusing its name under
// any existing letter case. A node whose directory, lock or append fails is skipped and makes the
// result false, while the other nodes are still written. A rescan follows when at least one node
// was written.
bool FilesSession::WriteSend() {
    OutboundManager::Operation operation(manager_);
    const OutboundSettings& s = manager_.Settings();
    // ".flo" stands when the type has no extension.
    std::string extension(ExtensionForType(KindAttachList | flavor_).value_or(".flo"));
    std::string lines = SendLines();
    bool all = true, any = false;
    for (auto& node : nodes_) {
        if (!node.live) continue;
        std::string stem = StemForDirectory(node.directory, node.address, s);
        auto dir = manager_.OpenDirMade(node.directory, Title());
        auto lock = dir ? manager_.LockDestination(*dir, stem, node.address, Title()) : std::nullopt;
        if (!lock) {
            all = false;
            continue;
        }
        std::string name = stem + extension;
        if (auto found = platform::FindNameIgnoreCase(node.directory, name)) name = *found;
        if (!platform::AppendToFile(*dir, name, lines, true)) {
            manager_.ShowChangeFailed(Title(), 4019, MessageStyle::OkPlain, *dir, name);
            all = false;
            continue;
        }
        any = true;
    }
    if (any) operation.RescanAtEnd();
    return all;
}

// Same per-node pattern as WriteSend, with a request file named from the stem in place of the
// attach list.
bool FilesSession::WriteRequest() {
    OutboundManager::Operation operation(manager_);
    const OutboundSettings& s = manager_.Settings();
    std::string lines = RequestLines();
    bool all = true, any = false;
    for (auto& node : nodes_) {
        if (!node.live) continue;
        std::string stem = StemForDirectory(node.directory, node.address, s);
        auto dir = manager_.OpenDirMade(node.directory, Title());
        auto lock = dir ? manager_.LockDestination(*dir, stem, node.address, Title()) : std::nullopt;
        if (!lock) {
            all = false;
            continue;
        }
        std::string designed = stem + NewName(".REQ", s.nameCase);
        auto found = platform::FindNameIgnoreCase(node.directory, designed);
        std::string name = found.value_or(designed);
        // The size before the append lets UndoAppend cut the file back to it.
        int64_t sizeBefore = 0;
        if (!platform::AppendToFile(*dir, name, lines, true, &sizeBefore)) {
            manager_.ShowChangeFailed(Title(), 4019, MessageStyle::OkPlain, *dir, name);
            all = false;
            continue;
        }
        // A new request goes out with a poll; without one it is taken back.
        std::string poll = platform::NameOf(PollFileName(node.directory, node.address, KindAttachList | flavor_, s));
        // An existing request file is taken to have its poll already; only a new one needs it.
        if (!found && !platform::CreateIfAbsent(*dir, poll)) {
            platform::UndoAppend(*dir, name, sizeBefore);
            manager_.ShowChangeFailed(Title(), 4019, MessageStyle::OkPlain, *dir, poll);
            all = false;
            continue;
        }
        any = true;
    }
    if (any) operation.RescanAtEnd();
    return all;
}

}  // namespace orv
