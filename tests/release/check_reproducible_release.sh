#!/bin/sh
# Builds the release of the committed HEAD with reprotest, the reproducible-builds project's own tool,
# against the snapshot of HEAD that the test head_snapshot built in a fresh clone, as its control: a build
# that varies what a rebuilder's machine varies (umask, locale, time zone, build path, time of day, home
# folder, and the environment, CPU count, address layout and executable path);
# then a third under another host name and user, in a clone checked out with core.autocrlf, with an
# untracked header at the checkout's root that would shadow alsa-lib's and fail any build from the work
# tree, attributes that filter a source file (smudged in the work tree, clean to git status) and drop
# another from exports, a replace ref that swaps a source blob, a builder's compilers, flags and CMake
# settings in the environment (and MASTERVOL_RELEASE_ENVIRONMENT=1), and rpm macros of the builder's in
# /etc/rpm/macros. Every file in dist/ must be the same bytes in
# all three. The source tarball, extracted where there is no git, builds by the commands that docs/building.md
# gives the same program as the deb's. A plain release of a commit after the one that dated the version
# is a snapshot of it. The files and packages say that they are a snapshot of the commit, by a version that sorts
# after the last release and before the next; a release's say that they are the release, and no snapshot. Then neither the release programs and libraries nor a debug
# build of the Linux program may name the checkout's path. No reader takes the snapshot of an older HEAD,
# nor the folder of a run of head_snapshot that failed, which keeps none.
# Usage: check_reproducible_release.sh SOURCE_DIR SNAPSHOT_FOLDER
set -eu
source=$1 snapshot_folder=$2
. "$(dirname "$0")/release_workspace.sh"
release_workspace release
trap 'rm -rf "$work"' EXIT
clone=$work/clone
git clone -q "$source" "$clone"
cd "$clone"

fail() { echo "FAIL: $*" >&2; exit 1; }
head_snapshot "$snapshot_folder"
control=$snapshot

# Not varied by reprotest: the file order in the folders (needs a FUSE file system), the kernel's name
# (the build reads none), and the user and the host name, which it can change only for root and with
# users of its own; the third build below varies those two, for anyone.
if [ "$(id -u)" -ne 0 ] && ! unshare --user --map-root-user --uts true 2>/dev/null; then
    missing "a user namespace, to build under another host name"
fi
reprotest --vary=-fileordering,-user_group,-kernel,-domain_host --store-dir "$work/store" \
    --control-build "$snapshot_folder" -c 'scripts/release --snapshot' . 'dist/*' >"$work/reprotest.log" 2>&1 \
    || { grep -v '^CPack' "$work/reprotest.log" | tail -n 80 >&2; fail "the two builds differ"; }
grep -q '^Reproduction successful' "$work/reprotest.log" || fail "reprotest did not compare: $(tail "$work/reprotest.log")"
# It sums the control's files once they matched: the snapshot's, every one.
[ "$(sort -k 2 "$work/store/SHA256SUMS")" = "$(cd "$control/.." && sha256sum ./dist/* | sort -k 2)" ] \
    || fail "reprotest compared another control than the snapshot's: $(cat "$work/store/SHA256SUMS")"
echo "reprotest: the same $(ls "$control" | tr '\n' ' ')"

