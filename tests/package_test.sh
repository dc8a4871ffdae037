#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs morvel the two ways a user would, into scratch places, and runs
# what was installed on the bundled example; the package is also built the
# way a packager would, checked by lintian and built twice to the same bytes.
#   package_test.sh BUILD-DIR SOURCE-DIR
set -eu
build=$1
source=$(cd "$2" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "FAIL: $*"; exit 1; }

# Runs an installed binary in a fresh directory and checks its text.
convert_example() {
    mkdir "$scratch/run-$2"
    (cd "$scratch/run-$2" && "$1" "$source/examples/page.html") > "$scratch/run-$2.stdout" ||
        fail "$1 exited $?"
    [ "$(cat "$scratch/run-$2.stdout")" = "Morvel HTML to text converter, version 1.0" ] ||
        fail "$1 printed: $(cat "$scratch/run-$2.stdout")"
    cmp "$scratch/run-$2/result.out" "$source/examples/page.txt" || fail "$1 converted wrongly"
}

# cmake --install honours the prefix.
cmake --install "$build" --prefix "$scratch/prefix" > /dev/null
[ -x "$scratch/prefix/bin/morvel" ] || fail "no bin/morvel under the prefix"
[ -f "$scratch/prefix/share/man/man1/morvel.1.gz" ] || fail "no share/man/man1/morvel.1.gz"
[ -f "$scratch/prefix/share/doc/morvel/copyright" ] || fail "no share/doc/morvel/copyright"
gzip -dc "$scratch/prefix/share/doc/morvel/README.md.gz" | cmp - "$source/README.md" ||
    fail "the installed README is not README.md"
gzip -dc "$scratch/prefix/share/man/man1/morvel.1.gz" | cmp - "$source/doc/morvel.1" ||
    fail "the installed man page is not doc/morvel.1"
convert_example "$scratch/prefix/bin/morvel" prefix

# The Debian package, built as a packager would (the README's recipe: every
# hardening flag, and no tests), with a maintainer of their own.
command -v dpkg-buildflags > /dev/null || fail "dpkg-buildflags is missing (apt-get install dpkg-dev)"
command -v lintian > /dev/null || fail "lintian is missing (apt-get install lintian)"
maintainer="A Packager <packager@example.org>"
build_deb() { # DIR [CMAKE-ARGUMENT]
    log="$scratch/$1.log"
    (cd "$source" && export DEB_BUILD_MAINT_OPTIONS=hardening=+all &&
        CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
        LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
        cmake -S . -B "$scratch/$1" -DBUILD_TESTING=OFF ${2:+"$2"}) \
        > "$log" 2>&1 && cmake --build "$scratch/$1" -j4 >> "$log" 2>&1 || {
        cat "$log"
        fail "building $1"
    }
    # As dpkg-buildpackage does, the package's dates are the changelog's.
    gzip -dc "$scratch/$1/changelog.gz" > "$scratch/$1.changelog"
    epoch=$(dpkg-parsechangelog -l "$scratch/$1.changelog" -S Timestamp) ||
        fail "the changelog does not parse"
    (cd "$scratch/$1" && SOURCE_DATE_EPOCH=$epoch cpack -G DEB) >> "$log" 2>&1 || {
        cat "$log"
        fail "cpack in $1"
    }
}
build_deb deb-build -DMORVEL_MAINTAINER="$maintainer"
deb=$(ls "$scratch"/deb-build/morvel_*.deb)
[ "$(dpkg-deb -f "$deb" Package)" = morvel ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Maintainer)" = "$maintainer" ] || fail "Maintainer: $(dpkg-deb -f "$deb" Maintainer)"
dpkg-deb -f "$deb" Description | grep -q "listing of every" || fail "no long description"
changelog="$scratch/deb-build.changelog"
[ "$(dpkg-parsechangelog -l "$changelog" -S Version)" = "$(dpkg-deb -f "$deb" Version)" ] ||
    fail "the changelog's latest entry is not the package's version"
[ "$(dpkg-parsechangelog -l "$changelog" -S Maintainer)" = "$maintainer" ] ||
    fail "the changelog is not signed by the maintainer"
dpkg -x "$deb" "$scratch/root"
[ -f "$scratch/root/usr/share/man/man1/morvel.1.gz" ] || fail "the package has no man page"
[ -f "$scratch/root/usr/share/doc/morvel/README.md.gz" ] || fail "the package has no README"
head -n 1 "$scratch/root/usr/share/doc/morvel/copyright" |
    grep -q "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$" ||
    fail "the copyright file is not in the machine-readable format"
grep -q "^Copyright: 2026 The morvel developers$" "$scratch/root/usr/share/doc/morvel/copyright" &&
    grep -q "^License: MIT$" "$scratch/root/usr/share/doc/morvel/copyright" ||
    fail "the copyright file does not name the holders and the MIT licence"
convert_example "$scratch/root/usr/bin/morvel" package

# Any tag fails, down to the informational and pedantic ones: among them
# are the hardening tags (the packager's flags not used) and a .comment
# section left in the binary.
lintian_clean() {
    report=$(lintian --display-info --pedantic --fail-on error,warning,info,pedantic "$1" 2>&1) ||
        { echo "$report"; fail "lintian tags $1"; }
}
lintian_clean "$deb"

# Built again in a directory of another name, the package is the same to the byte.
build_deb deb-build-again -DMORVEL_MAINTAINER="$maintainer"
cmp "$deb" "$scratch"/deb-build-again/morvel_*.deb || fail "the package is not reproducible"

# Without a maintainer named, the package says so, at an address that
# cannot exist (the reserved .invalid), and lintian is still clean.
build_deb deb-default
default=$(ls "$scratch"/deb-default/morvel_*.deb)
dpkg-deb -f "$default" Maintainer | grep -qx 'No maintainer set <[^@>]*@[^>]*\.invalid>' ||
    fail "default Maintainer: $(dpkg-deb -f "$default" Maintainer)"
lintian_clean "$default"
echo "installed and packaged morvel convert the example; lintian is clean"
