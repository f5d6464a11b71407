#!/bin/sh
# Runs a test as a screen reader's user would run the program: in a D-Bus
# session of its own with the accessibility bus, on the X server in DISPLAY,
# with Qt's accessibility on. Skipped (77) without an X server or the bus.
launcher=/usr/libexec/at-spi-bus-launcher
if [ -z "$DISPLAY" ] || [ ! -x "$launcher" ] || ! command -v dbus-run-session >/dev/null; then
    echo "WithAccessibility: needs DISPLAY, dbus-run-session and $launcher (at-spi2-core)" >&2
    exit 77
fi
exec dbus-run-session -- sh -c '
    "$0" --launch-immediately &
    bus=$!
    QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$@"
    status=$?
    kill "$bus" 2>/dev/null
    exit "$status"' "$launcher" "$@"
