// Adding, editing and deleting nodes: the command flows behind the node
// number dialog (1250), the update dialog (1300) and the delete
// confirmation (1200), each split into a check step that says what to ask
// and a do step that takes the operator's answers. The library calls are
// made directly on the calling (GUI) thread; the library's process-wide
// lock keeps them apart from the I/O thread's enumerations.
//
// By number (701/802 add, 702 delete, 703 edit):
//   StartByNumber -> dialog 1250 -> CheckByNumber -> NodeUpdate or DeleteQuestion
// By row (803 edit, 804 delete):
//   StartRowEdit -> NodeUpdate;  StartRowDelete -> DeleteQuestion
// Every successful change is posted to the open tables (Editor::Notify...).
//
// The update works on its own copy of the record: a window may rebuild its
// rows while the dialog is open, and the copy is what the change notice
// spreads to every matching row afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "editor/core/editor.h"

namespace orvnle {

// Four signed numbers; point 0 means not a point.
struct NodeNumberKey {
    int16_t zone = 0, net = 0, node = 0, point = 0;
};

enum class NodeCommand { Add, Delete, Edit };

// What dialog 1250 opens with.
struct NodeNumberStart {
    NodeNumberKey key;
    int nodelist = 0;
};
// The key starts empty on the default nodelist; from a net-list window with
// rows it starts with the first row's zone and net.
NodeNumberStart StartByNumber(const Editor& editor, const WindowContext& issuer);

// What comes after dialog 1250's OK.
struct ByNumberStep {
    enum class Next { Stop, Update, Delete };
    Next next = Next::Stop;
    NodeRecord record{};  // the node found, or the key of the node to add
    int nodelist = 0;
    bool adding = false;
};
// Looks the node up (V7FindNode). Add of an existing node shows "Node
// Currently Exists"; edit or delete of a node that is not found shows the
// library's result (e.g. "Nodenumber not found"); both stop.
ByNumberStep CheckByNumber(Editor& editor, NodeCommand command, const NodeNumberKey& key, int nodelist);

// What dialog 1300 shows and gives back on OK.
struct UpdateFields {
    std::string sysopName, systemName, location, phone, password;
    int modemType = 0;
    int baud = 0;
    int userCost = 0;
    int callCost = 0;
    int hubNode = 0;
    bool cm = false, zone = false, region = false, host = false, hub = false;
    bool addToSysopIndex = false;  // only offered when adding
};

// One run of the update dialog.
class NodeUpdate {
public:
    // adding: record is the key of a node to add (its user cost starts at
    // 0); else record is an existing node to edit. The mode is said, not
    // read from a user cost of -1: a stored node may well have that cost.
    NodeUpdate(Editor& editor, int nodelist, const NodeRecord& record, bool adding);
    // The update of a by-number step whose next step is Update.
    explicit NodeUpdate(Editor& editor, const ByNumberStep& step)
        : NodeUpdate(editor, step.nodelist, step.record, step.adding) {}

    bool Adding() const { return adding_; }
    // A point hides the Hub Node field and the HUB, Zone, Region and Host boxes.
    bool IsPoint() const { return (record_.Flags & FlagPoint) != 0; }
    const std::string& Title() const { return title_; }
    // The fields as the dialog shows them when it opens (9600 baud when adding).
    UpdateFields Shown() const;

    // OK: stores the answers in the record and adds it (V7AddNode) or, when
    // anything changed, updates it (V7UpdateNode); unchanged, nothing is
    // written. On success posts the change to the open tables and returns
    // true (the dialog closes). On a library failure shows its message and
    // returns false: the dialog stays open with the entered values.
    bool Accept(const UpdateFields& answers);
    // Cancel: the record as it was.
    void Cancel() { record_ = saved_; }

    const NodeRecord& Record() const { return record_; }
    // True when the last Accept called the library.
    bool Wrote() const { return wrote_; }

private:
    void Store(const UpdateFields& answers);

    Editor& editor_;
    int nodelist_;
    NodeRecord record_{};
    NodeRecord saved_{};
    bool adding_ = false;
    bool wrote_ = false;
    std::string title_;
};

// Dialog 1200's read-only fields, and what the delete works on.
struct DeleteQuestion {
    NodeRecord record{};
    int nodelist = 0;
    std::string node;  // "%d:%d/%d.%d", the point number or 0
    std::string sysopName, systemName, location, phone;
};
DeleteQuestion AskDelete(const NodeRecord& record, int nodelist);
// The do step: nothing unless confirmed (OK). V7DeleteNode, then
// V7DeleteSysOp (whose result is not looked at), then the rows showing that
// data record go from every table. A failed node delete shows its message
// and changes nothing. True when the node was deleted.
bool DoDelete(Editor& editor, const DeleteQuestion& question, bool confirmed);

// Row flows: the row last chosen in the window, nullopt without one.
std::optional<NodeUpdate> StartRowEdit(Editor& editor, WindowContext& window);
std::optional<DeleteQuestion> StartRowDelete(const WindowContext& window);

}  // namespace orvnle
