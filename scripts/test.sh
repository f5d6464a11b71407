#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the test suite under a
# virtual X server (most tests use the offscreen platform; the screenshot
# tests need a real X server). Extra arguments go to ctest, e.g. -R codec.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/setup.sh
export LANG=${LANG:-C.UTF-8}
cmake --preset default
cmake --build --preset default
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --preset default "$@"
