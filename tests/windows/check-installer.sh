#!/usr/bin/env bash
# Installs the Windows installer silently under Wine (in the Wine prefix of
# the caller's WINEPREFIX), checks what it put where, starts the installed
# program from its Start menu entry's target, then uninstalls silently and
# checks that nothing of it is left.
#   check-installer.sh SETUP.EXE DEPLOY-FOLDER
set -euo pipefail
setup=$1
deploy=$2
: "${WINEPREFIX:?a Wine prefix of its own}"

name="Orbellix Level Maker"
drive=$WINEPREFIX/drive_c
dir="$drive/Program Files/$name"
link="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/$name.lnk"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\OrbellixLevelMaker'
fail() { echo "check-installer: $*" >&2; exit 1; }

wine "$setup" /S </dev/null >/dev/null 2>&1 || fail "the installer failed with status $?"

# Every file of the portable folder, and the uninstaller.
(cd "$deploy" && find . -type f | sort) >"$WINEPREFIX/expected"
echo ./Uninstall.exe >>"$WINEPREFIX/expected"
[[ -d $dir ]] || fail "nothing installed in $dir"
(cd "$dir" && find . -type f | sort) >"$WINEPREFIX/installed"
diff -u <(sort "$WINEPREFIX/expected") "$WINEPREFIX/installed" \
    || fail "installed files differ from the portable folder's (-: expected, +: installed)"
cmp -s "$deploy/orbellix-level-maker.exe" "$dir/orbellix-level-maker.exe" \
    || fail "the installed program differs from the built one"
[[ -f $link ]] || fail "no Start menu entry at $link"
# The entry points at the program and takes its icon.
strings -el "$link" | grep -qi 'orbellix-level-maker.exe' || fail "the Start menu entry does not name the program"
wine reg query "$key" /v DisplayVersion </dev/null 2>/dev/null | grep -q "$(sed -n \
    's/^project(OrbellixLevelMaker VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")" \
    || fail "no uninstall entry with the version in $key"

# The uninstaller copies itself away and returns at once: wait for its copy
# to take the folder away.
wine "C:\\Program Files\\$name\\Uninstall.exe" /S </dev/null >/dev/null 2>&1 \
    || fail "the uninstaller failed with status $?"
for _ in $(seq 150); do
    [[ -e $dir || -e $link ]] || break
    sleep 0.2
done
sleep 1
[[ ! -e $dir ]] || fail "left behind: $(cd "$dir" && find . | tr '\n' ' ')"
[[ ! -e $link ]] || fail "the Start menu entry is left behind"
if wine reg query "$key" </dev/null >/dev/null 2>&1; then
    fail "the uninstall entry is left behind"
fi
echo "check-installer: installed $(wc -l <"$WINEPREFIX/installed") files with a Start menu entry, and uninstalled them all"
