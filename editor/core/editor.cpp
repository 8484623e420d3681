#include "editor/core/editor.h"

#include <algorithm>
#include <cstring>

#include "common/byte_fields.h"

namespace orvnle {
namespace {

bool IsPoint(const NodeRecord& r) { return (r.Flags & FlagPoint) != 0; }

// The rows UM_NODECHANGED concerns: the same node, and either both not
// points or both the same point.
bool SameNode(const NodeRecord& row, const NodeRecord& edited) {
    if (row.Zone != edited.Zone || row.Net != edited.Net || row.Node != edited.Node) return false;
    if (IsPoint(row) != IsPoint(edited)) return false;
    return !IsPoint(edited) || row.HubNode == edited.HubNode;
}

bool ShowsTable(const WindowContext& c) {
    return c.kind == ContextKind::NetList || c.kind == ContextKind::SearchResults;
}

}  // namespace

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

Editor::~Editor() { StopAllThreads(); }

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
    return NewListContext(ContextKind::SearchResults, request, request.nodelist);
}

std::shared_ptr<WindowContext> Editor::OpenAdmin(int nodelist) {
    const NodelistEntry* entry = settings_.table.At(nodelist);
    if (!entry || entry->deleted) return nullptr;
    for (auto it = std::next(contexts_.begin()); it != contexts_.end(); ++it) {
        WindowContext& c = **it;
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
    return context;
}

void Editor::Refresh(const std::shared_ptr<WindowContext>& context) {
    if (context == MainContext() && context->entries.Empty()) return;
    BuildList(context);
}

bool Editor::SetDefaultNodelist(int index) {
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
    ++context->buildsRunning;
    std::weak_ptr<Editor> editor = weak_from_this();
    std::weak_ptr<WindowContext> target = context;
    std::shared_ptr<Mailbox> client = context->client;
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
    if (const SearchRequest* search = context->AsSearch()) {
        if (search->type != SearchType::SysopIndex) nodelist = nullptr;  // searches of the data file: not built yet
        std::string text = search->text.substr(0, SearchRequest::kMaxText);
        // The record's field holds 25 characters; a longer text is cut there.
        std::strncpy(key.SysopName, text.c_str(), sizeof key.SysopName - 1);
        enumeration = ListBuilder::Enumeration::SysopIndex;
    } else if (const ListRequest* list = context->AsList()) {
        key.Zone = list->zone;
        key.Net = list->net;
    }
    if (!nodelist || !context->ioWindow || !io_) {
        finished(BuildResult{});
        return;
    }
    auto builder =
        ListBuilder::Create(io_->Loop(), context->ioWindow, FilesOf(*nodelist), key, enumeration, std::move(finished));
    builder->Start();
}

void Editor::OnListReady(const std::shared_ptr<WindowContext>& context, BuildResult result) {
    --context->buildsRunning;
    if (context->released) return;
    if (result.failure != 0) messages_.ShowResult(kTitleNodelistProblem, result.failure);
    context->entries.ReplaceAll(std::move(result.rows));
    if (context == MainContext()) {
        // The main window never closes because its table is empty.
        if (context->entries.Empty())
            context->SetTitle(MainWindowTitle());
        else
            FinishedTitle(*context);
        if (!settings_.mainDialogOpen && context->host) context->host->FocusTable();
        return;
    }
    if (context->entries.Empty()) {
        CloseWindow(context);
        return;
    }
    if (context->host) context->host->FocusTable();
    FinishedTitle(*context);
}

void Editor::FinishedTitle(WindowContext& context) {
    const NodeRecord& first = context.entries.Row(0).node;
    std::string location(first.Location, common::FixedTextLength(first.Location, sizeof first.Location));
    if (&context == MainContext().get()) return context.SetTitle(MainWindowTitle(first.Zone, first.Net, location));
    if (const SearchRequest* search = context.AsSearch()) return context.SetTitle(SearchResultsTitle(search->text));
    const ListRequest* list = context.AsList();
    int titleKind = list ? list->titleKind : 0;
    if (titleKind == -1) return context.SetTitle(ZoneIndependentsTitle(first.Zone));
    if (titleKind == -2) return context.SetTitle(RegionIndependentsTitle(first.Zone, first.Net));
    context.SetTitle(NetListTitle(first.Zone, first.Net, location));
}

void Editor::Release(WindowContext& context) {
    if (context.released) return;
    context.released = true;
    if (context.host) context.host->Release();
    context.host = nullptr;
}

void Editor::CloseWindow(const std::shared_ptr<WindowContext>& context) {
    if (context == MainContext() || context->released) return;
    Release(*context);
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
    ContextList walk(std::next(contexts_.begin()), contexts_.end());
    for (auto& context : walk) {
        context->flags |= kContextClosing;
        if (context->kind == ContextKind::Io) {
            io_->PostThreadEnd();
            io_->Join();
        } else {
            Release(*context);  // windows on the GUI thread end at once
        }
    }
}

void Editor::ExitRoutine(const std::optional<FrameGeometry>& frame) {
    if (frame) NoteFrameAtExit(settings_, *frame);
    SaveAtExit(profilePath_, settings_);
    calls_.Finish();
}

void Editor::NotifyNodeAdded(const NodeRecord& record) {
    for (auto& context : contexts_) {
        if (context->kind != ContextKind::NetList || context->released) continue;
        const EntryList& rows = context->entries;
        bool holdsNet = false;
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
            if (rows.Row(i).node.DataOffset != record.DataOffset) continue;
            uint64_t id = rows.Row(i).id;
            PostToWindow(context,
                         [id](Editor&, const std::shared_ptr<WindowContext>& window) { window->entries.Remove(id); });
        }
    }
}

}  // namespace orvnle
