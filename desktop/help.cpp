/*
 * Reads a help library, parses it into panels keyed by id, and shows them in a window built at
 * first use. HelpSystem owns the panels and the program's tables. Until Initialise succeeds, the
 * Show calls do nothing. The window reads the system's panels_ map by reference, so Initialise
 * drops the window before it replaces the panels. DialogHelp turns a dialog and control id into a
 * panel through the tables. Misses are reported through the message sink, with their numbers put
 * in by FillNumbers.
 */
#include "desktop/help.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>

#include "platform/directory.h"
#include "platform/outbound_fs.h"

#ifndef KESTRIN_DATA_DIR
#define KESTRIN_DATA_DIR "/usr/local/share/kestrin"
#endif

namespace desktop {

namespace {

bool ParsePanelId(std::string_view text, int& id) {
    // At most five digits, so the id (up to 99999) fits an int. An empty id is rejected.
    if (text.empty() || text.size() > 5) return false;
    id = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        id = id * 10 + (c - '0');
    }
    return true;
}

std::string Trimmed(std::string_view s) {
    // Only spaces, tabs and carriage returns are trimmed.
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string_view::npos) return "";
    size_t e = s.find_last_not_of(" \t\r");
    return std::string(s.substr(b, e - b + 1));
}

bool IsRegularFile(const std::string& path) { return platform::RegularFileSize(path).has_value(); }

// Blank lines and spaces around a panel's body go.
void TrimBody(std::string& body) {
    while (!body.empty() && (body.back() == '\n' || body.back() == ' ')) body.pop_back();
    // After the trailing newlines and spaces go, only leading newlines are removed, so the first
    // line keeps its indentation. A body of nothing but newlines becomes empty.
    size_t start = body.find_first_not_of('\n');
    body.erase(0, start == std::string::npos ? body.size() : start);
}

}  // namespace

std::optional<std::map<int, HelpPanel>> ParseHelpLibrary(const std::string& text, HelpParseError* error) {
    std::map<int, HelpPanel> panels;
    HelpPanel* current = nullptr;
    int number = 0;
    auto fail = [&](std::string what) -> std::optional<std::map<int, HelpPanel>> {
        if (error) *error = {number, std::move(what)};
        return std::nullopt;
    };
    std::string_view rest = text;
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // A last line without '\n' uses up the rest of the text, which ends the loop.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        // Line numbers start at 1 and are counted before any check, so a failure reports the line
        // in error.
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // A prefix test. For ":panel 12 Intro", the header is "12 Intro", the id 12 and the title
        // "Intro".
        if (line.rfind(":panel", 0) == 0) {
            std::string header = Trimmed(line.substr(6));
            size_t blank = header.find(' ');
            int id = 0;
            // A header with no blank, such as ":panel 12", has no title and fails, as does a
            // non-numeric id.
            if (blank == std::string::npos || !ParsePanelId(std::string_view(header).substr(0, blank), id))
                return fail("a panel line is \":panel <id> <title>\"");
            // Checked with count, because operator[] would create the entry.
            if (panels.count(id)) return fail("panel " + std::to_string(id) + " is defined twice");
            // Map nodes do not move when later panels are inserted, so the pointer stays valid.
            current = &panels[id];
            current->title = Trimmed(std::string_view(header).substr(blank + 1));
            continue;
        }
        if (!current) {
            // Blank lines and '#' lines are skipped only before the first panel; inside a panel
            // they are body text.
            if (Trimmed(line).empty() || line[0] == '#') continue;
            return fail("text before the first panel");
        }
        current->body.append(line);
        current->body += '\n';
    }
    // Text with no panel line yields an empty map, not an error.
    for (auto& [id, panel] : panels) TrimBody(panel.body);
    return panels;
}

std::string FindHelpLibrary(const std::string& name, const std::vector<std::string>& fallbackDirs) {
    // The name is first tried as given, so a relative name is looked up from the current
    // directory.
    if (IsRegularFile(name)) return name;
    if (const char* help = std::getenv("HELP")) {
        std::string_view dirs = help;
        while (true) {
            size_t colon = dirs.find(':');
            std::string dir(dirs.substr(0, colon));
            // Empty entries of $HELP, as in "a::b" or a trailing colon, are skipped, as are paths
            // longer than 255 characters.
            if (!dir.empty()) {
                std::string path = dir + "/" + name;
                if (path.size() <= 255 && IsRegularFile(path)) return path;
            }
            if (colon == std::string_view::npos) break;
            dirs.remove_prefix(colon + 1);
        }
    }
    for (auto& dir : fallbackDirs) {
        if (dir.empty()) continue;
        std::string path = dir + "/" + name;
        if (IsRegularFile(path)) return path;
    }
    return "";
}

std::string InstalledDataDirectory(const std::string& programDir) {
    std::string beside = programDir + "/" + KESTRIN_BIN_TO_DATA;
    // With an empty programDir, the configured directory is used without testing the relative one.
    if (!programDir.empty() && platform::IsDirectory(beside)) return beside;
    return KESTRIN_DATA_DIR;
}

