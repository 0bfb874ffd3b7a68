"""Runs the Linux program as a caller would, for every Python test: its status, its time and everything
it printed. Under the sanitizers (MASTERVOL_SANITIZER_LOGS names the folder that ASAN_OPTIONS and
UBSAN_OPTIONS send their reports to, since the tool's own silence would swallow them), a run that left a
report fails with it.

A run's bound counts from the program's own start, which the process records (MASTERVOL_LAUNCH_RECORDER,
tests/linux/launch_record.cpp, preloaded into every run): on a busy machine a new process waits for a
core for a tenth of a second and more before its image starts. A run still going 3.5 s after that start
gets controls (MASTERVOL_BOUND_CONTROL, tests/linux/bound_control.cpp): processes armed for the instant
of its bound, which show how late the machine lets a process end that wakes at that instant. A run that
ends later than all of them, by more than an exit takes, missed its bound, however busy the machine; one
that ends before its bound needs no control."""
import collections
import glob
import os
import select
import subprocess
import sys
import tempfile
import time

Run = collections.namedtuple("Run", "status seconds output")

# What the end of a run takes after its bound, beyond what the controls' end takes: the exit of a larger
# process. A bound 0.1 s late fails. Under the sanitizers, whose runtime makes every exit of a process
# that did more (libpulse's) longer, by as much as 83 ms more than a control's with four busy loops on
# two cores, the allowance is wider: the plain build holds the bound to the 50 ms.
EXIT_TAKES_AT_MOST = 0.25 if os.environ.get("MASTERVOL_SANITIZER_LOGS") else 0.05
# The run's bound after its launch; a run that ended half a second before it cannot have missed it.
BOUND = 4.8
# The controls of a run still going then: started well before its bound, however slowly they start. The
# latest of three tells how late the machine was; one alone may have been woken early by luck.
CONTROLS_AFTER = 3.5
CONTROLS = 3
# How often the run's launch record is looked at: a wrapper may exec the program at any moment.
LOOK_EVERY = 0.1


# Under the sanitizers, a sweep over values that take the program down the same code (each raw value of a
# scale, each percentage, each generated set-up beside the rows that take every path) takes its first
# value, every SWEEP_STRIDE-th after it and its last: the sanitizers find faults in code, which the sample
# reaches, and the plain build holds every value.
SWEEP_STRIDE = 8


def sweep(values):
    """The values that a sweep runs in this build: all of them, or the sanitizers' sample."""
    values = list(values)
    if not os.environ.get("MASTERVOL_SANITIZER_LOGS"):
        return values
    sample = values[::SWEEP_STRIDE]
    return sample if (len(values) - 1) % SWEEP_STRIDE == 0 else sample + values[-1:]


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
    """A process, and its end, seen by a descriptor that becomes readable when it ends (a pidfd)."""

    def __init__(self, command, env, stdout=subprocess.DEVNULL, **options):
        self.start = time.monotonic()
        self.process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=stdout,
                                        stderr=subprocess.STDOUT, **options)
        self.ended = None
        self.ending = os.pidfd_open(self.process.pid)

    def close(self):
        self.process.kill()
        self.process.wait()
        if self.process.stdout:
            self.process.stdout.close()
        os.close(self.ending)


