#include "WindowHints.h"

// Where neither X11 nor Win32 is there, the window manager's defaults stand.
void WindowHints::skipTaskbar(QWidget *) { }
void WindowHints::blankTitle(QWidget *) { }
void WindowHints::dropOwner(QWidget *) { }
std::optional<QMarginsF> WindowHints::frameExtents(QWidget *) { return std::nullopt; }
