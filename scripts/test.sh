#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the test suite under a
# virtual X server (most tests use the offscreen platform; the screenshot
# tests need a real X server), then the same suite built with AddressSanitizer
# and UndefinedBehaviorSanitizer and Qt's asserts live, then each fuzz target
# for a short while, then the Windows build under Wine (scripts/windows.sh --test).
# Extra arguments go to ctest, e.g. -R codec; ORBELLIX_QUICK=1 runs only the
# plain suite. The tests run side by side, as many at a time as there are
# cores (ORBELLIX_TEST_JOBS=n for another number); those that must not
# overlap say so themselves (RESOURCE_LOCK).
# The suite includes the package's tests (label "package", tests/package/):
# they build the Debian package, check it with lintian and install it on a
# fresh Debian 12; they need root and Debian's mirror. -LE package skips them.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/setup.sh
export LANG=${LANG:-C.UTF-8}
if [[ -z ${XDG_RUNTIME_DIR:-} ]]; then
    XDG_RUNTIME_DIR=$(mktemp -d)
    export XDG_RUNTIME_DIR
    trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
fi
# Runs a preset's suite, then names the black-box tests that passed only on
# their retry (CTest shows a passing test's output nowhere else).
run_suite() {
    local preset=$1 build=$2 status=0
    shift 2
    # -noreset: a server that resets whenever its last client leaves refuses
    # the tests that connect meanwhile, and they come and go side by side.
    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --preset "$preset" \
        --parallel "${ORBELLIX_TEST_JOBS:-$(nproc)}" "$@" || status=$?
    local log=$build/Testing/Temporary/LastTest.log
    if [[ -f $log ]] && grep -q '^RETRY ' "$log"; then
        echo "test: black-box tests that needed their retry ($preset):"
        grep '^RETRY ' "$log" | cut -c1-300
    fi
    return "$status"
}

cmake --preset default
cmake --build --preset default
run_suite default build "$@"
[[ ${ORBELLIX_QUICK:-} == 1 ]] && exit 0

# Built with Qt's asserts live as well as the sanitizers.
cmake --preset asan
cmake --build --preset asan
run_suite asan build-asan "$@"

bash scripts/fuzz.sh "${ORBELLIX_FUZZ_SECONDS:-20}"

# The Windows build, cross-built and tested under Wine: about 2½ minutes once
# Qt for Windows is cached, plus 15 to 22 minutes on 2 cores (5 on 8) the
# first time, when qtbase is built. ORBELLIX_SKIP_WINDOWS=1 leaves it out.
if [[ ${ORBELLIX_SKIP_WINDOWS:-} != 1 ]]; then
    bash scripts/windows.sh --test
fi
