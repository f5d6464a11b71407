# Qt's qtbase and QScintilla for Windows, cross-built once from Debian's own
# source packages and kept in the cache while their inputs are unchanged.
# The inputs (the hashes in the folders' names) are the source versions, the
# compiler, the host tools, Qt's features, cmake/qscintilla/ and
# cmake/mingw-w64.cmake: a change to any of them builds anew, so change them
# only on purpose.
cache=${XDG_CACHE_HOME:-$HOME/.cache}/orbellix-windows
mkdir -p "$cache"

# Debian's sources, through a private apt folder: only deb-src lines for
# bookworm in a list of our own; the system's lists and sources are left
# alone.
aptdir=$cache/apt
apt_opts=(
    -o Dir::Etc::sourcelist="$aptdir/sources.list"
    -o Dir::Etc::sourceparts=/nonexistent
    -o Dir::State::Lists="$aptdir/lists"
    -o Dir::Cache="$aptdir/cache"
    -o APT::Sandbox::User=root
)
fetch_source() { # package version folder
    local pkg=$1 version=$2 dest=$3
    [[ -d $dest ]] && return
    mkdir -p "$aptdir/lists/partial" "$aptdir/cache/archives/partial"
    if [[ ! -f $aptdir/sources.list ]]; then
        echo "deb-src http://deb.debian.org/debian bookworm main" >"$aptdir/sources.list"
    fi
    if ! compgen -G "$aptdir/lists/*Sources*" >/dev/null; then
        apt-get "${apt_opts[@]}" update
    fi
    local tmp
    tmp=$(mktemp -d "$cache/src.XXXXXX")
    # The version asked for; when the mirror has moved on (a stable update),
    # the one it has.
    (cd "$tmp" && { apt-get "${apt_opts[@]}" source "$pkg=$version" \
                        || apt-get "${apt_opts[@]}" source "$pkg"; })
    mv "$tmp"/"$pkg"-*/ "$dest"
    rm -rf "$tmp"
}

# qtbase for Windows.
qt_version=6.4.2
# The source of the same version as the host tools it is built with.
qt_deb=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)
host_qt=/usr
qt_features=(
    -no-feature-tabletevent     # Debian's source drops 3rdparty/wintab
    -no-feature-directwrite     # 6.4: Direct2D off alone breaks qwindows.dll's link,
    -no-feature-direct2d        # so both go; GDI draws the fonts
    -no-feature-sql -no-feature-network -no-feature-printsupport
    -no-feature-concurrent -no-feature-xml -no-feature-dbus
    -no-feature-opengl -no-feature-vulkan
    -qt-zlib -qt-libpng -qt-libjpeg -qt-pcre -qt-harfbuzz -qt-freetype
    -no-zstd -no-icu -no-openssl -no-pkg-config
    -gif -ico -qt-doubleconversion
    -nomake examples -nomake tests
)
qt_inputs=$(printf '%s\n' "$qt_deb" "$(x86_64-w64-mingw32-g++-posix --version | head -1)" \
    "$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)" "${qt_features[@]}" | sha256sum | cut -c1-12)
qt_prefix=$cache/qt-$qt_version-$qt_inputs

build_qt() {
    [[ -f $qt_prefix/.complete ]] && return
    local src=$cache/qt6-base-$qt_deb
    fetch_source qt6-base "$qt_deb" "$src"
    local bdir=$cache/qtbase-build-$qt_inputs
    rm -rf "$bdir" "$qt_prefix"
    mkdir -p "$bdir"
    (
        cd "$bdir"
        "$src/configure" -prefix "$qt_prefix" \
            -xplatform win32-g++ -device-option CROSS_COMPILE=x86_64-w64-mingw32- \
            -qt-host-path "$host_qt" -release -shared -opensource -confirm-license \
            "${qt_features[@]}" \
            -- -G Ninja \
            -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
            -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
            -DQT_BUILD_TOOLS_WHEN_CROSSCOMPILING=OFF
        cmake --build . --parallel "$jobs"
        cmake --install .
    )
    rm -rf "$bdir"
    touch "$qt_prefix/.complete"
}

# QScintilla for Windows.
qsci_deb=2.13.3+dfsg-3
qsci_inputs=$(cat <(echo "$qsci_deb $qt_inputs") cmake/qscintilla/CMakeLists.txt \
    cmake/qscintilla/qsci_smoke.cpp cmake/mingw-w64.cmake | sha256sum | cut -c1-12)
qsci_prefix=$cache/qscintilla-2.13.3-$qsci_inputs

build_qscintilla() {
    [[ -f $qsci_prefix/.complete ]] && return
    local src=$cache/qscintilla2-$qsci_deb
    fetch_source qscintilla2 "$qsci_deb" "$src"
    local bdir=$cache/qscintilla-build-$qsci_inputs
    rm -rf "$bdir" "$qsci_prefix"
    cmake -S cmake/qscintilla -B "$bdir" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_PREFIX_PATH="$qt_prefix" -DQT_HOST_PATH=/usr \
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DQSCINTILLA_SOURCE="$src" -DCMAKE_INSTALL_PREFIX="$qsci_prefix"
    cmake --build "$bdir" --parallel "$jobs"
    cmake --install "$bdir"
    rm -rf "$bdir"
    touch "$qsci_prefix/.complete"
}


# Builds from other inputs are not used again.
prune_cache() {
    find "$cache" -mindepth 1 -maxdepth 1 \( -name 'qt-*' -o -name 'qscintilla-*' \) \
        ! -name "$(basename "$qt_prefix")" ! -name "$(basename "$qsci_prefix")" -exec rm -rf {} +
}

# The version of an unpacked Debian source, as its changelog gives it (the
# mirror's, when it had moved on from the one asked for).
source_version() {
    dpkg-parsechangelog -l "$1/debian/changelog" -S Version
}
