/*
 * Edits X11 properties of a top-level Qt window directly over Qt's own XCB connection, to keep it
 * off the taskbar or empty its title. Both calls first ask for that connection and quietly do
 * nothing without one. Built without XCB, they are empty functions, so callers need no conditions
 * of their own.
 */
#include "X11Hints.h"

#include <QGuiApplication>
#include <QWidget>

#ifdef ORBELLIX_HAVE_XCB
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Null for a child widget, for a window with no QWindow yet, and on a platform other than X11. Qt
// owns the connection, so callers must not close it.
xcb_connection_t *connectionFor(QWidget *window)
{
    if (!window->isWindow() || !window->windowHandle())
        return nullptr;
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// Waits for a server round trip. The 0 lets the server create an unknown name, so XCB_ATOM_NONE
// here means the request failed.
xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

} // namespace

void X11Hints::skipTaskbar(QWidget *window)
{
    xcb_connection_t *connection = connectionFor(window);
    if (!connection)
        return;
    const auto id = xcb_window_t(window->winId());
    const xcb_atom_t state = atom(connection, "_NET_WM_STATE");
    const xcb_atom_t skip = atom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
    if (state == XCB_ATOM_NONE || skip == XCB_ATOM_NONE)
        return;

    // Qt adds its own states to what it finds here when it maps the window,
    // and the window manager drops the property whenever the window is
    // hidden, so this runs before every show.
    std::vector<xcb_atom_t> states;
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, id, state, XCB_ATOM_ATOM, 0, 1024),
            nullptr);
    if (reply && reply->type == XCB_ATOM_ATOM && reply->format == 32) {
        const auto *data = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
        // The length is in bytes: 12 bytes make 3 atoms.
        states.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    if (std::find(states.begin(), states.end(), skip) != states.end())
        return;
    states.push_back(skip);
    // Replaces the whole list, so the states read above must be in it or they would be lost.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                        uint32_t(states.size()), states.data());
    xcb_flush(connection);
}

void X11Hints::blankTitle(QWidget *window)
{
    xcb_connection_t *connection = connectionFor(window);
    if (!connection)
        return;
    const auto id = xcb_window_t(window->winId());
    const xcb_atom_t utf8 = atom(connection, "UTF8_STRING");
    // Zero length leaves the property present but empty.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom(connection, "_NET_WM_NAME"),
                        utf8, 8, 0, nullptr);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME,
                        XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(connection);
}

#else

void X11Hints::skipTaskbar(QWidget *) { }
void X11Hints::blankTitle(QWidget *) { }

#endif
