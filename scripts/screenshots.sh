#!/usr/bin/env bash
# Builds the editor and saves a picture of each of its windows, shown on a
# virtual X server, to build/screenshots/ (or the folder given).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/setup.sh
cmake --preset default
cmake --build --preset default

out=${1:-build/screenshots}
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" \
    build/tools/orbellix-screenshots "$out"
