#!/usr/bin/env bash
# Builds the editor for 64-bit Windows on Debian 12 and leaves in the
# repository's root a portable zip and an installer:
#   orbellix-level-maker-<version>-windows-x64.zip
#   orbellix-level-maker-<version>-windows-x64-setup.exe
# Installs what is missing (mingw-w64, Wine, NSIS, ...). Qt's qtbase and
# QScintilla are cross-built once from Debian's own source packages, fetched
# through a private apt folder so the system's apt sources stay as they are,
# and kept in ${XDG_CACHE_HOME:-~/.cache}/orbellix-windows, reused while their
# inputs are unchanged.
#
#   bash scripts/windows.sh           build the zip and the installer
#   bash scripts/windows.sh --test    the same, then the unit tests and the
#                                     black-box groups under Wine, and the
#                                     installer installed and removed under Wine
#   bash scripts/windows.sh --qt      only the cached Qt and QScintilla
#
# ORBELLIX_WINDOWS_JOBS sets the build's parallel jobs (default: the cores, at
# most 8).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD

mode=build
case ${1:-} in
    --test) mode=test ;;
    --qt) mode=qt ;;
    '') ;;
    *) echo "usage: $0 [--test|--qt]" >&2; exit 2 ;;
esac

jobs=${ORBELLIX_WINDOWS_JOBS:-$(nproc)}
((jobs > 8)) && jobs=8

# --- What the build needs ----------------------------------------------------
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
    python3
    openbox
    xdotool
    x11-utils
)
missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null || true)
    [[ $status == ii* ]] || missing+=("$p")
done
as_root=()
if ((EUID != 0)); then
    as_root=(sudo)
