#include "GtkDialogs.h"

#include "WaylandExport.h"

// Windows has no GTK file dialog.
void GtkDialogs::nameAfterDesktopEntry(const char *) { }
void GtkDialogs::showWholeFilterNames(const QStringList &) { }
GtkDialogs::OwnerOnWayland::OwnerOnWayland(QWidget *) { }
GtkDialogs::OwnerOnWayland::~OwnerOnWayland() = default;
