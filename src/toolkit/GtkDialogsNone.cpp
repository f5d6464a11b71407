#include "GtkDialogs.h"

// Windows has no GTK file dialog.
void GtkDialogs::nameAfterDesktopEntry(const char *) { }
void GtkDialogs::showWholeFilterNames(const QStringList &) { }
