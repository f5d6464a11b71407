#!/usr/bin/env bash
# Builds the Debian package, orbellix-level-maker_<version>-1_<arch>.deb, in
# the repository's root folder or in the folder given. Installs what is
# missing first; builds in build-package/, apart from the development build,
# without the tests, and with Debian's usual compiler and linker flags.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/setup.sh
out=$(realpath -m "${1:-.}")
dir=build-package

# Hardening (stack protector, fortify, relro, bind-now) as Debian builds
# packages; the Release type adds only NDEBUG, so -O2 stays Debian's.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S . -B "$dir" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG \
    -DCMAKE_EXE_LINKER_FLAGS="$ldflags"
cmake --build "$dir"

mkdir -p "$out"
rm -f "$out"/orbellix-level-maker_*.deb
(cd "$dir" && cpack -G DEB -B "$PWD/cpack")
mv "$dir"/cpack/orbellix-level-maker_*.deb "$out"/
echo "package: $(ls "$out"/orbellix-level-maker_*.deb)"
