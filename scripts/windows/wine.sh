# The tests under Wine: the unit tests, the black-box groups, QScintilla's
# smoke test and the installer, each program started through above4g.exe,
# which takes the address space below 4 GiB first so that pointers lie above
# it as on Windows.
export ORBELLIX_ABOVE4G=$root/build-windows/tests/windows/above4g.exe
export LANG=${LANG:-C.UTF-8}

# A Linux path as Windows programs under Wine see it: Wine shows the file
# system as drive Z:. (winepath would start one more Wine program for it,
# which now and then gave nothing back.)
windows_path() {
    local path=$1
    printf 'Z:%s' "${path//\//\\}"
}

# A Wine prefix of its own, thrown away afterwards, with the fonts the
# program names mapped to their metric twins from the Liberation set: Wine has
# no Arial, Courier New or Times New Roman of its own.
make_prefix() {
    # One server for every program that follows, holding none of their output.
    wineserver -p 300 </dev/null >/dev/null 2>&1
    wineboot -i </dev/null >/dev/null 2>&1
    cat >"$WINEPREFIX/prefix.reg" <<'REG'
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
    wine regedit /S "$(windows_path "$WINEPREFIX/prefix.reg")" </dev/null >/dev/null 2>&1
}

# The unit tests, on the windows platform (Wine hands no QT_ variable on, so
# not offscreen) of a virtual X server with a window manager: without one,
# Wine's windows never become active.
unit_tests() {
    xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
        openbox --sm-disable >/dev/null 2>&1 &
        sleep 1
        ctest --preset windows -j"$1" --timeout 300
        status=$?
        kill $!
        exit $status' sh "$jobs"
}

# The black-box groups against the packed .exe: the exit question, the keys
# on every window's buttons (the entry windows among them), Load and Build
# through the file dialog, a refused character, a minimised window brought
# back. Frame centring and the picture window's frame and icon need a real
# Windows: Wine shows its frames through the X window manager (the frames'
# Win32 styles are checked by tst_windowframes_windows).
blackbox() { # group [test...]
    python3 tests/blackbox/blackbox.py "$root/$deploy/${exe##*/}" "$@"
}

# QScintilla on its own: an editor window that takes text and gives it back.
qscintilla_smoke() {
    local out=$WINEPREFIX/qsci.log
    xvfb-run -a -s "-screen 0 1280x1024x24" env \
        WINEPATH="$(windows_path "$qt_prefix/bin");$(windows_path "$gcc_dlls");$(windows_path /usr/$triple/lib)" \
        wine "$ORBELLIX_ABOVE4G" "$qsci_prefix/bin/qsci_smoke.exe" </dev/null >"$out" 2>&1 || true
    cat "$out"
    grep -q "qsci ok" "$out"
}

# The installer: for the user alone without administrator rights, over an
# older version, and for all users; each uninstalled again.
installer() {
    local older=$root/build-windows/older
    # An older version: a file this one no longer has, and its own number.
    rm -rf "$older" && mkdir -p "$older"
    cp -r "$deploy" "$older/folder"
    echo "only in the older version" >"$older/folder/only-in-1.0.txt"
    make_installer "$older/folder" 1.0 "$older/orbellix-level-maker-1.0.exe"
    bash tests/windows/check-installer.sh "$root/$setup" "$deploy" "$older/orbellix-level-maker-1.0.exe" "$root/$zipname"
}

run_wine_tests() {
    export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
    WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/orbellix-wine.XXXXXX")
    trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
    stage "Wine prefix" make_prefix
    check "unit tests under Wine" unit_tests
    check "black-box group exit under Wine" blackbox exit
    # Not chosen_name_kept_as_typed: Wine's save dialog adds the file type's
    # suffix to a name without one whatever the program asks, where
    # Windows' adds none unless told to (src/toolkit/SaveDialogWin32.cpp).
    check "black-box group buttons under Wine" blackbox buttons keys_press_focused_buttons \
        load_and_build_through_dialog typed_arrow_refused
    check "black-box minimised window under Wine" blackbox windows minimised_add_level_comes_back
    check "QScintilla's smoke test under Wine" qscintilla_smoke
    check "installer under Wine" installer
}
