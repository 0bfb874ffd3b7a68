"""The Linux program against real sound servers on private sockets: PulseAudio, and PipeWire with
WirePlumber and its pulse server. One table of cases runs on each server: the sink's state is set and
read back with pactl, and every run is checked for its status, its effect, its time and its silence.
Usage: pulse_endpoint_test.py PROGRAM"""
import os
import shutil
import socket
import sys
import tempfile
import unittest

# This folder's fixtures, and those that the Linux and Windows tests share.
for folder in (os.path.dirname(os.path.abspath(__file__)), os.path.dirname(os.path.dirname(os.path.abspath(__file__)))):
    sys.path.insert(0, folder)
import requirements  # noqa: E402
from sound_server import FULL_VOLUME, KINDS, SoundServer, channel_volume, client_environment, sink_state  # noqa: E402
from tool_run import run_tool, sweep  # noqa: E402

PROGRAM = None
FAILURE_STATUS = 255

# name, (channels, muted) before, arguments, status, (channels, muted) after
SINK_CASES = [
    ("typical run", ([52429, 52429], False), ["30", "m"], 180, ([19661, 19661], True)),
    ("no arguments", ([32768, 32768], True), [], 50, ([32768, 32768], True)),
    ("level only", ([32768, 32768], False), ["75"], 150, ([49152, 49152], False)),
    ("mute word", ([32768, 32768], False), ["50", "mute"], 150, ([32768, 32768], True)),
    ("any m word", ([32768, 32768], False), ["50", "max"], 150, ([32768, 32768], True)),
    ("unmute word", ([32768, 32768], True), ["50", "unmute"], 50, ([32768, 32768], False)),
    ("capital M ignored", ([32768, 32768], False), ["50", "Mute"], 150, ([32768, 32768], False)),
    ("capital U ignored", ([32768, 32768], True), ["50", "U"], 50, ([32768, 32768], True)),
    ("word as level asks for zero", ([32768, 32768], False), ["mute"], 150, ([0, 0], False)),
    ("from silence on every channel", ([0, 0], False), ["40"], 100, ([26214, 26214], False)),
    ("150 refused, mute applies", ([32768, 32768], False), ["150", "m"], 150, ([32768, 32768], True)),
    ("101 refused, unmute applies", ([32768, 32768], True), ["101", "u"], 50, ([32768, 32768], False)),
    ("-5 refused, unmute applies", ([32768, 32768], True), ["-5", "u"], 50, ([32768, 32768], False)),
    ("saturated level refused", ([32768, 32768], False), ["99999999999", "m"], 150, ([32768, 32768], True)),
    # Let through, these would ask for millions of percent: libpulse takes such volumes as they come.
    ("large negative level refused", ([32768, 32768], False), ["-3014657", "m"], 150, ([32768, 32768], True)),
    ("saturated negative level refused", ([32768, 32768], True), ["-99999999999", "u"], 50, ([32768, 32768], False)),
    ("balance kept", ([65536, 32768], False), ["50"], 200, ([32768, 16384], False)),
    ("level rounded as mixers show it", ([26214, 26214], False), [], 140, ([26214, 26214], False)),
    ("loudest channel rounded", ([1000, 333], False), [], 102, ([1000, 333], False)),
    ("boosted sink reads as full", ([98304, 98304], False), [], 200, ([98304, 98304], False)),
    ("muted at 0", ([0, 0], True), [], 0, ([0, 0], True)),
    ("muted at 100", ([65536, 65536], True), [], 201, ([65536, 65536], True)),
]


class SoundServerTest(unittest.TestCase):
    def expect_run(self, server, arguments, status):
        run = run_tool(PROGRAM, arguments, server.env)
        self.assertEqual(run.status, status)
        self.assertEqual(run.output, b"")

    def test_sink_cases_on_each_server(self):
        for kind in KINDS:
            with SoundServer(kind) as server:
                for name, before, arguments, status, after in SINK_CASES:
                    with self.subTest(name, server=kind):
                        server.set_sink(*before)
                        self.assertEqual(server.sink(), before)
                        self.expect_run(server, arguments, status)
                        self.assertEqual(server.sink(), after)

    def test_pipewire_without_an_output_keeps_a_dummy_sink_that_is_read_and_set(self):
        with SoundServer("pipewire", "") as server:
            self.assertEqual(server.pactl("get-default-sink").strip(), "auto_null")
            server.pactl("set-sink-volume", "auto_null", str(FULL_VOLUME // 2))
            server.pactl("set-sink-mute", "auto_null", "0")
            self.expect_run(server, ["30", "m"], 150)
            self.assertEqual(sink_state(server.env, "auto_null"), ([channel_volume(30)] * 2, True))

    def test_every_percentage_reads_back_as_set_and_as_pactl_shows_it(self):
        for kind in KINDS:
            with SoundServer(kind) as server:
                for percent in sweep(range(101)):
                    with self.subTest(percent=percent, server=kind):
                        server.set_sink([FULL_VOLUME // 2] * 2, False)
                        self.expect_run(server, [str(percent)], 150)
                        self.assertEqual(server.sink(), ([channel_volume(percent)] * 2, False))
                        self.expect_run(server, [], 100 + percent)
                        server.pactl("set-sink-volume", "test", "%d%%" % percent)
                        self.expect_run(server, [], 100 + percent)


class FailureTest(unittest.TestCase):
    """Each ends with 255, in silence, within the bound."""

    def expect_quiet_failure(self, env):
        run = run_tool(PROGRAM, ["30", "m"], env)
        self.assertEqual((run.status, run.output), (FAILURE_STATUS, b""))

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="mastervol-failure-")
        self.env = client_environment(self.folder)

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def test_no_server(self):
        self.expect_quiet_failure(dict(self.env, PULSE_SERVER="unix:/nonexistent/native"))

    def test_a_server_that_never_answers(self):
        path = os.path.join(self.env["XDG_RUNTIME_DIR"], "pulse", "native")
        os.makedirs(os.path.dirname(path), mode=0o700)
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as listener:
            listener.bind(path)
            listener.listen(8)
            self.expect_quiet_failure(self.env)

    def test_a_server_without_any_sink(self):
        # PulseAudio only: PipeWire's stock configuration always keeps a sink (auto_null).
        with SoundServer("pulseaudio", "") as server:
            self.assertEqual(server.pactl("list", "short", "sinks"), "")
            self.expect_quiet_failure(server.env)


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv[1])
    requirements.main(sys.argv[:1] + sys.argv[2:])
