#include "WaylandExport.h"

// Built without Wayland's client library: no window is exported.
struct WaylandExport::Objects { };

WaylandExport::WaylandExport(QWidget *) { }
WaylandExport::~WaylandExport() = default;