class ProgramRun(Process):
    """The run, and the starts that it records: every program of a wrapper chain records, and the run's
    launch is the last record of the process that the test started, which every wrapper here execs in
    its place."""

    def __init__(self, command, env, preexec_fn):
        self.record = tempfile.TemporaryFile()
        env = dict(env, LD_PRELOAD=with_launch_recorder(env.get("LD_PRELOAD")),
                   MASTERVOL_LAUNCH_RECORD_FD=str(self.record.fileno()))
        # The sanitizers' runtime need not come first when another library is preloaded.
        if "ASAN_OPTIONS" in env:
            env["ASAN_OPTIONS"] += ":verify_asan_link_order=0"
        super().__init__(command, env, subprocess.PIPE, preexec_fn=preexec_fn, pass_fds=[self.record.fileno()])
        self.controls = []
        self.controls_for = None

    def launch(self):
        """The run's launch as recorded so far (seconds and nanoseconds), or None."""
        self.record.seek(0)
        starts = [(int(fields[1]), int(fields[2]))
                  for fields in (line.split() for line in self.record.read().decode().splitlines())
                  if int(fields[0]) == self.process.pid]
        return starts[-1] if starts else None

    def arm_controls(self, launch, env):
        """Controls for the bound of this launch, where the run is still going at CONTROLS_AFTER."""
        self.close_controls()
        seconds, nanoseconds = launch[0] + int(BOUND), launch[1] + round(BOUND % 1 * 1e9)
        seconds, nanoseconds = seconds + nanoseconds // 1_000_000_000, nanoseconds % 1_000_000_000
        control_env = {name: value for name, value in env.items() if name != "LD_PRELOAD"}
        self.controls = [Process([os.environ["MASTERVOL_BOUND_CONTROL"], str(seconds), str(nanoseconds)],
                                 control_env) for _ in range(CONTROLS)]
        self.controls_for = launch

    def close_controls(self):
        for control in self.controls:
            control.close()
        self.controls = []

    def close(self):
        self.close_controls()
        super().close()
        self.record.close()


def seconds_of(launch):
    return launch[0] + launch[1] / 1e9


def watch(run, env, timeout):
    """Reads the run's output until it ends, seeing its end and its controls' ends in one thread, so that
    the machine's delays in seeing them fall on all alike. Past the timeout, None."""
    output = b""
    reading = run.process.stdout.fileno()
    poller = select.poll()
    poller.register(reading, select.POLLIN)
    poller.register(run.ending, select.POLLIN)
    by_descriptor = {run.ending: run}
    while run.ended is None:
        now = time.monotonic()
        if now >= run.start + timeout:
            return None
        launch = run.launch()
        if launch is not None and launch != run.controls_for and now >= seconds_of(launch) + CONTROLS_AFTER:
            for control in run.controls:
                if control.ended is None:
                    poller.unregister(control.ending)
            run.arm_controls(launch, env)
            for control in run.controls:
                poller.register(control.ending, select.POLLIN)
                by_descriptor[control.ending] = control
        for descriptor, _ in poller.poll(min(LOOK_EVERY, run.start + timeout - now) * 1000):
            if descriptor == reading:
                chunk = os.read(reading, 65536)
                output += chunk
                if not chunk:
                    poller.unregister(reading)
            else:
                by_descriptor[descriptor].ended = time.monotonic()
                poller.unregister(descriptor)
    while True:
        chunk = os.read(reading, 65536)
        if not chunk:
            return output
        output += chunk


def check_bound(run):
    """Fails a run that ended later than every control of its bound, by more than an exit takes."""
    launch = run.launch()
    if launch is None or run.ended - seconds_of(launch) <= BOUND - 0.5:
        return
    if run.controls_for != launch:
        raise AssertionError("no controls were armed for the run's bound")
    # The controls still going have not ended yet, later than the run.
    if all(control.ended is not None and control.ended < run.ended - EXIT_TAKES_AT_MOST for control in run.controls):
        last = max(control.ended for control in run.controls)
        raise AssertionError("the run ended %.3f s after its launch, %.3f s after the last of %d controls armed "
                             "for its bound" % (run.ended - seconds_of(launch), run.ended - last, CONTROLS))


def run_tool(program, arguments, env, timeout=30, preexec_fn=None):
    """program: the program's path, or a command that ends in it; preexec_fn, what the child does before
    it starts the command."""
    command = list(program) if isinstance(program, (list, tuple)) else [program]
    run = ProgramRun(command + list(arguments), env, preexec_fn)
    try:
        output = watch(run, env, timeout)
        if output is None:
            raise subprocess.TimeoutExpired(command, timeout)
        run.process.wait()
        check_bound(run)
    finally:
        run.close()
    check_no_sanitizer_reports()
    return Run(run.process.returncode, run.ended - run.start, output)


if __name__ == "__main__":
    # `tool_run.py sweep`: the lines of standard input that a sweep runs in this build, for shell tests.
    if sys.argv[1:] != ["sweep"]:
        sys.exit("usage: tool_run.py sweep <LINES")
    sys.stdout.writelines(sweep(sys.stdin))
