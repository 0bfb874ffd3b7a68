# Sourced by the shell tests: what a test needs of the machine. Where a requirement is missing, the test
# exits with 77 (skipped) and names it; under scripts/test run as root, which installs everything first
# (MASTERVOL_REQUIRE_ALL=1), it fails instead, so that no requirement goes missing unseen.
missing() {
    if [ -n "${MASTERVOL_REQUIRE_ALL-}" ]; then
        echo "FAIL: required, and missing: $*" >&2
        exit 1
    fi
    echo "SKIP: $*"
    exit 77
}

# The command that runs what follows it in namespaces of its own (unshare's options: --mount, --uts ...):
# as root directly, as anyone else inside a user namespace whose root they are. Mounts made in a new mount
# namespace stay in it. As tests/requirements.py's unshare.
unshare_command() {
    as_user=
    [ "$(id -u)" -eq 0 ] || as_user="--user --map-root-user"
    private=
    case " $* " in *" --mount "*) private="--propagation private" ;; esac
    echo unshare $as_user "$@" $private
}
