/*
 * Builds the default hooks, each a lambda that runs the matching Qt dialog or menu modally and
 * returns its outcome in the form the hook declares.
 */
#include "desktop/ui_hooks.h"

#include <QFileDialog>
#include <QFontDialog>
#include <QMenu>

namespace desktop {

UiHooks UiHooks::Defaults() {
    UiHooks hooks;
    hooks.runDialog = [](QDialog& dialog) { return dialog.exec(); };
    // The menu opens with its first action active; for an empty menu value(0) is null, so none is.
    hooks.runMenu = [](QMenu& menu, const QPoint& at) { return menu.exec(at, menu.actions().value(0)); };
    hooks.pickFont = [](const QFont& initial, const QString& title) -> std::optional<QFont> {
        bool ok = false;
        QFont font = QFontDialog::getFont(&ok, initial, nullptr, title);
        // A cancelled dialog gives nullopt instead of the font QFontDialog returns then.
        if (!ok) return std::nullopt;
        return font;
    };
    hooks.pickFiles = [](QWidget* parent, const QString& title) {
        QFileDialog dialog(parent, title);
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        // The accept button reads "OK" whatever label the dialog would use.
        dialog.setLabelText(QFileDialog::Accept, "OK");
        // Any end but acceptance yields an empty list.
        if (dialog.exec() != QDialog::Accepted) return QStringList();
        return dialog.selectedFiles();
    };
    hooks.pickDirectory = [](QWidget* parent, const QString& title, const QString& start) {
        return QFileDialog::getExistingDirectory(parent, title, start);
    };
    hooks.pickFile = [](QWidget* parent, const QString& title, const QString& start) {
        return QFileDialog::getOpenFileName(parent, title, start);
    };
    return hooks;
}

}  // namespace desktop
