// The nodelist editor without its widgets: the settings, the context
// registry, the I/O thread, the main window's handling of the editor's
// private messages, list windows and their builds, and the notifications
// that keep every open table in step with a change.
//
// Threads. Everything here runs on the GUI thread (the mailbox given to
// Create) except the I/O thread and its workers (io_thread.h). List builds
// run their conversations on the I/O thread's own loop: a builder never
// blocks (each step is a posted completion), so it needs no thread of its
// own, and a record costs no thread switch. Other threads reach the GUI
// thread only by posting; what they post names its window weakly, so a
// message for a window that has gone is dropped.
//
// The windowed program creates one Editor, gives it an EditorHost (which
// ends the main loop and shows new list windows) and a WindowHost per
// window, and forwards the operator's commands to the calls below; the
// tests drive it the same way with an EventLoop as the GUI thread.
#pragma once

#include <list>
#include <memory>
#include <optional>
#include <string>

#include "editor/core/editor_profile.h"
#include "editor/core/io_thread.h"
#include "editor/core/list_builder.h"
#include "editor/core/mailbox.h"
#include "editor/core/messages.h"
#include "editor/core/nodelist_calls.h"
#include "editor/core/window_context.h"

namespace orvnle {

class EditorHost {
public:
    virtual ~EditorHost() = default;
    // WM_QUIT to the main frame: the main loop ends and the program exits.
    virtual void QuitMain() = 0;
    // A new list window is to be shown for context (the host sets context->host).
    virtual void OpenWindow(const std::shared_ptr<WindowContext>& /*context*/) {}
};

using ContextList = std::list<std::shared_ptr<WindowContext>>;

class Editor : public std::enable_shared_from_this<Editor> {
public:
    static std::shared_ptr<Editor> Create(std::shared_ptr<Mailbox> gui, std::string profilePath, MessageSink& sink,
                                          EditorHost& host, NodelistCalls& calls);
    ~Editor();
    Editor(const Editor&) = delete;
    Editor& operator=(const Editor&) = delete;

    EditorSettings& Settings() { return settings_; }
    const EditorSettings& Settings() const { return settings_; }
    EditorMessages& Messages() { return messages_; }
    NodelistCalls& Calls() { return calls_; }
    const std::string& ProfilePath() const { return profilePath_; }

    // Reads the profile (first-run flag set when absent or inconsistent).
    void ReadProfile();
    // Writes it (configuration OK); false when the file could not be written.
    bool WriteProfile();

    const ContextList& Contexts() const { return contexts_; }
    const std::shared_ptr<WindowContext>& MainContext() const { return contexts_.front(); }
    std::shared_ptr<WindowContext> IoContext() const { return ioContext_.lock(); }
    std::shared_ptr<IoThread> Io() const { return io_; }

    // Starts the I/O thread and registers its context. On failure shows
    // "Nodelist I/O thread failed" and quits the main loop.
    bool StartIoThread();

    // UM_OPENLIST, mode 0: the net-list window already showing this zone:net
    // of this nodelist is brought forward, else a new one opens and builds.
    // Null for a nodelist index outside the table.
    std::shared_ptr<WindowContext> OpenList(const ListRequest& request);
    // UM_OPENLIST, mode 1: a new search-results window. Null for a nodelist
    // index outside the table.
    std::shared_ptr<WindowContext> OpenSearch(const SearchRequest& request);
    // Admin nodes (252): the admin-nodes window of this nodelist is brought
    // forward, else a new one (kind 2) opens and stays titled "Reading
    // Nodelist..., PLEASE WAIT" until its tree has been read. Null for a
    // nodelist index outside the table or of a deleted entry.
    std::shared_ptr<WindowContext> OpenAdmin(int nodelist);
    // Refresh (704, 805): the main window rebuilds only when it has rows.
    void Refresh(const std::shared_ptr<WindowContext>& context);
    // Default nodelist (204): the main window lists its own net.
    bool SetDefaultNodelist(int index);
    // The operator chose a row (double-click, Enter, pop-up menu).
    void Choose(WindowContext& context, uint64_t rowId) { context.chosen = rowId; }
    // The operator closed a list window (or its list came back empty).
    void CloseWindow(const std::shared_ptr<WindowContext>& context);
    // Ends every thread: for each context after the main one, in order, sets
    // its closing bit and ends it (the I/O thread, and with it any build
    // still running, is waited for). The main window then quits.
    void StopAllThreads();
    // The exit routine: notes the frame, saves a changed profile (not on a
    // first run) and finishes the library.
    void ExitRoutine(const std::optional<FrameGeometry>& frame);

    // Notifications after a change (posted to each window concerned).
    // UM_NODEADDED to every net-list window (the main one included) holding
    // a row of the record's zone:net, each with its own copy.
    void NotifyNodeAdded(const NodeRecord& record);
    // Copies record over every row of the same node (same point, or both not
    // points) in net-list and search windows, and posts UM_NODECHANGED per row.
    void NotifyNodeChanged(const NodeRecord& record);
    // UM_NODEDELETED for every row of net-list and search windows whose
    // record has the same data offset.
    void NotifyNodeDeleted(const NodeRecord& record);

private:
    Editor(std::shared_ptr<Mailbox> gui, std::string profilePath, MessageSink& sink, EditorHost& host,
           NodelistCalls& calls);

    // Posts fn to context's window; it runs there unless the window has gone.
    template <typename F>
    void PostToWindow(const std::shared_ptr<WindowContext>& context, F fn);

    void OnIoReady();
    void OnThreadEnd(const std::shared_ptr<WindowContext>& context);
    void BuildList(const std::shared_ptr<WindowContext>& context);
    void OnListReady(const std::shared_ptr<WindowContext>& context, BuildResult result);
    void FinishedTitle(WindowContext& context);
    std::shared_ptr<WindowContext> NewListContext(ContextKind kind, ContextRequest request, int nodelist);
    void Release(WindowContext& context);
    void Unregister(const std::shared_ptr<WindowContext>& context);

    std::shared_ptr<Mailbox> gui_;
    std::string profilePath_;
    EditorMessages messages_;
    EditorHost& host_;
    NodelistCalls& calls_;
    EditorSettings settings_;
    ContextList contexts_;
    std::weak_ptr<WindowContext> ioContext_;
    std::shared_ptr<IoThread> io_;
    bool stopped_ = false;
};

}  // namespace orvnle
