"""The private sound server of the tests keeps the caller's own session out: started from a desktop's
environment, whose X display publishes the caller's sound server (as PulseAudio's X11 publishing module
does), it starts, its clients reach it alone, and the caller's server is left as it was. Where what a
fixture needs is missing (a server's programs, the loopback interface), the test that uses it is skipped
and names it, or fails under scripts/test as root.
Usage: sound_server_fixture_test.py"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

# This folder's fixtures, and those that the Linux and Windows tests share.
for folder in (os.path.dirname(os.path.abspath(__file__)), os.path.dirname(os.path.dirname(os.path.abspath(__file__)))):
    sys.path.insert(0, folder)
import requirements  # noqa: E402
from fake_x_display import FakeXDisplay  # noqa: E402
from requirements import missing, unshare  # noqa: E402
from sound_server import KINDS, PROGRAMS, SoundServer, free_port, pactl  # noqa: E402


class SoundServerFixtureTest(unittest.TestCase):
    def test_a_desktop_that_publishes_the_callers_server_stays_out(self):
        home = tempfile.mkdtemp(prefix="mastervol-desktop-")
        try:
            with SoundServer("pulseaudio", "callers") as caller:
                # Over TCP: a socket path in a TMPDIR with a blank could not be published.
                port = free_port()
                caller.pactl("load-module", "module-native-protocol-tcp", "listen=127.0.0.1", "port=%d" % port,
                             "auth-anonymous=1")
                with FakeXDisplay({"PULSE_SERVER": "tcp:127.0.0.1:%d" % port}) as display:
                    desktop = {"DISPLAY": display.name, "SSH_CONNECTION": "10.0.0.1 50000 10.0.0.2 22",
                               "WAYLAND_DISPLAY": "wayland-0"}
                    # The control: a client in the desktop's environment reaches the caller's server.
                    client = dict(desktop, PATH=os.environ["PATH"], HOME=home)
                    self.assertEqual(pactl(client, "get-default-sink"), "callers\n")
                    modules = caller.pactl("list", "short", "modules")
                    with mock.patch.dict(os.environ, desktop):
                        for kind in KINDS:
                            with self.subTest(server=kind), SoundServer(kind, "fixture") as fixture:
                                self.assertEqual(fixture.pactl("get-default-sink"), "fixture\n")
                    self.assertEqual(caller.pactl("list", "short", "modules"), modules)
        finally:
            shutil.rmtree(home)


# Enters a fixture in a child, in this environment (through the wrapper given), and prints how it went.
ENTER = """
import sys, unittest
sys.path[:0] = %r
from fake_x_display import FakeXDisplay
from sound_server import SoundServer
fixture = SoundServer("pulseaudio") if sys.argv[1] == "server" else FakeXDisplay({})
try:
    with fixture:
        print("entered")
except unittest.SkipTest as skipped:
    print("skipped:", skipped)
except AssertionError as failed:
    print("failed:", failed)
"""


class MissingRequirementTest(unittest.TestCase):
    def entered(self, fixture, env, wrapper=()):
        code = ENTER % [os.path.dirname(os.path.abspath(__file__)), os.path.dirname(os.path.dirname(os.path.abspath(__file__)))]
        return subprocess.run(list(wrapper) + ["/usr/bin/python3", "-c", code, fixture], env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, check=True).stdout.strip()

    def test_each_requirement_missing_and_there(self):
        plain = {name: value for name, value in os.environ.items() if name != "MASTERVOL_REQUIRE_ALL"}
        # No network of its own but the loopback interface, which a new network namespace leaves down.
        no_loopback = unshare("--net")
        if subprocess.run(no_loopback + ["true"], stdin=subprocess.DEVNULL, capture_output=True).returncode != 0:
            no_loopback = None
        cases = [
            # (name, fixture, environment, wrapper, what the child prints, the programs that the row needs)
            ("the server there", "server", plain, (), "entered", PROGRAMS["pulseaudio"]),
            ("no pulseaudio on PATH", "server", dict(plain, PATH="/nonexistent"), (),
             "skipped: pulseaudio is not installed", ()),
            ("no pulseaudio on PATH, under scripts/test", "server", dict(plain, PATH="/nonexistent", MASTERVOL_REQUIRE_ALL="1"),
             (), "failed: required, and missing: pulseaudio is not installed", ()),
            ("the loopback interface up", "display", plain, (), "entered", ()),
            ("the loopback interface down", "display", plain, no_loopback,
             "skipped: the loopback interface, which the fake X display listens on", ()),
        ]
        for name, fixture, env, wrapper, printed, needs in cases:
            with self.subTest(name):
                if wrapper is None:
                    missing("a network namespace, to have the loopback interface down")
                requirements.require_programs(*needs)
                self.assertTrue(self.entered(fixture, env, wrapper).startswith(printed))


if __name__ == "__main__":
    requirements.main(sys.argv)
