# Debian's own source packages, fetched through an apt folder of our own: only
# deb-src lines for bookworm in a list of our own; the system's lists and
# sources are left alone. Sourced by scripts/qscintilla-source.sh and the
# Windows build.
source_cache=${XDG_CACHE_HOME:-$HOME/.cache}/orbellix-source
# The levels box's component, built on every system from this source with
# the patches in cmake/qscintilla/patches/.
qsci_deb=2.13.3+dfsg-3
qsci_source=$source_cache/qscintilla2-$qsci_deb

aptdir=$source_cache/apt
apt_opts=(
    -o Dir::Etc::sourcelist="$aptdir/sources.list"
    -o Dir::Etc::sourceparts=/nonexistent
    -o Dir::State::Lists="$aptdir/lists"
    -o Dir::Cache="$aptdir/cache"
    -o APT::Sandbox::User=root
)
fetch_source() { # package version folder
    local pkg=$1 version=$2 dest=$3
    [[ -d $dest ]] && return
    mkdir -p "$aptdir/lists/partial" "$aptdir/cache/archives/partial" "$(dirname "$dest")"
    if [[ ! -f $aptdir/sources.list ]]; then
        echo "deb-src http://deb.debian.org/debian bookworm main" >"$aptdir/sources.list"
    fi
    if ! compgen -G "$aptdir/lists/*Sources*" >/dev/null; then
        apt-get "${apt_opts[@]}" update
    fi
    local tmp
    tmp=$(mktemp -d "$(dirname "$dest")/src.XXXXXX")
    # The version asked for; when the mirror has moved on (a stable update),
    # the one it has.
    (cd "$tmp" && { apt-get "${apt_opts[@]}" source "$pkg=$version" \
                        || apt-get "${apt_opts[@]}" source "$pkg"; })
    # Another build may have unpacked it meanwhile: its copy is as good.
    mv -T "$tmp"/"$pkg"-*/ "$dest" 2>/dev/null || [[ -d $dest ]]
    rm -rf "$tmp"
}

# The version of an unpacked Debian source, as its changelog gives it (the
# mirror's, when it had moved on from the one asked for).
source_version() {
    dpkg-parsechangelog -l "$1/debian/changelog" -S Version
}
