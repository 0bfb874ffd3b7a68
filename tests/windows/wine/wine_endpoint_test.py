"""The Windows program as a process under Wine, with its full signed exit status.

Against a test double of the endpoint server (registered for the enumerator class in a private
prefix), every run is checked call by call: the calls in order with their arguments, all in a
single-threaded apartment, every object released, COM uninitialised (the double is unloaded by
COM, not by the process exit), the endpoint's state after the run, and silence. Then two runs on
Wine's own audio stack: with a PulseAudio server reachable, and with no audio device at all.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

# The Windows cases, one folder up, and the fixtures that the Linux and Windows tests share, two up.
for up in ("..", os.path.join("..", "..")):
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), up))
from readme_examples import example  # noqa: E402
from sound_server import SoundServer, client_environment  # noqa: E402
from windows_program_cases import CASES, L03, L05, L08, TIMED_OUT, hangs  # noqa: E402

WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver64"
ENUMERATOR_SERVER_KEY = r"HKCR\CLSID\{BCDE0395-E52F-467C-8E3D-C4579291692E}\InprocServer32"
WINE_OWN_ENUMERATOR = r"C:\windows\system32\mmdevapi.dll"
WINE_DRIVERS_KEY = r"HKCU\Software\Wine\Drivers"
# The console program and its windowless twin: the same cases, the same statuses.
PROGRAMS = ("mastervol.exe", "mastervolw.exe")

BUILD_DIR = None  # set from the command line


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def quoted(argument):
    return '"%s"' % argument if argument == "" or " " in argument else argument


class LaunchFailed(Exception):
    """Wine did not carry the launcher through: the program's run, if any, has no status to check."""


