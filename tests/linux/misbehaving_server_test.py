"""The Linux program against sound servers that misbehave: a proxy that stalls or hangs up at each point
of the conversation, on PulseAudio and on PipeWire, a server paused right after the first change
request, each server's own processes stopped with SIGSTOP, and libraries that block (an X display that
never answers, a client configuration that never comes). Where a bound must be aimed at, the program's
own clock is moved (the test clock, preloaded) as a chosen frame passes.
Whatever happens, a run ends by its bound (held to a control, see tool_run), prints nothing, and reports 255 or the state it read; the sink
ends with nothing applied, the level alone, or the level and the mute, never the mute alone.
Usage: misbehaving_server_test.py PROGRAM TEST_CLOCK_LIBRARY"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

# This folder's fixtures, and those that the Linux and Windows tests share.
for folder in (os.path.dirname(os.path.abspath(__file__)), os.path.dirname(os.path.dirname(os.path.abspath(__file__)))):
    sys.path.insert(0, folder)
import requirements  # noqa: E402
from fake_x_display import FakeXDisplay  # noqa: E402
from requirements import missing, unshare  # noqa: E402
from sound_server import KINDS, SoundServer  # noqa: E402
from stalling_proxy import (POINTS, Action, Point, StallingProxy, move_clock, pause_processes,  # noqa: E402
                            pause_processes_until, resume_processes)
from tool_run import run_tool, with_launch_recorder  # noqa: E402

PROGRAM = TEST_CLOCK = None
# The program's own bounds, from its start: the state read by 4.3 s, so that the changes keep at least
# half a second, until the run ends at 4.8 s (each run's control holds it to that, see tool_run).
STATE_READ_BY = 4.3
# A run held past its bound ends there: not before 4.7 s from its launch.
HELD_RUN_ENDS_AFTER = 4.7
# A start-up as slow as a loaded machine makes it, for the runs whose times count from the launch.
SLOW_START_UP_MS = "300"
EVERYTHING = Point("nothing held", 99, 99)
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


def with_test_clock(**environment):
    """The environment that preloads the test clock, with the given settings of it."""
    preloaded = dict(LD_PRELOAD=with_launch_recorder(TEST_CLOCK), **environment)
    # The sanitizers' runtime need not come first when another library is preloaded.
    sanitizers = os.environ.get("ASAN_OPTIONS")
    if sanitizers is not None:
        preloaded["ASAN_OPTIONS"] = sanitizers + ":verify_asan_link_order=0"
    return preloaded


class ServerRuns(unittest.TestCase):
    """What every class here needs: a run of `mastervol 30 m` that ends in time and prints nothing."""

    def run_tool_at(self, server, runtime, **environment):
        run = run_tool(PROGRAM, ["30", "m"], dict(server.env, XDG_RUNTIME_DIR=runtime, **environment))
        self.assertEqual(run.output, b"")
        return run.status


class StalledServerTest(ServerRuns):
    """A conversation that stalls, hangs up or pauses: mostly waiting, so it runs beside other tests."""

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

    def test_changes_land_when_the_server_pauses_after_the_first_change_request(self):
        for kind in KINDS:
            with SoundServer(kind) as server:
                for seconds in (1, 3):
                    with self.subTest(server=kind, pause=seconds):
                        server.set_sink(*BEFORE)
                        pids = list(server.pids().values())
                        pause = Action("client", 4, pause_processes(pids, seconds))
                        try:
                            with StallingProxy(server.folder, server.socket, EVERYTHING, actions=[pause]) as proxy:
                                status = self.run_tool_at(server, proxy.runtime)
                        finally:
                            resume_processes(pids)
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


class BlockedStartTest(ServerRuns):
    """Runs held before any bound of the program's own, which only the run's bound ends."""

    def test_libraries_that_block_before_any_bound_of_the_program(self):
        folder = tempfile.mkdtemp(prefix="mastervol-blocking-")
        try:
            never_written = os.path.join(folder, "client.conf")
            os.mkfifo(never_written)
            with FakeXDisplay() as silent_display, SoundServer() as server:
                cases = [
                    ("an X display that never answers", dict(DISPLAY=silent_display.name, SSH_CONNECTION="10.0.0.1 1 10.0.0.2 22")),
                    ("a client configuration that never comes", dict(PULSE_CLIENTCONFIG=never_written)),
                ]
                for name, environment in cases:
                    with self.subTest(name):
                        server.set_sink(*BEFORE)
                        self.assertEqual(self.run_tool_at(server, server.runtime, **environment), 255)
                        self.assertEqual(server.sink(), NOTHING)
        finally:
            shutil.rmtree(folder)

    def test_the_bound_holds_whatever_the_caller_did(self):
        """A client configuration that never comes holds the run until its bound, counted from the
        program's own start: 255 and nothing changed, however the caller started it. Where the bound cannot be
        armed, the run touches nothing at all."""
        folder = tempfile.mkdtemp(prefix="mastervol-caller-")
        try:
            never_written = os.path.join(folder, "client.conf")
            os.mkfifo(never_written)
            sanitized = "MASTERVOL_SANITIZER_LOGS" in os.environ

            def shell(redirections):
                return ["/bin/sh", "-c", 'exec "$@" ' + redirections, "sh"]

            def caller_signals():
                signal.pthread_sigmask(signal.SIG_BLOCK, signal.valid_signals() - {signal.SIGKILL, signal.SIGSTOP})
                signal.signal(signal.SIGALRM, signal.SIG_IGN)

            # The preload goes to the program alone, through env, not to the wrappers too.
            slow_preload = ["env"] + ["%s=%s" % setting for setting in
                                      with_test_clock(MASTERVOL_TEST_LOAD_DELAY_MS="2000").items()]
            # name, command before the program, what the child does before it starts, seconds before the exec
            cases = [
                ("standard input closed", shell("<&-"), None, 0),
                ("standard output closed", shell(">&-"), None, 0),
                ("standard error closed", shell("2>&-"), None, 0),
                ("all three closed", shell("<&- >&- 2>&-"), None, 0),
                ("every signal blocked and SIGALRM ignored", [], caller_signals, 0),
                ("no thread to be had: one process", one_process_only(), None, 0),
                ("a preloaded library that takes 2 s to start", slow_preload, None, 0),
                # What the process did before its exec does not count.
                ("exec'd by a shell that slept 1 s first", ["bash", "-c", 'sleep 1; exec "$0" "$@"'], None, 1),
            ]
            # A machine suspended for an hour since it booted: its boot clock that far ahead of the monotonic
            # one, which a bound kept on the two mixed would show.
            suspended = unshare("--time", "--boottime", "3600")
            available = subprocess.run(suspended + ["true"], stdin=subprocess.DEVNULL, capture_output=True).returncode == 0
            cases.append(("a machine suspended for an hour since it booted", suspended if available else None, None, 0))
            # The sanitizers' runtime reserves far more address space than a tight limit leaves, and needs
            # /proc.
            if not sanitized:
                namespace = unshare("--mount")
                cases += [
                    ("no thread to be had: no room for its stack", ["prlimit", "--as=20000000"], None, 0),
                    ("no /proc", namespace + ["sh", "-c", 'mount -t tmpfs tmpfs /proc && exec "$@"', "sh"] +
                     slow_preload, None, 0),
                ]
            with SoundServer() as server:
                for name, wrappers, before, slept in cases:
                    with self.subTest(name):
                        if wrappers is None:
                            missing("this machine gives no time namespace (%s)" % " ".join(suspended))
                        server.set_sink(*BEFORE)
                        env = dict(server.env, PULSE_CLIENTCONFIG=never_written)
                        run = run_tool(wrappers + [PROGRAM], ["30", "m"], env, preexec_fn=before)
                        self.assertEqual((run.status, run.output), (255, b""))
                        self.assertGreaterEqual(run.seconds, slept + HELD_RUN_ENDS_AFTER)
                        self.assertEqual(server.sink(), NOTHING)
                with self.subTest("no timer to be had: nothing is touched"):
                    server.set_sink(*BEFORE)
                    run = run_tool(["prlimit", "--sigpending=0", PROGRAM], ["30", "m"], server.env)
                    self.assertEqual((run.status, run.output), (255, b""))
                    self.assertEqual(server.sink(), NOTHING)
        finally:
            shutil.rmtree(folder)

    def test_a_late_or_slow_start_leaves_the_run_its_changes(self):
        """Whatever ran before the program's exec, and a preloaded library's slow start, leave the run
        the time for its changes: the bound counts from the program's own start."""
        folder = tempfile.mkdtemp(prefix="mastervol-late-")
        try:
            wrapper = os.path.join(folder, "wrapper")
            with open(wrapper, "w") as script:
                script.write('#!/bin/sh\n# Five seconds of work, then the tool in its place.\nsleep 5\nexec "$@"\n')
            os.chmod(wrapper, 0o755)
            cases = [
                ("bash -c, whose last command is exec'd, after sleeping 5 s",
                 ["bash", "-c", 'sleep 5; exec "$0" "$@"'], {}),
                ("a wrapper that ends in exec after 5 s of work", [wrapper], {}),
                ("Python's execv after 5 s",
                 ["/usr/bin/python3", "-c", "import os, sys, time; time.sleep(5); os.execv(sys.argv[1], sys.argv[1:])"],
                 {}),
                ("a preloaded library that takes 2 s to start", [], with_test_clock(MASTERVOL_TEST_LOAD_DELAY_MS="2000")),
            ]
            with SoundServer() as server:
                for name, wrappers, environment in cases:
                    with self.subTest(name):
                        server.set_sink(*BEFORE)
                        run = run_tool(wrappers + [PROGRAM], ["30", "m"], dict(server.env, **environment))
                        self.assertEqual((run.status, run.output), (STATE_READ, b""))
                        self.assertEqual(server.sink(), LEVEL_AND_MUTE)
        finally:
            shutil.rmtree(folder)


