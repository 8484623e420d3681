// How the windows run what waits for the operator: a modal dialog, a pop-up
// menu, the font dialog, the multiple file selection and the choice of a
// directory or a file. The defaults run
// them modally; tests replace them with scripts.
#pragma once

#include <QFont>
#include <QStringList>
#include <functional>
#include <optional>

class QAction;
class QDialog;
class QMenu;
class QPoint;
class QWidget;

namespace desktop {

struct UiHooks {
    // Runs a dialog modally and returns how it ended (QDialog::Accepted ...).
    std::function<int(QDialog&)> runDialog;
    // Opens a pop-up menu at a screen position and returns the action chosen.
    std::function<QAction*(QMenu&, const QPoint&)> runMenu;
    // The font dialog, from a font, with a title; nullopt when cancelled.
    std::function<std::optional<QFont>(const QFont&, const QString& title)> pickFont;
    // An open dialog for several existing files, with a title; the files chosen.
    std::function<QStringList(QWidget*, const QString& title)> pickFiles;
    // A directory, starting at start; empty when cancelled.
    std::function<QString(QWidget*, const QString& title, const QString& start)> pickDirectory;
    // One existing file (a program to run), starting at start; empty when cancelled.
    std::function<QString(QWidget*, const QString& title, const QString& start)> pickFile;

    static UiHooks Defaults();
};

}  // namespace desktop
