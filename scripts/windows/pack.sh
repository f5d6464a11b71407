# The portable zip and the installer, in the repository's root.
zipname=orbellix-level-maker-$version-windows-x64.zip
setup=orbellix-level-maker-$version-windows-x64-setup.exe

make_zip() {
    rm -f "$zipname"
    (cd "$(dirname "$deploy")" && zip -q -r -9 "$root/$zipname" "$(basename "$deploy")")
}

# The installer of the folder FROM (default: the deploy folder) as version
# VERSION into OUT; the tests make an older one with it.
make_installer() { # [from version out]
    local from=${1:-$deploy} as=${2:-$version} out=${3:-$root/$setup}
    local lists
    lists=$(mktemp -d "$root/build-windows/nsis.XXXXXX")
    # The lists of files, both ways.
    (
        cd "$from"
        find . -type d ! -name . | sort | while read -r d; do
            echo "CreateDirectory \"\$INSTDIR\\${d#./}\""
        done
        find . -type f | sort | while read -r f; do
            f=${f#./}
            echo "File \"/oname=${f//\//\\}\" \"$PWD/$f\""
        done
    ) >"$lists/files-install.nsh"
    (
        cd "$from"
        find . -type f | sort | while read -r f; do
            f=${f#./}
            echo "Delete \"\$INSTDIR\\${f//\//\\}\""
        done
        find . -type d ! -name . | sort -r | while read -r d; do
            echo "RMDir \"\$INSTDIR\\${d#./}\""
        done
    ) >"$lists/files-uninstall.nsh"
    # The licence page: the notice, then each licence in full.
    local page=$lists/licence-page.txt f
    for f in COPYING.txt LICENSE.txt licenses/GPL-3.txt licenses/LGPL-3.txt \
             licenses/DejaVu-fonts.txt; do
        cat "$deploy/$f"
        printf '\r\n\r\n'
    done >"$page"
    rm -f "$out"
    makensis -V2 -NOCD -DVERSION="$as" -DICON="$root/resources/orbellix.ico" \
        -DLICENCE_PAGE="$page" -DLISTS="$lists" -DOUTFILE="$out" scripts/windows/orbellix.nsi
    rm -rf "$lists"
}

package_sizes() {
    echo "windows: $(du -h "$zipname" | cut -f1) $zipname (folder $(du -sh "$deploy" | cut -f1)), $(du -h "$setup" | cut -f1) $setup"
}
