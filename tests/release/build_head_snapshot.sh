#!/bin/sh
# The plain release of the committed HEAD (a snapshot of it), built once in a fresh clone for every test
# that reads one, into FOLDER/source-root/dist/: where reprotest keeps a build's files, so that it takes
# this one as its control. FOLDER is removed first and the new one takes its place only once whole, so a
# reader never finds an older HEAD's snapshot or half of one, and not while a reader holds it (a lock);
# where the build fails, FOLDER/failed.txt says why, for each reader to repeat.
# Usage: build_head_snapshot.sh SOURCE_DIR FOLDER
set -eu
source=$1 folder=$2
. "$(dirname "$0")/release_workspace.sh"
partial=$folder.partial
# A reader of the snapshot (another ctest run in this build folder) holds it until it ends.
exec 9>"$folder.lock"
flock 9
rm -rf "$folder" "$partial"
fail() {
    mkdir -p "$folder"
    echo "$*" >"$folder/failed.txt"
    echo "FAIL: $*" >&2
    exit 1
}
release_workspace snapshot
trap 'rm -rf "$work" "$partial"' EXIT
git clone -q "$source" "$work/clone" 2>"$work/clone.txt" || fail "git clone $source: $(cat "$work/clone.txt")"
(cd "$work/clone" && scripts/release --snapshot) >"$work/release.txt" 2>&1 \
    || fail "the release of HEAD failed: $(tail "$work/release.txt")"
mkdir -p "$partial/source-root"
cp -a "$work/clone/dist" "$partial/source-root/"
# With the times that reprotest gives its builds' files, which a comparison of the folders may read.
(cd "$partial/source-root" && touch -d@0 . .. dist/*)
mv "$partial" "$folder"
echo "PASS: the snapshot of HEAD ($(git -C "$work/clone" rev-parse --short=12 HEAD)) in $folder: $(ls "$folder/source-root/dist" | tr '\n' ' ')"
