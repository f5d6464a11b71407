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
# Each stage prints one line with its time; everything they print goes to
# build-windows/windows.log, and a failing stage shows its end.
# ORBELLIX_WINDOWS_JOBS sets the build's parallel jobs (default: the cores, at
# most 8). The stages are in scripts/windows/.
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

source scripts/windows/stages.sh
source scripts/windows/tools.sh
stage "tools" install_tools

source scripts/windows/qt.sh
if [[ -f $qt_prefix/.complete ]]; then
    echo "windows: qtbase $qt_version for Windows: cached"
else
    stage "qtbase $qt_version for Windows with $jobs jobs (5 min on 8 cores, 15 to 22 on 2)" build_qt
fi
if [[ -f $qsci_prefix/.complete ]]; then
    echo "windows: QScintilla for Windows: cached"
else
    stage "QScintilla for Windows with $jobs jobs" build_qscintilla
fi
prune_cache
export ORBELLIX_WINDOWS_QT=$qt_prefix ORBELLIX_WINDOWS_QSCI=$qsci_prefix
[[ $mode == qt ]] && exit 0

source scripts/windows/editor.sh
stage "the editor and its tests" build_editor
stage "the program's folder" make_deploy

source scripts/windows/pack.sh
stage "the zip" make_zip
stage "the installer" make_installer
package_sizes

[[ $mode == test ]] || exit 0
source scripts/windows/wine.sh
run_wine_tests
if ((failed)); then
    echo "windows: tests under Wine FAILED (the whole output: $log)" >&2
    exit 1
fi
echo "windows: all tests under Wine passed"
