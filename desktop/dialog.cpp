/*
 * The base of the programs' dialogs, which tags the dialog and each of its controls with a numeric
 * id held as objectName, so Control<T>() and help requests can find them by number. F1 and the
 * Help push button both go through RequestHelp, which looks for the id of the focus control and
 * passes it, with the dialog's own id, to the help system in the shared DialogContext. Entry
 * fields install the dialog as their event filter, so they select all their text on focus-in.
 * StandardButtons builds the centred OK/Cancel/Help row, wired to the virtual Ok(), reject() and
 * RequestHelp(). Free helpers make controls with ids, size a line edit to fit a text, and chain
 * the tab order.
 */
#include "desktop/dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTimer>

namespace desktop {

Dialog::Dialog(int dialogId, const QString& title, DialogContext& context, QWidget* parent)
    : QDialog(parent), dialogId_(dialogId), context_(context) {
    // The dialog's own id is its objectName. RequestHelp's climb stops at this, so that id is
    // never taken for a control's.
    setObjectName(QString::number(dialogId));
    setWindowTitle(title);
}

void Dialog::RequestHelp() {
    int control = 0;
    // Climbs from the focus widget towards the dialog. A widget without a numeric name, such as a
    // container, hands on to its parent, and the nearest numbered one wins. If the focus lies in
    // another window, the window() test rejects its ids, and control stays 0.
    for (QWidget* w = QApplication::focusWidget(); w && w != this; w = w->parentWidget()) {
        bool ok = false;
        // An empty or non-numeric objectName ("help", "") sets ok to false, so the widget is
        // skipped.
        int id = w->objectName().toInt(&ok);
        if (ok && w->window() == this) {
            control = id;
            break;
        }
    }
    context_.help.DialogHelp(dialogId_, control);
}

void Dialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        RequestHelp();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool Dialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn)
        if (auto* edit = qobject_cast<QLineEdit*>(watched)) QTimer::singleShot(0, edit, [edit] { edit->selectAll(); });
    return QDialog::eventFilter(watched, event);
}

QLineEdit* Dialog::Entry(int id, int limit) {
    auto* edit = new QLineEdit;
    edit->setObjectName(QString::number(id));
    // QLineEdit cuts typed or pasted text at this many characters.
    edit->setMaxLength(limit);
    // Only fields made here get the select-all behaviour, since eventFilter acts only on the
    // objects it watches.
    edit->installEventFilter(this);
    return edit;
}

QAbstractButton* Dialog::Button(int id, const QString& text) {
    auto* button = new QPushButton(text);
    button->setObjectName(QString::number(id));
    // While it has the focus it is the dialog's default: Enter presses it.
    // When the focus leaves it, OK is the default again.
    button->setAutoDefault(true);
    return button;
}

QLayout* Dialog::StandardButtons(bool cancel, bool help, const QString& okText) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    // Button always creates a QPushButton, so the downcast holds.
    auto* ok = static_cast<QPushButton*>(Button(kOkButton, okText));
    // As the default button, OK is what Enter presses while the focus is on anything other than a
    // push button.
    ok->setDefault(true);
    row->addWidget(ok);
    // Goes through the virtual Ok(), so a subclass can check its fields before it accepts.
    connect(ok, &QPushButton::clicked, this, [this] { Ok(); });
    if (cancel) {
        auto* cancelButton = Button(kCancelButton, "Cancel");
        row->addWidget(cancelButton);
        connect(cancelButton, &QAbstractButton::clicked, this, [this] { reject(); });
    }
    if (help) {
        auto* helpButton = Button(kHelpButton, "Help");
        row->addWidget(helpButton);
        connect(helpButton, &QAbstractButton::clicked, this, [this] { RequestHelp(); });
    }
    row->addStretch();
    return row;
}

QLabel* Label(const QString& text, int id) {
    auto* label = new QLabel(text);
    // With id 0 the objectName stays empty, and RequestHelp's climb passes over the label.
    if (id) label->setObjectName(QString::number(id));
    return label;
}

QRadioButton* Radio(int id, const QString& text) {
    auto* radio = new QRadioButton(text);
    radio->setObjectName(QString::number(id));
    return radio;
}

QCheckBox* CheckBox(int id, const QString& text) {
    auto* box = new QCheckBox(text);
    box->setObjectName(QString::number(id));
    return box;
}

QGroupBox* Group(int id, const QString& title) {
    auto* group = new QGroupBox(title);
    if (id) group->setObjectName(QString::number(id));
    return group;
}

// What a line edit adds around its text: its horizontal margin on each
// side, the text margins, a pixel for the cursor, then the style's frame.
int FieldWidthFor(const QLineEdit& field, const QString& text) {
    constexpr int kHorizontalMargin = 2;
    QStyleOptionFrame option;
    option.initFrom(&field);
    // The frame width counts only when the field draws a frame. sizeFromContents then adds the
    // style's frame around the inner size.
    option.lineWidth = field.hasFrame() ? field.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &field) : 0;
    QMargins margins = field.textMargins() + field.contentsMargins();
    int inner =
        field.fontMetrics().horizontalAdvance(text) + 2 * kHorizontalMargin + margins.left() + margins.right() + 1;
    // Only the width is used. The height handed in is just the field's own hint.
    return field.style()
        ->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(inner, field.sizeHint().height()), &field)
        .width();
}

// Null entries are skipped and the chain goes on from the last real widget: {a, nullptr, b} sets a
// before b.
void SetTabOrder(std::initializer_list<QWidget*> widgets) {
    QWidget* previous = nullptr;
    for (QWidget* widget : widgets) {
        if (!widget) continue;
        if (previous) QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}

}  // namespace desktop
