#!/usr/bin/env bash
# The Windows packages as a player gets them, under Wine (in the Wine prefix
# of the caller's WINEPREFIX), judged by the folders' listings, the registry
# and the Start menu entry:
# - the zip and the installed folder hold the program's folder, with the
#   licences and the source notice;
# - the installer asks for no administrator rights, and by default installs
#   for the current user alone: nothing under Program Files, the computer's
#   Start menu or the computer's registry;
# - over an older version it leaves nothing of that one;
# - the Start menu entry starts the program in the user's Documents, and the
#   installed program runs (through above4g.exe, ORBELLIX_ABOVE4G);
# - /ALLUSERS installs for everyone under Program Files, and this version
#   replaces such an older one there;
# - each uninstaller leaves nothing behind.
#   check-installer.sh SETUP.EXE DEPLOY-FOLDER OLDER-SETUP.EXE ZIP
set -euo pipefail
setup=$1
deploy=$2
older=$3
zip=$4
: "${WINEPREFIX:?a Wine prefix of its own}"
: "${ORBELLIX_ABOVE4G:?the launcher, above4g.exe}"

name="Orbellix Level Maker"
version=$(sed -n 's/^project(OrbellixLevelMaker VERSION \([0-9.]*\).*/\1/p' \
    "$(dirname "$0")/../../CMakeLists.txt")
drive=$WINEPREFIX/drive_c
key='Software\Microsoft\Windows\CurrentVersion\Uninstall\OrbellixLevelMaker'
work=$WINEPREFIX/check-installer
mkdir -p "$work"
fail() { echo "check-installer: $*" >&2; exit 1; }