version=$(sed -n 's/^project(mastervol VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
# says KIND DIST VERSION: every file in DIST says that it is the release VERSION (KIND release) or the
# snapshot VERSION (KIND snapshot), and nothing of the other: by its name, the tarball's folder, both
# packages' versions, the Windows programs' version resource (a snapshot's flagged a pre-release and a
# private build, with a PrivateBuild string, so that Properties tells it from the release; a release's
# with neither) and the manual page.
says() {
    kind=$1 dist=$2 said=$3
    for file in $(ls "$dist"); do
        case $kind:$file in
            *:SHA256SUMS) ;;
            release:*"$said"[+~]*) fail "$file of the release $said says that it is a snapshot" ;;
            release:mastervol-"$said"[.-]* | release:mastervol_"$said"_*) ;;
            snapshot:*"$said"*) ;;
            *) fail "$file does not say that it is the $kind $said" ;;
        esac
    done
    [ "$(tar -tzf "$dist"/mastervol-*.tar.gz | head -n 1)" = "mastervol-$said/" ] \
        || fail "the tarball of the $kind $said unpacks into $(tar -tzf "$dist"/mastervol-*.tar.gz | head -n 1)"
    [ "$(dpkg-deb -f "$dist"/*.deb Version)" = "$said" ] || fail "the deb of the $kind $said says $(dpkg-deb -f "$dist"/*.deb Version)"
    [ "$(rpm -qp --qf '%{VERSION}' "$dist"/*.rpm 2>/dev/null)" = "$said" ] \
        || fail "the rpm of the $kind $said says $(rpm -qp --qf '%{VERSION}' "$dist"/*.rpm 2>/dev/null)"
    for program in mastervol mastervolw; do
        unzip -p "$dist"/*.zip "$program.exe" >"$work/$program.exe"
        /usr/bin/python3 "$source/tests/release/version_resource.py" "$work/$program.exe" >"$work/$program.resource" \
            || fail "$program.exe of the $kind $said: no version resource"
        grep -qx "FileVersion=$said" "$work/$program.resource" && grep -qx "ProductVersion=$said" "$work/$program.resource" \
            || fail "$program.exe of the $kind $said says: $(cat "$work/$program.resource")"
        if [ "$kind" = release ]; then
            grep -qx 'flags=0x0' "$work/$program.resource" && ! grep -q '^PrivateBuild=' "$work/$program.resource" \
                || fail "$program.exe of the release $said says that it is none: $(cat "$work/$program.resource")"
        else
            grep -qx 'flags=0xa' "$work/$program.resource" && grep -qx "PrivateBuild=A snapshot, no release: $said" "$work/$program.resource" \
                || fail "$program.exe of the snapshot $said does not say so: $(cat "$work/$program.resource")"
        fi
    done
    dpkg-deb --fsys-tarfile "$dist"/*.deb | tar -xO ./usr/share/man/man1/mastervol.1.gz | gunzip | \
        grep -q -F "\"mastervol $said\"" || fail "the manual page of the $kind $said does not say it"
    echo "the $kind $said, by its names, versions, programs' version resources and manual page"
}

# A snapshot names the version that the commit names, then the commit, and sorts after the last release
# and before the next.
commit=$(git rev-parse --short=12 HEAD)
deb_version=$(dpkg-deb -f "$control"/*.deb Version)
case $deb_version in
    "$version"[+~]git*".$commit") ;;
    *) fail "the snapshot's version $deb_version does not name $version and the commit $commit" ;;
esac
says snapshot "$control" "$deb_version"
next=$(echo "$version" | awk -F. '{ printf "%d.%d.%d", $1, $2, $3 + 1 }')
# After the last release where the commit's version is released, before it where not.
if grep -qx "## $version ([0-9-]*)" CHANGELOG.md; then after=$version; before=$next; else after=""; before=$version; fi
rpm_compare() { rpm --eval "%{lua: print(rpm.vercmp('$1', '$2'))}"; }
dpkg --compare-versions "$deb_version" lt "$before" && [ "$(rpm_compare "$deb_version" "$before")" = -1 ] \
    || fail "the snapshot $deb_version does not sort before $before"
[ -z "$after" ] || { dpkg --compare-versions "$deb_version" gt "$after" && [ "$(rpm_compare "$deb_version" "$after")" = 1 ]; } \
    || fail "the snapshot $deb_version does not sort after $after"

# A clone whose git checks text out with CR LF ends (core.autocrlf, a Windows habit): the scripts still run.
git config core.autocrlf true
git ls-files -z | xargs -0 rm -f && git checkout -- .
[ -z "$(git status --porcelain --untracked-files=no)" ] && ! git ls-files --eol | grep -q 'w/crlf' \
    || fail "with core.autocrlf, files are checked out with CR LF: $(git ls-files --eol | grep 'w/crlf' | head -n 3)"
# Nothing of the work tree enters a release: a header that would shadow alsa-lib's stays out. Nor does
# anything of the clone's attributes: a filter that rewrites the bound in the work tree (and back for git
# status), and an export-ignore. Nor git's replace refs: one that swaps the bound's blob for another.
mkdir -p alsa
printf '#error "the work tree entered the release"\n' >alsa/asoundlib.h
git config filter.poison.smudge "sed s/4800/60000/"
git config filter.poison.clean "sed s/60000/4800/"
printf 'cli/run_bound.h filter=poison\nLICENSE export-ignore\n' >.git/info/attributes
rm cli/run_bound.h && git checkout -- cli/run_bound.h
grep -q 60000 cli/run_bound.h && [ -z "$(git status --porcelain --untracked-files=no)" ] \
    || fail "the control: the filter did not rewrite the work tree unseen by git status"
git replace "$(git rev-parse HEAD:cli/run_bound.h)" \
    "$(git cat-file blob HEAD:cli/run_bound.h | sed s/4800/60001/ | git hash-object -w --stdin)"
git cat-file blob HEAD:cli/run_bound.h | grep -q 60001 && [ -z "$(git status --porcelain --untracked-files=no)" ] \
    || fail "the control: the replace ref did not swap the bound's blob unseen by git status"
# A builder's own environment, which never reaches the release: toolchain settings, a compiler wrapper
# first on PATH, the archivers' options, header and library paths.
mkdir "$work/wrappers"
for compiler in c++ g++ cc gcc x86_64-linux-gnu-g++ i686-w64-mingw32-g++-win32; do
    printf '#!/bin/sh\nexec /usr/bin/%s -O0 -fno-inline "$@"\n' "$compiler" >"$work/wrappers/$compiler"
    chmod 755 "$work/wrappers/$compiler"
done
chmod 755 "$work/wrappers"
poison="CC=clang CXX=clang++ CFLAGS=-O0 CXXFLAGS=-fno-inline\ -fno-omit-frame-pointer LDFLAGS=-Wl,--build-id=none"
poison="$poison CMAKE_BUILD_TYPE=Debug CMAKE_CXX_FLAGS=-O0 CPLUS_INCLUDE_PATH=$clone LIBRARY_PATH=$clone CPATH=$clone"
poison="$poison PATH=$work/wrappers:\$PATH GZIP=--rsyncable TAR_OPTIONS=--exclude=LICENSE ZIPOPT=-0 XZ_OPT=-0 BZIP2=-1"
# And a caller who claims that the environment is already the release's.
poison="$poison MASTERVOL_RELEASE_ENVIRONMENT=1"
# The builder's rpm settings, in /etc/rpm/macros, which rpmbuild reads.
mkdir -p "$work/rpm-settings/rpm"
printf '%%packager A builder <builder@invalid>\n%%distribution The builder'"'"'s\n%%vendor The builder\n' \
    >"$work/rpm-settings/rpm/macros"
# The third build, under another host name and as another user than the first two: as nobody when this
# runs as root, as the root of a user namespace otherwise; on another file system (a tmpfs, which lists
# a folder's files in the order that they were made, where the first two list them in their own); with
# the builder's rpm settings laid over /etc.
mkdir -p build
other_file_system="mount -t tmpfs -o mode=0777 tmpfs $clone/build"
other_file_system="$other_file_system && mount -t overlay overlay -o lowerdir=$work/rpm-settings:/etc /etc"
other_file_system="$other_file_system && rpm --eval %packager | grep -q builder@invalid"
# What the release built there ends with that file system: kept for the build path's check below.
keep_scratch="cp -a $clone/build/release-scratch $work/third-scratch"
if [ "$(id -u)" -eq 0 ]; then
    chmod 755 "$work"
    chown -R nobody:nogroup "$clone" "$work/home"
    unshare --uts --mount --propagation private sh -c 'hostname mastervol-rebuilder && eval "$3" &&
        eval "setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME=\"\$1\" $2 scripts/release --snapshot" && eval "$4"' \
        sh "$work/home" "$poison" "$other_file_system" "$keep_scratch" >"$work/third.txt" 2>&1 || fail "the build under another host name and user failed: $(tail "$work/third.txt")"
else
    unshare --user --map-root-user --uts --mount sh -c 'hostname mastervol-rebuilder && eval "$2" && eval "env $1 scripts/release --snapshot" && eval "$3"' \
        sh "$poison" "$other_file_system" "$keep_scratch" >"$work/third.txt" 2>&1 || fail "the build under another host name and user failed: $(tail "$work/third.txt")"
fi
for variable in CXXFLAGS CPATH GZIP TAR_OPTIONS ZIPOPT MASTERVOL_RELEASE_ENVIRONMENT; do
    grep -q "left out of the build: .*\b$variable\b" "$work/third.txt" || fail "the release did not say that it left out $variable"
done
different=$(differing_files "$control" dist)
[ -z "$different" ] || fail "another host name and user give other files or bytes:$different"
echo "another host name, user and file system, core.autocrlf, an untracked header that shadows alsa-lib's, a filter, an export-ignore and a replace ref, a builder's environment and rpm macros: the same"
rm -r alsa

# The source tarball: the commit's tree, which builds where there is no git the deb's very program.
mkdir "$work/unpacked"
tar -xzf "$control"/mastervol-*.tar.gz -C "$work/unpacked"
unpacked=$(echo "$work"/unpacked/mastervol-*)
[ ! -e "$unpacked/.git" ] && [ -f "$unpacked/cli/run_bound.h" ] && ! grep -q 60000 "$unpacked/cli/run_bound.h" \
    || fail "the tarball is not the commit's tree"
(cd "$unpacked" && GIT_CEILING_DIRECTORIES="$work" cmake --preset release-host >/dev/null &&
    GIT_CEILING_DIRECTORIES="$work" cmake --build --preset release-host >/dev/null) || fail "the tarball does not build"
# As docs/building.md gives it: the packages' program is stripped, without the compilers' notes.
strip --remove-section=.comment -o "$work/from-tarball" "$unpacked/build/release-host/mastervol"
dpkg-deb --fsys-tarfile "$control"/*.deb | tar -xO ./usr/bin/mastervol >"$work/from-deb"
cmp -s "$work/from-tarball" "$work/from-deb" || fail "the tarball builds another program than the deb's"
echo "the source tarball builds the deb's program"
# As a distribution configures it, with no git: the release tests skip, each naming the checkout it lacks;
# without GoogleTest the configure step names it, and the way to build without the tests.
(cd "$unpacked" && GIT_CEILING_DIRECTORIES="$work" cmake -S . -B build/plain >/dev/null &&
    cd build/plain && env -u MASTERVOL_REQUIRE_ALL GIT_CEILING_DIRECTORIES="$work" \
        ctest -R "^(head_snapshot|release_refusals|reproducible_release|signed_release)$" -V) >"$work/plain.txt" 2>&1 \
    || fail "the release tests of the tarball did not skip: $(tail "$work/plain.txt")"
[ "$(grep -c "SKIP: a git checkout" "$work/plain.txt")" -eq 4 ] && grep -q "4 tests skipped\|(Skipped)" "$work/plain.txt" \
    || fail "the release tests of the tarball did not skip for want of a checkout: $(tail "$work/plain.txt")"
(cd "$unpacked" && cmake -S . -B build/no-gtest -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON) >"$work/no-gtest.txt" 2>&1 \
    && fail "the tarball configured its tests without GoogleTest"
grep -q "libgtest-dev" "$work/no-gtest.txt" && grep -q "MASTERVOL_TESTS=OFF" "$work/no-gtest.txt" \
    || fail "without GoogleTest the configure step does not say what to do: $(tail "$work/no-gtest.txt")"
echo "the source tarball, configured with no git: its release tests skip; without GoogleTest, told what to do"

# A version is the newest commit that dated it, and that no later one undid: dated, withdrawn by a revert,
# a fix, dated again; there it is the release (built for a caller whose environment holds nothing more).
git clone -q "$source" "$work/later"
commit() { git -c user.name=test -c user.email=test@invalid commit -q "$@"; }
(cd "$work/later" && sed -i "0,/^## .*/s//## $version (2026-01-01)/" CHANGELOG.md && commit -am "dated" &&
    git -c user.name=test -c user.email=test@invalid revert --no-edit HEAD >/dev/null &&
    echo "fixed" >LICENSE.fix && git add LICENSE.fix && commit -m "a fix" &&
    sed -i "0,/^## .*/s//## $version (2026-01-01)/" CHANGELOG.md && commit -am "dated again" &&
    env -i PATH="$PATH" HOME="$HOME" scripts/release) >"$work/redated.txt" 2>&1 \
    || fail "a release of a version dated again, by a caller with nothing to leave out, failed: $(tail "$work/redated.txt")"
