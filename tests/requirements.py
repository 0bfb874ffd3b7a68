"""What a test needs of the machine. Where a requirement is missing (a sound server, a namespace, the
loopback interface), the test is skipped and names it; under scripts/test run as root, which installs
everything first (MASTERVOL_REQUIRE_ALL=1), a missing requirement fails the test instead, so that none
goes missing unseen."""
import os
import shutil
import unittest


def missing(requirement):
    """Skips the test, or fails it under scripts/test, naming what it needs."""
    if os.environ.get("MASTERVOL_REQUIRE_ALL"):
        raise AssertionError("required, and missing: " + requirement)
    raise unittest.SkipTest(requirement)


def require_programs(*names):
    for name in names:
        if shutil.which(name) is None:
            missing("%s is not installed" % name)


def unshare(*namespaces):
    """The command that runs what follows it in namespaces of its own (unshare's options: "--mount",
    "--net", "--time" ...): as root directly, as anyone else inside a user namespace whose root they are.
    Mounts made in a new mount namespace stay in it."""
    as_user = [] if os.getuid() == 0 else ["--user", "--map-root-user"]
    private = ["--propagation", "private"] if "--mount" in namespaces else []
    return ["unshare"] + as_user + list(namespaces) + private
