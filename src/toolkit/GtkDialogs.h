#pragma once

#include <QByteArray>
#include <QStringList>

#include <memory>

class QWidget;
class WaylandExport;

// Mends two things in the GTK file dialog that Qt's GTK platform theme shows
// inside this process; where that theme is not in use (GTK not loaded), on
// other systems and with other dialogs, both do nothing.
namespace GtkDialogs {

// GTK names its windows after GLib's program name, the executable's file
// name unless told: on Wayland the dialog then claims to be a program of
// that name, one that no desktop entry describes. This tells GLib the
// desktop entry's id instead. Call it first thing in main(), before Qt's
// platform theme starts GTK.
void nameAfterDesktopEntry(const char *desktopEntryId);

// The theme shows each filter's description only up to its first "(",
// cutting "Orbellix Level Files (*.obx)" to "Orbellix Level Files": this
// gives the filters of the file dialog on screen their whole descriptions,
// in the order given. Call it once the dialog shows.
void showWholeFilterNames(const QStringList &descriptions);

// Qt's theme gives GTK's dialog its parent window on X11 only; on Wayland,
// where GTK has a connection of its own to the compositor, the dialog then
// belongs to no window, and a compositor places it as a window of its own.
// While this lives, every GTK file dialog that comes up is made a child of
// the owner, through the handle the compositor gives for the owner's
// window. Make it before the dialog shows.
class OwnerOnWayland
{
public:
    explicit OwnerOnWayland(QWidget *owner);
    ~OwnerOnWayland();
    OwnerOnWayland(const OwnerOnWayland &) = delete;
    OwnerOnWayland &operator=(const OwnerOnWayland &) = delete;

private:
    std::unique_ptr<WaylandExport> m_export;
    QByteArray m_handle;
    unsigned m_signal = 0;
    unsigned long m_hook = 0;
};

} // namespace GtkDialogs
