#!/bin/sh
# SPDX-License-Identifier: MIT
# The benchmark's limit (bench/limit.cpp) must write what its rule says, in
# every form the CPU has, or the converter is timed against the wrong work:
# a page whose items cross its 64-byte blocks, whose line numbers gain
# digits, with CR LF line ends, exactly; and the benchmark's own inputs,
# larger than one read, alike in every form. A form the CPU lacks is said
# and skipped.
#   limit_test.sh LIMIT MAKE_INPUT
set -eu
limit=$1
make_input=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

fail() { echo "FAIL: $*"; exit 1; }

# 120 lines of ten bytes and one tag of 150 bytes across three blocks.
long=$(printf '%0150d' 0)
i=1
while [ $i -le 120 ]; do
    printf 'x<b>&amp;\r\n' >> page.html
    printf '%s - <b>\n%s - &amp\n' $i $i >> want.html.out
    printf 'x;\n' >> want.result.out
    i=$((i + 1))
done
printf 'y<a%s>z\n' "$long" >> page.html
printf '121 - <a%s>\n' "$long" >> want.html.out
printf 'yz\n' >> want.result.out

"$make_input" dense 1 > big.html
"$make_input" typical 1 >> big.html

ran=0
for form in avx512 avx2 sse2 portable; do
    if ! "$limit" -f $form -l page.html 2> error; then
        grep -q "no form $form on this CPU" error || { cat error; fail "$form: the run failed"; }
        echo "skipped $form: not on this CPU"
        continue
    fi
    cmp result.out want.result.out || fail "$form: the text of the page"
    cmp html.out want.html.out || fail "$form: the listing of the page"
    "$limit" -f $form -l big.html
    if [ $ran -eq 0 ]; then
        mv result.out first.result.out
        mv html.out first.html.out
        first=$form
    else
        cmp result.out first.result.out || fail "$form: the text differs from $first's"
        cmp html.out first.html.out || fail "$form: the listing differs from $first's"
    fi
    "$limit" -f $form big.html
    cmp result.out first.result.out || fail "$form: the text without -l differs"
    echo "$form: as the rule says"
    ran=$((ran + 1))
done
[ $ran -gt 0 ] || fail "no form ran"
