#!/usr/bin/env bash
# Installs the build into a staging folder (DESTDIR, prefix /usr) and compares
# the files installed with the list of what the package is meant to hold;
# then lets AppStream check the installed tree as a whole.
#   check-install.sh BUILD-FOLDER EXPECTED-LIST
set -euo pipefail
build=$1
expected=$2

stage=$(mktemp -d)
list=$stage.list
trap 'rm -rf "$stage" "$list"' EXIT
DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null
(cd "$stage" && find . ! -type d | sed 's|^\.||' | LC_ALL=C sort) >"$list"
if ! diff -u <(LC_ALL=C sort "$expected") "$list"; then
    echo "installed files differ from $expected (-: listed, +: installed)" >&2
    exit 1
fi
echo "$(wc -l <"$list") files installed, as listed"
# The installed tree as software centres read it: the metainfo with the menu
# entry it launches and that entry's icons.
appstreamcli validate-tree --no-net --explain "$stage"