class Wine:
    """One private prefix under the build folder, served by one persistent wineserver."""

    def __init__(self, build_dir):
        self.build_dir = build_dir
        self.prefix = os.path.join(build_dir, "wine-prefix")
        # A client environment of no sound server, with a home of its own: Wine writes menus and file
        # associations into the home, and must never reach the caller's own sound session.
        session = os.path.join(build_dir, "wine-session")
        os.makedirs(os.path.join(session, "home"), exist_ok=True)
        # wineserver makes its socket's folder in TMPDIR, and leaves it there.
        os.makedirs(os.path.join(session, "tmp"), exist_ok=True)
        self.env = dict(client_environment(session), WINEPREFIX=self.prefix, WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=", TMPDIR=os.path.join(session, "tmp"))
        self.env.pop("DISPLAY", None)
        self.log_dir = os.path.join(build_dir, "wine-logs")
        os.makedirs(self.log_dir, exist_ok=True)

    def start(self):
        fresh = not os.path.exists(os.path.join(self.prefix, "system.reg"))
        self.server = subprocess.Popen([WINESERVER, "-p"], env=self.env, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if fresh:
            self.run(["wineboot", "-i"], "wineboot")

    def stop(self):
        subprocess.run([WINESERVER, "-k"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        self.server.wait(timeout=60)

    def run(self, arguments, log_name, extra_env=None):
        # Wine's helper processes keep pipes open, so its output goes to a file.
        with open(os.path.join(self.log_dir, log_name + ".log"), "wb") as log:
            return subprocess.run([WINE] + arguments, env=dict(self.env, **(extra_env or {})),
                                  stdin=subprocess.DEVNULL, stdout=log, stderr=log, timeout=120).returncode

    def set_registry(self, key, name, value):
        target = ["/ve"] if name is None else ["/v", name]
        code = self.run(["reg", "add", key] + target + ["/d", value, "/f"], "reg")
        if code != 0:
            raise RuntimeError("reg add %s failed" % key)

    def use_enumerator_server(self, dll_path):
        self.set_registry(ENUMERATOR_SERVER_KEY, None, dll_path)
        self.set_registry(ENUMERATOR_SERVER_KEY, "ThreadingModel", "Both")

    def run_tool(self, folder, arguments, extra_env=None, timed=False, program="mastervol.exe"):
        """Runs the program (mastervol.exe, or its windowless twin) through the launcher; returns (status,
        stdout, stderr), and with `timed` the process's life in seconds, from its creation to its exit,
        too."""
        files = {name: os.path.join(folder, name) for name in ("status", "stdout", "stderr")}
        for path in files.values():
            if os.path.exists(path):
                os.remove(path)
        command = " ".join([windows_path(os.path.join(self.build_dir, program))] +
                           [quoted(argument) for argument in arguments])
        launcher = os.path.join(self.build_dir, "launch.exe")
        log_name = "launch-" + os.path.basename(folder)
        launched = self.run([launcher, windows_path(files["status"]), windows_path(files["stdout"]),
                             windows_path(files["stderr"]), command], log_name, extra_env)
        if not os.path.exists(files["status"]):
            with open(os.path.join(self.log_dir, log_name + ".log"), errors="replace") as log:
                raise LaunchFailed("the launcher ended with %d and wrote no status; Wine said:\n%s"
                                   % (launched, log.read()))
        with open(files["status"]) as status:
            code, life = status.read().split()
        with open(files["stdout"], "rb") as out, open(files["stderr"], "rb") as err:
            ran = int(code), out.read(), err.read()
        return ran + (int(life) / 1000,) if timed else ran


# After the tool's last call, CoUninitialize lets COM unload the double: nothing of it is left alive.
UNLOADED_BY_COM = ["Unload alive=0 by=FreeLibrary"]
# A run ends within 5 s of its creation; one held by a call that never returns ends at its bound, 4.8 s.
RUN_TIME_BOUND = 5.0
HELD_RUN_ENDS_AFTER = 4.7
# A busy machine can spoil a run before the program's first call: the same case once more is enough on a
# machine running one suite, but with two suites at once, three runs of a case in a row have spent the
# whole bound in Wine's start. A case is run at least three times and until a minute has passed.
RUNS_OF_A_CASE = 3
RUN_AGAIN_FOR = 60
# What COM itself does with the class factory, not the tool.
COM_OWN_CALLS = ("DllGetClassObject", "QueryInterface IClassFactory", "AddRef IClassFactory",
                 "Release IClassFactory", "DllCanUnloadNow")


def run_until_the_program_starts(label, run_once):
    """run_once() makes one run in a fresh folder and returns (folder, result, reason): reason None where
    the run reached the program, else what shows that it did not. On a busy machine Wine, not the
    program, has failed to carry the launcher through, and has taken a run's whole bound (which counts
    from the process's creation) to bring the program to its first call. Such a run has nothing of the
    case to check: it is said and run again (see RUN_AGAIN_FOR). The double answers the same way
    every time, so a fault of the program's own repeats, and fails."""
    started = time.monotonic()
    attempt = 0
    while True:
        attempt += 1
        last = attempt >= RUNS_OF_A_CASE and time.monotonic() - started >= RUN_AGAIN_FOR
        try:
            folder, result, reason = run_once()
        except LaunchFailed as failure:
            if last:
                raise
            reason = str(failure)
        else:
            if last or reason is None:
                return folder, result
        print("%s: %s; running it again" % (label, reason), file=sys.stderr)


def read_calls(path):
    """The tool's calls without their apartment, and the apartments seen."""
    calls, apartments = [], set()
    with open(path) as log:
        for line in log.read().splitlines():
            if line.startswith(COM_OWN_CALLS):
                continue
            call, _, apartment = line.partition(" apt=")
            calls.append(call)
            if apartment:
                apartments.add(apartment)
    return calls, apartments


class DoubleFolder:
    """A case's folder for the double: the state before and the fault plan in, the state and calls out."""

    def __init__(self, name, before, faults):
        self.path = os.path.join(BUILD_DIR, "wine-cases", name.replace(" ", "-"))
        shutil.rmtree(self.path, ignore_errors=True)
        os.makedirs(self.path)
        with open(os.path.join(self.path, "state"), "w") as state:
            state.write("level=%s muted=%d" % before)
        with open(os.path.join(self.path, "faults"), "w") as plan:
            plan.write("\n".join(faults))
        self.env = {"ENDPOINT_DOUBLE_FOLDER": windows_path(self.path)}

    def state(self):
        with open(os.path.join(self.path, "state")) as state:
            level, muted = state.read().split()
        return level.removeprefix("level="), int(muted.removeprefix("muted="))

    def calls(self):
        """The calls, and the apartments seen; none where the double was never loaded."""
        path = os.path.join(self.path, "calls.log")
        return read_calls(path) if os.path.exists(path) else ([], set())


class EndpointDoubleTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.wine.use_enumerator_server(windows_path(os.path.join(BUILD_DIR, "endpoint_double.dll")))

    def run_case(self, program, case):
        """One run of the case in a fresh folder, run again where Wine never brought the program to its
        first call."""
        def run_once():
            folder = DoubleFolder(case.name, case.before, case.faults)
            ran = self.wine.run_tool(folder.path, case.arguments, folder.env, timed=True, program=program)
            if case.calls and folder.calls() == ([], set()):
                return folder, ran, "it ended with %d after %.3f s, and no call came to the double" % (ran[0], ran[3])
            return folder, ran, None
        return run_until_the_program_starts("%s, %s" % (program, case.name), run_once)

    def test_runs_against_the_double(self):
        for program in PROGRAMS:
            for case in CASES:
                with self.subTest(case.name, program=program):
                    self.check_case(program, case)

    def check_case(self, program, case):
        folder, ran = self.run_case(program, case)
        status, out, err, life = ran
        calls, apartments = folder.calls()
        self.assertEqual(status, case.status, "after %.3f s, with the calls %s" % (life, calls))
        # A run ended at its bound leaves the clean-up, the double's unloading too, to the process's end.
        self.assertEqual(calls, case.calls + ([] if hangs(case) else UNLOADED_BY_COM))
        self.assertLess(life, RUN_TIME_BOUND)
        if hangs(case):
            self.assertGreaterEqual(life, HELD_RUN_ENDS_AFTER)
        self.assertEqual(apartments, {"MAINSTA"}, "every call in the main single-threaded apartment")
        self.assertEqual(folder.state(), case.after)
        self.assertEqual((out, err), (b"", b""))


class ReadmeCmdExamplesTest(unittest.TestCase):
    """The README's cmd examples, run by Wine's cmd with mastervol.exe on its PATH, against the double."""

    @classmethod
    def setUpClass(cls):
        cls.wine.use_enumerator_server(windows_path(os.path.join(BUILD_DIR, "endpoint_double.dll")))

    def run_example(self, name, before, faults=()):
        """The example's output and its folder; run again where Wine never brought mastervol to its first
        call (every example here calls it)."""
        def run_once():
            folder = DoubleFolder("readme " + name, before, faults)
            script = os.path.join(folder.path, "example.bat")
            with open(script, "w", newline="\r\n") as batch:
                batch.write("@echo off\n" + example(name))
            log_name = "readme-" + name
            self.wine.run(["cmd", "/c", windows_path(script)], log_name,
                          dict(folder.env, WINEPATH=windows_path(BUILD_DIR)))
            with open(os.path.join(self.wine.log_dir, log_name + ".log"), encoding="ascii") as log:
                output = log.read().replace("\r\n", "\n")
            if folder.calls() == ([], set()):
                return folder, output, "it printed %r, and no call came to the double" % output
            return folder, output, None
        folder, output = run_until_the_program_starts("README example " + name, run_once)
        return output, folder

    def test_decoding(self):
        cases = [
            ("not muted", (L08, 0), [], "was at 80 percent, not muted\n"),
            ("muted", ("3dcccccd", 1), [], "was at 10 percent, muted\n"),  # 0.1
            ("muted at full", ("3f800000", 1), [], "was at 100 percent, muted\n"),
            ("no output device", (L08, 0), ["GetDefaultAudioEndpoint fail 0x80070490"],
             "failed with HRESULT -2147023728\n"),
        ]
        for name, before, faults, printed in cases:
            with self.subTest(name):
                output, _ = self.run_example("cmd-decode", before, faults)
                self.assertEqual(output, printed)

    def test_the_windowless_twin_through_start_wait(self):
        for name, before, faults, printed, after in [
            ("not muted", (L08, 0), [], "was at 80 percent, not muted\n", (L03, 1)),
            ("muted", ("3dcccccd", 1), [], "was at 10 percent, muted\n", (L03, 1)),
            ("no output device", (L08, 0), ["GetDefaultAudioEndpoint fail 0x80070490"],
             "failed with HRESULT -2147023728\n", (L08, 0)),
        ]:
            with self.subTest(name):
                output, folder = self.run_example("cmd-windowless", before, faults)
                self.assertEqual(output, printed)
                self.assertEqual(folder.state(), after)

    def test_save_and_restore_puts_back_the_level_and_mute_found(self):
        for before in ((L05, 1), (L08, 0), ("3f800000", 1)):
            with self.subTest(before=before):
                output, folder = self.run_example("cmd-restore", before)
                self.assertEqual(output, "")
                self.assertIn("SetMasterVolumeLevelScalar level=%s context=null" % L03, folder.calls()[0])
                self.assertEqual(folder.state(), before)


class WineOwnStackTest(unittest.TestCase):
    """No double: Wine's own enumerator, over its PulseAudio driver or over no driver at all."""

    @classmethod
    def setUpClass(cls):
        cls.wine.use_enumerator_server(WINE_OWN_ENUMERATOR)
        cls.folder = tempfile.mkdtemp(prefix="mastervol-wine-")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def test_with_a_pulseaudio_server_it_reports_wines_full_level(self):
        with SoundServer() as server:
            self.wine.set_registry(WINE_DRIVERS_KEY, "Audio", "pulse")
            status, out, err = self.run_once_started([], {"XDG_RUNTIME_DIR": server.runtime})
            # Wine's endpoint reports a full level, not muted, and ignores changes.
            self.assertEqual(status, 200)
            self.assertEqual((out, err), (b"", b""))

    def test_without_an_audio_device_it_reports_a_failure(self):
        self.wine.set_registry(WINE_DRIVERS_KEY, "Audio", "")
        status, out, err = self.run_once_started(["30", "m"])
        self.assertLess(status, -100)
        self.assertNotEqual(status, TIMED_OUT)
        self.assertEqual((out, err), (b"", b""))

    def run_once_started(self, arguments, extra_env=None):
        """A run, again where it timed out: Wine's own enumerator answers at once, so only Wine's start can
        take the whole bound, and a hang of the program's own repeats."""
        def run_once():
            ran = self.wine.run_tool(self.folder, arguments, extra_env)
            return None, ran, "it timed out" if ran[0] == TIMED_OUT else None
        return run_until_the_program_starts("Wine's own stack, %s" % " ".join(arguments), run_once)[1]


def main():
    global BUILD_DIR
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    options, rest = parser.parse_known_args()
    BUILD_DIR = os.path.abspath(options.build_dir)
    wine = Wine(BUILD_DIR)
    EndpointDoubleTest.wine = wine
    ReadmeCmdExamplesTest.wine = wine
    WineOwnStackTest.wine = wine
    wine.start()
    try:
        program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    finally:
        wine.stop()
    sys.exit(0 if program.result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
