#!/usr/bin/env bash
# Installs the build into a staging folder (DESTDIR, prefix /usr) and compares
# the files installed with the list of what the package is meant to hold.
#   check-install.sh BUILD-FOLDER EXPECTED-LIST
set -euo pipefail
build=$1
expected=$2

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null
(cd "$stage" && find . ! -type d | sed 's|^\.||' | LC_ALL=C sort) >"$stage.list"
trap 'rm -rf "$stage" "$stage.list"' EXIT
if ! diff -u <(LC_ALL=C sort "$expected") "$stage.list"; then
    echo "installed files differ from $expected (-: listed, +: installed)" >&2
    exit 1
fi
echo "$(wc -l <"$stage.list") files installed, as listed"
