"""Runs the Linux program as a caller would, for every Python test: its status, its time and everything
it printed. Under the sanitizers (MASTERVOL_SANITIZER_LOGS names the folder that ASAN_OPTIONS and
UBSAN_OPTIONS send their reports to, since the tool's own silence would swallow them), a run that left a
report fails with it."""
import collections
import glob
import os
import subprocess
import time

Run = collections.namedtuple("Run", "status seconds output")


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


def run_tool(program, arguments, env, timeout=30, preexec_fn=None):
    """program: the program's path, or a command that ends in it; preexec_fn, what the child does before
    it starts the command."""
    start = time.monotonic()
    command = list(program) if isinstance(program, (list, tuple)) else [program]
    done = subprocess.run(command + list(arguments), env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout, preexec_fn=preexec_fn)
    seconds = time.monotonic() - start
    check_no_sanitizer_reports()
    return Run(done.returncode, seconds, done.stdout)
