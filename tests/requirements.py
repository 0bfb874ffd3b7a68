"""What a test needs of the machine. Where a requirement is missing (a sound server, a namespace, the
loopback interface), the test is skipped and names it; under scripts/test run as root, which installs
everything first (MASTERVOL_REQUIRE_ALL=1), a missing requirement fails the test instead, so that none
goes missing unseen."""
import os
import shutil
import sys
import unittest

# What ctest's SKIP_RETURN_CODE reads as a test that did not run, as the shell tests exit.
SKIPPED = 77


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

class _Outcomes(unittest.TextTestResult):
    """Counts what ran: a test that passed, or a subtest that passed. A test whose subtests were all
    skipped ran nothing, though unittest counts it passed."""

    def __init__(self, *arguments, **keywords):
        super().__init__(*arguments, **keywords)
        self.passed = 0
        self.with_subtests = set()

    def addSubTest(self, test, subtest, outcome):
        super().addSubTest(test, subtest, outcome)
        self.with_subtests.add(test.id())
        self.passed += outcome is None

    def addSkip(self, test, reason):
        super().addSkip(test, reason)
        if isinstance(test, unittest.case._SubTest):
            self.with_subtests.add(test.test_case.id())

    def addSuccess(self, test):
        super().addSuccess(test)
        self.passed += test.id() not in self.with_subtests


def main(argv):
    """unittest.main for a test program that ctest runs: its status says whether it passed, failed, or
    skipped every case (SKIPPED), so that ctest's summary tells a test that ran nothing from one that
    passed."""
    runner = unittest.TextTestRunner(resultclass=_Outcomes, verbosity=2)
    result = unittest.main(argv=argv, testRunner=runner, exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(SKIPPED if result.passed == 0 else 0)
