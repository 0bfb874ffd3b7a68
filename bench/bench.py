"""Measures mastervol and writes a Markdown report: Linux speed against the floor that libpulse sets and
against pactl over a private PulseAudio server (shared memory off and on), against PipeWire's own wpctl
over a private PipeWire, on ALSA's mixer (the tests' card double) against the floor that alsa-lib sets, instructions and peak memory, the
Windows program's size, imports and sections, and its start-up under Wine against an empty program.
Figures are reported, never asserted."""
import datetime
import os
import platform
import re
import shlex
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
for folder in ("", "linux", "windows", os.path.join("windows", "wine")):
    sys.path.insert(0, os.path.join(ROOT, "tests", folder))
from card_double import LAPTOP, CardDouble  # noqa: E402
from emulator import pe32_machine  # noqa: E402
from sound_server import SoundServer  # noqa: E402
from wine_endpoint_test import Wine, windows_path  # noqa: E402

LINUX_RUNS = int(os.environ.get("BENCH_LINUX_RUNS", "300"))
PIPEWIRE_RUNS = int(os.environ.get("BENCH_PIPEWIRE_RUNS", "100"))
WINE_RUNS = int(os.environ.get("BENCH_WINE_RUNS", "30"))
MASTERVOL = os.path.join(ROOT, "build", "host", "mastervol")
CARD_DOUBLE = os.path.join(ROOT, "build", "host", "libasound_module_ctl_mastervol_double.so")
BENCH_DIR = os.path.join(ROOT, "build", "bench")


def quiet(command, env=None):
    return subprocess.run(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)


def alternate(jobs, runs, warm_up=3):
    """Wall times in milliseconds, the jobs taking turns run by run so that drift hits all alike; the
    first few runs of each only warm caches up and are not counted."""
    for _ in range(warm_up):
        for job in jobs.values():
            job()
    times = {name: [] for name in jobs}
    for _ in range(runs):
        for name, job in jobs.items():
            start = time.perf_counter()
            job()
            times[name].append((time.perf_counter() - start) * 1000)
    return {name: statistics.median(values) for name, values in times.items()}


def timing_row(job, command, median, *references):
    """A table row: the job, its command, its median and its ratio to each reference median."""
    ratios = " | ".join("%.2f" % (median / reference) for reference in references)
    return "| %s | `%s` | %.2f ms | %s |" % (job, command, median, ratios)


