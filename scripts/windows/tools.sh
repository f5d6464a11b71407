# What the build needs, installed when missing (with sudo when not root).
packages=(
    g++-mingw-w64-x86-64-posix  # the cross compiler, posix threads (std::thread)
    wine                        # runs the tests and the installer
    wine64
    nsis                        # makensis, the installer
    zip                         # the portable zip
    dpkg-dev                    # apt-get source unpacks with dpkg-source
    cmake
    ninja-build
    qt6-base-dev-tools          # moc, rcc, uic for the host: Qt's cross-build uses them
    qt6-base-dev                # the host Qt's CMake files (-qt-host-path)
    xvfb
    xauth
    fonts-liberation            # what Wine's Arial, Courier New, Times New Roman map to
    fonts-dejavu-core           # the licence of the font the box controls are drawn from
    python3
    openbox
    xdotool
    x11-utils
)

install_tools() {
    local missing=() p status
    for p in "${packages[@]}"; do
        status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null || true)
        [[ $status == ii* ]] || missing+=("$p")
    done
    ((${#missing[@]})) || return 0
    local as_root=()
    ((EUID == 0)) || as_root=(sudo)
    echo "windows: installing ${missing[*]}"
    "${as_root[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y \
        --no-install-recommends "${missing[@]}"
}
