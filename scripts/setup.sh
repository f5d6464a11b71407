#!/usr/bin/env bash
# Installs what building, running and testing the editor needs on Debian 12
# (bookworm), and unpacks the source the levels box's component is built from
# into the cache. Installs only what is missing; when everything is there it
# touches nothing and does not refresh the package lists.
set -euo pipefail

packages=(
    g++                # C++20 compiler (GCC 12)
    cmake              # build configuration and CTest (3.25)
    ninja-build        # the generator the presets use
    qt6-base-dev       # Qt 6.4 Core, Gui, Widgets, Test; brings moc/rcc and
                       # libgl-dev/libvulkan-dev, which Qt6Gui's CMake files need
    qt6-qpa-plugins    # the xcb and offscreen platform plugins
    # The levels box's component (QScintilla 2.13) is built from Debian's
    # source (scripts/qscintilla-source.sh fetches it with dpkg-dev's
    # dpkg-source) with patch applying the editor's patches.
    patch
    # GTK's file dialog is given its parent window on Wayland through the
    # compositor's xdg-foreign protocol, on Qt's own connection:
    libwayland-dev     # Wayland's client library, and wayland-scanner for the protocol's code
    wayland-protocols  # the protocol's description (xdg-foreign-unstable-v1.xml)
    qt6-base-private-dev # Qt's platform interface, which names the connection and a window's surface
    xvfb               # X server for the screenshot and black-box tests
    xauth              # used by xvfb-run
    fontconfig         # font lookup for Qt
    fonts-liberation   # fonts with metric-compatible shapes for drawing text
    # Packaging and its checks (scripts/package.sh, tests/package/):
    dpkg-dev           # dpkg-shlibdeps for the package's Depends, dpkg-buildflags, dpkg-source
    lintian            # checks the package against Debian's policy
    desktop-file-utils # desktop-file-validate for the menu entry
    appstream          # appstreamcli validate for the metainfo
    libxml2-utils      # xmllint for the file-type definitions
    shared-mime-info   # update-mime-database, to try the file types
    man-db             # man (with groff-base) renders the manual page
    debootstrap        # makes the fresh Debian 12 that the package is tried on
    x11-utils          # xwininfo and xprop: the package test and the black-box tests read windows
    imagemagick        # import takes its screenshot, identify measures images
    clang-14           # builds the libFuzzer targets in fuzz/
    libclang-rt-14-dev # clang's libFuzzer and sanitizer runtimes
    llvm-14            # llvm-symbolizer: readable sanitizer and fuzzer reports
    openbox            # the window manager the black-box tests run the editor under
    xdotool            # real key presses and clicks (XTEST) for the black-box tests
    xclip              # another program's clipboard and X selection for the black-box tests
    python3            # runs the black-box tests
    acl                # setfacl: the test that access lists survive Build
    # The desktops the black-box tests also try the editor on:
    qt6ct              # the qt6ct platform theme, with its own fonts
    qt6-gtk-platformtheme # the GTK platform theme (a dark Adwaita)
    qt6-wayland        # Qt's Wayland platform plugin
    weston             # a Wayland compositor in a window of the test's X server
    dbus               # dbus-daemon, dbus-send: a session bus for the portal
    at-spi2-core       # the accessibility bus: the levels box under a listening screen reader
    python3-gi         # with gir1.2-atspi-2.0: the black-box listener on that bus
    gir1.2-atspi-2.0
    xdg-desktop-portal-gtk # the desktop portal's file dialogs (brings the portal)
    qt6-xdgdesktopportal-platformtheme # Qt's way to the portal
    xfwm4              # a second window manager, for frames, placement and stacking
    sway               # a second Wayland compositor, with xdg-foreign, which weston lacks
)

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null || true)
    if [[ $status != ii* ]]; then
        missing+=("$p")
    fi
done

# The component's source, into the cache once.
fetch_component_source() {
    echo "setup: the component's source: $(bash "$(dirname "${BASH_SOURCE[0]}")/qscintilla-source.sh")"
}

if ((${#missing[@]} == 0)); then
    echo "setup: all ${#packages[@]} packages already installed"
    fetch_component_source
    exit 0
fi

echo "setup: installing ${missing[*]}"

as_root=()
if ((EUID != 0)); then
    if ! command -v sudo >/dev/null 2>&1; then
        echo "setup: not root and sudo is not available; install as root:" >&2
        echo "  apt-get install --no-install-recommends ${missing[*]}" >&2
        exit 1
    fi
    as_root=(sudo)
fi

# A source that cannot be reached should not stop the install when Debian's
# own lists are fine; a package that really cannot be found fails below.
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q ||
    echo "setup: apt-get update reported errors; installing with the lists there are" >&2
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends "${missing[@]}"

fetch_component_source
echo "setup: done"
