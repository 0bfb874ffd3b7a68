#!/bin/sh
# Every release's published sums, as the repository keeps them (releases/VERSION/SHA256SUMS), hold: the
# version is dated in CHANGELOG.md, the sums name the files that the README says a release is, and a
# rebuilder who follows docs/releasing.md (the commit that dated the version, found in a fresh clone, and
# scripts/release there) gets those very bytes.
# Usage: check_published_releases.sh SOURCE_DIR
set -eu
source=$1
. "$(dirname "$0")/release_workspace.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }

records=$(cd "$source" && ls -d releases/*/SHA256SUMS 2>/dev/null) || fail "no release's sums are kept in $source/releases"
# The README's list of a release's files, with <version> in their names.
readme_files=$(sed -n '/^A release is these files/,/^$/p' "$source/README.md" | tr '\n' ' ' | sed 's/which lists them.*//' |
    grep -o '`[^`]*<version>[^`]*`' | tr -d '`' | sort)
[ -n "$readme_files" ] || fail "the README names no release's files"
for record in $records; do
    version=$(basename "$(dirname "$record")")
    grep -qx "## $version ([0-9-]*)" "$source/CHANGELOG.md" || fail "$record: $version is no dated version of CHANGELOG.md"
    named=$(awk '{ print $2 }' "$source/$record" | grep -v -e '\.sig$' | sort)
    expected=$(echo "$readme_files" | sed "s/<version>/$version/")
    [ "$named" = "$expected" ] || fail "$record names $(echo $named), and the README says a release is $(echo $expected)"
done
echo "ok: the kept sums of $(echo $records) name the files that the README gives, for dated versions"

release_workspace published
trap 'rm -rf "$work"' EXIT
[ "$(git -C "$source" rev-parse --is-shallow-repository)" = false ] \
    || missing "the whole history: $source is a shallow clone, which cannot show the commits that dated the releases"
for record in $records; do
    version=$(basename "$(dirname "$record")")
    clone=$work/$version
    git clone -q "$source" "$clone"
    dating=$(cd "$clone" && git log --format=%H -S"## $version (" -- CHANGELOG.md | head -n 1)
    (cd "$clone" && git checkout -q "$dating" && scripts/release) >"$work/$version.txt" 2>&1 \
        || fail "the release of $version at ${dating:-no commit} failed: $(tail "$work/$version.txt")"
    diff "$source/$record" "$clone/dist/SHA256SUMS" >&2 || fail "a rebuild of $version at $dating differs from $record"
    echo "ok: $version, rebuilt at $dating in a fresh clone, gives its kept sums"
done
echo "PASS: every kept release rebuilds to its published sums"