def one_process_only():
    """The command before the program that leaves it one process and no thread: as root, as another user,
    from a copy in a tmpfs of a private mount namespace (a checkout or TMPDIR of mode 0700 is out of that
    user's reach), with a client configuration of its own that never comes."""
    if os.getuid() != 0:
        return ["prlimit", "--nproc=1"]
    script = ('mount -t tmpfs -o mode=755 tmpfs /run && cp "$1" /run/launch_record.so && cp "$2" /run/program && '
              'mkfifo -m 666 /run/client.conf && shift 2 && LD_PRELOAD=/run/launch_record.so '
              'exec setpriv --reuid=65534 --regid=65534 --clear-groups '
              'env PULSE_CLIENTCONFIG=/run/client.conf prlimit --nproc=1 /run/program "$@"')
    # The launch recorder that every run has goes with the program.
    return unshare("--mount") + ["sh", "-c", script, "sh",
            os.environ["MASTERVOL_LAUNCH_RECORDER"]]


# The program's own bounds, aimed at by its clock and by real pauses: name, point, actions (given the clock
# file and the server's processes), status, sink after.
CLOCK_BOUNDS = [
    ("state read just before its bound: the changes still land", EVERYTHING,
     lambda clock, pids: [Action("server", 3, move_clock(clock, STATE_READ_BY - 0.1))], STATE_READ, LEVEL_AND_MUTE),
    ("state read just past its bound: nothing is changed", EVERYTHING,
     lambda clock, pids: [Action("server", 3, move_clock(clock, STATE_READ_BY + 0.1))], 255, NOTHING),
    # The program's own clock stands still, so only the run's bound can end these.
    ("stalled before the state is read", POINTS[1],
     lambda clock, pids: [Action("server", 1, move_clock(clock, 1.0, frozen=True))], 255, NOTHING),
    ("stalled after the state is read", POINTS[3],
     lambda clock, pids: [Action("server", 3, move_clock(clock, 1.0, frozen=True))], STATE_READ, NOTHING),
]
# Real pauses leave the program a quarter of a second of real time or less: these run alone.
REAL_TIME_BOUNDS = [
    # Read at 4.0 s and acknowledged 0.6 s later: the changes have the rest of the run.
    ("changes acknowledged late in the run", EVERYTHING,
     lambda clock, pids: [Action("server", 3, move_clock(clock, 4.0)),
                          Action("client", 4, pause_processes(pids, 0.6))], STATE_READ, LEVEL_AND_MUTE),
    # Real time, not the program's clock: the state read at 3.9 s after the launch, and acknowledged 0.6 s
    # later.
    ("the server paused until 3.9 s into the run before the read, and 0.6 s before the changes", EVERYTHING,
     lambda clock, pids: [Action("client", 3, pause_processes_until(pids, 3.9)),
                          Action("client", 4, pause_processes(pids, 0.6))], STATE_READ, LEVEL_AND_MUTE),
]


