#include "WindowHints.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <windows.h>

// Windows keeps a window off the taskbar when another window owns it. The
// owner here is one hidden window of the program's that is never shown, so
// the window keeps its frame, its minimise and maximise buttons and its own
// place in front or behind. Qt makes a window's transient parent its owner
// (and clears any owner set behind its back), so the owner goes in as that.
void WindowHints::skipTaskbar(QWidget *window)
{
    // A tool window stays off the taskbar by its own style, and an owner
    // would hold it in front of that window.
    if (!window->isWindow() || !window->windowHandle() || window->windowType() == Qt::Tool)
        return;
    // Lives as long as the program; never shown, so never in anyone's way.
    static QWindow *const owner = [] {
        auto *hidden = new QWindow;
        hidden->create();
        return hidden;
    }();
    window->windowHandle()->setTransientParent(owner);
    // A window that asks for a taskbar button gets one, owned or not.
    const auto hwnd = reinterpret_cast<HWND>(window->winId());
    SetWindowLongPtrW(hwnd, GWL_EXSTYLE, GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & ~WS_EX_APPWINDOW);
}

// For an empty title Qt writes the program's name here too.
void WindowHints::blankTitle(QWidget *window)
{
    if (window->isWindow())
        SetWindowTextW(reinterpret_cast<HWND>(window->winId()), L"");
}

// Qt hands a changed transient parent to Windows only when it next shows
// the window, so the owner goes natively too.
void WindowHints::dropOwner(QWidget *window)
{
    if (!window->isWindow() || !window->windowHandle())
        return;
    window->windowHandle()->setTransientParent(nullptr);
    SetWindowLongPtrW(reinterpret_cast<HWND>(window->winId()), GWLP_HWNDPARENT, 0);
}

// Windows draws the frame itself, and Qt knows it as soon as the native
// window exists, in the window's own pixels.
std::optional<QMarginsF> WindowHints::frameExtents(QWidget *window)
{
    if (!window->isWindow())
        return std::nullopt;
    window->winId();
    if (QWindow *handle = window->windowHandle())
        return QMarginsF(handle->frameMargins());
    return std::nullopt;
}
