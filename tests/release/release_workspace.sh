# Sourced by the tests that build whole releases in fresh clones of the committed HEAD.
. "$(dirname "$0")/../requirements.sh"

# release_workspace NAME: makes $work, a temporary folder for the test (which removes it at exit), and
# gives everything run from here a scratch home and TMPDIR in it: the builds and their tools must write to
# neither of the caller's. rpmbuild cannot build under a path with a space: then the work goes to /tmp.
release_workspace() {
    # A source tarball has no history to clone: a release is built from a git checkout alone.
    git -C "$source" rev-parse --git-dir >/dev/null 2>&1 \
        || missing "a git checkout: $source is none (a source tarball, say), and a release is built from one"
    case ${TMPDIR:-/tmp} in
        *" "*) work=$(mktemp -d "/tmp/mastervol-$1.XXXXXXXX") ;;
        *) work=$(mktemp -d) ;;
    esac
    mkdir "$work/home"
    export TMPDIR="$work" HOME="$work/home"
}

# differing_files EXPECTED ACTUAL: prints, each after a blank, the files of one folder that the other
# lacks or holds other bytes for; nothing when both hold the same files with the same bytes.
differing_files() {
    for file in $(ls "$1"); do
        cmp -s "$1/$file" "$2/$file" || printf ' %s' "$file"
    done
    for file in $(ls "$2"); do
        [ -e "$1/$file" ] || printf ' %s' "$file"
    done
}

# head_snapshot FOLDER: $snapshot, the dist/ of the plain release of the committed HEAD that the test
# head_snapshot (build_head_snapshot.sh) built into FOLDER. Refused, by the caller's fail: none there, the
# fixture's failure (in its own words), and one whose files do not name the commit of $source's HEAD, as a
# snapshot of an older HEAD would not.
head_snapshot() {
    snapshot=$1/source-root/dist
    # Held until this test ends: a new snapshot (another ctest run here) waits for it.
    exec 8>"$1.lock"
    flock -s 8
    [ ! -f "$1/failed.txt" ] || fail "the test head_snapshot built no snapshot of HEAD: $(cat "$1/failed.txt")"
    [ -f "$snapshot/SHA256SUMS" ] || fail "no snapshot of HEAD in $1: the test head_snapshot builds it (ctest runs it first)"
    head=$(git -C "$source" rev-parse HEAD | cut -c1-12)
    for file in $(ls "$snapshot"); do
        case $file in
            SHA256SUMS | *".$head"[._-]*) ;;
            *) fail "$1 holds $file, no snapshot of HEAD ($head): the test head_snapshot builds it anew" ;;
        esac
    done
}
