// The main window's place as the profiles store it: the window state flags
// with the values the original window manager used, and the frame's
// position and size as Qt gives them.
#pragma once

#include <cstdint>

class QWidget;

namespace desktop {

inline constexpr uint32_t kWindowSize = 0x0001;
inline constexpr uint32_t kWindowMove = 0x0002;
inline constexpr uint32_t kWindowZOrder = 0x0004;
inline constexpr uint32_t kWindowShow = 0x0008;
inline constexpr uint32_t kWindowActivate = 0x0080;
inline constexpr uint32_t kWindowMinimize = 0x0400;
inline constexpr uint32_t kWindowMaximize = 0x0800;
inline constexpr uint32_t kWindowRestore = 0x1000;
// Size, move, z-order, show and activate: a window shown as it is placed.
inline constexpr uint32_t kFirstRunFlags = 0x8F;

struct WindowGeometry {
    uint32_t flags = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const WindowGeometry&, const WindowGeometry&) = default;
};

// The first run's window: 614 by 298, centred on the primary screen's
// available area, flags 0x8F.
WindowGeometry FirstRunGeometry();

// Moves and sizes a window as stored; a geometry that never held a window
// (no width or height) places it as on the first run.
void PlaceWindow(QWidget& window, const WindowGeometry& geometry);

// Shows a window minimised, maximised or normal as the flags say.
void ShowAsStored(QWidget& window, const WindowGeometry& geometry);

// The window's state flags now.
uint32_t WindowFlags(const QWidget& window);

// Takes the window's state into stored at exit; true when anything
// differed. While the window is minimised only the flags change: the last
// normal position and size stay.
bool TakeWindowState(const QWidget& window, WindowGeometry& stored);

}  // namespace desktop
