#!/usr/bin/env bash
# The newest release in the metainfo and in the Debian changelog must be the
# version being built, so the release notes are not forgotten.
#   check-versions.sh VERSION METAINFO CHANGELOG
set -euo pipefail
version=$1
status=0
metainfo=$(grep -o -m1 '<release version="[^"]*"' "$2" | cut -d'"' -f2)
changelog=$(head -n1 "$3" | sed -n 's/^orbellix-level-maker (\(.*\)-[0-9]*).*/\1/p')
for found in "metainfo:$metainfo" "changelog:$changelog"; do
    if [[ ${found#*:} != "$version" ]]; then
        echo "${found%%:*}: newest release is '${found#*:}', the build is $version" >&2
        status=1
    fi
done
exit $status
