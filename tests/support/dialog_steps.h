// What GUI tests of the windowed programs use to drive a dialog by its
// ids inside a scripted step (the step runs where the dialog would have
// run modally, and returns how it ended).
#pragma once

#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>
#include <QtTest>
#include <functional>

#include "desktop/dialog.h"

namespace testing_support::dialog_steps {

using desktop::Control;

// Checks inside a scripted dialog step: a failure ends the step with Rejected.
#define STEP_COMPARE(actual, expected)                                                                                 \
    do {                                                                                                               \
        if (!QTest::qCompare(actual, expected, #actual, #expected, __FILE__, __LINE__)) return int(QDialog::Rejected); \
    } while (0)
#define STEP_VERIFY(condition)                                                                 \
    do {                                                                                       \
        if (!QTest::qVerify(static_cast<bool>(condition), #condition, "", __FILE__, __LINE__)) \
            return int(QDialog::Rejected);                                                     \
    } while (0)

using DialogStep = std::function<int(QDialog&)>;

inline void Type(QWidget& dialog, int id, const QString& text) {
    auto* edit = Control<QLineEdit>(dialog, id);
    QVERIFY2(edit, qPrintable(QString("no entry field %1").arg(id)));
    edit->clear();
    QTest::keyClicks(edit, text);
}

inline void Click(QWidget& dialog, int id) {
    auto* button = Control<QAbstractButton>(dialog, id);
    QVERIFY2(button, qPrintable(QString("no button %1").arg(id)));
    button->click();
}

// Clicks OK and returns how the dialog ended (Rejected while it stays open).
inline int Ok(QDialog& dialog) {
    Click(dialog, 1);
    return dialog.result();
}

}  // namespace testing_support::dialog_steps
