#pragma once

#include <QByteArray>

#include <memory>

class QWidget;

// A window of this program made known to other connections to the Wayland
// compositor, by the handle the compositor gives for it (xdg-foreign): a
// window shown by another toolkit in this process, GTK's file dialog, can
// then name it as its parent, which Wayland allows across connections only
// this way. Where the program is not on Wayland, or the compositor has no
// such protocol, the handle is empty.
class WaylandExport
{
public:
    explicit WaylandExport(QWidget *window);
    ~WaylandExport();
    WaylandExport(const WaylandExport &) = delete;
    WaylandExport &operator=(const WaylandExport &) = delete;

    // Valid while this lives: the compositor forgets it when it goes.
    QByteArray handle() const { return m_handle; }

private:
    struct Objects;
    std::unique_ptr<Objects> m_objects;
    QByteArray m_handle;
};
