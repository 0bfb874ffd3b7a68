"""The README's Linux shell examples, run as a user would run them (`mastervol` on PATH) against a
private sound server: what they print, and the state they leave.
Usage: readme_examples_linux_test.py PROGRAM"""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from readme_examples import example  # noqa: E402
from sound_server import SoundServer, channel_volume  # noqa: E402
from tool_run import check_no_sanitizer_reports  # noqa: E402

PROGRAM_DIR = None


def run_example(name, env):
    env = dict(env, PATH=PROGRAM_DIR + os.pathsep + os.environ["PATH"])
    run = subprocess.run(["sh", "-c", example(name)], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                         text=True, timeout=60)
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
            for name, (level, muted), printed in cases:
                with self.subTest(name):
                    server.set_sink([channel_volume(level)] * 2, muted)
                    run = run_example("sh-decode", server.env)
                    self.assertEqual((run.stdout, run.stderr), (printed, ""))
                    self.assertEqual(server.sink(), ([channel_volume(30)] * 2, True))
        no_server = dict(os.environ, PULSE_SERVER="unix:/nonexistent/native")
        self.assertEqual(run_example("sh-decode", no_server).stdout, "no sound server or no default output\n")

    def test_save_and_restore_puts_back_the_level_and_mute_found(self):
        with SoundServer() as server:
            for level, muted in ((57, True), (80, False), (100, True), (0, False)):
                with self.subTest(level=level, muted=muted):
                    server.set_sink([channel_volume(level)] * 2, muted)
                    run = run_example("sh-restore", server.env)
                    self.assertEqual((run.stdout, run.stderr), ("", ""))
                    self.assertEqual(server.sink(), ([channel_volume(level)] * 2, muted))


if __name__ == "__main__":
    PROGRAM_DIR = os.path.dirname(os.path.abspath(sys.argv[1]))
    unittest.main(argv=sys.argv[:1] + sys.argv[2:], verbosity=2)
