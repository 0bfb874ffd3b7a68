"""The README's Linux shell and Python examples, run as a user would run them (`mastervol` on PATH)
against a private sound server: what they print, and the state they leave; and once more with mastervol
missing from PATH, with one whose shared library cannot be loaded, with a preloaded library that the loader
ignores (and warns of), and with one killed by a signal, where the restore recipes must leave the sink as it
began. The shell recipes run under every POSIX shell here: bash, dash and busybox's.
Usage: readme_examples_linux_test.py PROGRAM"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

# This folder's fixtures, and those that the Linux and Windows tests share.
for folder in (os.path.dirname(os.path.abspath(__file__)), os.path.dirname(os.path.dirname(os.path.abspath(__file__)))):
    sys.path.insert(0, folder)
import requirements  # noqa: E402
from readme_examples import example  # noqa: E402
from sound_server import SoundServer, channel_volume  # noqa: E402
from tool_run import check_no_sanitizer_reports  # noqa: E402

PROGRAM_DIR = None
# How each example's language runs it, by full path: the runs without mastervol may have a PATH without
# the system's folders.
SHELLS = [shell for shell in (["/bin/bash", "-c"], ["/bin/dash", "-c"], ["/bin/busybox", "sh", "-c"])
          if os.path.exists(shell[0])]
PYTHON = ["/usr/bin/python3", "-c"]
RUNNERS = {"sh-decode": ["/bin/sh", "-c"], "sh-restore": SHELLS[0], "python": PYTHON}
DECODERS = ("sh-decode", "python")
# Each restore recipe with each runner that it is for.
RESTORERS = [("sh-restore", shell) for shell in SHELLS] + [("python", PYTHON)]


def run_example(name, env, with_program=True, program_dir=None, runner=None):
    folders = os.environ["PATH"].split(os.pathsep)
    if with_program:
        folders.insert(0, program_dir or PROGRAM_DIR)
    else:
        # Without it means without any: a mastervol installed on the machine is left out too, and so is a
        # folder that this user cannot search (where a PATH lookup fails for want of permission instead).
        folders = [folder for folder in folders
                   if os.access(folder, os.X_OK) and not os.path.exists(os.path.join(folder, "mastervol"))]
    run = subprocess.run((runner or RUNNERS[name]) + [example(name)], env=dict(env, PATH=os.pathsep.join(folders)),
                         stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
    check_no_sanitizer_reports()
    return run


class ReadmeLinuxExamplesTest(unittest.TestCase):
    def test_decoding(self):
        cases = [
            ("not muted", (80, False), "was at 80 %, not muted\n"),
            ("muted", (10, True), "was at 10 %, muted\n"),
            ("muted at full", (100, True), "was at 100 %, muted\n"),
        ]
        with SoundServer() as server:
            for name in DECODERS:
                for case, (level, muted), printed in cases:
                    with self.subTest(case, example=name):
                        server.set_sink([channel_volume(level)] * 2, muted)
                        run = run_example(name, server.env)
                        self.assertEqual(run.stdout, printed)
                        self.assertEqual(run.stderr, "")
                        # The Python example also restores; the shell one leaves 30 %, muted.
                        after = (level, muted) if name == "python" else (30, True)
                        self.assertEqual(server.sink(), ([channel_volume(after[0])] * 2, after[1]))
                with self.subTest("no server", example=name):
                    no_server = dict(server.env, PULSE_SERVER="unix:/nonexistent/native")
                    self.assertEqual(run_example(name, no_server).stdout, "no sound server or no default output\n")

    def test_save_and_restore_puts_back_the_level_and_mute_found(self):
        with SoundServer() as server:
            for name, runner in RESTORERS:
                for level, muted in ((57, True), (80, False), (100, True), (0, False)):
                    with self.subTest(example=name, runner=runner[0], level=level, muted=muted):
                        server.set_sink([channel_volume(level)] * 2, muted)
                        run = run_example(name, server.env, runner=runner)
                        # The shell recipe restores in silence; the Python one also tells what it found.
                        said = "was at %d %%, %s\n" % (level, "muted" if muted else "not muted")
                        self.assertEqual((run.stdout, run.stderr), ("" if name == "sh-restore" else said, ""))
                        self.assertEqual(server.sink(), ([channel_volume(level)] * 2, muted))

    def test_without_the_program_nothing_changes(self):
        with SoundServer() as server:
            for name in RUNNERS:
                with self.subTest(example=name):
                    server.set_sink([channel_volume(57)] * 2, False)
                    run = run_example(name, server.env, with_program=False)
                    if name == "sh-decode":
                        self.assertEqual(run.stdout, "mastervol is not installed\n")
                    elif name == "python":
                        self.assertIn("FileNotFoundError", run.stderr)
                    self.assertEqual(server.sink(), ([channel_volume(57)] * 2, False))

    def test_a_program_that_cannot_run_cleanly_changes_nothing(self):
        folder = tempfile.mkdtemp(prefix="mastervol-broken-")
        try:
            library_missing = os.path.join(folder, "library-missing")
            killed = os.path.join(folder, "killed")
            os.makedirs(library_missing)
            os.makedirs(killed)
            # The program itself, asking the loader for a libpulse that no machine has.
            with open(os.path.join(PROGRAM_DIR, "mastervol"), "rb") as program:
                image = program.read()
            self.assertIn(b"libpulse.so.0\0", image)
            write_program(os.path.join(library_missing, "mastervol"), image.replace(b"libpulse.so.0\0", b"libpulse.so.9\0"))
            write_program(os.path.join(killed, "mastervol"), b"#!/bin/sh\nkill -TERM $$\n")
            # The loader warns of a library that it cannot preload, and runs the program all the same.
            ignored_preload = {"LD_PRELOAD": os.path.join(folder, "missing", "libnothing.so")}
            did_not_run = {"sh-decode": "mastervol did not run: ", "python": "mastervol did not run: ",
                           "sh-restore": "mastervol did not run cleanly, nothing changed: "}
            # case, program folder, environment, what is said (None: the recipe cannot tell), a detail of it
            cases = [
                ("library missing", library_missing, {}, did_not_run, "libpulse.so.9"),
                ("a preloaded library ignored", PROGRAM_DIR, ignored_preload, did_not_run, "libnothing.so"),
                # A shell cannot tell a signal's status from a state (the README says so).
                ("killed by a signal", killed, {},
                 {"python": "mastervol was killed by signal 15\n", "sh-restore": None}, ""),
            ]
            runners = [(name, None) for name in DECODERS] + RESTORERS
            with SoundServer() as server:
                for case, program_dir, environment, said, detail in cases:
                    for name, runner in runners:
                        if name not in said:
                            continue
                        with self.subTest(case, example=name, runner=(runner or RUNNERS[name])[0]):
                            server.set_sink([channel_volume(57)] * 2, False)
                            run = run_example(name, dict(server.env, **environment), program_dir=program_dir,
                                              runner=runner)
                            if said[name] is not None:
                                self.assertTrue(run.stdout.startswith(said[name]), run.stdout)
                                self.assertIn(detail, run.stdout)
                            # A decoder changes the volume when it runs; here nothing ran cleanly.
                            if name != "sh-decode" or case != "a preloaded library ignored":
                                self.assertEqual(server.sink(), ([channel_volume(57)] * 2, False))
        finally:
            shutil.rmtree(folder)


def write_program(path, content):
    with open(path, "wb") as program:
        program.write(content)
    os.chmod(path, 0o755)


if __name__ == "__main__":
    PROGRAM_DIR = os.path.dirname(os.path.abspath(sys.argv[1]))
    requirements.main(sys.argv[:1] + sys.argv[2:])
