"""Runs the Linux program as a caller would, for every Python test: its status, its time and everything
it printed. Under the sanitizers (MASTERVOL_SANITIZER_LOGS names the folder that ASAN_OPTIONS and
UBSAN_OPTIONS send their reports to, since the tool's own silence would swallow them), a run that left a
report fails with it.

Every run has a control beside it (MASTERVOL_BOUND_CONTROL, tests/linux/bound_control.cpp): started
through the same wrappers at the same moment, and armed for the same instant as the run's bound, it shows
how late the machine lets a process end that wakes at that instant. A run that outlives its control by
more than an exit takes missed its bound, however busy the machine; one that ends first needs no control."""
import collections
import glob
import os
import subprocess
import threading
import time

Run = collections.namedtuple("Run", "status seconds output")

# What the end of a run takes after its bound, beyond what the control's end takes: the exit of a larger
# process. A bound 0.1 s late fails by far. Under the sanitizers, whose runtime makes every exit of a
# process that did more (libpulse's) longer, by as much as 83 ms more than the control's with four busy
# loops on two cores, the allowance is wider: the plain build holds the bound to the 50 ms.
EXIT_TAKES_AT_MOST = 0.25 if os.environ.get("MASTERVOL_SANITIZER_LOGS") else 0.05
# The run's bound after its launch; a run that ended half a second before it cannot have missed it.
BOUND = 4.8


def sanitizer_reports():
    folder = os.environ.get("MASTERVOL_SANITIZER_LOGS")
    reports = sorted(glob.glob(os.path.join(folder, "*"))) if folder else []
    text = ""
    for report in reports:
        with open(report, errors="replace") as log:
            text += "== %s\n%s" % (report, log.read())
        os.remove(report)
    return text


def check_no_sanitizer_reports():
    reports = sanitizer_reports()
    if reports:
        raise AssertionError("the sanitizers reported:\n" + reports)


class Process:
    """A process and its life, seen by a blocking wait: polling for its end would see it late. Once
    started, `watch` sets `seconds` when it ends, and ends it after `timeout`."""

    def __init__(self, command, env, preexec_fn, stdout):
        self.seconds = None
        self.start = time.monotonic()
        self.process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=stdout,
                                        stderr=subprocess.STDOUT, preexec_fn=preexec_fn)

    def watch(self, timeout):
        def wait():
            self.process.wait()
            self.seconds = time.monotonic() - self.start
        self.waiter = threading.Thread(target=wait, daemon=True)
        self.waiter.start()
        self.timer = threading.Timer(timeout, self.process.kill)
        self.timer.start()

    def end(self):
        self.process.kill()
        self.join()

    def join(self):
        self.waiter.join()
        self.timer.cancel()


def run_tool(program, arguments, env, timeout=30, preexec_fn=None):
    """program: the program's path, or a command that ends in it; preexec_fn, what the child does before
    it starts the command."""
    command = list(program) if isinstance(program, (list, tuple)) else [program]
    # Both started before any thread of the watch: a child that runs preexec_fn must be forked from one thread.
    run = Process(command + list(arguments), env, preexec_fn, subprocess.PIPE)
    control = Process(command[:-1] + [os.environ["MASTERVOL_BOUND_CONTROL"]], env, preexec_fn, subprocess.DEVNULL)
    run.watch(timeout)
    control.watch(timeout)
    output = run.process.stdout.read()
    run.process.stdout.close()
    run.join()
    if run.seconds >= timeout:
        control.end()
        raise subprocess.TimeoutExpired(command, timeout)
    # The control's life matters only where it ended by the run's end, give or take an exit; a run that
    # ended half a second before its bound cannot have missed it.
    if run.seconds > BOUND - 0.5:
        control.waiter.join(EXIT_TAKES_AT_MOST)
    if control.seconds is not None and run.seconds > control.seconds + EXIT_TAKES_AT_MOST:
        control.join()
        raise AssertionError("the run ended %.3f s after its start, %.3f s after a control armed for its bound"
                             % (run.seconds, run.seconds - control.seconds))
    control.end()
    check_no_sanitizer_reports()
    return Run(run.process.returncode, run.seconds, output)
