#!/bin/sh
# What scripts/release refuses, before it builds anything, and with dist/ left as it was: a work tree
# whose tracked files differ from the commit (named, hidden from git status or not), a git that fails
# (with git's own words, whatever SOURCE_DATE_EPOCH says), a newest CHANGELOG entry without its date or
# with more after it, a shallow clone (whose history cannot show which commit dated the version), a clone
# with grafts, a checkout under a path with a blank (where the rpm cannot be built), a time of the
# caller's (SOURCE_DATE_EPOCH) for a release, a signature to attach that is no PKCS#7, and signatures to
# attach that are not one for each program.
# Usage: check_release_refusals.sh SOURCE_DIR
set -eu
source=$1
. "$(dirname "$0")/release_workspace.sh"
release_workspace refusals
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# refused CASE EXPECTED SETUP...: in a fresh clone, with a dist/ of someone's files, SETUP runs and then a
# plain release, which must fail saying EXPECTED and leave dist/ as it was.
refused() {
    case=$1 expected=$2
    shift 2
    clone=${clone_at:-$work/clone}
    rm -rf "$clone"
    git clone -q "$source" "$clone"
    mkdir "$clone/dist"
    echo "someone's notes" >"$clone/dist/notes.txt"
    printf 'not a signature\n' >"$clone/dist/garbage.sig"
    (cd "$clone" && "$@") >/dev/null 2>&1 || fail "$case: the setup failed"
    listing=$(cd "$clone/dist" && sha256sum -- *)
    if (cd "$clone" && eval "${release_command:-scripts/release}") >"$work/output.txt" 2>&1; then
        fail "$case: a release was built"
    fi
    grep -q -F -- "$expected" "$work/output.txt" || fail "$case: the refusal says not \"$expected\": $(cat "$work/output.txt")"
    [ "$(cd "$clone/dist" && sha256sum -- *)" = "$listing" ] || fail "$case: dist/ was changed"
    ! grep -q "installing:" "$work/output.txt" || fail "$case: the release went on to install packages"
    echo "ok: $case"
}

dated() {
    version=$(sed -n 's/^project(mastervol VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
    sed -i "0,/^## .*/s//## $version (2026-01-01)/" CHANGELOG.md
    git -c user.name=test -c user.email=test@invalid commit -qam "dated"
}
edit() { dated && echo "// changed" >>cli/main_linux.cpp && echo "changed" >>README.md; }
hide() { dated && git update-index "$1" cli/main_linux.cpp && echo "// changed" >>cli/main_linux.cpp; }
undated() {
    version=$(sed -n 's/^project(mastervol VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
    sed -i "0,/^## .*/s//## $version/" CHANGELOG.md
    git -c user.name=test -c user.email=test@invalid commit -qam "undated"
}
drafted() {
    version=$(sed -n 's/^project(mastervol VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
    sed -i "0,/^## .*/s//## $version (2026-01-01) draft/" CHANGELOG.md
    git -c user.name=test -c user.email=test@invalid commit -qam "drafted"
}
break_index() { dated && printf 'garbage' >.git/index; }
# As a CI checkout fetches it: one commit, after the one that dated the version.
made_shallow() {
    dated && echo "later" >>README.md && git -c user.name=test -c user.email=test@invalid commit -qam "later" &&
        git clone -q --depth 1 "file://$PWD" ../shallow && rm -rf .git && mv ../shallow/.git . && rm -r ../shallow &&
        [ "$(git rev-parse --is-shallow-repository)" = true ]
}
given_away() { dated && chown -R nobody .; }
# A graft that cuts the history at the commit, so that it seems to date the version.
grafted() { dated && git rev-parse HEAD >"$(git rev-parse --git-path info/grafts)"; }

refused "tracked files changed" "tracked files differ from the commit: README.md cli/main_linux.cpp" edit
refused "a change hidden as assume-unchanged" "tracked files differ from the commit: cli/main_linux.cpp" \
    hide --assume-unchanged
refused "a change hidden as skip-worktree" "tracked files differ from the commit: cli/main_linux.cpp" \
    hide --skip-worktree
release_command="SOURCE_DATE_EPOCH=1700000000 scripts/release" \
    refused "a git that fails, with SOURCE_DATE_EPOCH set" "index file" break_index
refused "the newest CHANGELOG entry without its date" "not $(sed -n 's/^project(mastervol VERSION \([0-9.]*\) .*/\1/p' "$source/CMakeLists.txt") with its date" undated
refused "the newest CHANGELOG entry with text after its date" "not $(sed -n 's/^project(mastervol VERSION \([0-9.]*\) .*/\1/p' "$source/CMakeLists.txt") with its date" drafted
# A checkout of another owner: git refuses it. Only root can give one away.
if [ "$(id -u)" -eq 0 ]; then
    release_command="SOURCE_DATE_EPOCH=1700000000 scripts/release" \
        refused "a checkout of another owner, with SOURCE_DATE_EPOCH set" "dubious ownership" given_away
else
    echo "skipped: a checkout of another owner (only root can give one away)"
fi
refused "a shallow clone" "this clone is shallow" made_shallow
refused "a clone with grafts" "this clone has grafts" grafted
clone_at="$work/My Projects/mastervol" refused "a checkout under a path with a blank" "holds a blank" dated
release_command="SOURCE_DATE_EPOCH=1700000000 scripts/release" \
    refused "a release with the caller's SOURCE_DATE_EPOCH" "SOURCE_DATE_EPOCH is set (1700000000)" dated
release_command="scripts/release --attach dist/garbage.sig --attach dist/garbage.sig" \
    refused "a signature that is no PKCS#7" "is no PKCS#7 signature" dated
release_command="scripts/release --attach dist/garbage.sig" \
    refused "one signature for two programs" "--attach takes the signature of each program" dated
echo "PASS: every refusal named its cause, built nothing and left dist/ as it was"
