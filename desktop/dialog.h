// The dialog base of the windowed programs. A dialog carries its dialog id
// as objectName and every control its resource id, so help and tests find
// them by id. F1 and the Help push button (9999) ask the help system for
// the dialog's help, with the id of the control that has the focus.
//
// Enter presses the push button that has the focus (Cancel, Help, Accept);
// with the focus anywhere else it presses the default button, OK.
#pragma once

#include <QDialog>
#include <QString>
#include <initializer_list>

#include "common/message_sink.h"
#include "desktop/help.h"
#include "desktop/ui_hooks.h"

class QAbstractButton;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLayout;
class QLineEdit;
class QRadioButton;

namespace desktop {

// What every dialog of a program reaches.
struct DialogContext {
    common::MessageSink& sink;
    HelpSystem& help;
    UiHooks& hooks;
};

// The ids of the standard push buttons.
inline constexpr int kOkButton = 1;
inline constexpr int kCancelButton = 2;
inline constexpr int kHelpButton = 9999;

class Dialog : public QDialog {
public:
    Dialog(int dialogId, const QString& title, DialogContext& context, QWidget* parent);
    int DialogId() const { return dialogId_; }
    // The help request: the dialog's id and the id of the focus control.
    void RequestHelp();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // An entry field with an id and a length limit; it selects its whole
    // text when it gets the focus.
    QLineEdit* Entry(int id, int limit);
    // A push button that Enter presses while it has the focus.
    QAbstractButton* Button(int id, const QString& text);
    // The row of OK (1, default; okText), Cancel (2) when cancel is set, and
    // Help (9999) when help is set. OK runs Ok().
    QLayout* StandardButtons(bool cancel, bool help, const QString& okText = "OK");
    virtual void Ok() { accept(); }

    int dialogId_;
    DialogContext& context_;
};

// A control of a dialog by its id.
template <class T>
T* Control(QWidget& dialog, int id) {
    return dialog.findChild<T*>(QString::number(id));
}

// Controls with their ids (0: no id).
QLabel* Label(const QString& text, int id = 0);
QRadioButton* Radio(int id, const QString& text);
QCheckBox* CheckBox(int id, const QString& text);
QGroupBox* Group(int id, const QString& title);

// The least width at which field shows text whole, in field's font and
// style (a read-only field that shows a record's text: no part of it may be
// scrolled out of sight).
int FieldWidthFor(const QLineEdit& field, const QString& text);

// Tab order as the controls are laid out, whatever order they were made in.
void SetTabOrder(std::initializer_list<QWidget*> widgets);

}  // namespace desktop
