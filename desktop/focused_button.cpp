/*
 * Installs one shared event filter on each push button the dialog holds at the time of the call.
 * On Return or Enter, the filter clicks a focused button that is enabled and visible, and it
 * consumes the key so the dialog's default button does not fire as well.
 */
#include "desktop/focused_button.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QWidget>

namespace desktop {

namespace {

class EnterFilter final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        // Only the keypad modifier is tolerated, since the numeric pad's Enter carries it.
        // Shift+Enter and other combinations pass through.
        if (key->modifiers() & ~Qt::KeypadModifier) return false;
        auto* button = qobject_cast<QPushButton*>(watched);
        if (!button || !button->isEnabled() || !button->isVisible()) return false;
        button->click();
        return true;
    }
};

}  // namespace

void EnterPressesFocusedButton(QWidget& dialog) {
    // Parented to the dialog, so it is deleted with it. Buttons added after this call are not
    // filtered.
    auto* filter = new EnterFilter(&dialog);
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) button->installEventFilter(filter);
}

}  // namespace desktop
