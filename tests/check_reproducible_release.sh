#!/bin/sh
# Builds the release twice, in two fresh clones of the committed HEAD at different paths and times, and
# requires the same bytes for every file in dist/; on a difference, diffoscope shows where.
# Usage: check_reproducible_release.sh SOURCE_DIR
set -eu
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
first=$work/first second=$work/at/a/longer/path/second

for clone in "$first" "$second"; do
    git clone -q "$source" "$clone"
    (cd "$clone" && scripts/release >/dev/null)
    # The zip keeps times to 2 s: the second build must start in another window of them.
    sleep 2
done

[ "$(ls "$first/dist")" = "$(ls "$second/dist")" ] || { echo "FAIL: different files in dist/" >&2; exit 1; }
different=""
for file in $(ls "$first/dist"); do
    cmp -s "$first/dist/$file" "$second/dist/$file" || different="$different $file"
done
if [ -n "$different" ]; then
    "$source/scripts/ensure-packages" diff
    for file in $different; do
        diffoscope --text - "$first/dist/$file" "$second/dist/$file" >&2 || true
    done
    echo "FAIL: not reproducible:$different" >&2
    exit 1
fi
echo "PASS: every file in dist/ the same in both builds: $(ls "$first/dist" | tr '\n' ' ')"
