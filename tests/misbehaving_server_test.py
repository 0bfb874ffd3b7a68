"""The Linux program against sound servers that misbehave: a proxy that stalls or hangs up at each point
of the conversation, on PulseAudio and on PipeWire, and each server's own processes stopped with SIGSTOP.
Whatever happens, a run ends within 5 s, prints nothing, and reports 255 or the state it read; the sink
ends with nothing applied, the level alone, or the level and the mute, never the mute alone.
Usage: misbehaving_server_test.py PROGRAM"""
import os
import signal
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sound_server import KINDS, SoundServer  # noqa: E402
from stalling_proxy import POINTS, Point, StallingProxy  # noqa: E402
from tool_run import run_tool  # noqa: E402

PROGRAM = None
RUN_TIME_BOUND = 5.0
# The tool's bound for connecting and reading the sink; the changes that follow have one of their own.
OPEN_TIME_LIMIT = 4.0
BEFORE = ([52429, 52429], False)  # 80 %, not muted
STATE_READ = 180
NOTHING = BEFORE
LEVEL_ALONE = ([19661, 19661], False)  # 30 %
LEVEL_AND_MUTE = ([19661, 19661], True)
# What a server may have applied, in the order that the tool sends it.
PROGRESS = [NOTHING, LEVEL_ALONE, LEVEL_AND_MUTE]

# What a run of `mastervol 30 m` ends with when the conversation stalls at each point. A hang-up there
# may also cost what the server had received but not yet acted on when the connection went.
OUTCOMES = {
    "before the authentication reply": (255, NOTHING),
    "after the authentication reply": (255, NOTHING),
    "after the client name": (255, NOTHING),
    "after the sink's info": (STATE_READ, NOTHING),
    "between the level and the mute requests": (STATE_READ, LEVEL_ALONE),
    "after both": (STATE_READ, LEVEL_AND_MUTE),
}


class MisbehavingServerTest(unittest.TestCase):
    def run_tool_at(self, server, runtime):
        run = run_tool(PROGRAM, ["30", "m"], dict(server.env, XDG_RUNTIME_DIR=runtime))
        self.assertLess(run.seconds, RUN_TIME_BOUND)
        self.assertEqual(run.output, b"")
        return run.status

    def test_a_proxy_that_stalls_or_hangs_up_at_each_point(self):
        for kind in KINDS:
            with SoundServer(kind) as server:
                for point in POINTS:
                    for hang_up in (False, True):
                        with self.subTest(point.name, server=kind, hang_up=hang_up):
                            server.set_sink(*BEFORE)
                            with StallingProxy(server.folder, server.socket, point, hang_up) as proxy:
                                status = self.run_tool_at(server, proxy.runtime)
                            expected_status, furthest = OUTCOMES[point.name]
                            self.assertEqual(status, expected_status)
                            allowed = PROGRESS[:PROGRESS.index(furthest) + 1] if hang_up else [furthest]
                            self.assertIn(server.sink(), allowed)

    def test_changes_land_when_the_state_arrives_just_before_the_bound(self):
        # The sink's info reaches the tool a fifth of a second before its bound for reading it runs out.
        held_reply = Point("the sink's info held", client_frames=99, server_frames=2)
        for kind in KINDS:
            with self.subTest(server=kind), SoundServer(kind) as server:
                server.set_sink(*BEFORE)
                with StallingProxy(server.folder, server.socket, held_reply,
                                   release_after=OPEN_TIME_LIMIT - 0.2) as proxy:
                    status = self.run_tool_at(server, proxy.runtime)
                self.assertEqual(status, STATE_READ)
                self.assertEqual(server.sink(), LEVEL_AND_MUTE)

    def test_each_server_process_stopped(self):
        for kind in KINDS:
            with SoundServer(kind) as server:
                for name, pid in server.pids().items():
                    with self.subTest(name, server=kind):
                        server.set_sink(*BEFORE)
                        os.kill(pid, signal.SIGSTOP)
                        try:
                            status = self.run_tool_at(server, server.runtime)
                        finally:
                            os.kill(pid, signal.SIGCONT)
                        self.assertIn(status, (255, STATE_READ))
                        # Once running again, the server may still act on what the tool had sent.
                        self.assertIn(server.sink(), PROGRESS)


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv[1])
    unittest.main(argv=sys.argv[:1] + sys.argv[2:], verbosity=2)
