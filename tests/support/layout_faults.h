// What GUI tests of the windowed programs check of a shown dialog's layout
// at the fonts an operator may choose.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStringList>
#include <QWidget>

#include "desktop/dialog.h"

namespace testing_support {

// What is wrong with a shown dialog's layout: a label, button or field
// smaller than its text needs, a read-only field (a record shown for a
// check) too narrow to show its text whole, or two controls of one parent
// overlapping.
inline QStringList LayoutFaults(QWidget& dialog) {
    QStringList faults;
    QString where = dialog.objectName() + " at " + QString::number(QApplication::font().pointSize()) + " pt: ";
    QList<QWidget*> controls;
    for (QWidget* w : dialog.findChildren<QWidget*>()) {
        if (!w->isVisible()) continue;
        bool text = qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w);
        auto* edit = qobject_cast<QLineEdit*>(w);
        // An editable combo box sizes the field inside it.
        if (edit && qobject_cast<QComboBox*>(edit->parentWidget())) continue;
        if (!text && !edit && !qobject_cast<QListWidget*>(w) && !qobject_cast<QGroupBox*>(w)) continue;
        controls << w;
        QSize need = text ? w->sizeHint() : w->minimumSizeHint();
        if (edit && edit->isReadOnly())
            need.setWidth(std::max(need.width(), desktop::FieldWidthFor(*edit, edit->text())));
        if (w->width() < need.width() || w->height() < need.height())
            faults << where + QString("%1 \"%2\" is %3x%4, needs %5x%6")
                                  .arg(w->metaObject()->className(), w->objectName())
                                  .arg(w->width())
                                  .arg(w->height())
                                  .arg(need.width())
                                  .arg(need.height());
    }
    for (int i = 0; i < controls.size(); ++i)
        for (int j = i + 1; j < controls.size(); ++j)
            if (controls[i]->parentWidget() == controls[j]->parentWidget() &&
                controls[i]->geometry().intersects(controls[j]->geometry()))
                faults << where +
                              QString("%1 and %2 overlap").arg(controls[i]->objectName(), controls[j]->objectName());
    return faults;
}

}  // namespace testing_support
