#pragma once

#include <QStringList>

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

} // namespace GtkDialogs