std::vector<std::string> HelpFallbackDirectories(const std::string& programDir) {
    return {programDir, InstalledDataDirectory(programDir)};
}

// Numbers are used in order. When they run out, the remaining "%d" stay as they are, and spare
// numbers are ignored: "%d of %d" with {7} gives "7 of %d".
std::string FillNumbers(std::string_view text, std::initializer_list<int> numbers) {
    std::string out;
    auto next = numbers.begin();
    while (!text.empty()) {
        size_t at = text.find("%d");
        if (at == std::string_view::npos || next == numbers.end()) break;
        out.append(text.substr(0, at));
        out += std::to_string(*next++);
        text.remove_prefix(at + 2);
    }
    out.append(text);
    return out;
}

HelpSystem::HelpSystem(common::MessageSink& sink, HelpTables tables) : sink_(sink), tables_(std::move(tables)) {}
HelpSystem::~HelpSystem() = default;

bool HelpSystem::Initialise(const std::string& path) {
    // All state is cleared first, so a failed load leaves help disabled and no window holding the
    // old panels.
    enabled_ = false;
    panels_.clear();
    window_.reset();
    std::vector<uint8_t> bytes;
    if (path.empty() || !platform::ReadWholeFile(path, bytes)) return false;
    auto panels = ParseHelpLibrary(std::string(bytes.begin(), bytes.end()));
    // A library with no panels counts as a failure.
    if (!panels || panels->empty()) return false;
    panels_ = std::move(*panels);
    enabled_ = true;
    return true;
}

HelpWindow& HelpSystem::EnsureWindow() {
    // Built on first use, holding a reference to panels_, which stays valid while this system
    // lives and until Initialise resets the window.
    if (!window_) window_ = std::make_unique<HelpWindow>(panels_, tables_.windowTitle, tables_.usingHelpPanel);
    return *window_;
}

void HelpSystem::Say(const common::Message& message, std::initializer_list<int> numbers) {
    common::Message said = message;
    said.text = FillNumbers(message.text, numbers);
    sink_.Show(said);
}

void HelpSystem::ShowHelpPanel(int panel) {
    if (!enabled_) return;
    // Reported only while help is enabled; a disabled system returns silently just above.
    if (!panels_.count(panel)) {
        Say(tables_.panelMissing, {panel});
        return;
    }
    EnsureWindow().ShowPanel(panel);
}

void HelpSystem::ShowIndex() {
    if (enabled_) EnsureWindow().ShowIndex();
}

void HelpSystem::ShowContents() {
    if (enabled_) EnsureWindow().ShowContents();
}

void HelpSystem::ShowUsingHelp() { ShowHelpPanel(tables_.usingHelpPanel); }

void HelpSystem::ShowGeneralHelp(int windowId) {
    auto it = tables_.extendedPanels.find(windowId);
    // A window id with no extended panel shows nothing and says nothing.
    if (it != tables_.extendedPanels.end()) ShowHelpPanel(it->second);
}

void HelpSystem::DialogHelp(int dialogId, int controlId) {
    // Entries are tried in table order, and the first one for the dialog that lists no controls,
    // or lists controlId, wins. With {5,{10},100} followed by {5,{},101}, control 10 gets panel
    // 100 and control 11 gets 101. A dialog that is listed but not matched says dialogItemMissing;
    // an unlisted one says dialogMissing.
    bool inTable = std::count(tables_.dialogsWithoutPanels.begin(), tables_.dialogsWithoutPanels.end(), dialogId) > 0;
    for (auto& entry : tables_.dialogs) {
        if (entry.dialogId != dialogId) continue;
        inTable = true;
        if (entry.controls.empty() ||
            std::find(entry.controls.begin(), entry.controls.end(), controlId) != entry.controls.end()) {
            ShowHelpPanel(entry.panel);
            return;
        }
    }
    if (inTable)
        Say(tables_.dialogItemMissing, {dialogId, controlId});
    else
        Say(tables_.dialogMissing, {dialogId});
}

void HelpSystem::Destroy() { window_.reset(); }

