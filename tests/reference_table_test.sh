#!/bin/sh
# SPDX-License-Identifier: MIT
# Names added to the reference table must not break the build: the index's
# multiplier is searched for at compile time. The names added here clash
# under the multiplier the search starts from, so the search has to go on.
#   reference_table_test.sh SOURCE-DIR COMPILER...
set -eu
source=$1
shift
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "FAIL: $*"; exit 1; }

added='{"nbsp", 0xA0}, {"oslash", 0xF8}, {"euro", 0x80}, {"mdash", 0x97}, {"ndash", 0x96},
    {"hellip", 0x85}, {"lsquo", 0x91}, {"rsquo", 0x92}, {"ldquo", 0x93}, {"rdquo", 0x94},'
grep -q '{"yuml", 0xFF},' "$source/src/references.cpp" || fail "no yuml row to add names after"
awk -v added="$added" '{ print } /\{"yuml", 0xFF\},/ { print added }' \
    "$source/src/references.cpp" > "$scratch/more_names.cpp"
sed 's/Multiplier_tries = [0-9]*/Multiplier_tries = 1/' "$scratch/more_names.cpp" > "$scratch/one_try.cpp"
for compiler in "$@"; do
    command -v "$compiler" > /dev/null || { echo "skipped $compiler: not installed"; continue; }
    "$compiler" -std=c++17 -fsyntax-only -I "$source/src" "$scratch/more_names.cpp" ||
        fail "$compiler: the table with ten more names does not build"
    # Without the search the same table fails, and says what to change.
    if "$compiler" -std=c++17 -fsyntax-only -I "$source/src" "$scratch/one_try.cpp" \
        > "$scratch/one_try.log" 2>&1; then
        fail "$compiler: the starting multiplier already separates the names, so nothing was searched"
    fi
    grep -q "raise Name_index_bits" "$scratch/one_try.log" ||
        { cat "$scratch/one_try.log"; fail "$compiler: the failure does not say what to change"; }
    echo "$compiler: ten names more build"
done