def instructions(command, env):
    log = os.path.join(BENCH_DIR, "callgrind.log")
    quiet(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", "--log-file=" + log] + command, env)
    with open(log) as text:
        return int(re.search(r"Collected : (\d+)", text.read()).group(1))


def peak_memory_kib(command, env):
    # GNU time forks from a small process, so the figure is the program's own, not this interpreter's.
    report = os.path.join(BENCH_DIR, "time.txt")
    peaks = []
    for _ in range(5):
        quiet(["/usr/bin/time", "-f", "%M", "-o", report] + command, env)
        with open(report) as text:
            peaks.append(int(text.read().split()[-1]))
    return statistics.median(peaks)


def build_floor(name, library, output=None, also_loaded=(), sources=()):
    """A minimal client of the library, linked as the program is; `also_loaded` are libraries that it
    loads at start-up without using them, `sources` the tool's own files that it uses."""
    floor = os.path.join(BENCH_DIR, output or name)
    loaded = ["-Wl,--no-as-needed"] + ["-l" + extra for extra in also_loaded] if also_loaded else []
    subprocess.run(["g++", "-std=c++20", "-O2", "-fno-exceptions", "-static-libstdc++", "-static-libgcc",
                    "-Wl,--as-needed", "-Wl,-O1", "-I" + ROOT, os.path.join(ROOT, "bench", name + ".cpp")] +
                   [os.path.join(ROOT, source) for source in sources] + ["-o", floor, "-l" + library] + loaded,
                   check=True)
    return floor


# The tool's files that the floor needs to arm the run's bound as the tool does.
BOUND_SOURCES = ("cli/run_bound_linux.cpp", "cli/exit_status.cpp")


def instruction_rows(env, floor):
    """Instructions (callgrind) of a read with the server answering, against the libpulse floor ended as
    the tool ends (no teardown), and that floor arming the run's bound too."""
    tool = instructions([MASTERVOL], env)
    bare = instructions([floor, "--skip-teardown"], env)
    bounded = instructions([floor, "--skip-teardown", "--bound"], env)
    return [
        "| instructions (callgrind) | `mastervol` (a read) | the floor, no teardown | the same, arming the bound |",
        "| --- | --- | --- | --- |",
        "| count | %s | %s | %s |" % (format(tool, ","), format(bare, ","), format(bounded, ",")),
        "| against the floor | %.3f | 1.000 | %.3f |" % (tool / bare, bounded / bare),
        "",
        "Goal: a read within 1.04 times the floor's instructions: %s. The bound costs %s instructions." % (
            "met" if tool / bare <= 1.04 else "NOT met", format(bounded - bare, ",")),
    ]


def pulseaudio_section(kind, floor, floor_with_alsa, details):
    with SoundServer(kind, "bench") as server:
        env = server.env
        tool = [MASTERVOL, "30", "m"]
        pactl_read = ["pactl", "get-sink-volume", "@DEFAULT_SINK@"]
        pactl_job = [pactl_read, ["pactl", "get-sink-mute", "@DEFAULT_SINK@"],
                     ["pactl", "set-sink-volume", "@DEFAULT_SINK@", "30%"],
                     ["pactl", "set-sink-mute", "@DEFAULT_SINK@", "1"]]
        medians = alternate({
            "mastervol": lambda: quiet(tool, env),
            "floor": lambda: quiet([floor], env),
            "floor, no teardown": lambda: quiet([floor, "--skip-teardown"], env),
            "floor with alsa-lib": lambda: quiet([floor_with_alsa], env),
            "pactl read": lambda: quiet(pactl_read, env),
            "pactl x4": lambda: [quiet(command, env) for command in pactl_job],
        }, LINUX_RUNS)
        instruction_lines = instruction_rows(env, floor)
        if details:
            tool_instructions = instructions(tool, env)
            floor_instructions = instructions([floor], env)
            floor_with_alsa_instructions = instructions([floor_with_alsa], env)
            pactl_instructions = instructions(pactl_read, env)
            tool_memory = peak_memory_kib(tool, env)
            pactl_memory = peak_memory_kib(pactl_read, env)
    floor_ratio = medians["mastervol"] / medians["floor"]
    ratio = medians["mastervol"] / medians["pactl read"]
    shared_memory = "on, as desktops run it" if kind == "pulseaudio-shm" else "off"
    lines = [
        "## Linux: one full run against a private PulseAudio server, shared memory %s" % shared_memory,
        "",
        "Wall time, median of %d runs each, the jobs taking turns. The floor is `bench/pulse_floor.cpp`, the"
        " least that a libpulse client can do: load libpulse, connect, read the default sink, disconnect." % LINUX_RUNS,
        "",
        "| job | command | median | against the floor | against one `pactl` read |",
        "| --- | --- | --- | --- | --- |",
        timing_row("read, set level, set mute", "mastervol 30 m", medians["mastervol"], medians["floor"],
                   medians["pactl read"]),
        timing_row("the floor", "pulse_floor", medians["floor"], medians["floor"], medians["pactl read"]),
        timing_row("the floor, ended without a teardown", "pulse_floor --skip-teardown",
                   medians["floor, no teardown"], medians["floor"], medians["pactl read"]),
        timing_row("the floor, loading alsa-lib too, as mastervol did before it opened alsa-lib on the fallback alone",
                   "pulse_floor_alsa", medians["floor with alsa-lib"], medians["floor"], medians["pactl read"]),
        timing_row("read the level", "pactl get-sink-volume @DEFAULT_SINK@", medians["pactl read"], medians["floor"],
                   medians["pactl read"]),
        timing_row("the same job as mastervol, four `pactl` calls (read level, read mute, set level, set mute)",
                   "pactl ...", medians["pactl x4"], medians["floor"], medians["pactl read"]),
        "",
        "Goal: mastervol within 5 %% of the floor (which also makes three of its four round trips): %s (%+.1f %%)." % (
            "met" if floor_ratio <= 1.05 else "NOT met", (floor_ratio - 1) * 100),
        "",
    ] + instruction_lines
    if details:
        lines += [
            "",
            "| measure | `mastervol 30 m` | the floor | the floor, loading alsa-lib too | `pactl get-sink-volume` |",
            "| --- | --- | --- | --- | --- |",
            "| instructions (callgrind) | %s | %s | %s | %s |" % (
                format(tool_instructions, ","), format(floor_instructions, ","),
                format(floor_with_alsa_instructions, ","), format(pactl_instructions, ",")),
            "| peak resident memory | %d KiB | | | %d KiB |" % (tool_memory, pactl_memory),
            "",
            "Round trips to the server in a full run: four, none of them optional under libpulse: authentication,"
            " client name, the default sink's info (level and mute in one answer), and the level and mute requests,"
            " sent together and acknowledged together. A `pactl` read and the floor make the first three.",
        ]
    return lines


def linux_sections():
    floor = build_floor("pulse_floor", "pulse", sources=BOUND_SOURCES)
    floor_with_alsa = build_floor("pulse_floor", "pulse", "pulse_floor_alsa", ["asound"], BOUND_SOURCES)
    return (pulseaudio_section("pulseaudio", floor, floor_with_alsa, True) + [""] +
            pulseaudio_section("pulseaudio-shm", floor, floor_with_alsa, False) + [""] +
            pipewire_section(floor))


def alsa_section():
    floor = build_floor("alsa_floor", "asound")
    folder = os.path.join(BENCH_DIR, "alsa")
    os.makedirs(folder, exist_ok=True)
    card = CardDouble(folder, CARD_DOUBLE, LAPTOP)
    env = card.env
    medians = alternate({
        "mastervol": lambda: quiet([MASTERVOL, "30", "m"], env),
        "mastervol read": lambda: quiet([MASTERVOL], env),
        "floor": lambda: quiet([floor], env),
    }, LINUX_RUNS)
    floor_time = medians["floor"]
    return [
        "## Linux without a sound server: ALSA's mixer (the card double)",
        "",
        "The tests' card double (an ALSA external control plugin, laid out as an HD-Audio laptop) as the default"
        " control device, no sound server to find; wall time, median of %d runs each, taking turns. The floor is"
        " `bench/alsa_floor.cpp`: load alsa-lib, open the simple mixer on `default`, read a volume, close." % LINUX_RUNS,
        "",
        "| job | command | median | against the floor |",
        "| --- | --- | --- | --- |",
        timing_row("read, set level, set mute", "mastervol 30 m", medians["mastervol"], floor_time),
        timing_row("read", "mastervol", medians["mastervol read"], floor_time),
        timing_row("the floor", "alsa_floor", floor_time, floor_time),
        "",
        "A run without a server first tries the pulse connection (it finds no socket), which the floor does not;"
        " the double rewrites its state file on every change.",
    ]


def pipewire_section(floor):
    # wpctl finds PipeWire through XDG_RUNTIME_DIR, which the server's client environment sets.
    with SoundServer("pipewire", "bench") as server:
        env = server.env
        instruction_lines = instruction_rows(env, floor)
        medians = alternate({
            "mastervol": lambda: quiet([MASTERVOL, "30", "m"], env),
            "wpctl read": lambda: quiet(["wpctl", "get-volume", "@DEFAULT_AUDIO_SINK@"], env),
            "pactl read": lambda: quiet(["pactl", "get-sink-volume", "@DEFAULT_SINK@"], env),
        }, PIPEWIRE_RUNS)
    wpctl = medians["wpctl read"]
    return [
        "## Linux: one full run against a private PipeWire (WirePlumber, pipewire-pulse)",
        "",
        "Wall time, median of %d runs each, the three jobs taking turns:" % PIPEWIRE_RUNS,
        "",
        "| job | command | median | against one `wpctl` read |",
        "| --- | --- | --- | --- |",
        timing_row("read, set level, set mute", "mastervol 30 m", medians["mastervol"], wpctl),
        timing_row("read the level", "wpctl get-volume @DEFAULT_AUDIO_SINK@", wpctl, wpctl),
        timing_row("read the level", "pactl get-sink-volume @DEFAULT_SINK@", medians["pactl read"], wpctl),
        "",
    ] + instruction_lines


def imports(program):
    dump = subprocess.run(["i686-w64-mingw32-objdump", "-p", program], capture_output=True, text=True).stdout
    table, dll = {}, None
    for line in dump.splitlines():
        match = re.match(r"\s+DLL Name: (\S+)", line)
        if match:
            dll = match.group(1)
            table[dll] = []
        elif dll and re.match(r"\s+[0-9a-f]+\s+[0-9a-f]+\s+\w+$", line):
            table[dll].append(line.split()[-1])
        elif not line.strip():
            dll = None
    return table


def pe_sections(program):
    """[(section, size)] as objdump lists them."""
    dump = subprocess.run(["i686-w64-mingw32-objdump", "-h", program], capture_output=True, text=True).stdout
    return [(fields[1], int(fields[2], 16)) for fields in (line.split() for line in dump.splitlines())
            if len(fields) >= 7 and fields[0].isdigit()]


def linked_with_unwind_tables(build_dir):
    """The same objects linked by the linker's stock script, which keeps the runtime's unwind tables."""
    with open(os.path.join(build_dir, "CMakeFiles", "mastervol.dir", "link.txt")) as link:
        command = shlex.split(link.read().splitlines()[-1])
    output = os.path.join(BENCH_DIR, "mastervol-with-unwind-tables.exe")
    command = [output if part == "mastervol.exe" else part for part in command
               if not part.startswith(("-Wl,-T,", "-Wl,--out-implib"))]
    subprocess.run(command, cwd=build_dir, check=True)
    return output


def windows_size_section():
    build_dir = os.path.join(ROOT, "build", "windows-x86")
    program = os.path.join(build_dir, "mastervol.exe")
    size = os.path.getsize(program)
    table = imports(program)
    with open(program, "rb") as image:
        data = image.read()
    executed = {arguments: pe32_machine.run_program(data, arguments, "3f4ccccd", 0, [])[3].image_instructions
                for arguments in ((), ("30", "m"))}
    lines = [
        "## Windows: the shipped program",
        "",
        "`build/windows-x86/mastervol.exe`: %d bytes (%.1f KiB); target at most 16 KiB: %s." % (
            size, size / 1024, "met" if size <= 16384 else "NOT met"),
        "",
        "Instructions that the program's own image executes in a run, from the TLS callbacks to `exit`,"
        " counted in the CPU emulator (the imports and the endpoint are served outside the image):"
        " %s for `mastervol`, %s for `mastervol 30 m`." % (
            format(executed[()], ","), format(executed[("30", "m")], ",")),
        "",
        "| DLL | functions imported |",
        "| --- | --- |",
    ]
    for dll, functions in table.items():
        lines.append("| %s | %d: %s |" % (dll, len(functions), ", ".join(functions)))
    kept = linked_with_unwind_tables(build_dir)
    shipped, stock = dict(pe_sections(program)), dict(pe_sections(kept))
    lines += [
        "",
        "What each section holds, in bytes, as shipped and as the same objects link with the linker's stock"
        " script (which keeps the unwind tables of the runtime's start-up objects; the program itself is"
        " built without any):",
        "",
        "| section | shipped | stock script |",
        "| --- | --- | --- |",
    ]
    for name in stock:
        lines.append("| `%s` | %s | %s |" % (name, format(shipped[name], ",") if name in shipped else "-",
                                            format(stock[name], ",")))
    lines.append("| whole file | %s | %s |" % (format(size, ","), format(os.path.getsize(kept), ",")))
    return lines


def windows_startup_section():
    build_dir = os.path.join(ROOT, "build", "windows-x64")
    empty = os.path.join(BENCH_DIR, "empty_program.exe")
    subprocess.run(["x86_64-w64-mingw32-g++-win32", "-Os", "-s", "-municode", "-static",
                    os.path.join(ROOT, "bench", "empty_program.cpp"), "-o", empty], check=True)
    wine = Wine(build_dir)
    wine.start()
    try:
        wine.use_enumerator_server(windows_path(os.path.join(build_dir, "endpoint_double.dll")))
        folder = os.path.join(BENCH_DIR, "wine")
        os.makedirs(folder, exist_ok=True)
        launcher = os.path.join(build_dir, "launch.exe")
        double_env = {"ENDPOINT_DOUBLE_FOLDER": windows_path(folder)}

        def launch(program, arguments):
            wine.run([launcher, windows_path(os.path.join(folder, "status")), windows_path(os.path.join(folder, "out")),
                      windows_path(os.path.join(folder, "err")), " ".join([windows_path(program)] + arguments)],
                     "bench", double_env)

        medians = alternate({
            "mastervol": lambda: launch(os.path.join(build_dir, "mastervol.exe"), ["30", "m"]),
            "empty": lambda: launch(empty, []),
        }, WINE_RUNS)
    finally:
        wine.stop()
    return [
        "## Windows start-up under Wine",
        "",
        "The x86-64 build under wine64 with the endpoint test double, against an empty Windows program, each"
        " started through the test launcher; median of %d runs each, taking turns:" % WINE_RUNS,
        "",
        "| program | median |",
        "| --- | --- |",
        "| `mastervol.exe 30 m` | %.1f ms |" % medians["mastervol"],
        "| empty program | %.1f ms |" % medians["empty"],
        "",
        "Ratio: %.2f; what the tool adds over an empty process: %.1f ms (COM start-up, loading the server,"
        " the calls). Wine signals a process's start and exit in steps of about 50 ms, so these figures"
        " fall on those steps, and the same build measures one step more or less from run to run." % (
            medians["mastervol"] / medians["empty"], medians["mastervol"] - medians["empty"]),
    ]


def main():
    os.makedirs(BENCH_DIR, exist_ok=True)
    cpu = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo") if line.startswith("model name")), "?")
    lines = [
        "# mastervol benchmark report",
        "",
        "Made by `scripts/bench` on %s. Machine: %s, %d cores, %s, Linux %s." % (
            datetime.date.today().isoformat(), cpu, os.cpu_count(), platform.machine(), platform.release()),
        "",
    ]
    for section in (linux_sections, alsa_section, windows_size_section, windows_startup_section):
        lines += section() + [""]
    report = "\n".join(lines)
    with open(os.path.join(ROOT, "bench", "report.md"), "w") as out:
        out.write(report)
    print(report)


if __name__ == "__main__":
    main()
