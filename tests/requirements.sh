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
