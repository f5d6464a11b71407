#!/usr/bin/env bash
# Runs a cross-built test program under Wine for CTest (the windows preset's
# CMAKE_CROSSCOMPILING_EMULATOR), through above4g.exe (ORBELLIX_ABOVE4G, set
# by tests/CMakeLists.txt), so its pointers lie above 4 GiB as on Windows.
# Under Wine, QtTest's log to stdout is lost (with no console it goes to the
# debugger's channel), so the log goes to a file that is shown afterwards.
# Wine's own output goes to a file too: the wineserver and the services that
# the first program starts stay behind holding whatever they were given, and
# CTest would wait for them.
#   wine-test.sh TEST.EXE [ARGUMENT...]          a QtTest program
#   wine-test.sh --plain PROGRAM.EXE [ARGUMENT...] any other program
set -uo pipefail
plain=0
if [[ ${1:-} == --plain ]]; then
    plain=1
    shift
fi
if [[ ! -f ${ORBELLIX_ABOVE4G:-} ]]; then
    echo "wine-test: ORBELLIX_ABOVE4G names no launcher (above4g.exe)" >&2
    exit 1
fi
log=$(mktemp)
out=$(mktemp)
trap 'rm -f "$log" "$out"' EXIT
if ((plain)); then
    wine "$ORBELLIX_ABOVE4G" "$@" </dev/null >"$out" 2>&1
    status=$?
    cat "$out"
    exit "$status"
fi
# Wine shows the Linux file system as drive Z:; asking winepath instead
# starts one more Wine program, which now and then gave nothing back while
# other tests were starting theirs.
wine "$ORBELLIX_ABOVE4G" "$@" -o "Z:${log//\//\\},txt" </dev/null >"$out" 2>&1
status=$?
cat "$log" "$out"
if [[ ! -s $log ]]; then
    echo "wine-test: $1 wrote no test log (status $status)" >&2
    ((status == 0)) && status=1
fi
exit "$status"
