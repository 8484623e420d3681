// Help: the help library of a program (panels keyed by id), its lookup, the
// help window, and the help requests of the windows and their dialogs. The
// program hands in its tables (which panel serves which window, dialog and
// control) and the texts it says when help cannot be given.
//
// A help library is a text file of our own:
//
//   :panel <id> <title>
//   <body: paragraphs separated by blank lines; "- " starts a list entry>
//
// Lines starting with '#' outside a panel are comments.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/message_sink.h"

class QWidget;
class QListWidget;
class QTextBrowser;
class QLabel;

namespace desktop {

struct HelpPanel {
    std::string title;
    std::string body;
};

// Parses a help library; nullopt (with the line in error) when a line does
// not fit the format.
struct HelpParseError {
    int line = 0;
    std::string what;
};
std::optional<std::map<int, HelpPanel>> ParseHelpLibrary(const std::string& text, HelpParseError* error = nullptr);

// Looks for the help library in the current directory, then in the
// directories of $HELP (a path of up to 255 characters), then in each of
// the fallback directories in order (beside the program, the installed data
// directory); "" when not found.
std::string FindHelpLibrary(const std::string& name, const std::vector<std::string>& fallbackDirs);

// The installed data directory (<prefix>/share/kestrin) of the program in
// programDir: the one at the same place relative to the program as in the
// install rules, when there is one (an installed tree moved elsewhere, a
// staged install), else the one the build was configured to install to.
std::string InstalledDataDirectory(const std::string& programDir);

// Where a program in programDir looks for its help library after $HELP:
// beside itself, then in the installed data directory.
std::vector<std::string> HelpFallbackDirectories(const std::string& programDir);

// One entry of a dialog help table: the panel a dialog's help request shows
// when one of the listed controls has the focus (any control when none is
// listed).
struct DialogHelpEntry {
    int dialogId;
    std::vector<int> controls;
    int panel;
};

// What a program hands to its help system. The texts of the three messages
// hold "%d" where the numbers go, in the order given.
struct HelpTables {
    std::string windowTitle;
    // The extended ("general") help panel of a window or dialog.
    std::map<int, int> extendedPanels;
    std::vector<DialogHelpEntry> dialogs;
    // Dialogs that are in the help table without panels of their own: their
    // requests say dialogItemMissing, as the listed dialogs do for a control
    // that is not listed.
    std::vector<int> dialogsWithoutPanels;
    // The help window's own page on using help.
    int usingHelpPanel = 0;
    common::Message panelMissing;       // the panel id
    common::Message dialogItemMissing;  // the dialog id and the control id
    common::Message dialogMissing;      // the dialog id
};

// text with each "%d" replaced by the next number.
std::string FillNumbers(std::string_view text, std::initializer_list<int> numbers);

class HelpWindow;

class HelpSystem {
public:
    HelpSystem(common::MessageSink& sink, HelpTables tables);
    ~HelpSystem();
    HelpSystem(const HelpSystem&) = delete;
    HelpSystem& operator=(const HelpSystem&) = delete;

    // Loads the library at path; help stays disabled (silently) when it
    // cannot be read or parsed.
    bool Initialise(const std::string& path);
    bool Enabled() const { return enabled_; }

    // Shows a panel; panelMissing when the library has no such panel.
    void ShowHelpPanel(int panel);
    void ShowIndex();
    void ShowContents();
    void ShowUsingHelp();
    // Extended help of a window or dialog by its id.
    void ShowGeneralHelp(int windowId);
    // The help request of a dialog, for the control that has the focus.
    void DialogHelp(int dialogId, int controlId);
    // Closes and destroys the help window.
    void Destroy();

    HelpWindow* Window() const { return window_.get(); }
    const std::map<int, HelpPanel>& Panels() const { return panels_; }
    const HelpTables& Tables() const { return tables_; }

private:
    HelpWindow& EnsureWindow();
    void Say(const common::Message& message, std::initializer_list<int> numbers);

    common::MessageSink& sink_;
    HelpTables tables_;
    bool enabled_ = false;
    std::map<int, HelpPanel> panels_;
    std::unique_ptr<HelpWindow> window_;
};

// The help window: the list of panels (index or contents) beside the text
// of the panel shown.
class HelpWindow {
public:
    HelpWindow(const std::map<int, HelpPanel>& panels, const std::string& title, int usingHelpPanel);
    ~HelpWindow();
    void ShowPanel(int panel);
    void ShowIndex();     // the panels by title
    void ShowContents();  // the panels in the order of their ids
    int CurrentPanel() const { return current_; }
    QWidget* Widget() const { return widget_.get(); }

private:
    void Fill(bool byTitle);
    void Raise();
    const std::map<int, HelpPanel>& panels_;
    int usingHelpPanel_;
    std::unique_ptr<QWidget> widget_;
    QListWidget* list_ = nullptr;
    QTextBrowser* text_ = nullptr;
    QLabel* heading_ = nullptr;
    int current_ = 0;
};

}  // namespace desktop
