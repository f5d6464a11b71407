#pragma once

#include <QMarginsF>

#include <optional>

class QWidget;

// Window-manager hints that Qt has no call for. They take effect on X11 and
// on Windows (through the window's owner and title) and do nothing
// elsewhere. Both write properties of a window that is not mapped yet, so
// call them from showEvent(), which Qt sends just before it maps.
namespace WindowHints {

// Keeps the window off the taskbar while leaving it a normal window with its
// minimise and maximise buttons.
void skipTaskbar(QWidget *window);

// Leaves the title bar empty: for an empty title Qt writes the program's name.
void blankTitle(QWidget *window);

// Takes away the owner (WM_TRANSIENT_FOR) that Qt gives every tool window
// without a parent, the program's hidden leader window. Qt writes it while it
// maps the window, so call this once the window is shown.
void dropOwner(QWidget *window);

// The frame that the window manager puts, or will put, around the window, in
// the window's own (device-independent) pixels, fractions kept: asked of it
// before the window is first mapped, so the window can be placed by its
// frame. Nothing when no window manager answers within a moment.
std::optional<QMarginsF> frameExtents(QWidget *window);

} // namespace WindowHints
