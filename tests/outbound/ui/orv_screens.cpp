// orv_screens: pictures of orv's windows for a look at their layout. Runs the
// real main window on a profile, with the program's font and the list font
// at a given point size, opens every dialog, message box and menu in turn
// and saves each as a PNG (QWidget::grab) instead of waiting for the
// operator; every dialog is then cancelled, so nothing on disk changes but
// the profile's window place.
//
// Usage: orv_screens PROFILE OUTDIR POINTS [FAMILY]
// Run it under a real display (Xvfb) to see the fonts and style the
// operator sees.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTreeView>
#include <QWidget>
#include <cstdio>
#include <utility>

#include "common/message_sink.h"
#include "desktop/help.h"
#include "outbound/ui/main_window.h"

namespace {

QString g_outDir;
int g_count = 0;
// The pop-up menu's entry that the next menu picks (0: none).
int g_choice = 0;

void Settle(QWidget& widget) {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    widget.repaint();
    QApplication::processEvents();
}

void Save(QWidget& widget, const QString& name) {
    Settle(widget);
    QString file = QString("%1/%2-%3.png").arg(g_outDir).arg(++g_count, 2, 10, QChar('0')).arg(name);
    widget.grab().save(file);
    std::printf("%s %dx%d\n", qPrintable(file), widget.width(), widget.height());
}

QString Slug(QString text) {
    text.replace(QRegularExpression("[^A-Za-z0-9]+"), "_");
    return text.left(40);
}

// Message boxes are shown, saved and answered Yes (or OK).
class PictureSink : public common::MessageSink {
public:
    common::Button Show(const common::Message& message) override {
        QMessageBox box;
        box.setWindowTitle(QString::fromStdString(message.title));
        box.setText(QString::fromStdString(message.text));
        bool question =
            message.style == common::MessageStyle::YesNoQuery || message.style == common::MessageStyle::OkCancelWarning;
        box.setStandardButtons(question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
        box.setIcon(question ? QMessageBox::Question : QMessageBox::Information);
        box.show();
        Save(box, "message-" + QString::number(message.id) + "-" + Slug(box.text()));
        return question ? common::Button::Yes : common::Button::Ok;
    }
    void Alarm() override {}
};

// Fills the files dialog so its lists are not empty in the picture.
void FillFilesDialog(QDialog& dialog) {
    auto* node = desktop::Control<QLineEdit>(dialog, 1501);
    auto* accept = desktop::Control<QAbstractButton>(dialog, 1512);
    if (!node || !accept) return;
    node->setText("250/2");
    accept->click();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: orv_screens PROFILE OUTDIR POINTS [FAMILY]\n");
        return 2;
    }
    QApplication app(argc, argv);
    QString family = argc > 4 ? argv[4] : "DejaVu Sans";
    int points = QString(argv[3]).toInt();
    app.setFont(QFont(family, points));
    g_outDir = argv[2];
    QDir().mkpath(g_outDir);

    PictureSink sink;
    desktop::UiHooks hooks;
    hooks.runDialog = [](QDialog& dialog) {
        dialog.show();
        if (dialog.objectName() == "1500") FillFilesDialog(dialog);
        Save(dialog, "dialog-" + dialog.objectName() + "-" + Slug(dialog.windowTitle()));
        // The send dialog's multiple selection opens the file handling dialog.
        if (auto* multiple = desktop::Control<QAbstractButton>(dialog, 1510)) multiple->click();
        return int(QDialog::Rejected);
    };
    hooks.runMenu = [](QMenu& menu, const QPoint& at) -> QAction* {
        menu.popup(at);
        if (g_choice == 0) Save(menu, "menu-" + menu.objectName());
        menu.close();
        return menu.findChild<QAction*>(QString::number(std::exchange(g_choice, 0)));
    };
    hooks.pickFont = [&](const QFont&, const QString&) -> std::optional<QFont> { return QFont(family, points); };
    hooks.pickFiles = [](QWidget*, const QString&) { return QStringList{"/etc/hostname", "/etc/os-release"}; };
    hooks.pickDirectory = [](QWidget*, const QString&, const QString&) { return QString(); };
    hooks.pickFile = [](QWidget*, const QString&, const QString&) { return QString(); };

    orv_ui::MainWindow window(argv[1], sink, hooks);
    if (!window.Start(QCoreApplication::applicationDirPath().toStdString() + "/../../../outbound/ui")) return 1;
    window.ShowAsStored();
    window.Dispatch(2115);  // the list font: the same size
    Settle(window);
    Save(window, "main");
    window.resize(window.width() * 3 / 2, window.height() * 3 / 2);
    window.ListView()->setCurrentIndex(window.Model().index(3, 0));
    Save(window, "main-larger");

    for (int command : {2102, 2114, 2101, 2160, 2161, 2162, 2163, 2164, 2165}) window.Dispatch(command);
    // The item commands of the pop-up menu on suitable rows.
    auto rowOf = [&](auto matches) {
        for (int r = 0; r < window.Model().Rows(); ++r)
            if (matches(*window.Model().RowAt(r).item)) return r;
        return -1;
    };
    int packet = rowOf([](const orv::OutboundItem& i) { return i.Kind() == orv::KindPacket; });
    // The last request of the demo is an orphan: un-orphan asks for the flavor.
    int request = -1;
    for (int r = 0; r < window.Model().Rows(); ++r)
        if (window.Model().RowAt(r).item->Kind() == orv::KindRequest) request = r;
    window.OpenPopup(packet, window.mapToGlobal(QPoint(40, 80)));
    for (auto [row, command] : {std::pair{packet, 2131}, std::pair{packet, 2140}, std::pair{request, 2139}}) {
        if (row < 0) continue;
        g_choice = command;
        window.OpenPopup(row, window.mapToGlobal(QPoint(40, 80)));
    }
    window.Help().ShowHelpPanel(2100);
    if (auto* help = window.Help().Window()) Save(*help->Widget(), "help");
    window.ExitRoutine();
    return 0;
}
