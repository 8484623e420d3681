/*
 * Carries out the add, edit and delete flows over the library. StartByNumber fills the number
 * dialog, and CheckByNumber looks the key up with FindNode and picks the next step. NodeUpdate
 * keeps a working record and a snapshot taken at construction, and Accept writes the working
 * record. AskDelete and DoDelete prepare and carry out a delete. Each library call builds its
 * request from the chosen nodelist entry's files, pointing at a local record. Every successful
 * write ends in an Editor::Notify... call.
 */
#include "editor/core/node_flows.h"

#include <cstdio>
#include <cstring>

#include "common/byte_fields.h"

namespace orvnle {
namespace {

// Copies exactly the count that common::FixedTextLength reports for the field, not up to a
// terminator.
template <size_t N>
std::string Text(const char (&field)[N]) {
    return std::string(field, common::FixedTextLength(field, N));
}

// A text field read back with its width as the maximum: cut to leave room
// for the terminator, the rest of the field cleared.
template <size_t N>
void StoreText(char (&field)[N], const std::string& text) {
    common::StoreFixedText({reinterpret_cast<uint8_t*>(field), N}, text);
}

// The cast is needed because ~bit and the | or & promote to int. Example: flags 0x0005, bit
// 0x0004, on false gives 0x0001.
void SetFlag(uint16_t& flags, uint16_t bit, bool on) {
    flags = static_cast<uint16_t>(on ? (flags | bit) : (flags & ~bit));
}

// The point is always printed, so a non-point reads "2:250/10.0". snprintf truncates to the
// 40-byte buffer instead of overrunning it.
std::string AddressWithPoint(const NodeRecord& r, int point) {
    char text[40];
    std::snprintf(text, sizeof text, "%d:%d/%d.%d", r.Zone, r.Net, r.Node, point);
    return text;
}

}  // namespace

// Node and point always start at 0. Only a net-list context with at least one row seeds zone and
// net, and that includes the main window.
NodeNumberStart StartByNumber(const Editor& editor, const WindowContext& issuer) {
    NodeNumberStart start;
    start.nodelist = editor.Settings().table.DefaultIndex();
    if (issuer.kind == ContextKind::NetList && !issuer.entries.Empty()) {
        start.key.zone = issuer.entries.Row(0).node.Zone;
        start.key.net = issuer.entries.Row(0).node.Net;
    }
    return start;
}

ByNumberStep CheckByNumber(Editor& editor, NodeCommand command, const NodeNumberKey& key, int nodelist) {
    ByNumberStep step;
    const NodelistEntry* entry = editor.Settings().table.At(nodelist);
    // An index outside the table returns Stop with no message, and nodelist left at 0.
    if (!entry) return step;
    step.nodelist = nodelist;
    NodeRecord& record = step.record;
    record.Zone = key.zone;
    record.Net = key.net;
    record.Node = key.node;
    // A point is keyed by its number in HubNode with Flags set to FlagPoint alone. The record is
    // value-initialised, so a non-point key has HubNode 0 and Flags 0.
    if (key.point != 0) {
        record.HubNode = key.point;
        record.Flags = FlagPoint;
    }
    NodelistFiles files = FilesOf(*entry);
    NodeRequest request = files.Request(&record);
    int result = editor.Calls().FindNode(&request);

    // For Add, any failing result, not only not-found, leads on to the update step in adding mode.
    // Edit and delete show the result and stop.
    if (result != ResultOk) {
        if (command == NodeCommand::Add) {
            step.adding = true;
            step.next = ByNumberStep::Next::Update;
        } else {
            editor.Messages().ShowResult(kTitleDrats, result);
        }
        return step;
    }
    switch (command) {
        case NodeCommand::Add:
            // Next stays Stop, so the flow ends after the message.
            editor.Messages().Show(kTitleCantDoThat, kMsgNodeExists);
            break;
        case NodeCommand::Delete:
            step.next = ByNumberStep::Next::Delete;
            break;
        case NodeCommand::Edit:
            step.next = ByNumberStep::Next::Update;
            break;
    }
    return step;
}

NodeUpdate::NodeUpdate(Editor& editor, int nodelist, const NodeRecord& record, bool adding)
    : editor_(editor), nodelist_(nodelist), record_(record), adding_(adding) {
    if (adding_) {
        // Only an added node has its user cost forced to 0. An edited node keeps its stored cost.
        record_.UserCost = 0;
        // Adding always prints HubNode as the point, which is 0 for a non-point key from
        // CheckByNumber: "Adding Node 1:2/3.0". Editing a non-point prints .0, because its HubNode
        // holds a hub, not a point.
        title_ = "Adding Node " + AddressWithPoint(record_, record_.HubNode);
    } else {
        title_ = "Editing Node " + AddressWithPoint(record_, IsPoint() ? record_.HubNode : 0);
    }
    // The snapshot is taken after the user-cost reset, so Cancel and the change test compare
    // against the record as the dialog opened it.
    saved_ = record_;
}

UpdateFields NodeUpdate::Shown() const {
    UpdateFields f;
    f.sysopName = Text(record_.SysopName);
    f.systemName = Text(record_.SystemName);
    f.location = Text(record_.Location);
    f.phone = Text(record_.Phone);
    f.password = Text(record_.Password);
    f.modemType = record_.ModemType;
    // The stored baud is ignored when adding. The dialog opens at 9600 whatever the key record
    // holds.
    f.baud = adding_ ? 9600 : record_.Baud;
    f.userCost = record_.UserCost;
    f.callCost = record_.CallCost;
    f.hubNode = record_.HubNode;
    f.cm = (record_.Flags & FlagCM) != 0;
    f.zone = (record_.Flags & FlagZone) != 0;
    f.region = (record_.Flags & FlagRegion) != 0;
    f.host = (record_.Flags & FlagHost) != 0;
    f.hub = (record_.Flags & FlagHub) != 0;
    return f;
}

void NodeUpdate::Store(const UpdateFields& a) {
    StoreText(record_.SysopName, a.sysopName);
    StoreText(record_.SystemName, a.systemName);
    StoreText(record_.Location, a.location);
    StoreText(record_.Phone, a.phone);
    StoreText(record_.Password, a.password);
    // The dialog's ints are narrowed without checks. A value outside the field's type wraps, for
    // example modemType 300 is stored as 44.
    record_.ModemType = static_cast<uint8_t>(a.modemType);
    record_.Baud = static_cast<uint16_t>(a.baud);
    record_.UserCost = static_cast<int16_t>(a.userCost);
    record_.CallCost = static_cast<int16_t>(a.callCost);
    record_.HubNode = static_cast<int16_t>(a.hubNode);
    // Only the five boxes' bits change; FlagPoint and any other bit stay.
    SetFlag(record_.Flags, FlagCM, a.cm);
    SetFlag(record_.Flags, FlagZone, a.zone);
    SetFlag(record_.Flags, FlagRegion, a.region);
    SetFlag(record_.Flags, FlagHost, a.host);
    SetFlag(record_.Flags, FlagHub, a.hub);
}

bool NodeUpdate::Accept(const UpdateFields& answers) {
    // Reset first so that Wrote reflects this call even on an early return.
    wrote_ = false;
    const NodelistEntry* entry = editor_.Settings().table.At(nodelist_);
    // A nodelist index that is gone returns false with no message, before the answers are stored.
    if (!entry) return false;
    // The answers go into the working record before the write, so after a failed write they are
    // still there for the next Accept.
    Store(answers);
    NodelistFiles files = FilesOf(*entry);
    NodeRequest request = files.Request(&record_);
    int result = ResultOk;
    if (adding_) {
        if (answers.addToSysopIndex) request.Options = 3;  // includes OptAddSysop
        result = editor_.Calls().AddNode(&request);
        wrote_ = true;
    } else if (std::memcmp(&record_, &saved_, sizeof record_) != 0) {
        result = editor_.Calls().UpdateNode(&request);
        wrote_ = true;
    }
    // saved_ is not touched, so a later Accept still compares against the record as it was opened.
    if (result != ResultOk) {
        editor_.Messages().ShowResult(kTitleDrats, result);
        return false;
    }
    if (adding_)
        editor_.NotifyNodeAdded(record_);
    else
        editor_.NotifyNodeChanged(record_);
    return true;
}

DeleteQuestion AskDelete(const NodeRecord& record, int nodelist) {
    DeleteQuestion q;
    q.record = record;
    q.nodelist = nodelist;
    // Only a record with FlagPoint shows its point. Any other record shows .0 even when HubNode is
    // set.
    q.node = AddressWithPoint(record, (record.Flags & FlagPoint) ? record.HubNode : 0);
    q.sysopName = Text(record.SysopName);
    q.systemName = Text(record.SystemName);
    q.location = Text(record.Location);
    q.phone = Text(record.Phone);
    return q;
}

bool DoDelete(Editor& editor, const DeleteQuestion& question, bool confirmed) {
    if (!confirmed) return false;
    const NodelistEntry* entry = editor.Settings().table.At(question.nodelist);
    if (!entry) return false;
    // The request needs a non-const record pointer, so a local copy is passed and the question
    // itself stays unchanged.
    NodeRecord record = question.record;
    NodelistFiles files = FilesOf(*entry);
    NodeRequest request = files.Request(&record);
    int result = editor.Calls().DeleteNode(&request);
    if (result != ResultOk) {
        editor.Messages().ShowResult(kTitleNodelistProblem, result);
        return false;
    }
    // A sysop entry that cannot be deleted is left as it is, silently.
    editor.Calls().DeleteSysOp(&request);
    // The notice carries the record as the dialog showed it, not the copy handed to the library.
    editor.NotifyNodeDeleted(question.record);
    return true;
}

std::optional<NodeUpdate> StartRowEdit(Editor& editor, WindowContext& window) {
    if (!window.chosen) return std::nullopt;
    // The chosen row is looked up again by its id because the rows may have been rebuilt since it
    // was chosen. A row that is gone yields nullopt.
    const ListEntry* row = window.entries.FindEntry(*window.chosen);
    if (!row) return std::nullopt;
    // The window's own nodelist index is used, and the edit is never in adding mode.
    return NodeUpdate(editor, window.nodelist, row->node, false);
}

std::optional<DeleteQuestion> StartRowDelete(const WindowContext& window) {
    if (!window.chosen) return std::nullopt;
    int row = window.entries.Find(*window.chosen);
    // A negative row means the chosen id is no longer among the entries.
    if (row < 0) return std::nullopt;
    return AskDelete(window.entries.Row(row).node, window.nodelist);
}

}  // namespace orvnle
