# Qt's qtbase and QScintilla for Windows, cross-built once from Debian's own
# source packages and kept in the cache while their inputs are unchanged.
# The inputs (the hashes in the folders' names) are the source versions, the
# compiler, the host tools, Qt's features, cmake/qscintilla/ with its patches
# and cmake/mingw-w64.cmake: a change to any of them builds anew, so change them
# only on purpose.
cache=${XDG_CACHE_HOME:-$HOME/.cache}/orbellix-windows
mkdir -p "$cache"

# Debian's sources (fetch_source), and the component's version and source
# folder, shared with the Linux build.
source scripts/debian-source.sh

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
# Its patches are inputs too: Windows gets the same as Linux.
qsci_inputs=$(cat <(echo "$qsci_deb $qt_inputs") cmake/qscintilla/CMakeLists.txt \
    cmake/qscintilla/QScintilla.cmake cmake/qscintilla/qsci_smoke.cpp \
    <(cd cmake/qscintilla/patches && ls -1 -- *.patch) cmake/qscintilla/patches/*.patch \
    cmake/mingw-w64.cmake | sha256sum | cut -c1-12)
qsci_prefix=$cache/qscintilla-2.13.3-$qsci_inputs

build_qscintilla() {
    [[ -f $qsci_prefix/.complete ]] && return
    local src=$qsci_source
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


# Builds from other inputs are not used again. The component's of other
# patches are kept for a day: another checkout on this machine may be
# building or testing with them.
prune_cache() {
    find "$cache" -mindepth 1 -maxdepth 1 -name 'qt-*' ! -name "$(basename "$qt_prefix")" \
        -exec rm -rf {} +
    touch "$qsci_prefix"
    find "$cache" -mindepth 1 -maxdepth 1 -name 'qscintilla-*' ! -name 'qscintilla-build-*' \
        ! -name "$(basename "$qsci_prefix")" -mtime +0 -exec rm -rf {} +
}
