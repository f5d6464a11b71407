#!/usr/bin/env bash
# Runs a cross-built QtTest program under Wine for CTest (the windows preset's
# CMAKE_CROSSCOMPILING_EMULATOR). Under Wine, QtTest's log to stdout is lost
# (with no console it goes to the debugger's channel), so the log goes to a
# file that is shown afterwards. Wine's own output goes to a file too: the
# wineserver and the services that the first program starts stay behind
# holding whatever they were given, and CTest would wait for them.
set -uo pipefail
log=$(mktemp)
out=$(mktemp)
trap 'rm -f "$log" "$out"' EXIT
# Wine shows the Linux file system as drive Z:; asking winepath instead
# starts one more Wine program, which now and then gave nothing back while
# other tests were starting theirs.
wine "$@" -o "Z:${log//\//\\},txt" </dev/null >"$out" 2>&1
status=$?
cat "$log" "$out"
if [[ ! -s $log ]]; then
    echo "wine-test: $1 wrote no test log (status $status)" >&2
    ((status == 0)) && status=1
fi
exit "$status"
