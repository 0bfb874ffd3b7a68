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
