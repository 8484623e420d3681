// Help: the help library ORV.HLP (panels keyed by id), the help window, and
// the help requests of the main window and the dialogs.
//
// ORV.HLP is a text file of our own:
//
//   :panel <id> <title>
//   <body: paragraphs separated by blank lines>
//
// Lines starting with '#' outside a panel are comments.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "outbound/core/messages.h"

class QWidget;
class QListWidget;
class QTextBrowser;
class QLabel;

namespace orv_ui {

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
// directories of $HELP, then beside the program; "" when not found.
std::string FindHelpLibrary(const std::string& name, const std::string& programDir);

class HelpWindow;

class HelpSystem {
public:
    explicit HelpSystem(orv::MessageSink& sink);
    ~HelpSystem();
    HelpSystem(const HelpSystem&) = delete;
    HelpSystem& operator=(const HelpSystem&) = delete;

    // Loads the library at path; help stays disabled (silently) when it
    // cannot be read or parsed.
    bool Initialise(const std::string& path);
    bool Enabled() const { return enabled_; }
    void SetSink(orv::MessageSink& sink) { sink_ = &sink; }

    // Shows a panel; message 4008 when the library has no such panel.
    void ShowHelpPanel(int panel);
    void ShowIndex();
    void ShowContents();
    void ShowUsingHelp();
    // Extended help of a window (100 for the main window, a dialog's id).
    void ShowGeneralHelp(int windowId);
    // The help request of a dialog, for the control that has the focus.
    void DialogHelp(int dialogId, int controlId);
    // Closes and destroys the help window.
    void Destroy();

    HelpWindow* Window() const { return window_.get(); }
    const std::map<int, HelpPanel>& Panels() const { return panels_; }

private:
    HelpWindow& EnsureWindow();

    orv::MessageSink* sink_;
    bool enabled_ = false;
    std::map<int, HelpPanel> panels_;
    std::unique_ptr<HelpWindow> window_;
};

// The help window: the list of panels (index or contents) beside the text
// of the panel shown.
class HelpWindow {
public:
    explicit HelpWindow(const std::map<int, HelpPanel>& panels);
    ~HelpWindow();
    void ShowPanel(int panel);
    void ShowIndex();     // the panels by title
    void ShowContents();  // the panels in the order of the program's windows
    int CurrentPanel() const { return current_; }
    QWidget* Widget() const { return widget_.get(); }

private:
    void Fill(bool byTitle);
    const std::map<int, HelpPanel>& panels_;
    std::unique_ptr<QWidget> widget_;
    QListWidget* list_ = nullptr;
    QTextBrowser* text_ = nullptr;
    QLabel* heading_ = nullptr;
    int current_ = 0;
};

}  // namespace orv_ui