fi
if ((${#missing[@]})); then
    echo "windows: installing ${missing[*]}"
    "${as_root[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y \
        --no-install-recommends "${missing[@]}"
fi

cache=${XDG_CACHE_HOME:-$HOME/.cache}/orbellix-windows
mkdir -p "$cache"

# --- Debian's sources, through a private apt folder --------------------------
# Only deb-src lines for bookworm in a list of our own; the system's lists and
# sources are left alone.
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

# --- qtbase for Windows --------------------------------------------------------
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
    local start=$SECONDS
    echo "windows: building qtbase $qt_version for Windows with $jobs jobs (5 min on 8 cores, 22 on 2)"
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
    echo "windows: qtbase built in $(((SECONDS - start) / 60)) min $(((SECONDS - start) % 60)) s"
    rm -rf "$bdir"
    touch "$qt_prefix/.complete"
}

# --- QScintilla for Windows ----------------------------------------------------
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
    local start=$SECONDS
    echo "windows: building QScintilla for Windows with $jobs jobs"
    cmake -S cmake/qscintilla -B "$bdir" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_PREFIX_PATH="$qt_prefix" -DQT_HOST_PATH=/usr \
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DQSCINTILLA_SOURCE="$src" -DCMAKE_INSTALL_PREFIX="$qsci_prefix"
    cmake --build "$bdir" --parallel "$jobs"
    cmake --install "$bdir"
    rm -rf "$bdir"
    echo "windows: QScintilla built in $((SECONDS - start)) s"
    touch "$qsci_prefix/.complete"
}

build_qt
build_qscintilla
# Builds from other inputs are not used again.
find "$cache" -mindepth 1 -maxdepth 1 \( -name 'qt-*' -o -name 'qscintilla-*' \) \
    ! -name "$(basename "$qt_prefix")" ! -name "$(basename "$qsci_prefix")" -exec rm -rf {} +
export ORBELLIX_WINDOWS_QT=$qt_prefix ORBELLIX_WINDOWS_QSCI=$qsci_prefix
[[ $mode == qt ]] && exit 0

# --- The editor ------------------------------------------------------------------
version=$(sed -n 's/^project(OrbellixLevelMaker VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
start=$SECONDS
cmake --preset windows
cmake --build --preset windows --parallel "$jobs"
echo "windows: editor built in $((SECONDS - start)) s"

# --- The folder the program runs from: the .exe, Qt's DLLs and plugins, the
# compiler's runtime, and QScintilla when the editor uses it.
triple=x86_64-w64-mingw32
gcc_dlls=/usr/lib/gcc/$triple/$(x86_64-w64-mingw32-gcc-posix -dumpversion)
deploy=build-windows/deploy/orbellix-level-maker-$version
rm -rf "$deploy"
mkdir -p "$deploy/platforms" "$deploy/imageformats"
exe=build-windows/src/app/orbellix-level-maker.exe
cp "$exe" "$deploy/"
cp "$qt_prefix"/bin/Qt6{Core,Gui,Widgets}.dll "$deploy/"
cp "$gcc_dlls"/libstdc++-6.dll "$gcc_dlls"/libgcc_s_seh-1.dll /usr/$triple/lib/libwinpthread-1.dll \
    "$deploy/"
cp "$qt_prefix"/plugins/platforms/qwindows.dll "$deploy/platforms/"
cp "$qt_prefix"/plugins/imageformats/q{gif,ico,jpeg}.dll "$deploy/imageformats/"
# grep reads to the end: with -q it would stop early and, under pipefail,
# objdump's broken pipe would fail the test.
if x86_64-w64-mingw32-objdump -p "$exe" | grep 'DLL Name: qscintilla2_qt6.dll' >/dev/null; then
    cp "$qsci_prefix"/bin/qscintilla2_qt6.dll "$deploy/"
fi
# Every DLL the program and its DLLs import is either here or Windows' own.
for f in "$deploy"/*.exe "$deploy"/*.dll "$deploy"/*/*.dll; do
    for dll in $(x86_64-w64-mingw32-objdump -p "$f" | sed -n 's/.*DLL Name: //p'); do
        lower=${dll,,}
        [[ $lower == api-ms-win-* ]] && continue # Windows' API sets
        if [[ ! -f $deploy/$dll && ! -f /usr/$triple/lib/lib${lower%.dll}.a ]]; then
            echo "windows: $f imports $dll, which is not deployed" >&2
            exit 1
        fi
    done
done
x86_64-w64-mingw32-strip --strip-unneeded "$deploy"/*.exe "$deploy"/*.dll "$deploy"/*/*.dll
cp LICENSE "$deploy/LICENSE.txt"

# --- The portable zip and the installer ------------------------------------------
zipname=orbellix-level-maker-$version-windows-x64.zip
setup=orbellix-level-maker-$version-windows-x64-setup.exe
rm -f "$zipname" "$setup"
(cd "$(dirname "$deploy")" && zip -q -r -9 "$root/$zipname" "$(basename "$deploy")")

nsi=build-windows/orbellix.nsi
{
    echo "!define VERSION \"$version\""
    echo "!define DEPLOY \"$root/$deploy\""
    echo "!define ICON \"$root/resources/orbellix.ico\""
    echo "!define LICENSE \"$root/LICENSE\""
    echo "OutFile \"$root/$setup\""
    cat <<'NSI'
; The installer: the program folder under Program Files, a Start menu entry
; with the program's icon, an entry in Apps & features, and an uninstaller
; that takes away exactly what was installed.
; A 64-bit installer for a 64-bit program (and for Wine without its 32-bit
; half).
Target amd64-unicode
SetCompressor /SOLID lzma
!define NAME "Orbellix Level Maker"
!define KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\OrbellixLevelMaker"
Name "${NAME} ${VERSION}"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$PROGRAMFILES64\${NAME}"
RequestExecutionLevel admin
VIProductVersion "${VERSION}.0.0"
VIAddVersionKey "ProductName" "${NAME}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "CompanyName" "Vesk Software"
VIAddVersionKey "FileDescription" "${NAME} ${VERSION} Setup"
VIAddVersionKey "LegalCopyright" "Vesk Software"
LicenseData "${LICENSE}"
Page license
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Function un.onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Section
    SetOutPath "$INSTDIR"
    !include "files-install.nsh"
    WriteUninstaller "$INSTDIR\Uninstall.exe"
    CreateShortcut "$SMPROGRAMS\${NAME}.lnk" "$INSTDIR\orbellix-level-maker.exe" "" \
        "$INSTDIR\orbellix-level-maker.exe" 0
    WriteRegStr HKLM "${KEY}" "DisplayName" "${NAME}"
    WriteRegStr HKLM "${KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${KEY}" "Publisher" "Vesk Software"
    WriteRegStr HKLM "${KEY}" "DisplayIcon" "$INSTDIR\orbellix-level-maker.exe,0"
    WriteRegStr HKLM "${KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegStr HKLM "${KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
    WriteRegDWORD HKLM "${KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    ; Only what the installer put there, so a folder chosen by hand keeps
    ; everything else in it.
    !include "files-uninstall.nsh"
    Delete "$INSTDIR\Uninstall.exe"
    RMDir "$INSTDIR"
    Delete "$SMPROGRAMS\${NAME}.lnk"
    DeleteRegKey HKLM "${KEY}"
SectionEnd
NSI
} >"$nsi"
# The lists of files, both ways.
(
    cd "$deploy"
    find . -type d ! -name . | sort | while read -r d; do
        echo "CreateDirectory \"\$INSTDIR\\${d#./}\""
    done
    find . -type f | sort | while read -r f; do
        f=${f#./}
        echo "File \"/oname=${f//\//\\}\" \"$root/$deploy/$f\""
    done
) >build-windows/files-install.nsh
(
    cd "$deploy"
    find . -type f | sort | while read -r f; do
        f=${f#./}
        echo "Delete \"\$INSTDIR\\${f//\//\\}\""
    done
    find . -type d ! -name . | sort -r | while read -r d; do
        echo "RMDir \"\$INSTDIR\\${d#./}\""
    done
) >build-windows/files-uninstall.nsh
makensis -V2 -NOCD "-X!addincludedir $root/build-windows" "$nsi"
echo "windows: $(du -h "$zipname" | cut -f1) $zipname (folder $(du -sh "$deploy" | cut -f1)), $(du -h "$setup" | cut -f1) $setup"

[[ $mode == test ]] || exit 0

# --- Tests under Wine ---------------------------------------------------------------
# A Wine prefix of its own, thrown away afterwards, with the fonts the
# program names mapped to their metric twins from the Liberation set: Wine has
# no Arial, Courier New or Times New Roman of its own.
export WINEPREFIX
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/orbellix-wine.XXXXXX")
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
cleanup() {
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
start=$SECONDS
# One server for every program that follows, holding none of their output.
wineserver -p 300 </dev/null >/dev/null 2>&1
wineboot -i </dev/null >/dev/null 2>&1
cat >"$WINEPREFIX/fonts.reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"Arial"="Liberation Sans"
"Arial Narrow"="Liberation Sans Narrow"
"Courier New"="Liberation Mono"
"Times New Roman"="Liberation Serif"

; A crash ends the program with its backtrace on stderr, not in a dialog
; that waits for a click.
[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000
REG
# A Linux path as Windows programs under Wine see it: Wine shows the file
# system as drive Z:. (winepath would start one more Wine program for it,
# which now and then gave nothing back.)
windows_path() {
    local path=$1
    printf 'Z:%s' "${path//\//\\}"
}
wine regedit /S "$(windows_path "$WINEPREFIX/fonts.reg")" </dev/null >/dev/null 2>&1
echo "windows: Wine prefix ready in $((SECONDS - start)) s"

failed=0
export LANG=${LANG:-C.UTF-8}
# Every program below starts through this launcher, which takes the address
# space below 4 GiB first, so pointers lie above it as on Windows.
export ORBELLIX_ABOVE4G=$root/build-windows/tests/windows/above4g.exe

# The unit tests, on the windows platform (Wine hands no QT_ variable on, so
# not offscreen) of a virtual X server with a window manager: without one,
# Wine's windows never become active.
start=$SECONDS
xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
    openbox --sm-disable >/dev/null 2>&1 &
    sleep 1
    ctest --preset windows -j"$1" --timeout 300
    status=$?
    kill $!
    exit $status' sh "$jobs" || failed=1
echo "windows: unit tests under Wine in $((SECONDS - start)) s"

# The black-box groups against the packed .exe: the exit question, the keys
# on every window's buttons (the entry windows among them), Load and Build
# through the file dialog, a refused character, a minimised window brought
# back. Frame centring and the picture window's frame and icon need a real
# Windows: Wine shows its frames through the X window manager.
start=$SECONDS
program=$root/$deploy/orbellix-level-maker.exe
python3 tests/blackbox/blackbox.py "$program" exit || failed=1
python3 tests/blackbox/blackbox.py "$program" buttons || failed=1
python3 tests/blackbox/blackbox.py "$program" windows minimised_add_level_comes_back || failed=1
echo "windows: black-box groups under Wine in $((SECONDS - start)) s"

# QScintilla on its own: an editor window that takes text and gives it back.
if ! xvfb-run -a -s "-screen 0 1280x1024x24" env WINEPATH="$(windows_path "$qt_prefix/bin");$(windows_path "$gcc_dlls");$(windows_path /usr/$triple/lib)" \
        wine "$ORBELLIX_ABOVE4G" "$qsci_prefix/bin/qsci_smoke.exe" </dev/null >"$WINEPREFIX/qsci.log" 2>&1 \
        || ! grep -q "qsci ok" "$WINEPREFIX/qsci.log"; then
    echo "windows: QScintilla's smoke test failed:" >&2
    cat "$WINEPREFIX/qsci.log" >&2
    failed=1
else
    echo "windows: QScintilla's smoke test passed under Wine"
fi

# The installer, silently, and the uninstaller after it.
start=$SECONDS
bash tests/windows/check-installer.sh "$root/$setup" "$deploy" || failed=1
echo "windows: installer checked under Wine in $((SECONDS - start)) s"

if ((failed)); then
    echo "windows: tests under Wine FAILED" >&2
    exit 1
fi
echo "windows: all tests under Wine passed"
