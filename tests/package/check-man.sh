#!/usr/bin/env bash
# Renders the manual page as man does and fails on any warning from groff.
#   check-man.sh PAGE
set -euo pipefail
warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
    man --warnings -E UTF-8 -l -Tutf8 -Z "$1" 2>&1 >/dev/null)
if [[ -n $warnings ]]; then
    printf '%s\n' "$warnings" >&2
    exit 1
fi
# and it renders its NAME line
page=$(LC_ALL=C MANWIDTH=80 man -l "$1")
grep -qE '^ +orbellix-level-maker +- +write ' <<<"$page"
