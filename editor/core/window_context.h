// One WindowContext per window and per thread that owns a window: the main
// window, the I/O thread, each admin-nodes, net-list and search-results
// window. All windows live on the GUI thread; the I/O thread is the one
// context with a thread of its own.
//
// The contexts of a program form ContextList, whose first element is the
// main window's. It is changed only on the GUI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "editor/core/admin_tree.h"
#include "editor/core/io_thread.h"
#include "editor/core/list_entries.h"
#include "editor/core/mailbox.h"
#include "editor/core/requests.h"

namespace orvnle {

enum class ContextKind : uint8_t {
    Io = 1,
    AdminNodes = 2,
    SearchResults = 3,
    NetList = 4,  // also the main window
};

inline constexpr uint8_t kContextClosing = 0x01;  // closing requested by StopAllThreads
inline constexpr uint8_t kContextHelp = 0x02;     // help instance created and associated

// The window that shows a context. The windowed program implements it and
// sets context->host; a window destroyed before its context clears it again.
// A context without a host (tests, a window not yet shown) just keeps its state.
class WindowHost {
public:
    virtual ~WindowHost() = default;
    virtual void SetTitle(const std::string& /*title*/) {}
    // Give the table the focus (a finished list).
    virtual void FocusTable() {}
    // Bring the frame forward (a net list asked for again).
    virtual void Activate() {}
    // The window ends: destroy the frame. The context is unregistered after.
    virtual void Release() {}
};

using ContextRequest = std::variant<std::monostate, ListRequest, SearchRequest>;

struct WindowContext {
    ContextKind kind = ContextKind::NetList;
    uint8_t flags = 0;
    std::shared_ptr<Mailbox> client;     // the window's thread
    std::shared_ptr<IoWindow> ioWindow;  // where library requests go
    ContextRequest listRequest;          // what the window lists
    int nodelist = 0;                    // index into the nodelist table
    EntryList entries;                   // the table's rows (kinds 3 and 4)
    AdminTree admin;                     // the admin-nodes tree (kind 2)
    std::optional<uint64_t> chosen;      // the row last chosen (double-click, Enter, pop-up menu)
    std::string title;
    int buildsRunning = 0;  // builders and scans working for this window
    bool released = false;  // the window is gone; posts to it are dropped
    WindowHost* host = nullptr;

    bool Closing() const { return (flags & kContextClosing) != 0; }
    const ListRequest* AsList() const { return std::get_if<ListRequest>(&listRequest); }
    const SearchRequest* AsSearch() const { return std::get_if<SearchRequest>(&listRequest); }
    void SetTitle(std::string text) {
        title = std::move(text);
        if (host) host->SetTitle(title);
    }
};

}  // namespace orvnle
