#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs morvel the two ways a user would, into scratch places, and runs
# what was installed on the bundled example.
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
gzip -dc "$scratch/prefix/share/man/man1/morvel.1.gz" | cmp - "$source/doc/morvel.1" ||
    fail "the installed man page is not doc/morvel.1"
convert_example "$scratch/prefix/bin/morvel" prefix

# The Debian package, unpacked into a scratch root.
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/package" > /dev/null
deb=$(ls "$scratch"/package/morvel_*.deb)
[ "$(dpkg-deb -f "$deb" Package)" = morvel ] || fail "package name"
dpkg-deb -f "$deb" Description | grep -q "listing of every" || fail "no long description"
dpkg -x "$deb" "$scratch/root"
[ -f "$scratch/root/usr/share/man/man1/morvel.1.gz" ] || fail "the package has no man page"
convert_example "$scratch/root/usr/bin/morvel" package
echo "installed and packaged morvel convert the example"