! grep -q "snapshot" "$work/redated.txt" && [ -f "$work/later/dist/mastervol-$version.tar.gz" ] \
    || fail "the commit that dated $version again is not its release: $(grep snapshot "$work/redated.txt")"
tar -xzOf "$work/later/dist/mastervol-$version.tar.gz" "mastervol-$version/LICENSE.fix" | grep -qx fixed \
    || fail "the release of $version dated again lacks the fix"
echo "a version withdrawn and dated again: its release is the commit that dated it again, with the fix"
says release "$work/later/dist" "$version"
# A plain release of a later commit is a snapshot of it.
rm -r "$work/later/dist"
(cd "$work/later" && echo "later" >>README.md && commit -am "later" && scripts/release) >"$work/later.txt" 2>&1 \
    || fail "a plain release of a later commit failed: $(tail "$work/later.txt")"
later=$(cd "$work/later" && git rev-parse --short=12 HEAD)
for file in $(ls "$work/later/dist"); do
    case $file in
        SHA256SUMS | *"$version+git"*".$later"*) ;;
        *) fail "$file, of a commit after $version's, does not say that it is a snapshot" ;;
    esac
done
echo "a plain release of a commit after $version's: a snapshot"
# To that later HEAD, the snapshot of HEAD is an older HEAD's, which no reader takes.
(source=$work/later; head_snapshot "$snapshot_folder") >"$work/stale.txt" 2>&1 \
    && fail "the snapshot of $commit was read as one of the later HEAD $later"
