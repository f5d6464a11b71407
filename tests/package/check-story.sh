#!/usr/bin/env bash
# The package tells one story: the Debian section, the menu entry's and the
# metainfo's categories and the manual page's section and header name the same
# kind of program, and the changelog, the metainfo's newest release and the
# manual page carry one date; that release says what it brings.
#   check-story.sh CMAKELISTS DESKTOP METAINFO MANPAGE CHANGELOG
set -euo pipefail
cmakelists=$1 desktop=$2 metainfo=$3 man=$4 changelog=$5
status=0
fail() { echo "$*" >&2; status=1; }

section=$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_SECTION \([a-z]*\))$/\1/p' "$cmakelists")
# What each section is listed as: the menu's categories and the manual's
# section and header.
case $section in
editors) categories="Development;" man_section=1 header="User Commands" ;;
games) categories="Game;" man_section=6 header="Games" ;;
*) fail "no story for the section '$section'"; exit 1 ;;
esac

found=$(sed -n 's/^Categories=//p' "$desktop")
[[ $found == "$categories" ]] || fail "desktop Categories are '$found', the section $section wants '$categories'"
found=$(sed -n 's|.*<category>\(.*\)</category>.*|\1;|p' "$metainfo" | tr -d '\n')
[[ $found == "$categories" ]] || fail "metainfo categories are '$found', the section $section wants '$categories'"

# .TH NAME SECTION DATE SOURCE HEADER
th=$(grep -m1 '^\.TH ' "$man")
eval "set -- ${th#.TH }"
[[ ${2-} == "$man_section" ]] || fail "manual page in section '${2-}', the section $section wants $man_section"
[[ ${5-} == "$header" ]] || fail "manual page headed '${5-}', the section $section wants '$header'"
man_date=${3-}

# The date of the newest changelog entry, from its trailer line.
trailer=$(grep -m1 '^ -- ' "$changelog")
changelog_date=$(date -u -d "${trailer#*>  }" +%F)
release=$(grep -m1 '<release ' "$metainfo")
release_date=$(sed -n 's/.*date="\([^"]*\)".*/\1/p' <<<"$release")
[[ $release_date == "$changelog_date" ]] || fail "metainfo release dated '$release_date', the changelog $changelog_date"
[[ $man_date == "$changelog_date" ]] || fail "manual page dated '$man_date', the changelog $changelog_date"

# The newest release holds a description with at least one paragraph.
notes=$(sed -n '/<release /,/<\/release>/p' "$metainfo" | sed '/<\/release>/q')
grep -q '<description>' <<<"$notes" && grep -q '<p>' <<<"$notes" ||
    fail "the newest release in the metainfo has no notes"
exit $status
