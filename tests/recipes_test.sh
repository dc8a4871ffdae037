#!/bin/sh
# SPDX-License-Identifier: MIT
# The recipes that the README and the man page give around morvel, run as
# they are written there: each command below must stand on a line of its
# own in both documents, and must do what they say. With "unix2dos" only
# that recipe runs, as a test of its own, which skips (status 77) where the
# tool is not installed; without, all the others.
#   recipes_test.sh MORVEL SOURCE-DIR [unix2dos]
set -eu
morvel=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
source=$(cd "$2" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "FAIL: $*"; exit 1; }

# The commands call morvel by name, as a user does.
mkdir "$scratch/bin"
ln -s "$morvel" "$scratch/bin/morvel"
PATH=$scratch/bin:$PATH

# The man page's words as a reader sees them; its examples stand in .EX
# blocks, where \- is a hyphen and \e a backslash.
page=$scratch/morvel.1.txt
sed -e 's/\\-/-/g' -e 's/\\e/\\/g' "$source/doc/morvel.1" > "$page"

# Runs one documented command in the current directory, after checking that
# both documents show it.
run() {
    sed "s/^ *//" "$source/README.md" | grep -qxF "$1" || fail "the README does not show: $1"
    grep -qxF "$1" "$page" || fail "the man page does not show: $1"
    sh -c "$1"
}

new_dir() {
    mkdir "$scratch/$1"
    cd "$scratch/$1"
}

# CR LF line ends for a Windows reader: unix2dos converts in place.
if [ "${3:-}" = unix2dos ]; then
    if ! command -v unix2dos > /dev/null; then
        echo "unix2dos is not installed (apt-get install dos2unix): its recipe was not run"
        exit 77
    fi
    new_dir unix2dos
    printf '<p>one</p>\n<p>two</p>\n' > page.html
    morvel page.html > /dev/null
    run 'unix2dos result.out' 2> /dev/null
    printf 'one\r\ntwo\r\n' | cmp - result.out || fail "unix2dos gave: $(od -c result.out)"
    echo "the unix2dos recipe works"
    exit 0
fi

# A UTF-8 page: to Latin-1 before the run, the text back to UTF-8 after it.
new_dir utf8
cp "$source/tests/utf8_page.html" page.html
run 'iconv -f UTF-8 -t ISO-8859-1//TRANSLIT page.html > page.latin1.html'
run 'morvel page.latin1.html' > /dev/null
run 'iconv -f ISO-8859-1 -t UTF-8 result.out' > text
iconv -f UTF-8 -t UTF-8 text > /dev/null || fail "the text is not valid UTF-8: $(od -c text)"
# The page's own letters and the decoded references come out alike (&rsquo;
# is not known, so it leaves nothing).
for words in "Crème brûlée" "Un café naïf" "très bon" "De São Paulo à" "lété & l'hiver."; do
    grep -qF "$words" text || fail "the text lacks \"$words\": $(cat text)"
done

# A hexadecimal reference gives a NUL byte; tr drops it.
new_dir nul
printf 'it&#x27;s\n' > page.html
morvel page.html > /dev/null
[ "$(od -An -tx1 result.out | tr -d ' \n')" = 697400730a ] || fail "&#x27; gave: $(od -c result.out)"
run "tr -d '\\0' < result.out > result.txt"
[ "$(cat result.txt)" = "its" ] || fail "tr left: $(od -c result.txt)"

# With result.out a link to standard output the text goes down a pipe, and
# the banner comes last. less passes its input through when its output is
# not a terminal; where it is not installed, cat stands in for it.
new_dir pipe
if ! command -v less > /dev/null; then
    printf '#!/bin/sh\nexec cat\n' > "$scratch/bin/less"
    chmod +x "$scratch/bin/less"
fi
printf '<h1>Title</h1>\n<p>Fish &amp; chips</p>\n' > page.html
run 'ln -s /dev/stdout result.out'
run 'morvel page.html | less' > seen
printf 'Title\nFish & chips\nMorvel HTML to text converter, version 1.0\n' | cmp - seen ||
    fail "the pipeline showed: $(cat seen)"

# CR LF line ends for a Windows reader: sed writes a copy.
new_dir crlf
printf '<p>one</p>\n<p>two</p>\n' > page.html
morvel page.html > /dev/null
run "sed 's/\$/\\r/' result.out > result.txt"
printf 'one\r\ntwo\r\n' | cmp - result.txt || fail "sed gave: $(od -c result.txt)"
echo "the documented recipes work (unix2dos's is a test of its own)"
