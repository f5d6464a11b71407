#!/usr/bin/env bash
# Checks the file-type definitions: well-formed XML, accepted by
# update-mime-database, and the globs that file managers will match.
#   check-mime.sh MIME-XML
set -euo pipefail
xml=$1
xmllint --noout "$xml"

db=$(mktemp -d)
trap 'rm -rf "$db"' EXIT
mkdir "$db/packages"
cp "$xml" "$db/packages/"
out=$(update-mime-database -V "$db" 2>&1)
if grep -qi 'warning\|error' <<<"$out"; then
    printf '%s\n' "$out" >&2
    exit 1
fi
status=0
for glob in application/x-orbellix-scenario:*.obx application/x-orbellix-scenario:*.obxf \
            application/x-orbellix-ball-list:*.obxb; do
    if ! grep -qxF "50:$glob" "$db/globs2"; then
        echo "no glob $glob in the database" >&2
        status=1
    fi
done
for type in application/x-orbellix-scenario application/x-orbellix-ball-list; do
    if ! grep -qxF "$type text/plain" "$db/subclasses"; then
        echo "$type is not a kind of text/plain" >&2
        status=1
    fi
done
exit $status
