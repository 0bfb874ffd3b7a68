"""The private sound server of the tests keeps the caller's own session out: started from a desktop's
environment, whose X display publishes the caller's sound server (as PulseAudio's X11 publishing module
does), it starts, its clients reach it alone, and the caller's server is left as it was.
Usage: sound_server_fixture_test.py"""
import os
import shutil
import sys
import tempfile
import unittest
from unittest import mock

# This folder's fixtures, and those that the Linux and Windows tests share.
for folder in (os.path.dirname(os.path.abspath(__file__)), os.path.dirname(os.path.dirname(os.path.abspath(__file__)))):
    sys.path.insert(0, folder)
from fake_x_display import FakeXDisplay  # noqa: E402
from sound_server import KINDS, SoundServer, free_port, pactl  # noqa: E402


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


if __name__ == "__main__":
    unittest.main(verbosity=2)
