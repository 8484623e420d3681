/*
 * Turns menu tables into Qt menus. Each entry's text has '~' mapped to Qt's '&' mnemonic marker,
 * each action and submenu gets its id as objectName, and menu bar actions send their id to
 * dispatch. BuildMenuBar needs every submenu entry to come before the entries it holds.
 */
#include "desktop/menus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <map>

namespace desktop {

QString MenuText(std::string_view text) {
    QString out = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    out.replace('~', '&');
    return out;
}

namespace {

void SetAccelerator(QAction& action, char key) {
    // Alt with the letter in either case.
    QList<QKeySequence> keys{QKeySequence(Qt::ALT | Qt::Key(key))};
    // For a letter, Alt+Shift is added too, so the accelerator fires with Shift or Caps Lock on; a
    // digit gets only the plain Alt sequence.
    if (key >= 'A' && key <= 'Z') keys.append(QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key(key)));
    action.setShortcuts(keys);
    // ApplicationShortcut lets the accelerator fire from any window of the program, not only the
    // one that holds the menu bar.
    action.setShortcutContext(Qt::ApplicationShortcut);
}

}  // namespace

void BuildMenuBar(QMenuBar& bar, std::span<const MenuEntry> entries, QObject* context,
                  const std::function<void(int)>& dispatch) {
    std::map<int, QMenu*> submenus;
    for (const MenuEntry& entry : entries) {
        // at() throws std::out_of_range when parent names a submenu that no earlier entry created.
        QMenu* parent = entry.parent ? submenus.at(entry.parent) : nullptr;
        if (entry.submenu) {
            QMenu* menu = parent ? parent->addMenu(MenuText(entry.text)) : bar.addMenu(MenuText(entry.text));
            menu->setObjectName(QString::number(entry.id));
            menu->menuAction()->setObjectName(QString::number(entry.id));
            submenus[entry.id] = menu;
            continue;
        }
        QAction* action = parent ? parent->addAction(MenuText(entry.text)) : bar.addAction(MenuText(entry.text));
        action->setObjectName(QString::number(entry.id));
        if (entry.accelerator) SetAccelerator(*action, entry.accelerator);
        int id = entry.id;
        // The id is captured by value, and the connection lasts only as long as context.
        QObject::connect(action, &QAction::triggered, context, [dispatch, id] { dispatch(id); });
    }
}

void FillPopup(QMenu& menu, std::span<const MenuEntry> entries) {
    for (const MenuEntry& entry : entries) {
        QAction* action = menu.addAction(MenuText(entry.text));
        action->setObjectName(QString::number(entry.id));
    }
    // value(0) is null for an empty menu, so no action is active then.
    menu.setActiveAction(menu.actions().value(0));
}

}  // namespace desktop
