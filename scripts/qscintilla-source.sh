#!/usr/bin/env bash
# Unpacks Debian's qscintilla2 source, which the levels box's component is
# built from, into ${XDG_CACHE_HOME:-~/.cache}/orbellix-source once (it needs
# deb.debian.org then, and dpkg-dev), and prints its folder. scripts/setup.sh
# and the CMake build call it; the patches are applied to a copy in the build
# folder, so the cached source stays as Debian ships it.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/debian-source.sh
fetch_source qscintilla2 "$qsci_deb" "$qsci_source" >&2
echo "$qsci_source"
