# The editor, and the folder it runs from: the .exe, Qt's DLLs and plugins,
# the compiler's runtime, QScintilla, and the licences of all of them.
version=$(sed -n 's/^project(OrbellixLevelMaker VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
triple=x86_64-w64-mingw32
gcc_dlls=/usr/lib/gcc/$triple/$(x86_64-w64-mingw32-gcc-posix -dumpversion)
deploy=build-windows/deploy/orbellix-level-maker-$version
exe=build-windows/src/app/orbellix-level-maker.exe

build_editor() {
    cmake --preset windows
    cmake --build --preset windows --parallel "$jobs"
}

make_deploy() {
    rm -rf "$deploy"
    mkdir -p "$deploy/platforms" "$deploy/imageformats"
    cp "$exe" "$deploy/"
    cp "$qt_prefix"/bin/Qt6{Core,Gui,Widgets}.dll "$deploy/"
    cp "$gcc_dlls"/libstdc++-6.dll "$gcc_dlls"/libgcc_s_seh-1.dll \
        /usr/$triple/lib/libwinpthread-1.dll "$deploy/"
    cp "$qt_prefix"/plugins/platforms/qwindows.dll "$deploy/platforms/"
    cp "$qt_prefix"/plugins/imageformats/q{gif,ico,jpeg}.dll "$deploy/imageformats/"
    cp "$qsci_prefix"/bin/qscintilla2_qt6.dll "$deploy/"
    # Every DLL the program and its DLLs import is either here or Windows' own.
    local f dll lower
    for f in "$deploy"/*.exe "$deploy"/*.dll "$deploy"/*/*.dll; do
        for dll in $(x86_64-w64-mingw32-objdump -p "$f" | sed -n 's/.*DLL Name: //p'); do
            lower=${dll,,}
            [[ $lower == api-ms-win-* ]] && continue # Windows' API sets
            if [[ ! -f $deploy/$dll && ! -f /usr/$triple/lib/lib${lower%.dll}.a ]]; then
                echo "windows: $f imports $dll, which is not deployed" >&2
                return 1
            fi
        done
    done
    x86_64-w64-mingw32-strip --strip-unneeded "$deploy"/*.exe "$deploy"/*.dll "$deploy"/*/*.dll
    write_licences
}

# A text file as Windows' Notepad and the installer's licence page read it:
# CR LF line ends, ASCII.
windows_text() { # source target
    iconv -f UTF-8 -t ASCII//TRANSLIT "$1" | sed 's/\r*$/\r/' >"$2"
}

# The licences, from Debian's own copies on this system and in the sources
# that Qt and QScintilla were built from: what the program is under as a
# whole (GPL-3, because it links QScintilla), each part's licence, and where
# the corresponding source is.
write_licences() {
    local qt_src=$cache/qt6-base-$qt_deb qsci_src=$qsci_source
    fetch_source qt6-base "$qt_deb" "$qt_src"
    fetch_source qscintilla2 "$qsci_deb" "$qsci_src"
    local qt_built qsci_built
    qt_built=$(source_version "$qt_src")
    qsci_built=$(source_version "$qsci_src")
    local dir=$deploy/licenses tmp
    mkdir -p "$dir"
    tmp=$(mktemp -d)
    windows_text LICENSE "$deploy/LICENSE.txt"
    windows_text /usr/share/common-licenses/GPL-3 "$dir/GPL-3.txt"
    windows_text /usr/share/common-licenses/LGPL-3 "$dir/LGPL-3.txt"
    windows_text "$qt_src/debian/copyright" "$dir/qt6-base-copyright.txt"
    windows_text "$qsci_src/debian/copyright" "$dir/qscintilla2-copyright.txt"
    windows_text /usr/share/doc/gcc-mingw-w64-base/copyright "$dir/gcc-runtime-copyright.txt"
    windows_text /usr/share/doc/mingw-w64-x86-64-dev/copyright "$dir/mingw-w64-copyright.txt"
    # The DejaVu fonts' own stanza; Debian's packaging of them is not shipped.
    {
        echo "The font \"Orbellix Box Controls\" (boxcontrols.ttf, compiled into"
        echo "orbellix-level-maker.exe) is made of glyphs of DejaVu Sans Condensed Bold,"
        echo "under the licence of the DejaVu fonts:"
        echo
        sed -n '/^Files: \*/,/^$/p' /usr/share/doc/fonts-dejavu-core/copyright
    } >"$tmp/dejavu"
    windows_text "$tmp/dejavu" "$dir/DejaVu-fonts.txt"
    sed -e "s/@VERSION@/$version/g" -e "s/@QT_VERSION@/$qt_version/g" \
        -e "s/@QT_SOURCE@/$qt_built/g" -e "s/@QSCI_SOURCE@/$qsci_built/g" \
        scripts/windows/COPYING.txt.in >"$tmp/copying"
    windows_text "$tmp/copying" "$deploy/COPYING.txt"
    rm -rf "$tmp"
}