// widget_ is the owned top-level widget. The widgets made below become its children through the
// layouts and die with it.
HelpWindow::HelpWindow(const std::map<int, HelpPanel>& panels, const std::string& title, int usingHelpPanel)
    : panels_(panels), usingHelpPanel_(usingHelpPanel), widget_(std::make_unique<QWidget>()) {
    widget_->setWindowTitle(QString::fromStdString(title));
    widget_->setObjectName("help");
    auto* layout = new QVBoxLayout(widget_.get());
    auto* buttons = new QHBoxLayout;
    auto* contents = new QPushButton("&Contents");
    auto* index = new QPushButton("&Index");
    auto* usingHelp = new QPushButton("&Using help");
    buttons->addWidget(contents);
    buttons->addWidget(index);
    buttons->addWidget(usingHelp);
    buttons->addStretch();
    layout->addLayout(buttons);
    auto* splitter = new QSplitter;
    list_ = new QListWidget;
    list_->setObjectName("helpList");
    auto* right = new QWidget;
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    heading_ = new QLabel;
    heading_->setObjectName("helpHeading");
    QFont bold = heading_->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    heading_->setFont(bold);
    text_ = new QTextBrowser;
    text_->setObjectName("helpText");
    rightLayout->addWidget(heading_);
    rightLayout->addWidget(text_);
    splitter->addWidget(list_);
    splitter->addWidget(right);
    splitter->setStretchFactor(1, 1);
    layout->addWidget(splitter);
    // Sized by the font: the list as wide as the longest title, the text
    // about sixty characters wide.
    QFontMetrics metrics(list_->font());
    int titles = 0;
    for (auto& [id, panel] : panels_)
        titles = std::max(titles, metrics.horizontalAdvance(QString::fromStdString(panel.title)));
    // The list is as wide as the longest title, plus two average characters, the frames and a
    // scroll bar, but no wider than 40 average characters.
    int listWidth = std::min(titles + metrics.averageCharWidth() * 2 + 2 * list_->frameWidth() +
                                 list_->style()->pixelMetric(QStyle::PM_ScrollBarExtent),
                             metrics.averageCharWidth() * 40);
    int textWidth = metrics.averageCharWidth() * 64;
    widget_->resize(listWidth + textWidth + 40, metrics.lineSpacing() * 28);
    splitter->setSizes({listWidth, textWidth});
    // The lambdas capture this. The buttons belong to widget_, which this object owns, so they do
    // not outlive it.
    QObject::connect(contents, &QPushButton::clicked, [this] { ShowContents(); });
    QObject::connect(index, &QPushButton::clicked, [this] { ShowIndex(); });
    QObject::connect(usingHelp, &QPushButton::clicked, [this] {
        // Does nothing when the library has no using-help panel.
        if (panels_.count(usingHelpPanel_)) ShowPanel(usingHelpPanel_);
    });
    // Picking a list entry shows its panel. Fill and ShowPanel block the list's signals while they
    // set its row, so this does not fire again.
    QObject::connect(list_, &QListWidget::currentItemChanged, [this](QListWidgetItem* item, QListWidgetItem*) {
        if (item) ShowPanel(item->data(Qt::UserRole).toInt());
    });
    Fill(false);
}

HelpWindow::~HelpWindow() = default;

void HelpWindow::Fill(bool byTitle) {
    // Blocked so that clearing and reselecting do not call ShowPanel through currentItemChanged.
    QSignalBlocker block(list_);
    list_->clear();
    std::vector<std::pair<QString, int>> entries;
    for (auto& [id, panel] : panels_) entries.emplace_back(QString::fromStdString(panel.title), id);
    // stable_sort without regard to case, so equal titles keep their id order.
    if (byTitle)
        std::stable_sort(entries.begin(), entries.end(),
                         [](auto& a, auto& b) { return a.first.compare(b.first, Qt::CaseInsensitive) < 0; });
    for (auto& [title, id] : entries) {
        auto* item = new QListWidgetItem(title, list_);
        item->setData(Qt::UserRole, id);
        // After a refill, the panel shown is selected again.
        if (id == current_) list_->setCurrentItem(item);
    }
}

void HelpWindow::Raise() {
    widget_->show();
    widget_->raise();
}

void HelpWindow::ShowPanel(int panel) {
    auto it = panels_.find(panel);
    if (it == panels_.end()) return;
    current_ = panel;
    heading_->setText(QString::fromStdString(it->second.title));
    QString html;
    // Paragraphs are separated by blank lines. If a paragraph's first line starts with "- ", each
    // of its lines becomes a list item, including lines without the dash. Other paragraphs are
    // joined with spaces. Text is HTML-escaped, so '<' shows as written.
    for (const QString& paragraph : QString::fromStdString(it->second.body).split("\n\n")) {
        QStringList lines = paragraph.split('\n');
        if (!lines.isEmpty() && lines.front().startsWith("- ")) {
            html += "<ul>";
            for (const QString& line : lines)
                html += "<li>" + (line.startsWith("- ") ? line.mid(2) : line).toHtmlEscaped() + "</li>";
            html += "</ul>";
        } else {
            html += "<p>" + lines.join(' ').toHtmlEscaped() + "</p>";
        }
    }
    text_->setHtml(html);
    // The row is synchronised with signals blocked, so the change does not call ShowPanel again.
    for (int i = 0; i < list_->count(); ++i)
        if (list_->item(i)->data(Qt::UserRole).toInt() == panel) {
            QSignalBlocker block(list_);
            list_->setCurrentRow(i);
        }
    Raise();
}

void HelpWindow::ShowIndex() {
    Fill(true);
    Raise();
}

void HelpWindow::ShowContents() {
    Fill(false);
    Raise();
}

}  // namespace desktop