class ClockBoundsTest(ServerRuns):
    """Bounds aimed at by the program's own clock, which a busy machine cannot shift. Its times count from
    the launch, as the program's deadlines do: a start-up made slow shows a deadline counted from later."""

    cases = CLOCK_BOUNDS

    def run_with_clock_moved(self, server, point, actions):
        """Runs `mastervol 30 m` through a proxy, with the test clock that `actions` may move."""
        folder = tempfile.mkdtemp(prefix="mastervol-clock-")
        try:
            clock = os.path.join(folder, "clock")
            environment = with_test_clock(MASTERVOL_TEST_CLOCK=clock, MASTERVOL_TEST_LOAD_DELAY_MS=SLOW_START_UP_MS)
            with StallingProxy(server.folder, server.socket, point, actions=actions(clock)) as proxy:
                return self.run_tool_at(server, proxy.runtime, **environment)
        finally:
            shutil.rmtree(folder)

    def test_the_bounds_as_the_program_keeps_them(self):
        for kind in KINDS:
            with SoundServer(kind) as server:
                pids = list(server.pids().values())
                for name, point, actions, expected_status, after in self.cases:
                    with self.subTest(name, server=kind):
                        server.set_sink(*BEFORE)
                        try:
                            status = self.run_with_clock_moved(server, point, lambda clock: actions(clock, pids))
                        finally:
                            resume_processes(pids)
                        self.assertEqual(status, expected_status)
                        self.assertEqual(server.sink(), after)


class RealTimeBoundsTest(ClockBoundsTest):
    """Bounds met in real pauses of the server: the suite runs this class alone."""

    cases = REAL_TIME_BOUNDS


if __name__ == "__main__":
    PROGRAM, TEST_CLOCK = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    requirements.main(sys.argv[:1] + sys.argv[3:])
