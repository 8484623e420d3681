/*
 * Loads and shows the help library. ParseHelpLibrary turns the text into panels keyed by id, and
 * FindHelpLibrary picks the file. HelpSystem holds the panels and builds the HelpWindow on its
 * first request. The window refers to HelpSystem's own panel map, not a copy. Every show request
 * does nothing while help is disabled.
 */
#include "outbound/ui/help.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "outbound/ui/resources.h"
#include "platform/directory.h"

namespace orv_ui {

namespace {

// Accepts only one to five decimal digits, so the id lies in 0..99999 and cannot overflow an int;
// signs and blanks are refused.
bool ParsePanelId(const std::string& text, int& id) {
    if (text.empty() || text.size() > 5) return false;
    id = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        id = id * 10 + (c - '0');
    }
    return true;
}

// Strips blanks, tabs and CRs from both ends; a string of nothing else gives "".
std::string Trimmed(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// A path counts when it opens for reading and is not a directory.
bool IsRegularFile(const std::string& path) {
    std::ifstream in(path);
    return in.good() && !platform::IsDirectory(path);
}

}  // namespace

std::optional<std::map<int, HelpPanel>> ParseHelpLibrary(const std::string& text, HelpParseError* error) {
    std::map<int, HelpPanel> panels;
    std::istringstream in(text);
    std::string line;
    // Lines are counted from 1, and the failing line's number goes into the error.
    int number = 0;
    HelpPanel* current = nullptr;
    auto fail = [&](std::string what) -> std::optional<std::map<int, HelpPanel>> {
        if (error) *error = {number, std::move(what)};
        return std::nullopt;
    };
    while (std::getline(in, line)) {
        ++number;
        // A CR left by a CRLF line end is dropped, so both line ends parse alike.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A prefix test: ":panel 12 Intro" gives rest "12 Intro", id 12 and title "Intro". ":panel
        // 12" alone has no blank after trimming and fails.
        if (line.rfind(":panel", 0) == 0) {
            std::string rest = Trimmed(line.substr(6));
            size_t blank = rest.find(' ');
            int id = 0;
            if (blank == std::string::npos || !ParsePanelId(rest.substr(0, blank), id))
                return fail("a panel line is \":panel <id> <title>\"");
            if (panels.count(id)) return fail("panel " + std::to_string(id) + " is defined twice");
            // The pointer stays valid because inserting into a std::map never moves existing
            // nodes.
            current = &panels[id];
            current->title = Trimmed(rest.substr(blank + 1));
            continue;
        }
        if (!current) {
            // Outside any panel only blank lines and '#' lines are allowed; inside a panel, '#'
            // lines are body text.
            if (Trimmed(line).empty() || line[0] == '#') continue;
            return fail("text before the first panel");
        }
        current->body += line;
        current->body += '\n';
    }
    for (auto& [id, panel] : panels) {
        while (!panel.body.empty() && (panel.body.back() == '\n' || panel.body.back() == ' ')) panel.body.pop_back();
        size_t start = panel.body.find_first_not_of('\n');
        panel.body.erase(0, start == std::string::npos ? panel.body.size() : start);
    }
    return panels;
}

std::string FindHelpLibrary(const std::string& name, const std::string& programDir) {
    if (IsRegularFile(name)) return name;
    if (const char* help = std::getenv("HELP")) {
        std::string dirs = help;
        size_t start = 0;
        // $HELP is split at ':', and empty parts are skipped. The <= bound still visits the empty
        // part after a trailing colon, and candidate paths over 255 characters are passed over.
        while (start <= dirs.size()) {
            size_t colon = dirs.find(':', start);
            std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
            if (!dir.empty()) {
                std::string path = dir + "/" + name;
                if (path.size() <= 255 && IsRegularFile(path)) return path;
            }
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
    }
    if (!programDir.empty()) {
        std::string path = programDir + "/" + name;
        if (IsRegularFile(path)) return path;
    }
    return "";
}

HelpSystem::HelpSystem(orv::MessageSink& sink) : sink_(&sink) {}
HelpSystem::~HelpSystem() = default;

// State is reset first, so any failure, including a library with no panels, leaves help disabled
// and empty; parse errors are dropped.
bool HelpSystem::Initialise(const std::string& path) {
    enabled_ = false;
    panels_.clear();
    if (path.empty()) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    auto panels = ParseHelpLibrary(text.str());
    if (!panels || panels->empty()) return false;
    panels_ = std::move(*panels);
    enabled_ = true;
    return true;
}

HelpWindow& HelpSystem::EnsureWindow() {
    // The window is built on the first request and reused after that.
    if (!window_) window_ = std::make_unique<HelpWindow>(panels_);
    return *window_;
}

void HelpSystem::ShowHelpPanel(int panel) {
    if (!enabled_) return;
    if (!panels_.count(panel)) {
        orv::ShowMessage(*sink_, false, "", 4008, orv::MessageStyle::OkCritical);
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

void HelpSystem::ShowUsingHelp() { ShowHelpPanel(kUsingHelpPanel); }

void HelpSystem::ShowGeneralHelp(int windowId) {
    // A window without an extended help panel shows nothing.
    if (auto panel = ExtendedHelpPanel(windowId)) ShowHelpPanel(*panel);
}

void HelpSystem::DialogHelp(int dialogId, int controlId) {
    if (auto panel = DialogHelpPanel(dialogId, controlId)) {
        ShowHelpPanel(*panel);
        return;
    }
    char text[80];
    // The message tells apart a dialog with no help table from one that lacks only this control.
    if (DialogHasHelpTable(dialogId))
        std::snprintf(text, sizeof text, "Help for dialog %d, item %d not found", dialogId, controlId);
    else
        std::snprintf(text, sizeof text, "Help for dialog %d not found", dialogId);
    orv::ShowText(*sink_, "ORV sez I can't help ya because...", text, orv::MessageStyle::OkCritical);
}

void HelpSystem::Destroy() { window_.reset(); }

HelpWindow::HelpWindow(const std::map<int, HelpPanel>& panels) : panels_(panels), widget_(std::make_unique<QWidget>()) {
    widget_->setWindowTitle(QString::fromUtf8(kHelpTitle.data(), static_cast<qsizetype>(kHelpTitle.size())));
    widget_->setObjectName("help");
    auto* layout = new QVBoxLayout(widget_.get());
    auto* buttons = new QHBoxLayout;
    auto* contents = new QPushButton("&Contents");
    auto* index = new QPushButton("&Index");
    auto* using_ = new QPushButton("&Using help");
    buttons->addWidget(contents);
    buttons->addWidget(index);
    buttons->addWidget(using_);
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
    widget_->resize(720, 440);
    splitter->setSizes({220, 500});
    QObject::connect(contents, &QPushButton::clicked, [this] { ShowContents(); });
    QObject::connect(index, &QPushButton::clicked, [this] { ShowIndex(); });
    QObject::connect(using_, &QPushButton::clicked, [this] {
        if (panels_.count(kUsingHelpPanel)) ShowPanel(kUsingHelpPanel);
    });
    // Picking a row shows its panel; Fill and ShowPanel block the list's signals, so their own row
    // changes do not re-enter here.
    QObject::connect(list_, &QListWidget::currentItemChanged, [this](QListWidgetItem* item, QListWidgetItem*) {
        if (item) ShowPanel(item->data(Qt::UserRole).toInt());
    });
    Fill(false);
}

HelpWindow::~HelpWindow() = default;

void HelpWindow::Fill(bool byTitle) {
    QSignalBlocker block(list_);
    list_->clear();
    std::vector<std::pair<std::string, int>> entries;
    // The map gives ascending id order for the contents. The index sorts by title, ignoring case,
    // and the stable sort keeps equal titles in id order.
    for (auto& [id, panel] : panels_) entries.emplace_back(panel.title, id);
    if (byTitle)
        std::stable_sort(entries.begin(), entries.end(), [](auto& a, auto& b) {
            return QString::fromStdString(a.first).compare(QString::fromStdString(b.first), Qt::CaseInsensitive) < 0;
        });
    for (auto& [title, id] : entries) {
        auto* item = new QListWidgetItem(QString::fromStdString(title), list_);
        item->setData(Qt::UserRole, id);
        // The panel shown stays highlighted after a refill.
        if (id == current_) list_->setCurrentItem(item);
    }
}

void HelpWindow::ShowPanel(int panel) {
    auto it = panels_.find(panel);
    if (it == panels_.end()) return;
    current_ = panel;
    heading_->setText(QString::fromStdString(it->second.title));
    // Paragraphs are separated by blank lines; a line starting with "- " is a list entry.
    QString html;
    // For example, "a\nb\n\n- x\n- y" gives "<p>a b</p><ul><li>x</li><li>y</li></ul>". In a
    // paragraph whose first line starts with "- ", every line becomes a list entry.
    QStringList paragraphs = QString::fromStdString(it->second.body).split("\n\n");
    for (const QString& paragraph : paragraphs) {
        QStringList lines = paragraph.split('\n');
        bool list = !lines.isEmpty() && lines.front().startsWith("- ");
        if (list) {
            html += "<ul>";
            for (const QString& line : lines)
                html += "<li>" + (line.startsWith("- ") ? line.mid(2) : line).toHtmlEscaped() + "</li>";
            html += "</ul>";
        } else {
            html += "<p>" + lines.join(' ').toHtmlEscaped() + "</p>";
        }
    }
    text_->setHtml(html);
    // The panel's row is highlighted with signals blocked, so showing it does not trigger a second
    // ShowPanel.
    for (int i = 0; i < list_->count(); ++i)
        if (list_->item(i)->data(Qt::UserRole).toInt() == panel) {
            QSignalBlocker block(list_);
            list_->setCurrentRow(i);
        }
    widget_->show();
    widget_->raise();
}

void HelpWindow::ShowIndex() {
    Fill(true);
    widget_->show();
    widget_->raise();
}

void HelpWindow::ShowContents() {
    Fill(false);
    widget_->show();
    widget_->raise();
}

}  // namespace orv_ui
