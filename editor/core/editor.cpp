/*
 * Coordinates the editor's windows on the GUI thread. Each window has a WindowContext in
 * contexts_, with the main window's context always first. Every list, search or admin-nodes window
 * is filled by a build that reports back through the window's Mailbox. Net lists and the
 * SysOp-index search go through a ListBuilder on the I/O thread that StartIoThread starts, while
 * the other searches and the admin tree run as ScanThreads over the data file. Results arrive in
 * OnListReady, OnSearchScanned or OnAdminBuilt, and posted callbacks hold only weak pointers, so
 * one arriving after its editor or window has gone does nothing.
 */
#include "editor/core/editor.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "common/byte_fields.h"

namespace orvnle {
namespace {

bool IsPoint(const NodeRecord& r) { return (r.Flags & FlagPoint) != 0; }

// The rows UM_NODECHANGED concerns: the same node, and either both not
// points or both the same point.
bool SameNode(const NodeRecord& row, const NodeRecord& edited) {
    if (row.Zone != edited.Zone || row.Net != edited.Net || row.Node != edited.Node) return false;
    if (IsPoint(row) != IsPoint(edited)) return false;
    // For points HubNode must agree as well; for non-points it plays no part.
    return !IsPoint(edited) || row.HubNode == edited.HubNode;
}

bool ShowsTable(const WindowContext& c) {
    return c.kind == ContextKind::NetList || c.kind == ContextKind::SearchResults;
}

}  // namespace

// The callbacks rely on weak_from_this, which yields an empty pointer unless the editor is owned
// by a shared_ptr, so editors are made here.
std::shared_ptr<Editor> Editor::Create(std::shared_ptr<Mailbox> gui, std::string profilePath, MessageSink& sink,
                                       EditorHost& host, NodelistCalls& calls) {
    return std::shared_ptr<Editor>(new Editor(std::move(gui), std::move(profilePath), sink, host, calls));
}

Editor::Editor(std::shared_ptr<Mailbox> gui, std::string profilePath, MessageSink& sink, EditorHost& host,
               NodelistCalls& calls)
    : gui_(std::move(gui)), profilePath_(std::move(profilePath)), messages_(sink), host_(host), calls_(calls) {
    // The main window's context is always the first of the list.
    auto main = std::make_shared<WindowContext>();
    main->kind = ContextKind::NetList;
    main->client = gui_;
    main->title = InitialMainTitle();
    contexts_.push_back(std::move(main));
}

Editor::~Editor() {
    StopAllThreads();
    StopScans();  // also those started after a first stop
}

void Editor::ReadProfile() { ReadEditorProfile(profilePath_, settings_); }

bool Editor::WriteProfile() { return WriteEditorProfile(profilePath_, settings_); }

template <typename F>
void Editor::PostToWindow(const std::shared_ptr<WindowContext>& context, F fn) {
    std::weak_ptr<Editor> editor = weak_from_this();
    std::weak_ptr<WindowContext> target = context;
    context->client->Post([editor, target, fn = std::move(fn)]() mutable {
        auto self = editor.lock();
        auto window = target.lock();
        if (self && window && !window->released) fn(*self, window);
    });
}

bool Editor::StartIoThread() {
    std::weak_ptr<Editor> editor = weak_from_this();
    auto context = std::make_shared<WindowContext>();
    context->kind = ContextKind::Io;
    std::weak_ptr<WindowContext> ioContext = context;
    auto gui = gui_;
    IoThread::Events events;
    // ready and ended are called from the I/O thread, so they only post; OnIoReady and OnThreadEnd
    // then run on the GUI thread.
    events.ready = [gui, editor] {
        gui->Post([editor] {
            if (auto self = editor.lock()) self->OnIoReady();
        });
    };
    events.ended = [gui, editor, ioContext] {
        gui->Post([editor, ioContext] {
            auto self = editor.lock();
            auto ended = ioContext.lock();
            if (self && ended) self->OnThreadEnd(ended);
        });
    };
    auto io = std::make_shared<IoThread>(calls_, std::move(events));
    // Without an I/O thread no list can ever be built, so the error is shown and the application
    // is asked to quit.
    if (!io->Start()) {
        messages_.Show(kTitleDrats, kMsgIoThreadFailed);
        host_.QuitMain();
        return false;
    }
    io_ = io;
    context->ioWindow = io;
    context->client = gui_;  // what the I/O thread reports reaches the main window
    ioContext_ = context;
    contexts_.push_back(std::move(context));
    return true;
}

void Editor::OnIoReady() {
    auto main = MainContext();
    main->ioWindow = io_;
    main->nodelist = settings_.table.DefaultIndex();
    const NodelistEntry* entry = settings_.table.Default();
    // With no default nodelist, or one whose zone or net is 0, no list is requested at all.
    if (!entry || entry->zone == 0 || entry->net == 0) return;  // the main table stays empty
    main->listRequest = ListRequest{entry->zone, entry->net, 0, static_cast<int16_t>(main->nodelist)};
    BuildList(main);
}

void Editor::OnThreadEnd(const std::shared_ptr<WindowContext>& context) {
    if (context == IoContext() && !context->Closing()) {
        // Nobody asked the I/O thread to end: no list can be built any more.
        messages_.Show(kTitleDrats, kMsgIoThreadWentSouth);
        host_.QuitMain();
        return;  // the context stays registered
    }
    Unregister(context);
}

void Editor::Unregister(const std::shared_ptr<WindowContext>& context) {
    // The main context is never removed, which keeps it first in contexts_.
    if (context == MainContext()) return;
    contexts_.remove(context);
}

std::shared_ptr<WindowContext> Editor::NewListContext(ContextKind kind, ContextRequest request, int nodelist) {
    auto context = std::make_shared<WindowContext>();
    context->kind = kind;
    context->client = gui_;
    context->ioWindow = io_;
    context->listRequest = std::move(request);
    context->nodelist = nodelist;
    contexts_.push_back(context);
    // The window is opened before the build starts, so it exists to show the reading title and to
    // receive the result.
    host_.OpenWindow(context);
    BuildList(context);
    return context;
}

std::shared_ptr<WindowContext> Editor::OpenList(const ListRequest& request) {
    if (!settings_.table.At(request.nodelist)) return nullptr;
    // The same net of the same nodelist is shown once; asking again brings
    // its window forward. (Another nodelist's copy of that net is another list.)
    for (auto it = std::next(contexts_.begin()); it != contexts_.end(); ++it) {
        WindowContext& c = **it;
        const ListRequest* shown = c.AsList();
        if (c.kind == ContextKind::NetList && !c.released && shown && shown->zone == request.zone &&
            shown->net == request.net && c.nodelist == request.nodelist) {
            if (c.host) c.host->Activate();
            return *it;
        }
    }
    return NewListContext(ContextKind::NetList, request, request.nodelist);
}

std::shared_ptr<WindowContext> Editor::OpenSearch(const SearchRequest& request) {
    if (!settings_.table.At(request.nodelist)) return nullptr;
    // Searches are not matched against open windows: each request opens a new results window.
    return NewListContext(ContextKind::SearchResults, request, request.nodelist);
}

void Editor::Refresh(const std::shared_ptr<WindowContext>& context) {
    // An empty main table is left as it is rather than rebuilt.
    if (context == MainContext() && context->entries.Empty()) return;
    BuildList(context);
}

bool Editor::SetDefaultNodelist(int index) {
    // When SetDefault refuses the index, nothing else changes.
    if (!settings_.table.SetDefault(index)) return false;
    const NodelistEntry* entry = settings_.table.Default();
    auto main = MainContext();
    main->nodelist = index;
    main->listRequest = ListRequest{entry->zone, entry->net, 0, static_cast<int16_t>(index)};
    settings_.changed = true;
    BuildList(main);
    return true;
}

void Editor::BuildList(const std::shared_ptr<WindowContext>& context) {
    context->SetTitle(std::string(kTitleReading));
    // buildsRunning counts builds whose result has not arrived yet. OnListReady and OnAdminBuilt
    // each take one off, and OnSearchScanned does so through OnListReady.
    ++context->buildsRunning;
    std::weak_ptr<Editor> editor = weak_from_this();
    std::weak_ptr<WindowContext> target = context;
    std::shared_ptr<Mailbox> client = context->client;
    // finished may be called off the GUI thread, so it only posts. OnListReady runs on the
    // window's thread, and only if the editor and the context are both still alive.
    auto finished = [editor, target, client](BuildResult result) {
        client->Post([editor, target, result = std::move(result)]() mutable {
            auto self = editor.lock();
            auto window = target.lock();
            if (self && window) self->OnListReady(window, std::move(result));
        });
    };

    const NodelistEntry* nodelist = settings_.table.At(context->nodelist);
    NodeRecord key{};
    auto enumeration = ListBuilder::Enumeration::NetNodes;
    // Searches other than the SysOp index become data-file scans when their nodelist exists. A
    // search whose nodelist is gone falls through and is finished empty below.
    if (const SearchRequest* search = context->AsSearch();
        search && nodelist && search->type != SearchType::SysopIndex) {
        // The other searches read the whole data file on a thread of their own.
        std::function<SearchScan(const std::atomic<bool>&)> scan =
            [path = FilesOf(*nodelist).data, request = *search, opener = dataOpener_](const std::atomic<bool>& cancel) {
                return SearchDataFile(path, request, cancel, opener);
            };
        StartScan(context, std::move(scan), &Editor::OnSearchScanned);
        return;
    }
    if (const SearchRequest* search = context->AsSearch()) {
        // key was zeroed and at most sizeof - 1 bytes are copied, so the SysopName field always
        // keeps a terminating zero.
        std::string text = search->text.substr(0, SearchRequest::kMaxText);
        // The record's field holds 25 characters; a longer text is cut there.
        std::strncpy(key.SysopName, text.c_str(), sizeof key.SysopName - 1);
        enumeration = ListBuilder::Enumeration::SysopIndex;
    } else if (const ListRequest* list = context->AsList()) {
        key.Zone = list->zone;
        key.Net = list->net;
    }
    // Without a nodelist or an I/O thread the build finishes at once with an empty result, so the
    // window still passes through OnListReady and closes, or shows the main title if it is the
    // main window.
    if (!nodelist || !context->ioWindow || !io_) {
        finished(BuildResult{});
        return;
    }
    auto builder =
        ListBuilder::Create(io_->Loop(), context->ioWindow, FilesOf(*nodelist), key, enumeration, std::move(finished));
    builder->Start();
}

template <typename Result>
void Editor::StartScan(const std::shared_ptr<WindowContext>& context,
                       std::function<Result(const std::atomic<bool>& cancel)> scan,
                       void (Editor::*done)(const std::shared_ptr<WindowContext>&, Result)) {
    auto worker = std::make_unique<ScanThread>();
    worker->id = nextScanId_++;
    worker->context = context;
    std::weak_ptr<Editor> editor = weak_from_this();
    std::weak_ptr<WindowContext> target = context;
    std::shared_ptr<Mailbox> client = context->client;
    // cancel refers into the ScanThread, which stays in scans_ until EndScan or StopScans has
    // joined its thread, so the reference outlives run.
    const std::atomic<bool>& cancel = worker->cancel;
    uint64_t id = worker->id;
    // What the scan found goes to the window's thread, as the thread's last act.
    auto run = [editor, target, client, id, done, &cancel, scan = std::move(scan)] {
        Result result = scan(cancel);
        // The result is posted as the thread's last act, so the join in EndScan waits at most for
        // the thread to return.
        client->Post([editor, target, id, done, result = std::move(result)]() mutable {
            auto self = editor.lock();
            if (!self) return;
            // EndScan runs even when the window has gone, so the thread is joined and its entry
            // dropped either way.
            self->EndScan(id);
            if (auto window = target.lock()) (self.get()->*done)(window, std::move(result));
        });
    };
    // In the fallback the thread stays unjoinable, which EndScan and StopScans allow for by
    // checking joinable before joining.
    try {
        worker->thread = std::thread(std::move(run));
    } catch (const std::system_error&) {
        // No thread to be had: the scan runs here and reports as usual.
        run();
    }
    scans_.push_back(std::move(worker));
}

void Editor::EndScan(uint64_t id) {
    for (auto it = scans_.begin(); it != scans_.end(); ++it) {
        if ((*it)->id != id) continue;
        // The thread posted its result as its last act.
        if ((*it)->thread.joinable()) (*it)->thread.join();
        scans_.erase(it);
        return;
    }
}

void Editor::CancelScans(const WindowContext& context) {
    // Scans are only flagged here; each one's thread is joined later, when its result reaches
    // EndScan.
    for (auto& scan : scans_)
        if (scan->context.lock().get() == &context) scan->cancel = true;
}

void Editor::OnSearchScanned(const std::shared_ptr<WindowContext>& context, SearchScan scan) {
    // A released window gets no messages, but OnListReady still runs, so buildsRunning is taken
    // down.
    if (!context->released) {
        if (scan.failure != 0) messages_.ShowResult(kTitleNodelistProblem, scan.failure);
        // opened is false after a failed open, so that failure shows only its own message and not
        // the no-matches one as well.
        if (scan.opened && scan.rows.Empty()) messages_.Show(kTitleCantFindIt, kMsgNoMatches);
    }
    BuildResult result;
    result.rows = std::move(scan.rows);
    OnListReady(context, std::move(result));
}

std::shared_ptr<WindowContext> Editor::OpenAdmin(int nodelist) {
    const NodelistEntry* entry = settings_.table.At(nodelist);
    // A deleted or unknown nodelist gets no admin window.
    if (!entry || entry->deleted) return nullptr;
    // One admin-nodes window per nodelist: an open one is brought forward.
    for (auto it = std::next(contexts_.begin()); it != contexts_.end(); ++it) {
        WindowContext& c = **it;
        // Released windows are skipped, so asking again while one is closing opens a new window.
        if (c.kind == ContextKind::AdminNodes && !c.released && c.nodelist == nodelist) {
            if (c.host) c.host->Activate();
            return *it;
        }
    }
    auto context = std::make_shared<WindowContext>();
    context->kind = ContextKind::AdminNodes;
    context->client = gui_;
    context->ioWindow = io_;
    context->nodelist = nodelist;
    contexts_.push_back(context);
    host_.OpenWindow(context);
    context->SetTitle(std::string(kTitleReading));
    ++context->buildsRunning;
    // The scan captures the data path and opener by value and so never reads settings_ from its
    // own thread.
    std::function<AdminBuild(const std::atomic<bool>&)> scan = [path = FilesOf(*entry).data,
                                                                opener = dataOpener_](const std::atomic<bool>& cancel) {
        return BuildAdminTree(path, cancel, opener);
    };
    StartScan(context, std::move(scan), &Editor::OnAdminBuilt);
    return context;
}

void Editor::OnAdminBuilt(const std::shared_ptr<WindowContext>& context, AdminBuild build) {
    --context->buildsRunning;
    // The count is taken down first; a released window then takes no result.
    if (context->released) return;
    if (build.failure != 0) messages_.ShowResult(kTitleNodelistProblem, build.failure);
    context->admin.ReplaceAll(std::move(build.tree));
    // An empty tree, from an empty file or a failed open or read, closes the window after any
    // message.
    if (context->admin.Empty()) {
        CloseWindow(context);
        return;
    }
    context->SetTitle(AdminNodesTitle());
    if (context->host) context->host->FocusTable();
}

std::shared_ptr<WindowContext> Editor::OpenAdminItem(const WindowContext& admin, int item) {
    // An item index out of range opens nothing.
    if (item < 0 || item >= admin.admin.Size()) return nullptr;
    int nodelist = admin.nodelist;
    const NodelistEntry* entry = settings_.table.At(nodelist);
    // When the admin window's nodelist has since been deleted or removed, the list opens on the
    // default nodelist.
    if (!entry || entry->deleted) nodelist = settings_.table.DefaultIndex();
    return OpenList(admin.admin.RequestFor(item, static_cast<int16_t>(nodelist)));
}

void Editor::OnListReady(const std::shared_ptr<WindowContext>& context, BuildResult result) {
    --context->buildsRunning;
    if (context->released) return;
    if (result.failure != 0) messages_.ShowResult(kTitleNodelistProblem, result.failure);
    context->entries.ReplaceAll(std::move(result.rows));
    // The main window takes the main-window title when its table is empty and is never closed, and
    // it takes focus only when the main dialog is not open.
    if (context == MainContext()) {
        // The main window never closes because its table is empty.
        if (context->entries.Empty())
            context->SetTitle(MainWindowTitle());
        else
            FinishedTitle(*context);
        if (!settings_.mainDialogOpen && context->host) context->host->FocusTable();
        return;
    }
    // Any other window with nothing to show closes itself.
    if (context->entries.Empty()) {
        CloseWindow(context);
        return;
    }
    if (context->host) context->host->FocusTable();
    FinishedTitle(*context);
}

void Editor::FinishedTitle(WindowContext& context) {
    // Both callers check that the table is not empty, so row 0 always exists here.
    const NodeRecord& first = context.entries.Row(0).node;
    std::string location(first.Location, common::FixedTextLength(first.Location, sizeof first.Location));
    // Titles come from the first row, so a net list is titled by its first node's zone, net and
    // location.
    if (&context == MainContext().get()) return context.SetTitle(MainWindowTitle(first.Zone, first.Net, location));
    if (const SearchRequest* search = context.AsSearch()) return context.SetTitle(SearchResultsTitle(search->text));
    const ListRequest* list = context.AsList();
    // titleKind comes from the admin item that opened the list: -1 gives the zone-independents
    // title and -2 the region-independents title.
    int titleKind = list ? list->titleKind : 0;
    if (titleKind == -1) return context.SetTitle(ZoneIndependentsTitle(first.Zone));
    if (titleKind == -2) return context.SetTitle(RegionIndependentsTitle(first.Zone, first.Net));
    context.SetTitle(NetListTitle(first.Zone, first.Net, location));
}

void Editor::Release(WindowContext& context) {
    // Releasing twice does nothing; the host is released once and then forgotten.
    if (context.released) return;
    context.released = true;
    if (context.host) context.host->Release();
    context.host = nullptr;
}

void Editor::CloseWindow(const std::shared_ptr<WindowContext>& context) {
    // The main window never closes here, and an already released window is not closed twice.
    if (context == MainContext() || context->released) return;
    Release(*context);
    // Scans for the window are told to stop; the result they post later finds the window released
    // and is dropped.
    CancelScans(*context);
    // As a window thread ending: the main window unregisters the context
    // when the UM_THREADEND it posts arrives.
    std::weak_ptr<Editor> editor = weak_from_this();
    gui_->Post([editor, context] {
        if (auto self = editor.lock()) self->OnThreadEnd(context);
    });
}

void Editor::StopAllThreads() {
    if (stopped_) return;
    stopped_ = true;
    // The walk is over a copy of the list and skips the main context.
    ContextList walk(std::next(contexts_.begin()), contexts_.end());
    for (auto& context : walk) {
        // Each context is marked closing first, so OnThreadEnd does not take the I/O thread's end
        // for an unexpected one.
        context->flags |= kContextClosing;
        if (context->kind == ContextKind::Io) {
            // The I/O thread is asked to end and is then waited for on this thread.
            io_->PostThreadEnd();
            io_->Join();
        } else {
            Release(*context);  // windows on the GUI thread end at once
        }
    }
    StopScans();
}

void Editor::StopScans() {
    // Scans still running stop at their next record; what they post is
    // dropped, their windows having gone.
    for (auto& scan : scans_) scan->cancel = true;
    // Every scan is told to stop before any is joined, so they wind down together rather than one
    // after another.
    for (auto& scan : scans_)
        if (scan->thread.joinable()) scan->thread.join();
    scans_.clear();
}

void Editor::ExitRoutine(const std::optional<FrameGeometry>& frame) {
    // frame is absent when no window geometry is to be noted. The settings are saved either way,
    // and then the nodelist calls are finished.
    if (frame) NoteFrameAtExit(settings_, *frame);
    SaveAtExit(profilePath_, settings_);
    calls_.Finish();
}

void Editor::NotifyNodeAdded(const NodeRecord& record) {
    for (auto& context : contexts_) {
        if (context->kind != ContextKind::NetList || context->released) continue;
        const EntryList& rows = context->entries;
        bool holdsNet = false;
        // A net list is updated only if one of its rows already has the added node's zone and net;
        // InsertSorted then runs on the window's thread.
        for (int i = 0; i < rows.RowCount() && !holdsNet; ++i)
            holdsNet = rows.Row(i).node.Zone == record.Zone && rows.Row(i).node.Net == record.Net;
        if (!holdsNet) continue;
        PostToWindow(context, [copy = record](Editor&, const std::shared_ptr<WindowContext>& window) {
            window->entries.InsertSorted(copy);
        });
    }
}

void Editor::NotifyNodeChanged(const NodeRecord& record) {
    for (auto& context : contexts_) {
        if (!ShowsTable(*context) || context->released) continue;
        EntryList& rows = context->entries;
        for (int i = 0; i < rows.RowCount(); ++i) {
            if (!SameNode(rows.Row(i).node, record)) continue;
            // The row is updated at once on this thread; only the refresh of cost texts is posted,
            // once for each matching row.
            rows.Row(i).node = record;
            PostToWindow(context, [](Editor&, const std::shared_ptr<WindowContext>& window) {
                window->entries.RefreshCostTexts();
            });
        }
    }
}

void Editor::NotifyNodeDeleted(const NodeRecord& record) {
    for (auto& context : contexts_) {
        if (!ShowsTable(*context) || context->released) continue;
        const EntryList& rows = context->entries;
        for (int i = 0; i < rows.RowCount(); ++i) {
            // Rows are matched by DataOffset, the record's place in the file. The removal is
            // posted with the row's id, so it finds the right row even if rows move before it
            // runs.
            if (rows.Row(i).node.DataOffset != record.DataOffset) continue;
            uint64_t id = rows.Row(i).id;
            PostToWindow(context,
                         [id](Editor&, const std::shared_ptr<WindowContext>& window) { window->entries.Remove(id); });
        }
    }
}

}  // namespace orvnle