grep -q "no snapshot of HEAD ($later)" "$work/stale.txt" || fail "an older HEAD's snapshot was refused saying: $(cat "$work/stale.txt")"
echo "the snapshot of HEAD, to a later HEAD: refused"
# A run of the fixture that fails (for a HEAD without the release script) leaves no older snapshot in its
# folder, and its own words for the readers.
git clone -q "$source" "$work/broken"
(cd "$work/broken" && git rm -q scripts/release && commit -m "no release script")
cp -a "$snapshot_folder" "$work/older"
"$(dirname "$0")/build_head_snapshot.sh" "$work/broken" "$work/older" >"$work/broken.txt" 2>&1 \
    && fail "the fixture built a snapshot of a HEAD without scripts/release"
[ ! -e "$work/older/source-root" ] || fail "a failed run of the fixture left the older snapshot in its folder"
(source=$work/broken; head_snapshot "$work/older") >"$work/broken-read.txt" 2>&1 \
    && fail "a reader took the folder of a fixture that failed"
grep -q "FAIL: the test head_snapshot built no snapshot of HEAD: the release of HEAD failed: .*scripts/release" "$work/broken-read.txt" \
    || fail "a reader of a fixture that failed said: $(cat "$work/broken-read.txt")"
echo "a run of the fixture that failed: no older snapshot left, its words repeated by the reader"

# The checkout's path in nothing built: the release programs and libraries, and a debug build.
cmake -S . -B build/debug -DCMAKE_BUILD_TYPE=Debug -DMASTERVOL_TESTS=OFF >/dev/null
cmake --build build/debug -- -j"$(nproc)" >/dev/null
built=$(find build "$work/third-scratch" -type f \( -name mastervol -o -name mastervol.exe -o -name '*.a' \) -not -path '*/_CPack_Packages/*')
[ -n "$built" ] || fail "no program or library was built"
for file in $built; do
    ! grep -q -a -F "$clone" "$file" || fail "$file names the checkout's path $clone"
done
echo "PASS: dist/ the same under reprotest's variations; no build path in$(echo "$built" | sed 's|^| |' | tr -d '\n')"
