/*
 * Runs the windowed editor's life cycle around the core Editor. The constructor creates the Editor
 * with the GUI mailbox and this object as its host. Start reads the profile, runs the
 * configuration dialog on a first run, builds the main window, sets up help and then starts the
 * I/O thread; ShowMain shows the window afterwards. List and admin windows are tracked through
 * QPointer, so windows that are already deleted read as null. Column widths the operator chose are
 * collected through NoteColumnWidths and written beside the settings only when they differ from
 * those read. ExitRoutine stops the threads, saves state and closes the mailbox, and it runs only
 * once.
 */
#include "editor/ui/program.h"

#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QTimer>

#include "desktop/column_widths.h"
#include "desktop/font_setting.h"
#include "desktop/window_geometry.h"
#include "editor/ui/dialogs.h"
#include "editor/ui/resources.h"
#include "platform/profile_store.h"

namespace orvnle_ui {

// These initialisers depend on the declaration order in the class: help_ comes before
// dialogContext_, which uses it, and receiver_ before mailbox_, which keeps its address. widths_
// starts as all zeros, meaning every column is fitted to the font and the contents.
Program::Program(std::string profilePath, common::MessageSink& sink, desktop::UiHooks hooks,
                 orvnle::NodelistCalls& calls)
    : profilePath_(std::move(profilePath)),
      sink_(sink),
      hooks_(std::move(hooks)),
      calls_(calls),
      help_(sink_, HelpTables()),
      dialogContext_{sink_, help_, hooks_},
      mailbox_(std::make_shared<GuiMailbox>(receiver_)),
      widths_(orvnle::kColumnCount, 0) {
    // The Editor is created last, because it needs the mailbox and this object as its host, both
    // already built.
    editor_ = orvnle::Editor::Create(mailbox_, profilePath_, sink_, *this, calls_);
}

// Saves state first; this does nothing if the exit routine has already run. Then the list windows
// are deleted, with QPointer giving null for any already gone, and the main window goes before the
// Editor that its context belongs to.
Program::~Program() {
    ExitRoutine();
    for (auto& window : windows_) delete window.data();
    main_.reset();
    editor_.reset();
}

// The main window is found by comparing addresses with the editor's main context.
bool Program::IsMain(const orvnle::WindowContext& context) const { return &context == editor_->MainContext().get(); }

// Returns null when the context's host is not a QWidget.
QWidget* Program::WindowOf(const orvnle::WindowContext& context) const { return dynamic_cast<QWidget*>(context.host); }

QFont Program::ListFont() const {
    // A font setting that is empty or cannot be read falls back to the application's font.
    auto font = desktop::FontFromSetting(editor_->Settings().profile.font);
    return font ? *font : QApplication::font();
}

bool Program::Start(const std::string& programDir) {
    editor_->ReadProfile();
    orvnle::EditorSettings& settings = editor_->Settings();
    if (settings.firstRun) {
        desktop::WindowGeometry first = desktop::FirstRunGeometry();
        settings.profile.windowFlags = first.flags;
        settings.profile.width = first.width;
        settings.profile.height = first.height;
        settings.profile.x = first.x;
        settings.profile.y = first.y;
        // Clears the suppress bit, so a new setup shows the confirmation questions again.
        settings.profile.options &= static_cast<uint8_t>(~orvnle::kOptionSuppressAreYouSure);
        // Owned by the desktop: the main window does not exist yet.
        if (!Configuration(nullptr)) return false;
        // The first-run flag is cleared only after the configuration is accepted; SaveColumnWidths
        // writes nothing while it is set.
        settings.firstRun = false;
    }
    // Read before the main window is built, so the window can take the remembered widths when it
    // is created.
    ReadColumnWidths();
    main_ = std::make_unique<TableWindow>(*this, editor_->MainContext(), kMainResource);
    const orvnle::EditorProfile& p = settings.profile;
    desktop::PlaceWindow(*main_, {p.windowFlags, p.x, p.y, p.width, p.height});
    InitialiseHelp(programDir);
    // Started last, so whatever the I/O thread posts finds the main window and help already in
    // place.
    editor_->StartIoThread();
    return true;
}

void Program::ShowMain() {
    const orvnle::EditorProfile& p = editor_->Settings().profile;
    desktop::ShowAsStored(*main_, {p.windowFlags, p.x, p.y, p.width, p.height});
}

void Program::InitialiseHelp(const std::string& programDir) {
    // The help library's file name comes from the core's string table.
    std::string library(*orvnle::StringText(2004));
    std::string path = desktop::FindHelpLibrary(library, desktop::HelpFallbackDirectories(programDir));
    orvnle::EditorMessages& messages = editor_->Messages();
    // When no library is found, a message is shown and help stays uninitialised; the program still
    // runs.
    if (path.empty()) {
        messages.Show(orvnle::kTitleHelpInit, orvnle::kMsgHelpFileNotFound);
        return;
    }
    if (!help_.Initialise(path)) messages.Show(orvnle::kTitleHelpInit, orvnle::kMsgHelpCreate);
}

void Program::QuitMain() {
    // Does nothing when no quit handler has been set.
    if (quit_) quit_();
}

void Program::OpenWindow(const std::shared_ptr<orvnle::WindowContext>& context) {
    QMainWindow* window = nullptr;
    if (context->kind == orvnle::ContextKind::AdminNodes)
        window = new AdminWindow(*this, context);
    else
        window = new TableWindow(*this, context, kListResource);
    // Where the window system puts it, at the main window's saved size.
    const orvnle::EditorProfile& p = editor_->Settings().profile;
    // A saved size that is not positive falls back to the first-run geometry. Only the width and
    // height are used, because the window system places the window.
    desktop::WindowGeometry size =
        p.width > 0 && p.height > 0 ? desktop::WindowGeometry{0, 0, 0, p.width, p.height} : desktop::FirstRunGeometry();
    window->resize(size.width, size.height);
    windows_.emplace_back(window);
    // Shown from the event loop: the list's first request is posted as soon
    // as this returns, so the I/O thread reads while the window appears. A
    // window that has ended by then (nothing found) is not shown.
    std::weak_ptr<orvnle::WindowContext> shown = context;
    // The weak pointer keeps the lambda from holding the context alive. Tying the call to the
    // window drops it if the window is deleted first.
    QTimer::singleShot(0, window, [window, shown] {
        auto alive = shown.lock();
        if (alive && !alive->released) window->show();
    });
}

void Program::WindowClosed(const std::shared_ptr<orvnle::WindowContext>& context) { editor_->CloseWindow(context); }

std::vector<TableWindow*> Program::ListWindows() const {
    std::vector<TableWindow*> out;
    for (auto& w : windows_)
        if (auto* t = dynamic_cast<TableWindow*>(w.data()); t && t->isVisible()) out.push_back(t);
    return out;
}

std::vector<AdminWindow*> Program::AdminWindows() const {
    std::vector<AdminWindow*> out;
    for (auto& w : windows_)
        if (auto* a = dynamic_cast<AdminWindow*>(w.data()); a && a->isVisible()) out.push_back(a);
    return out;
}

int Program::RunDialog(QDialog& dialog, const orvnle::WindowContext& issuer) {
    bool main = IsMain(issuer);
    bool& open = editor_->Settings().mainDialogOpen;
    // The previous value is restored rather than cleared, so a dialog nested inside another
    // main-window dialog does not reset the flag early. Dialogs of other windows leave the flag
    // alone.
    bool was = open;
    if (main) open = true;
    int result = hooks_.runDialog(dialog);
    if (main) open = was;
    return result;
}

void Program::NoteColumnWidths(const std::vector<int>& widths) {
    // Only positive widths replace the remembered ones, and entries past either size are ignored.
    // For example, {0, 120, 0} noted with {80, 0, 90} becomes {80, 120, 90}.
    for (size_t c = 0; c < widths_.size() && c < widths.size(); ++c)
        if (widths[c] > 0) widths_[c] = widths[c];
}

// The column widths the operator chose, kept beside the editor's settings
// (0: fitted to the font and the contents).
void Program::ReadColumnWidths() {
    auto bytes = platform::ProfileStore(profilePath_).Query(orvnle::kProfileApplication, kColumnsKey);
    if (!bytes) return;
    auto widths = desktop::DecodeColumnWidths(*bytes);
    // A stored list whose length does not match the column count is ignored, and every width stays
    // fitted.
    if (!widths || widths->size() != widths_.size()) return;
    widths_ = *widths;
    storedWidths_ = widths_;
}

void Program::SaveColumnWidths() {
    // Nothing is written when the widths are unchanged or the first run never finished.
    if (widths_ == storedWidths_ || editor_->Settings().firstRun) return;
    if (platform::ProfileStore(profilePath_)
            .Write(orvnle::kProfileApplication, kColumnsKey, desktop::EncodeColumnWidths(widths_)))
        storedWidths_ = widths_;
}

void Program::ExitRoutine() {
    // Nothing happens on a second call, or when Start never built a main window.
    if (exited_ || !main_) return;
    exited_ = true;
    // The core's threads stop before the geometry, widths and settings are taken and saved.
    editor_->StopAllThreads();
    orvnle::FrameGeometry frame{desktop::WindowFlags(*main_), main_->pos().x(), main_->pos().y(), main_->size().width(),
                                main_->size().height()};
    NoteColumnWidths(main_->Table().Widths().Chosen());
    SaveColumnWidths();
    editor_->ExitRoutine(frame);
    help_.Destroy();
    // Closed last, so any post after this point is refused.
    mailbox_->Close();
}

}  // namespace orvnle_ui
