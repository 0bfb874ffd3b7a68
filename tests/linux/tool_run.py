"""Runs the Linux program as a caller would, for every Python test: its status, its time and everything
it printed. Under the sanitizers (MASTERVOL_SANITIZER_LOGS names the folder that ASAN_OPTIONS and
UBSAN_OPTIONS send their reports to, since the tool's own silence would swallow them), a run that left a
report fails with it.

Every run has a control beside it (MASTERVOL_BOUND_CONTROL, tests/linux/bound_control.cpp): started
through the same wrappers at the same moment, and armed for the same instant after its own start as the
program's bound is after the program's, it shows how late the machine lets a process end that wakes at
that instant. Each start is the one that the process itself records (MASTERVOL_LAUNCH_RECORDER,
tests/linux/launch_record.cpp, preloaded into both): on a busy machine a new process waits for a core for
a tenth of a second and more before its image starts, and the bound counts from there. A run that
outlives its control, each from its own start, by more than an exit takes missed its bound, however busy
the machine; one that ends well before it needs no control."""
import collections
import glob
import os
import select
import subprocess
import tempfile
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


def with_launch_recorder(preload):
    """An LD_PRELOAD value with the launch recorder added."""
    recorder = os.environ["MASTERVOL_LAUNCH_RECORDER"]
    if not preload:
        return recorder
    return preload if recorder in preload.split(":") else "%s:%s" % (recorder, preload)


class Process:
    """A process, its launch as it recorded it, and its end, seen by a descriptor that becomes readable
    when it ends (a pidfd)."""

    def __init__(self, command, env, preexec_fn, stdout):
        self.record = tempfile.TemporaryFile()
        env = dict(env, LD_PRELOAD=with_launch_recorder(env.get("LD_PRELOAD")),
                   MASTERVOL_LAUNCH_RECORD_FD=str(self.record.fileno()))
        # The sanitizers' runtime need not come first when another library is preloaded.
        if "ASAN_OPTIONS" in env:
            env["ASAN_OPTIONS"] += ":verify_asan_link_order=0"
        self.start = time.monotonic()
        self.process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=stdout,
                                        stderr=subprocess.STDOUT, preexec_fn=preexec_fn,
                                        pass_fds=[self.record.fileno()])
        self.ended = None
        self.ending = os.pidfd_open(self.process.pid)

    def launch(self):
        """The last start that this process recorded (wrappers exec what they run in its place)."""
        self.record.seek(0)
        starts = [int(fields[1]) + int(fields[2]) / 1e9
                  for fields in (line.split() for line in self.record.read().decode().splitlines())
                  if int(fields[0]) == self.process.pid]
        if not starts:
            raise AssertionError("no launch on record for %s" % self.process.args)
        return starts[-1]

    def close(self):
        self.process.kill()
        self.process.wait()
        if self.process.stdout:
            self.process.stdout.close()
        os.close(self.ending)
        self.record.close()


def watch(run, control, timeout):
    """Reads the run's output until it ends, seeing both ends as they come in one thread, so that the
    machine's delays in seeing them fall on both alike. Past the timeout, the run is ended."""
    output = b""
    reading = run.process.stdout.fileno()
    poller = select.poll()
    for descriptor in (reading, run.ending, control.ending):
        poller.register(descriptor, select.POLLIN)
    while run.ended is None:
        left = run.start + timeout - time.monotonic()
        if left <= 0:
            return None
        for descriptor, _ in poller.poll(left * 1000):
            if descriptor == reading:
                chunk = os.read(reading, 65536)
                output += chunk
                if not chunk:
                    poller.unregister(reading)
            else:
                process = run if descriptor == run.ending else control
                process.ended = time.monotonic()
                poller.unregister(descriptor)
    while True:
        chunk = os.read(reading, 65536)
        if not chunk:
            return output
        output += chunk


def check_bound(run, control):
    """Fails a run that outlived its control, each from its own launch, by more than an exit takes."""
    if run.ended - run.start <= BOUND - 0.5:
        return
    held = run.ended - run.launch()
    if held <= BOUND - 0.5:
        return
    # The control's launch is on record from its start; had it ended by this moment, the run was late.
    judged_at = control.launch() + held - EXIT_TAKES_AT_MOST
    if control.ended is None:
        left = judged_at - time.monotonic()
        if left > 0 and select.select([control.ending], [], [], left)[0]:
            control.ended = time.monotonic()
    if control.ended is not None and control.ended < judged_at:
        raise AssertionError("the run ended %.3f s after its launch, %.3f s after a control armed for its bound"
                             % (held, held - (control.ended - control.launch())))


def run_tool(program, arguments, env, timeout=30, preexec_fn=None):
    """program: the program's path, or a command that ends in it; preexec_fn, what the child does before
    it starts the command."""
    command = list(program) if isinstance(program, (list, tuple)) else [program]
    run = Process(command + list(arguments), env, preexec_fn, subprocess.PIPE)
    control = Process(command[:-1] + [os.environ["MASTERVOL_BOUND_CONTROL"]], env, preexec_fn, subprocess.DEVNULL)
    try:
        output = watch(run, control, timeout)
        if output is None:
            raise subprocess.TimeoutExpired(command, timeout)
        run.process.wait()
        check_bound(run, control)
    finally:
        run.close()
        control.close()
    check_no_sanitizer_reports()
    return Run(run.process.returncode, run.ended - run.start, output)