# The user's profile as Windows names it, and as a Linux path.
profile=$(wine cmd /c 'echo %USERPROFILE%' </dev/null 2>/dev/null | tr -d '\r')
[[ $profile == [A-Za-z]:\\* ]] || fail "no user profile from Wine ($profile)"
linux_path() { # a C: path of the prefix
    local p=${1#?:}
    printf '%s%s' "$drive" "${p//\\//}"
}
user_dir="$(linux_path "$profile")/AppData/Local/Programs/$name"
user_link="$(linux_path "$profile")/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/$name.lnk"
all_dir="$drive/Program Files/$name"
all_link="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/$name.lnk"

# The files of the program's folder, and the licences among them.
(cd "$deploy" && find . -type f | sort) >"$work/deploy"
for f in LICENSE.txt COPYING.txt licenses/GPL-3.txt licenses/LGPL-3.txt \
         licenses/DejaVu-fonts.txt licenses/qt6-base-copyright.txt \
         licenses/qscintilla2-copyright.txt; do
    grep -qx "./$f" "$work/deploy" || fail "the program's folder has no $f"
done
grep -q "GNU GENERAL PUBLIC LICENSE" "$deploy/licenses/GPL-3.txt" || fail "GPL-3.txt is not the GPL"
grep -q "GNU LESSER GENERAL PUBLIC LICENSE" "$deploy/licenses/LGPL-3.txt" || fail "LGPL-3.txt is not the LGPL"
grep -q "Bitstream" "$deploy/licenses/DejaVu-fonts.txt" || fail "DejaVu-fonts.txt has no font licence"
grep -q "snapshot.debian.org/package/qt6-base/" "$deploy/COPYING.txt" \
    && grep -q "snapshot.debian.org/package/qscintilla2/" "$deploy/COPYING.txt" \
    || fail "COPYING.txt does not say where Qt's and QScintilla's source is"

# The program's manifest and its copyright in the version resource.
program=$deploy/orbellix-level-maker.exe
for setting in '<longPathAware' '<dpiAwareness' '<supportedOS' 'level="asInvoker"'; do
    grep -aq "$setting" "$program" || fail "the program's manifest has no $setting"
done
strings -el "$program" | grep -qx 'LegalCopyright' || fail "the program has no LegalCopyright"

# The zip: the same folder.
top=$(basename "$deploy")
python3 -c 'import sys, zipfile; print("\n".join(n for n in zipfile.ZipFile(sys.argv[1]).namelist() if not n.endswith("/")))' "$zip" \
    | sed "s|^$top/|./|" | sort >"$work/zip"
diff -u "$work/deploy" "$work/zip" || fail "the zip differs from the program's folder (-: folder, +: zip)"

# The installer asks to run as the user who starts it.
grep -aq 'level="asInvoker"' "$setup" || fail "the installer asks for more than the user's rights"

# DIR holds exactly the program's folder and the uninstaller.
check_installed() { # dir
    (cd "$1" && find . -type f | sort) >"$work/installed"
    diff -u <(sort "$work/deploy" <(echo ./Uninstall.exe)) "$work/installed" \
        || fail "$1 differs from the program's folder (-: expected, +: installed)"
    cmp -s "$deploy/orbellix-level-maker.exe" "$1/orbellix-level-maker.exe" \
        || fail "the installed program differs from the built one"
}

# The Start menu entry's target and working folder (the .lnk's string data).
link_field() { # link field
    python3 - "$1" "$2" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
flags = struct.unpack_from("<I", data, 0x14)[0]
at = 0x4C
if flags & 0x01:  # the target's ID list
    at += 2 + struct.unpack_from("<H", data, at)[0]
fields = {}
if flags & 0x02:  # the target's location: its local path
    size, header, info_flags, _, base = struct.unpack_from("<5I", data, at)
    if info_flags & 1:
        if header >= 0x24:
            start = at + struct.unpack_from("<I", data, at + 0x1C)[0]
            end = data.index(b"\0\0", start)
            end += (end - start) % 2
            fields["target"] = data[start:end].decode("utf-16-le")
        else:
            start = at + base
            fields["target"] = data[start:data.index(b"\0", start)].decode("cp1252")
    at += size
for bit, field in ((0x04, "name"), (0x08, "path"), (0x10, "workdir"), (0x20, "args"),
                   (0x40, "icon")):
    if flags & bit:
        count = struct.unpack_from("<H", data, at)[0]
        size = count * 2 if flags & 0x80 else count
        fields[field] = data[at + 2:at + 2 + size].decode("utf-16-le" if flags & 0x80 else "cp1252")
        at += 2 + size
print(fields.get(sys.argv[2], "").rstrip("\0"))
PY
}

reg_value() { # root value
    wine reg query "$1\\$key" /v "$2" </dev/null 2>/dev/null | tr -d '\r' \
        | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}

# Runs the uninstaller of DIR and waits until the folder is gone: it copies
# itself away and returns at once.
uninstall() { # windows-dir dir link
    wine "$1\\Uninstall.exe" /S </dev/null >/dev/null 2>&1 || fail "the uninstaller failed with status $?"
    for _ in $(seq 150); do
        [[ -e $2 || -e $3 ]] || break
        sleep 0.2
    done
    sleep 1
    [[ ! -e $2 ]] || fail "left behind: $(cd "$2" && find . | tr '\n' ' ')"
    [[ ! -e $3 ]] || fail "the Start menu entry is left behind"
}

# --- An older version, then this one over it, for the current user.
wine "$older" /S </dev/null >/dev/null 2>&1 || fail "the older installer failed with status $?"
[[ -f $user_dir/only-in-1.0.txt ]] || fail "the older version is not in $user_dir"
[[ $(reg_value HKCU DisplayVersion) == 1.0 ]] || fail "no uninstall entry of the older version"
wine "$setup" /S </dev/null >/dev/null 2>&1 || fail "the installer failed with status $?"
check_installed "$user_dir"
[[ $(reg_value HKCU DisplayVersion) == "$version" ]] || fail "the uninstall entry does not name $version"
[[ -f $user_link ]] || fail "no Start menu entry at $user_link"
# Nothing for the whole computer.
[[ ! -e $all_dir && ! -e $all_link ]] || fail "a per-user install wrote under Program Files or ProgramData"
if wine reg query "HKLM\\$key" </dev/null >/dev/null 2>&1; then
    fail "a per-user install wrote the computer's uninstall entry"
fi
# Its size in KiB, as Apps & features shows it: about the folder's.
size=$(($(reg_value HKCU EstimatedSize)))
actual=$(du -sk "$user_dir" | cut -f1)
((size > actual * 9 / 10 && size < actual * 11 / 10)) \
    || fail "EstimatedSize is $size KiB, the folder $actual KiB"

# The entry starts the program in the user's Documents, and it runs there.
target=$(link_field "$user_link" target)
workdir=$(link_field "$user_link" workdir)
[[ ${target,,} == *'\orbellix-level-maker.exe' ]] || fail "the Start menu entry starts $target"
[[ ${workdir,,} == "${profile,,}\\documents" ]] \
    || fail "the Start menu entry starts in \"$workdir\", not in $profile\\Documents"
documents=$(linux_path "$workdir")
mkdir -p "$documents"
(cd "$documents" && exec xvfb-run -a -s "-screen 0 1280x1024x24" \
    timeout 20 wine "$ORBELLIX_ABOVE4G" "$(linux_path "$target")" </dev/null >"$work/run.log" 2>&1) \
    && fail "the installed program ended at once: $(cat "$work/run.log")"
status=$?
((status == 124)) || fail "the installed program ended with status $status: $(tail -n 20 "$work/run.log")"

uninstall "$profile\\AppData\\Local\\Programs\\$name" "$user_dir" "$user_link"
if wine reg query "HKCU\\$key" </dev/null >/dev/null 2>&1; then
    fail "the uninstall entry is left behind"
fi

# --- For everyone: an older version installed so (as 1.0 installed itself),
# and this one over it, which stays for everyone without being told.
wine "$older" /S /ALLUSERS </dev/null >/dev/null 2>&1 || fail "the older installer (/ALLUSERS) failed with status $?"
[[ -f $all_dir/only-in-1.0.txt ]] || fail "the older version is not in $all_dir"
wine "$setup" /S </dev/null >/dev/null 2>&1 || fail "the installer failed over 1.0 for everyone with status $?"
check_installed "$all_dir"
[[ ! -e $user_dir ]] || fail "the update of an install for everyone went to $user_dir"
[[ -f $all_link ]] || fail "no Start menu entry for everyone at $all_link"
[[ $(reg_value HKLM DisplayVersion) == "$version" ]] || fail "no computer's uninstall entry"
[[ $(link_field "$all_link" workdir) == '%USERPROFILE%\Documents' ]] \
    || fail "the entry for everyone starts in \"$(link_field "$all_link" workdir)\""
uninstall "C:\\Program Files\\$name" "$all_dir" "$all_link"
if wine reg query "HKLM\\$key" </dev/null >/dev/null 2>&1; then
    fail "the computer's uninstall entry is left behind"
fi

echo "check-installer: the zip and both installs hold the $(wc -l <"$work/deploy") files with the licences;" \
    "each over 1.0 with nothing of it left, per user and for everyone; started in Documents; all uninstalled"
