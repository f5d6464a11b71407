#!/usr/bin/env bash
# Installs what is missing, builds the editor and starts it.
# Without a display, set ORBELLIX_XVFB=1 to start it under a virtual X server.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/setup.sh
cmake --preset default
cmake --build --preset default

app=build/src/app/orbellix-level-maker
if [[ ! -x $app ]]; then
    echo "run: $app was not built" >&2
    exit 1
fi

if [[ -n ${DISPLAY:-} || ${QT_QPA_PLATFORM:-} == offscreen ]]; then
    exec "$app" "$@"
fi

if [[ ${ORBELLIX_XVFB:-} == 1 ]]; then
    echo "run: no DISPLAY; starting the editor under xvfb-run (nothing will be shown)"
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$app" "$@"
fi

echo "run: no DISPLAY is set, so the editor has no screen to open on." >&2
echo "     Run this from a desktop session (or with ssh -X), or set" >&2
echo "     ORBELLIX_XVFB=1 to start it under a virtual X server." >&2
exit 1
