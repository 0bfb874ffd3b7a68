"""What a test needs of the machine. Where a requirement is missing (a sound server, a namespace, the
loopback interface), the test is skipped and names it; under scripts/test run as root, which installs
everything first (MASTERVOL_REQUIRE_ALL=1), a missing requirement fails the test instead, so that none
goes missing unseen."""
import os
import shutil
import sys
import unittest
from unittest.suite import _ErrorHolder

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


def main(argv):
    """unittest.main for a test program that ctest runs: its status says whether it passed, failed, or had
    every case skipped (SKIPPED), so that ctest's summary tells a test that ran nothing from one that
    passed."""
    result = unittest.main(argv=argv, exit=False, verbosity=2).result
    if not result.wasSuccessful():
        sys.exit(1)
    # A class or module that skipped as a whole counts no run of its own.
    skipped_runs = sum(1 for test, _ in result.skipped if not isinstance(test, _ErrorHolder))
    sys.exit(SKIPPED if result.skipped and result.testsRun == skipped_runs else 0)
