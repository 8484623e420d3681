/*
 * Works out, applies and records the main window's placement. At start, PlaceWindow and
 * ShowAsStored restore a stored WindowGeometry, and FirstRunGeometry supplies a centred default
 * when nothing usable is stored. At exit, TakeWindowState captures the live window through
 * WindowFlags.
 */
#include "desktop/window_geometry.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

namespace desktop {

namespace {

constexpr int kFirstRunWidth = 614, kFirstRunHeight = 298;

QRect ScreenArea() {
    QScreen* screen = QApplication::primaryScreen();
    // Without a primary screen the code falls back to a 1024 by 768 area at the origin.
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

}  // namespace

WindowGeometry FirstRunGeometry() {
    QRect screen = ScreenArea();
    WindowGeometry g;
    g.flags = kFirstRunFlags;
    g.width = kFirstRunWidth;
    g.height = kFirstRunHeight;
    // Centring example: on a 1920 by 1040 area at the origin, x = (1920 - 614) / 2 = 653 and y =
    // (1040 - 298) / 2 = 371. An area smaller than the window gives offsets before its corner.
    g.x = screen.x() + (screen.width() - kFirstRunWidth) / 2;
    g.y = screen.y() + (screen.height() - kFirstRunHeight) / 2;
    return g;
}

void PlaceWindow(QWidget& window, const WindowGeometry& geometry) {
    WindowGeometry g = geometry.width > 0 && geometry.height > 0 ? geometry : FirstRunGeometry();
    window.resize(g.width, g.height);
    window.move(g.x, g.y);
}

void ShowAsStored(QWidget& window, const WindowGeometry& geometry) {
    if (geometry.flags & kWindowMinimize)
        window.showMinimized();
    else if (geometry.flags & kWindowMaximize)
        window.showMaximized();
    else
        window.show();
}

uint32_t WindowFlags(const QWidget& window) {
    uint32_t flags = kFirstRunFlags;
    if (window.isMinimized()) flags |= kWindowMinimize;
    if (window.isMaximized()) flags |= kWindowMaximize;
    return flags;
}

bool TakeWindowState(const QWidget& window, WindowGeometry& stored) {
    WindowGeometry now{WindowFlags(window), window.pos().x(), window.pos().y(), window.size().width(),
                       window.size().height()};
    // An unchanged window reports false and leaves stored exactly as it was.
    if (now == stored) return false;
    stored.flags = now.flags;
    if (!(now.flags & kWindowMinimize)) stored = now;
    return true;
}

}  // namespace desktop
