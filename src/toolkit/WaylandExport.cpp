/*
 * Exports a window's top-level surface over Qt's Wayland connection and keeps the handle that the
 * compositor sends back. The constructor blocks for two round trips on a private queue: the first
 * finds the exporter among the registry's globals, the second brings the handle. If a needed piece
 * is absent it returns early and the handle stays empty. The destructor takes down whatever was
 * made, in reverse order.
 */
#include "WaylandExport.h"

#include "xdg-foreign-unstable-v1-client-protocol.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>

#include <cstring>
#include <memory>

// Qt's own connection is used, on an event queue of this object's, so
// that nothing here is dispatched among Qt's events or waits on them.
struct WaylandExport::Objects {
    wl_display *display = nullptr;
    wl_event_queue *queue = nullptr;
    wl_display *wrapper = nullptr;
    zxdg_exporter_v1 *exporter = nullptr;
    zxdg_exported_v1 *exported = nullptr;
};

namespace {

void global(void *data, wl_registry *registry, uint32_t name, const char *interface,
            uint32_t)
{
    auto *exporter = static_cast<zxdg_exporter_v1 **>(data);
    // The first exporter announced is kept, bound at version 1.
    if (!*exporter && std::strcmp(interface, zxdg_exporter_v1_interface.name) == 0)
        *exporter = static_cast<zxdg_exporter_v1 *>(
                wl_registry_bind(registry, name, &zxdg_exporter_v1_interface, 1));
}

// Has to exist although it does nothing: libwayland calls the listener's entry when a global goes
// away.
void globalRemoved(void *, wl_registry *, uint32_t) { }

const wl_registry_listener registryListener = {global, globalRemoved};

// The assignment copies the text, which belongs to the event and does not outlast this call.
void handle(void *data, zxdg_exported_v1 *, const char *handle)
{
    *static_cast<QByteArray *>(data) = handle;
}

const zxdg_exported_v1_listener exportedListener = {handle};

} // namespace

WaylandExport::WaylandExport(QWidget *window)
{
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    // windowHandle() is null until the top-level window has its native window, so that must exist
    // before the export.
    if (!native || !QGuiApplication::platformName().startsWith(u"wayland") || !window
        || !window->window()->windowHandle())
        return;
    auto *display = static_cast<wl_display *>(native->nativeResourceForIntegration("wl_display"));
    auto *surface = static_cast<wl_surface *>(
            native->nativeResourceForWindow("surface", window->window()->windowHandle()));
    if (!display || !surface)
        return;
    m_objects = std::make_unique<Objects>();
    m_objects->display = display;
    m_objects->queue = wl_display_create_queue(display);
    // New proxies inherit their creator's queue, so the registry, the exporter and the exported
    // object join the private one while Qt's display proxy stays where it is.
    m_objects->wrapper = static_cast<wl_display *>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(m_objects->wrapper), m_objects->queue);
    wl_registry *registry = wl_display_get_registry(m_objects->wrapper);
    wl_registry_add_listener(registry, &registryListener, &m_objects->exporter);
    wl_display_roundtrip_queue(display, m_objects->queue);
    wl_registry_destroy(registry);
    // m_objects stays set here, so the destructor still frees the wrapper and the queue.
    if (!m_objects->exporter)
        return;
    m_objects->exported = zxdg_exporter_v1_export(m_objects->exporter, surface);
    zxdg_exported_v1_add_listener(m_objects->exported, &exportedListener, &m_handle);
    // The compositor answers the export with the handle.
    wl_display_roundtrip_queue(display, m_objects->queue);
}

WaylandExport::~WaylandExport()
{
    if (!m_objects)
        return;
    if (m_objects->exported)
        zxdg_exported_v1_destroy(m_objects->exported);
    if (m_objects->exporter)
        zxdg_exporter_v1_destroy(m_objects->exporter);
    // The queue goes last, once no proxy is attached to it.
    wl_proxy_wrapper_destroy(m_objects->wrapper);
    wl_event_queue_destroy(m_objects->queue);
    // The compositor revokes the handle now, not at Qt's next flush.
    wl_display_flush(m_objects->display);
}
