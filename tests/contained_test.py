"""A test run through tests/contained.py leaves nothing running, whatever ends it: its time limit in
ctest, ctest killed, a signal to the test (for root, a SIGKILL too). The test of each row starts a private PulseAudio server, as the
sound-server tests do (scripts/sound-server starts it in a session of its own, out of the test's process
tree), and is ended while it waits. The control: the same test run without the wrapper and ended by its
time limit leaves its server running. A contained test that ends by itself ends with its own status, and
two at once whose tools name what they make in /dev/shm by their process ids do not meet.
Usage: contained_test.py"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from requirements import missing, require_programs  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CONTAINED = [sys.executable, os.path.join(SOURCE, "tests", "contained.py")]
# The ctest time limit of the tests ended by it: far past a server's start on a busy machine.
TIME_LIMIT = 60
# Guards against a hang, never a verdict: the tests wait for their conditions.
GUARD = 120


def wait_for(condition, what):
    deadline = time.monotonic() + GUARD
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("after %d s, still not: %s" % (GUARD, what))
        time.sleep(0.05)


def processes_with(marker):
    """The ids of the processes whose environment holds marker (the sound-server keeps TMPDIR)."""
    found = []
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open("/proc/%s/environ" % name, "rb") as environ:
                    if marker.encode() in environ.read().split(b"\0"):
                        found.append(int(name))
            except OSError:
                pass
    return found


class ContainedTest(unittest.TestCase):
    def setUp(self):
        if not shutil.which("pulseaudio"):
            missing("PulseAudio (pulseaudio), for a server that a test leaves")
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        self.addCleanup(self.end_leftovers)

    def end_leftovers(self):
        for case in os.listdir(self.folder):
            for pid in processes_with(self.marker(case)):
                os.kill(pid, signal.SIGKILL)

    def marker(self, case):
        return "TMPDIR=" + os.path.join(self.folder, case, "tmp")

    def server_test(self, case):
        """A test's command that starts a server and then waits far longer than any time limit here."""
        folder = os.path.join(self.folder, case)
        os.makedirs(os.path.join(folder, "tmp"))
        script = ('"$1" start pulseaudio "$2/server" sink && touch "$2/started" && exec sleep %d' % (10 * GUARD))
        return ["env", self.marker(case), "sh", "-c", script, "sh", os.path.join(SOURCE, "scripts", "sound-server"),
                folder]

    def started(self, case):
        return os.path.exists(os.path.join(self.folder, case, "started"))

    def ctest(self, cases):
        """ctest over a test file of its own, with one test for each case: (name, command)."""
        folder = tempfile.mkdtemp(dir=self.folder)
        with open(os.path.join(folder, "CTestTestfile.cmake"), "w") as testfile:
            for name, command in cases:
                testfile.write("add_test(%s %s)\nset_tests_properties(%s PROPERTIES TIMEOUT %d)\n"
                               % (name, " ".join("[==[%s]==]" % word for word in command), name, TIME_LIMIT))
        return subprocess.Popen(["ctest", "--parallel", str(len(cases))], cwd=folder, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, env={name: value for name, value in os.environ.items()
                                                               if not name.startswith("CTEST_")})

    def assert_ends_everything(self, case):
        self.assertTrue(self.started(case), "%s: the server never started" % case)
        wait_for(lambda: not processes_with(self.marker(case)), "%s: the server ended" % case)

    def test_a_time_limit_ends_the_test_and_what_it_started(self):
        run = self.ctest([("contained", CONTAINED + self.server_test("contained")),
                          ("uncontained", self.server_test("uncontained"))])
        output = run.communicate(timeout=GUARD)[0].decode(errors="replace")
        self.assertEqual(output.count("***Timeout"), 2, output)
        self.assert_ends_everything("contained")
        self.assertTrue(self.started("uncontained") and processes_with(self.marker("uncontained")),
                        "the control: an uncontained test left no server running")

    def test_ctest_killed_ends_the_test_and_what_it_started(self):
        run = self.ctest([("killed", CONTAINED + self.server_test("ctest_killed"))])
        wait_for(lambda: self.started("ctest_killed"), "the server started")
        run.kill()
        run.communicate()
        self.assert_ends_everything("ctest_killed")

    def test_a_signal_ends_the_test_and_what_it_started(self):
        # A SIGKILL of the wrapper alone ends the test only in a PID namespace: root's.
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP) + ((signal.SIGKILL,) if os.getuid() == 0 else ()):
            case = signal.Signals(number).name
            with self.subTest(case):
                test = subprocess.Popen(CONTAINED + self.server_test(case))
                wait_for(lambda: self.started(case), "the server started")
                test.send_signal(number)
                self.assertEqual(test.wait(timeout=GUARD), -number)
                self.assert_ends_everything(case)

    def test_tests_at_once_whose_tools_name_things_by_their_process_ids(self):
        """Process ids repeat from one namespace to the next: faketime (which reprotest runs) names its
        semaphore in /dev/shm by its own, and runs in two contained tests at once."""
        require_programs("faketime")
        started = os.path.join(self.folder, "started")
        first = subprocess.Popen(CONTAINED + ["faketime", "-f", "+1d", "sh", "-c", 'touch "$0"; exec sleep 600', started])
        self.addCleanup(first.wait)
        self.addCleanup(first.kill)
        wait_for(lambda: os.path.exists(started), "the first faketime started")
        second = subprocess.run(CONTAINED + ["faketime", "-f", "+1d", "true"], stderr=subprocess.PIPE, timeout=GUARD)
        self.assertEqual(second.returncode, 0, second.stderr)

    def test_a_test_that_ends_by_itself_ends_with_its_status(self):
        for script, status in (("exit 0", 0), ("exit 77", 77), ("exit 3", 3), ("kill -SEGV $$", 128 + signal.SIGSEGV)):
            with self.subTest(script):
                self.assertEqual(subprocess.run(CONTAINED + ["sh", "-c", script]).returncode, status)


if __name__ == "__main__":
    unittest.main()
