#include "WindowHints.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

xcb_connection_t *connectionFor(QWidget *window)
{
    if (!window->isWindow() || !window->windowHandle())
        return nullptr;
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

// The 32-bit values of a window's property of that type; none when unset.
std::vector<uint32_t> values32(xcb_connection_t *connection, xcb_window_t window,
                               xcb_atom_t property, xcb_atom_t type)
{
    std::vector<uint32_t> values;
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, property, type, 0, 1024),
            nullptr);
    if (reply && reply->type == type && reply->format == 32) {
        const auto *data = static_cast<const uint32_t *>(xcb_get_property_value(reply));
        values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

// The window manager gives the frame in the screen's pixels; the window is
// placed in Qt's scaled ones.
std::optional<QMarginsF> readFrameExtents(xcb_connection_t *connection, xcb_window_t window,
                                          xcb_atom_t property, qreal scale)
{
    const std::vector<uint32_t> extents = values32(connection, window, property,
                                                   XCB_ATOM_CARDINAL);
    if (extents.size() != 4)
        return std::nullopt;
    // Left, right, top, bottom.
    return QMarginsF(extents[0], extents[2], extents[1], extents[3]) / scale;
}

} // namespace

void WindowHints::skipTaskbar(QWidget *window)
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
    std::vector<xcb_atom_t> states = values32(connection, id, state, XCB_ATOM_ATOM);
    if (std::find(states.begin(), states.end(), skip) != states.end())
        return;
    states.push_back(skip);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                        uint32_t(states.size()), states.data());
    xcb_flush(connection);
}

void WindowHints::blankTitle(QWidget *window)
{
    xcb_connection_t *connection = connectionFor(window);
    if (!connection)
        return;
    const auto id = xcb_window_t(window->winId());
    const xcb_atom_t utf8 = atom(connection, "UTF8_STRING");
    // One space, not nothing: openbox writes "Unnamed Window" in the title
    // bar of a window whose name is empty.
    const char blank = ' ';
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom(connection, "_NET_WM_NAME"),
                        utf8, 8, 1, &blank);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME,
                        XCB_ATOM_STRING, 8, 1, &blank);
    xcb_flush(connection);
}

void WindowHints::dropOwner(QWidget *window)
{
    xcb_connection_t *connection = connectionFor(window);
    if (!connection)
        return;
    xcb_delete_property(connection, xcb_window_t(window->winId()), XCB_ATOM_WM_TRANSIENT_FOR);
    xcb_flush(connection);
}

std::optional<QMarginsF> WindowHints::frameExtents(QWidget *window)
{
    if (!window->isWindow() || !qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        return std::nullopt;
    window->winId(); // the native window, made now and mapped later
    xcb_connection_t *connection = connectionFor(window);
    if (!connection)
        return std::nullopt;
    const auto id = xcb_window_t(window->winId());
    const xcb_atom_t extents = atom(connection, "_NET_FRAME_EXTENTS");
    const qreal scale = window->devicePixelRatioF();
    if (auto known = readFrameExtents(connection, id, extents, scale))
        return known;

    const xcb_setup_t *setup = xcb_get_setup(connection);
    const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
    const xcb_atom_t request = atom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    const std::vector<xcb_atom_t> supported =
            values32(connection, root, atom(connection, "_NET_SUPPORTED"), XCB_ATOM_ATOM);
    if (std::find(supported.begin(), supported.end(), request) == supported.end())
        return std::nullopt;

    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = request;
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(connection);
    // Qt reads the connection's events itself, so the answer is looked for
    // rather than waited on. A window manager answers within a millisecond
    // or so, and the window waits for it before it shows: looked for often.
    // One that has just started, on a busy machine, took over 100 ms for its
    // first answer; it has said that it answers, so it is given a second.
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 1s;
    do {
        if (auto answered = readFrameExtents(connection, id, extents, scale))
            return answered;
        std::this_thread::sleep_for(200us);
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}
