#!/usr/bin/env bash
# Checks the Debian package that scripts/package.sh made: the files it holds
# against the list, its control fields, and lintian (no errors; warnings are
# shown).
#   check-deb.sh PACKAGE-FOLDER EXPECTED-LIST
set -euo pipefail
shopt -s nullglob
debs=("$1"/orbellix-level-maker_*.deb)
if ((${#debs[@]} != 1)); then
    echo "expected one orbellix-level-maker_*.deb in $1, found ${#debs[@]}" >&2
    exit 1
fi
deb=${debs[0]}
echo "checking $deb"
status=0

listed=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\.||' | LC_ALL=C sort)
if ! diff -u <(LC_ALL=C sort "$2") <(printf '%s\n' "$listed"); then
    echo "the package's files differ from $2 (-: listed, +: in the package)" >&2
    status=1
fi

field() { dpkg-deb -f "$deb" "$1"; }
version=$(field Version)
arch=$(field Architecture)
if [[ $(basename "$deb") != "orbellix-level-maker_${version}_${arch}.deb" ]]; then
    echo "file name $(basename "$deb") does not match version $version and $arch" >&2
    status=1
fi
depends=$(field Depends)
for dep in qt6-qpa-plugins fonts-liberation libqt6widgets6 libqt6gui6 libqt6core6 libc6; do
    if ! grep -qE "(^|, )$dep( |,|$)" <<<"$depends"; then
        echo "Depends lacks $dep: $depends" >&2
        status=1
    fi
done

# Wayland sessions get the editor on Wayland when Qt's plugin for it is there.
if ! grep -qE "(^|, )qt6-wayland( |,|$)" <<<"$(field Recommends)"; then
    echo "Recommends lacks qt6-wayland: $(field Recommends)" >&2
    status=1
fi
# The section the menu entry and the manual page agree with (check-story.sh).
if [[ $(field Section) != editors ]]; then
    echo "Section is $(field Section), not editors" >&2
    status=1
fi

# lintian refuses nothing it calls a warning; its errors fail the check.
if ! lintian --fail-on error "$deb"; then
    echo "lintian found errors" >&2
    status=1
fi
exit $status
