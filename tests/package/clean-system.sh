#!/usr/bin/env bash
# The package on a clean system: makes a fresh, minimal Debian 12 root with
# debootstrap, installs the package there with apt alone, starts the installed
# editor from its menu entry's Exec line on a virtual X server, takes a
# screenshot of its main window and checks that the desktop finds the menu
# entry, the icons and the metainfo where it looks for them.
#   clean-system.sh PACKAGE-FOLDER [SCREENSHOT-FOLDER]
# Needs root (debootstrap, chroot, mount) and Debian's mirror; Xvfb, xwininfo,
# xprop and ImageMagick's import run outside the root, so nothing but the
# package and what it depends on is installed inside.
set -euo pipefail
shopt -s nullglob
if ((EUID != 0)); then
    exec sudo bash "$0" "$@"
fi
debs=("$1"/orbellix-level-maker_*.deb)
if ((${#debs[@]} != 1)); then
    echo "expected one orbellix-level-maker_*.deb in $1, found ${#debs[@]}" >&2
    exit 1
fi
deb=$(realpath "${debs[0]}")
shots=$(realpath -m "${2:-$1}")
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
id=com.vesksoft.OrbellixLevelMaker
title="Orbellix Level Maker"

work=$(mktemp -d /var/tmp/orbellix-clean-system.XXXXXX)
root=$work/root
mounts=()
xvfb=
app=

cleanup() {
    set +e
    [[ -n $app ]] && kill "$app" 2>/dev/null && wait "$app" 2>/dev/null
    [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    local i
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
        umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}"
    done
    # Never delete through a mount that is still there.
    if findmnt -rn -o TARGET | grep -q "^$root"; then
        echo "clean-system: mounts left under $root; not deleting $work" >&2
    else
        rm -rf --one-file-system "$work"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

passed=0
failed=0
check() {
    local what=$1
    shift
    if "$@"; then
        passed=$((passed + 1))
        echo "  ok: $what"
    else
        failed=$((failed + 1))
        echo "  FAILED: $what" >&2
    fi
}
step() { echo "clean-system: $* ($SECONDS s)"; }

step "debootstrap --variant=minbase bookworm"
if ! debootstrap --variant=minbase bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1; then
    tail -n 20 "$work/debootstrap.log" >&2
    exit 1
fi

mount_in() { # FOLDER-IN-ROOT MOUNT-ARGUMENTS...
    local target=$root$1
    shift
    mkdir -p "$target"
    mount "$@" "$target"
    mounts+=("$target")
}
mount_in /proc -t proc proc

step "apt-get install ./$(basename "$deb")"
cp "$deb" "$root/tmp/"
if ! chroot "$root" env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -q --no-install-recommends "/tmp/$(basename "$deb")" >"$work/apt.log" 2>&1; then
    tail -n 30 "$work/apt.log" >&2
    exit 1
fi
echo "  $(grep -c '^Setting up' "$work/apt.log") packages set up"

step "the desktop's files"
entry=$root/usr/share/applications/$id.desktop
key() { sed -n "s/^$1=//p" "$entry"; }
check "menu entry in /usr/share/applications" test -f "$entry"
icon=$(key Icon)
for size in 16 22 24 32 48 64 128 256; do
    png=$root/usr/share/icons/hicolor/${size}x$size/apps/$icon.png
    check "icon $icon, $size px, in the hicolor theme" \
        test "$(identify -format '%wx%h' "$png" 2>/dev/null)" = "${size}x$size"
done
check "scalable icon in the hicolor theme" test -s "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg"
check "metainfo in /usr/share/metainfo, launching the menu entry" \
    grep -qF "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$root/usr/share/metainfo/$id.metainfo.xml"
check "file types in /usr/share/mime/packages" test -s "$root/usr/share/mime/packages/$id.xml"
check "manual page" test -s "$root/usr/share/man/man1/orbellix-level-maker.1.gz"
exec_line=$(key Exec)
check "Exec's program is on the PATH" chroot "$root" sh -c "command -v ${exec_line%% *} >/dev/null"

step "start the editor on a virtual X server"
mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/displayfd" >"$work/xvfb.log" 2>&1 &
xvfb=$!
read -r -t 20 number <"$work/displayfd" || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=:$number
mount_in /tmp/.X11-unix --bind /tmp/.X11-unix
mkdir -m 700 -p "$root/tmp/runtime"
# Started as the menu would: the Exec line, with a plain user environment.
chroot "$root" env -i PATH=/usr/local/bin:/usr/bin:/bin HOME=/root LANG=C.UTF-8 \
    DISPLAY="$DISPLAY" XDG_RUNTIME_DIR=/tmp/runtime $exec_line >"$work/app.log" 2>&1 &
app=$!

window=
for _ in $(seq 100); do
    # the top-level window with this title, a WM_CLASS and the main window's size
    window=$(xwininfo -root -tree 2>/dev/null | grep -F "\"$title\": (\"" | grep -F ' 483x559+' |
        awk '{ print $1; exit }' || true)
    [[ -n $window ]] && break
    kill -0 "$app" 2>/dev/null || break
    sleep 0.2
done
check "the main window \"$title\" shows, 483 x 559" test -n "$window"
if [[ -z $window ]]; then
    echo "--- the editor's output:" >&2
    cat "$work/app.log" >&2
else
    sleep 1
    mkdir -p "$shots"
    import -window "$window" "$shots/clean-system-main-window.png"
    colours=$(identify -format '%k' "$shots/clean-system-main-window.png")
    check "screenshot $shots/clean-system-main-window.png shows a drawn window ($colours colours)" \
        test "$colours" -gt 100
    wm_class=$(xprop -id "$window" WM_CLASS | sed -n 's/.*= "\(.*\)", "\(.*\)"/\2/p')
    check "StartupWMClass is the window's WM_CLASS ($wm_class)" test "$(key StartupWMClass)" = "$wm_class"
    check "the editor still runs" kill -0 "$app"
fi

echo "clean-system: $passed passed, $failed failed (in $SECONDS s)"
((failed == 0))
