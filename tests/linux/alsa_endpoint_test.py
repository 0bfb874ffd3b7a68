"""The Linux program on ALSA's own mixer, where no sound server runs: a card double (an ALSA external
control plugin of the tests', alsa/card_double.cpp) is the default control device through a
scratch home's .asoundrc, laid out as real hardware is. One table of cases runs on every layout, checked
against the program's own reading of each raw value and alsa-lib's dB of it, and a few levels worked by
hand; then the failures, and a sound server that answers, which is always used instead.
Every run has a private, empty runtime folder: no sound server to find, and no real card touched.
Usage: alsa_endpoint_test.py PROGRAM CARD_DOUBLE_LIBRARY"""
import json
import os
import random
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import unittest

# This folder's fixtures, and those that the Linux and Windows tests share.
for folder in (os.path.dirname(os.path.abspath(__file__)), os.path.dirname(os.path.dirname(os.path.abspath(__file__)))):
    sys.path.insert(0, folder)
import requirements  # noqa: E402
from card_double import LAPTOP, CardDouble  # noqa: E402
from fake_x_display import FakeXDisplay  # noqa: E402
from requirements import missing, unshare  # noqa: E402
from sound_server import KINDS, SoundServer, channel_volume, free_port  # noqa: E402
from stalling_proxy import POINTS, StallingProxy  # noqa: E402
from tool_run import run_tool, sweep  # noqa: E402

PROGRAM = CARD_DOUBLE = None
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FAILURE_STATUS = 255
SHT_DYNSYM, SHT_GNU_VERSYM, VERSION_HIDDEN = 11, 0x6FFFFFFF, 0x8000  # from elf.h

# The layouts of real hardware, as state files of the double.
LAYOUTS = {
    "HD-Audio laptop": LAPTOP,
    "Raspberry Pi headphone jack": "volume PCM -10239 400 minmax-mute:-10239:400 : -2000\nswitch PCM : 1\n",
    "USB speakers": "volume Speaker 0 37 none : 20 20\nswitch Speaker : 1 1\n",
    "no switch": "volume Master 0 64 scale:-4800:75 : 40 40\n",
    "coarse steps": "volume Master 0 7 scale:-2100:300 : 5 5\nswitch Master : 1 1\n",
    "muting minimum": "volume Master 0 31 scale-mute:-4650:150 : 20 20\nswitch Master : 1 1\n",
    "unequal channels": "volume Master 0 87 scale:-6525:75 : 70 50\nswitch Master : 1 1\n",
    "unequal channels without dB": "volume Speaker 0 37 none : 30 10\nswitch Speaker : 1 1\n",
    "a linear control that reads rounded up": "volume Speaker 0 37 none : 7 7\nswitch Speaker : 1 1\n",
    # PipeWire's ALSA control, where its pulse server does not run: linear, as the server counts.
    "six unequal channels without dB, PipeWire's range": "volume Master 0 65536 none : "
                                                         "52429 26214 13107 6554 39322 3277\nswitch Master : 1 1 1 1 1 1\n",
    # Names without a suffix, which the simple mixer reads as well: softvol's Master, a bare switch.
    "softvol's Master": "volume =Master 0 255 none : 200 200\n",
    # A Master that a jack has switched off gives way to the active element.
    "an inactive Master": "inactive-volume Master 0 87 scale:-6525:75 : 60 60\ninactive-switch Master : 1 1\n"
                          "volume Headphone 0 87 scale:-6525:75 : 50 50\nswitch Headphone : 1 1\n",
    # dB that cannot make a scale: read linearly.
    "a dB range table with a gap, over more than 256 raw values": "volume Master 0 300 "
        "range:0-100=-6000:20,150-300=-3000:20 : 200 200\nswitch Master : 1 1\n",
    "a flat dB table": "volume Master 0 31 minmax:-2000:-2000 : 20 20\nswitch Master : 1 1\n",
    "a switch named without a suffix": "volume Master 0 87 scale:-6525:75 : 60 60\nswitch =Master : 1 1\n",
    "switches that disagree": "volume Master 0 87 scale:-6525:75 : 60 60\nswitch Master : 1 0\n",
    "a switch alone listed first": "switch Beep : 1\nvolume Speaker 0 37 none : 20 20\nswitch Speaker : 1 1\n",
    # The mixer lists Speaker before PCM, whatever the card's own order.
    "two volumes and no Master": "volume PCM 0 255 scale:-5100:20 : 200 200\n"
                                 "volume Speaker 0 37 none : 20 20\nswitch Speaker : 1 1\n",
    "a dB range table": "volume Master 0 40 range:0-19=-6000:150,20-40=-3000:75 : 30 30\nswitch Master : 1 1\n",
    "a dB range table with a gap": "volume Master 0 40 range:0-15=-4650:150,20-40=-2400:120 : 30 30\n"
                                   "switch Master : 1 1\n",
    "a linear control whose minimum is not 0, unequal channels": "volume Master -10 27 none : 20 0\n"
                                                                 "switch Master : 1 1\n",
    "a dB range table with its top uncovered": "volume Master 0 40 range:0-35=-4650:100 : 30 30\n"
                                               "switch Master : 1 1\n",
}
HDMI = "switch IEC958 : 1 1\n"


# The levels of a few layouts worked by hand from their dB and ranges, on the cube-root scale that the
# manual states; every other layout is held against alsa-lib's read-back and the program's own readings.
WORKED_LEVELS = [
    # (layout, arguments, status, channels after)
    # Raw 60 is -20.25 dB of -65.25..0: (10^(-20.25/60) - 10^(-65.25/60)) / (1 - 10^(-65.25/60)) = 41.2 %;
    # 30 % lies between raw 51 (-27.0 dB, 29.7 %) and raw 52 (-26.25 dB, 30.9 %).
    ("HD-Audio laptop", ["30"], 100 + 41, [51, 51]),
    # 15 dB apart: -27.0 dB for the loudest, -42.0 dB (raw 31) for the other.
    ("unequal channels", ["30"], 100 + 58, [51, 31]),
    # -20.00 dB of a control whose minimum mutes: 10^(-24/60) = 39.8 %.
    ("Raspberry Pi headphone jack", ["30"], 100 + 40, [-2737]),
    ("muting minimum", ["0"], 100 + 53, [0, 0]),
    # Linear: 20/37 is 54.05 %; 50 % of 0..37 is 18.5, and of two as near, the quieter.
    ("USB speakers", ["50"], 100 + 54, [18, 18]),
    # 7/37 is 18.92 %, read as the nearest, 19.
    ("a linear control that reads rounded up", ["50"], 100 + 19, [18, 18]),
    # 200/255 is 78.4 %; 30 % of 0..255 is 76.5.
    ("softvol's Master", ["30"], 100 + 78, [76, 76]),
    # 30/37 is 81.08 %; the other channel keeps 10/30 of 11, 3.67.
    ("unequal channels without dB", ["30"], 100 + 81, [11, 4]),
    ("a linear control whose minimum is not 0, unequal channels", ["30"], 100 + 81, [1, -6]),
    # 80 % to 50 %: each channel keeps its proportion to the loudest (26214 of 52429 is 16383.7 of 32768).
    ("six unequal channels without dB, PipeWire's range", ["50"], 100 + 80, [32768, 16384, 8192, 4096, 24576, 2048]),
]
LAPTOP_STATUS, LAPTOP_AT_30 = WORKED_LEVELS[0][2], WORKED_LEVELS[0][3]


def state_name(state, kind, element):
    """The name in the state file of the element's control of this kind, or None."""
    return next((line.split()[1] for line in state.splitlines()
                 if line.startswith(kind + " ") and line.split()[1].lstrip("=") == element), None)


def encode(percent, muted):
    if not muted:
        return 100 + percent
    return 201 if percent == 100 else percent


class CardRuns(unittest.TestCase):
    """A scratch folder for each test's cards, and a run that ends in time and prints nothing."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="mastervol-alsa-")

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def run_program(self, card, arguments, env=None):
        run = run_tool(PROGRAM, arguments, env or card.env)
        self.assertEqual(run.output, b"")
        return run.status


class LayoutTest(CardRuns):
    """Thousands of short runs, all of them work, no waiting. With --share K/N, it takes every Nth layout
    from the Kth, so that N runs share them out. Each layout's levels are held against the program's own
    reading of each raw value (which must rise from 0 to 100, and each level read must read back as read
    once set), and its balance against alsa-lib's dB of each raw value. A reading costs one run: that run
    also sets a level read before, and the raw value that it leaves is read back in turn."""

    share = (1, 1)
    # Levels set on every layout, and a few more from a fixed seed.
    LEVELS = (0, 1, 5, 30, 57, 99, 100)
    SEEDED_LEVELS = 3

    def test_every_layout(self):
        which, count = self.share
        for layout, state in list(LAYOUTS.items())[which - 1::count]:
            card = CardDouble(self.folder, CARD_DOUBLE, state)
            element = chosen_element(card.env)
            name, switch = (state_name(state, kind, element["name"]) for kind in ("volume", "switch"))
            start = card.values("volume", name)
            low, high = element["minimum"], element["maximum"]
            switches = card.values("switch", switch)
            muted = bool(switches) and not any(switches)

            # The program's reading of each raw value run at, the raw value that each level set left, and the
            # levels read and not yet set.
            readings, left, unset = {}, {}, []

            def run_at(raw):
                """One run with every channel at raw, which sets the first level not yet set (or, with none,
                only reads): its status is the reading of raw, as found before the change."""
                card.set_values("volume", name, [raw] * len(start))
                level = unset.pop(0) if unset else None
                found = self.run_program(card, [] if level is None else [str(level)]) - 100
                if level is not None:
                    after = card.values("volume", name)
                    self.assertEqual(len(set(after)), 1, "level %d kept the channels equal" % level)
                    left[level] = after[0]
                self.assertEqual(readings.setdefault(raw, found), found, "raw %d reads alike each time" % raw)
                if found not in left and found not in unset:
                    unset.append(found)

            def reading(raw):
                """The program's reading of the element with every channel at raw."""
                if raw not in readings:
                    run_at(raw)
                return readings[raw]

            span = high - low
            sample = set(range(low, high + 1, 1 if span <= 256 else span // 40)) | {high} | set(start)
            with self.subTest(layout, case="the scale"):
                levels = [reading(raw) for raw in sweep(sorted(sample))]
                self.assertEqual(levels, sorted(levels))
                self.assertEqual((levels[0], levels[-1]), (0, 100))
            found = encode(reading(max(start)), muted)
            card.set_values("volume", name, start)
            with self.subTest(layout, case="read"):
                self.assertEqual(self.run_program(card, []), found)
            seeded = random.Random(layout).sample(range(101), self.SEEDED_LEVELS)
            after_30 = None
            for percent in self.LEVELS + tuple(seeded):
                with self.subTest(layout, case="level %d, the balance kept" % percent):
                    card.set_values("volume", name, start)
                    self.assertEqual(self.run_program(card, [str(percent)]), found)
                    after = card.values("volume", name)
                    read_back = self.run_program(card, []) - 100
                    self.check_level(element, start, after, percent, reading)
                    # It reads back as the nearest level that the control can show.
                    self.assertEqual(read_back, reading(max(after)))
                    if percent == 30:
                        after_30 = after
            for arguments in (["30", "m"], ["30", "u"]):
                with self.subTest(layout, case=" ".join(arguments)):
                    card.set_values("volume", name, start)
                    if switch:
                        card.set_values("switch", switch, switches)
                    self.run_program(card, arguments)
                    self.assertEqual(card.values("volume", name), after_30)
                    if switch:
                        self.assertEqual(card.values("switch", switch), [0 if arguments[1] == "m" else 1] * len(switches))
                        self.assertEqual(self.run_program(card, []), encode(reading(max(after_30)), arguments[1] == "m"))
                    else:
                        self.assertIsNone(card.values("switch", name.lstrip("=")))
                        self.assertEqual(self.run_program(card, []), 100 + reading(max(after_30)))
            for arguments, mute in ((["150", "m"], [0]), (["101", "u"], [1]), (["-5", "u"], [1]),
                                    (["-3014657", "m"], [0])):
                with self.subTest(layout, case="%s refused" % arguments[0]):
                    card.set_values("volume", name, start)
                    self.run_program(card, arguments)
                    self.assertEqual(card.values("volume", name), start)
                    if switch:
                        self.assertEqual(card.values("switch", switch), mute * len(start))
            with self.subTest(layout, case="each level read, once set, reads back as read"):
                # Until every level read has been set and every raw value that one left has been read,
                # with the switches as they came.
                if switch:
                    card.set_values("switch", switch, switches)
                while unset or left.values() - readings.keys():
                    run_at(low if unset else min(left.values() - readings.keys()))
                for level, raw in sorted(left.items()):
                    self.assertEqual(readings[raw], level, "level %d, set, left raw %d" % (level, raw))

    def check_level(self, element, start, after, percent, reading):
        """The loudest channel at the raw value nearest the level; every other as far below it in dB as the
        control allows where alsa-lib has dB for every raw value, and else in the same height to it, rounded
        to the nearest, halves up (from silence, at the level too)."""
        low, high, decibels = element["minimum"], element["maximum"], element["decibels"]
        loudest = start.index(max(start))
        target = after[loudest]
        if decibels is None:
            # Linear: of two raw values as near to the level, the quieter.
            self.assertTrue(-100 <= 2 * (100 * (target - low) - percent * (high - low)) < 100, target)
        else:
            # No neighbour reads nearer to the level.
            for neighbour in (target - 1, target + 1):
                if low <= neighbour <= high:
                    self.assertLessEqual(abs(reading(target) - percent), abs(reading(neighbour) - percent), neighbour)
        for channel, (before, raw) in enumerate(zip(start, after)):
            if channel == loudest:
                continue
            if decibels is not None:
                wanted = decibels[target - low] - (decibels[max(start) - low] - decibels[before - low])
                miss = abs(decibels[raw - low] - wanted)
                if raw > low:
                    self.assertLess(miss, abs(decibels[raw - 1 - low] - wanted), (channel, raw))
                if raw < high:
                    self.assertLessEqual(miss, abs(decibels[raw + 1 - low] - wanted), (channel, raw))
            elif max(start) == low:
                self.assertEqual(raw, target, channel)
            else:
                height, exact = max(start) - low, (before - low) * (target - low)
                self.assertTrue(-height < 2 * ((raw - low) * height - exact) <= height, (channel, raw))


class AlsaTest(CardRuns):
    """The failures, a card late or hung, and the choice between ALSA and a sound server."""

    def test_levels_worked_by_hand(self):
        for layout, arguments, status, after in WORKED_LEVELS:
            with self.subTest(layout):
                card = CardDouble(tempfile.mkdtemp(dir=self.folder), CARD_DOUBLE, LAYOUTS[layout])
                name = state_name(LAYOUTS[layout], "volume", chosen_element(card.env)["name"])
                self.assertEqual(self.run_program(card, arguments), status)
                self.assertEqual(card.values("volume", name), after)

    def test_failures_end_in_255_and_change_nothing(self):
        laptop = LAYOUTS["HD-Audio laptop"]
        cases = [
            ("no control with a volume (HDMI)", HDMI, None, {}),
            ("no device", laptop, "ctl.!default { type hw card 31 }\n", {}),
            ("a desktop's pulse plugin, no server running", laptop, "ctl.!default { type pulse }\n", {}),
            ("PULSE_SERVER named and missing", laptop, None, {"PULSE_SERVER": "unix:/nonexistent/native"}),
        ]
        for name, state, definition, environment in cases:
            with self.subTest(name):
                card = CardDouble(self.folder, CARD_DOUBLE, state)
                if definition:
                    card.use(definition)
                self.assertEqual(self.run_program(card, ["30", "m"], dict(card.env, **environment)), FAILURE_STATUS)
                self.assertEqual(card.read(), state)

    def test_an_element_written_in_each_controls_own_range(self):
        """An element that stands for two volume controls of different ranges: each is written in its own
        range as alsa-lib itself writes the element's value there (8 % of 0..87 is raw 7, which is 2.49 of
        0..31), and a level reads back as the nearest that the control the mixer reads can show (every level
        that it can show, as set)."""
        cases = [
            ("softvol's bare Master beside the codec's, 0..255 and 0..87",
             "volume =Master 0 255 none : 200 200\nvolume Master 0 87 none : 70 70\nswitch Master : 1 1\n",
             ["Master", "=Master"]),
            ("Master Playback Volume beside Master Volume, 0..87 and 0..31",
             "volume Master 0 87 none : 60 60\nvolume =Master_Volume 0 31 none : 20 20\nswitch Master : 1 1\n",
             ["Master", "=Master_Volume"]),
        ]
        for name, state, controls in cases:
            card = CardDouble(tempfile.mkdtemp(dir=self.folder), CARD_DOUBLE, state)
            ranges = {line.split()[1]: (int(line.split()[2]), int(line.split()[3]))
                      for line in state.splitlines() if line.startswith("volume ")}
            # What the control that the mixer reads can show, as the program reads it.
            low, high = ranges[controls[0]]
            shown = set()
            for raw in range(low, high + 1):
                card.set_values("volume", controls[0], [raw, raw])
                shown.add(self.run_program(card, []) - 100)
            written = alsa_lib_writes(card.env, "Master", card.path)
            for percent in (0, 1, 8, 10, 30, 50, 57, 99, 100):
                with self.subTest(name, level=percent):
                    card.write(state)
                    self.run_program(card, [str(percent)])
                    for control in controls:
                        low, high = ranges[control]
                        values = card.values("volume", control)
                        self.assertEqual(len(set(values)), 1, (control, values))
                        self.assertLessEqual(abs(100 * (values[0] - low) / (high - low) - percent), 100 / (high - low),
                                             (control, values))
                    self.assertIn({control: card.values("volume", control) for control in controls}, written)
                    nearest = min(sorted(shown), key=lambda level: abs(level - percent))
                    self.assertEqual(self.run_program(card, []) - 100, nearest)
                    if percent in shown:
                        self.assertEqual(nearest, percent)

    def test_controls_that_a_simple_reading_would_miss(self):
        """An element whose controls have an index above 0 (its level and mute go to that index's, not to
        index 0's of the same name), a channel that a driver reports beyond the control's range (it counts as
        the end it passed, and the write is not refused), and an element with two switch controls (a mute
        word sets both)."""
        cases = [
            ("an element of index 1 beside an inactive one of index 0",
             "inactive-volume Headphone 0 87 scale:-6525:75 : 60 60\ninactive-switch Headphone : 1 1\n"
             "volume Headphone,1 0 37 none : 20 20\nswitch Headphone,1 : 1 1\n", ["30", "m"], 100 + 54,
             {("volume", "Headphone,1"): [11, 11], ("switch", "Headphone,1"): [0, 0],
              ("inactive-volume", "Headphone"): [60, 60], ("inactive-switch", "Headphone"): [1, 1]}),
            ("a channel below the control's minimum", "volume Speaker 0 37 none : 30 -5\nswitch Speaker : 1 1\n",
             ["30"], 100 + 81, {("volume", "Speaker"): [11, 0], ("switch", "Speaker"): [1, 1]}),
            # Counted as 37, the other channel keeps 30/37 of the loudest's height; as 45 it would keep 30/45.
            ("a channel above the control's maximum", "volume Speaker 0 37 none : 30 45\nswitch Speaker : 1 1\n",
             ["30"], 100 + 100, {("volume", "Speaker"): [9, 11], ("switch", "Speaker"): [1, 1]}),
            ("Master Playback Switch beside Master Switch",
             "volume Master 0 87 none : 60 60\nswitch Master : 1 1\nswitch =Master_Switch : 1 1\n", ["30", "m"],
             100 + 69, {("volume", "Master"): [26, 26], ("switch", "Master"): [0, 0], ("switch", "=Master_Switch"): [0, 0]}),
        ]
        for name, state, arguments, status, after in cases:
            with self.subTest(name):
                card = CardDouble(tempfile.mkdtemp(dir=self.folder), CARD_DOUBLE, state)
                self.assertEqual(self.run_program(card, arguments), status)
                self.assertEqual({control: card.values(*control) for control in after}, after)

    def test_a_card_that_answers_late_or_hangs(self):
        """The state read by 4.3 s or nothing changed; a change is one write of all its channels, so a bound
        that falls inside a write leaves the element as it was or wholly changed, never half."""
        state = LAYOUTS["unequal channels"]
        _, _, found, level_set = next(row for row in WORKED_LEVELS if row[0] == "unequal channels")
        cases = [
            # (name, the double's settings, status, volumes after, switches after)
            ("answering after 1 s (the control)", "open_delay_ms 1000", found, level_set, [0, 0]),
            ("answering after 4.5 s", "open_delay_ms 4500", FAILURE_STATUS, [70, 50], [1, 1]),
            # The read that came too late is no state, even where only the bound ends the run.
            ("answering after 4.5 s, and its close never returns", "open_delay_ms 4500 stall_close 1",
             FAILURE_STATUS, [70, 50], [1, 1]),
            ("the level's write never returns", "stall_write 1", found, [70, 50], [1, 1]),
            ("the mute's write never returns", "stall_write 2", found, level_set, [1, 1]),
        ]
        for name, settings, status, volumes, switches in cases:
            with self.subTest(name):
                card = CardDouble(self.folder, CARD_DOUBLE, state)
                card.use(card.definition(settings))
                run = run_tool(PROGRAM, ["30", "m"], card.env)
                self.assertEqual((run.status, run.output), (status, b""))
                self.assertEqual((card.values("volume", "Master"), card.values("switch", "Master")),
                                 (volumes, switches))

    def test_a_named_server_is_never_passed_over_for_alsa(self):
        """Each way to name a server, with the server there (the tool and pactl both reach it) and missing
        (255 and the card untouched, and pactl finds no server either); the double is ALSA's default."""
        laptop = LAYOUTS["HD-Audio laptop"]
        can_unshare = subprocess.run(private_etc_pulse(["true"], "client.conf", ""), stdin=subprocess.DEVNULL,
                                     capture_output=True).returncode == 0
        with SoundServer("pulseaudio") as server:
            # Over TCP: a socket path in a TMPDIR with a blank could not be named.
            port = free_port()
            server.pactl("load-module", "module-native-protocol-tcp", "listen=127.0.0.1", "port=%d" % port,
                         "auth-anonymous=1")
            present = {"server": "tcp:127.0.0.1:%d" % port, "runtime": os.path.join(server.runtime, "pulse")}
            absent = {"server": "unix:/nonexistent/native", "runtime": os.path.join(self.folder, "empty")}
            os.makedirs(absent["runtime"], mode=0o700)
            for way, row in NAMED_SERVERS.items():
                environment, home_files, etc_file = row[:3]
                display_text = row[3] if len(row) > 3 else "%(server)s"
                for there, names in (("there", present), ("missing", absent)):
                    if there == "there" and not re.search(r"%\((server|runtime)\)s", display_text + str(row[:3])):
                        continue
                    with self.subTest(way, server=there):
                        if etc_file and not can_unshare:
                            missing("this machine allows no private mount namespace")
                        card = CardDouble(tempfile.mkdtemp(dir=self.folder), CARD_DOUBLE, laptop)
                        server.set_sink([channel_volume(80)] * 2, False)
                        values = dict(names, home=card.env["HOME"], machine=machine_id())
                        with FakeXDisplay({"PULSE_SERVER": display_text % values}) as display:
                            values["display"] = display.name
                            for name, text in home_files.items():
                                os.makedirs(os.path.dirname(os.path.join(card.env["HOME"], name)), exist_ok=True)
                                with open(os.path.join(card.env["HOME"], name), "w") as file:
                                    file.write(text % values)
                            env = dict(card.env, **{name: value % values for name, value in environment.items()
                                                    if value is not None})
                            for name in [name for name, value in environment.items() if value is None]:
                                del env[name]
                            status, reached = self.run_named(env, etc_file, values)
                        if there == "there":
                            self.assertTrue(reached, "the control: pactl reaches the named server")
                            self.assertEqual(status, 180)
                            self.assertEqual(server.sink(), ([channel_volume(30)] * 2, True))
                        else:
                            self.assertFalse(reached, "the control: pactl finds no server")
                            self.assertEqual(status, FAILURE_STATUS)
                            self.assertEqual(server.sink(), ([channel_volume(80)] * 2, False))
                        self.assertEqual(card.read(), laptop)

    def test_a_configuration_that_names_no_server_falls_back(self):
        """Where nothing names a server and none runs, the card changes, whatever else the client
        configuration holds, and what libpulse itself passes over (a folder named *.conf, a file larger than
        it reads) names nothing either. pactl, in the same environment, finds no server."""
        laptop = LAYOUTS["HD-Audio laptop"]
        level_set = LAPTOP_AT_30
        cases = {
            "nothing at all": {},
            "settings that name no server": {".config/pulse/client.conf": "autospawn = no\nenable-shm = no\n"},
            "a folder named .conf in client.conf.d": {".config/pulse/client.conf": "",
                                                      ".config/pulse/client.conf.d/50-server.conf/": None},
            "a client.conf of over 64 KiB, all comments": {".config/pulse/client.conf": "# a comment\n" * 7000},
            "an X display that publishes nothing": ("display", {}, True),
            # libpulse reads an X display's properties only over SSH.
            "an X display's PULSE_SERVER, and no SSH_CONNECTION": (
                "display", {"PULSE_SERVER": "unix:/nonexistent/native"}, False),
        }
        for name, files in cases.items():
            with self.subTest(name):
                card = CardDouble(tempfile.mkdtemp(dir=self.folder), CARD_DOUBLE, laptop)
                env = dict(card.env)
                shown = files if isinstance(files, tuple) else None
                with FakeXDisplay(shown[1] if shown else {}) as display:
                    if shown:
                        env.update(DISPLAY=display.name)
                        if shown[2]:
                            env.update(SSH_CONNECTION="10.0.0.1 50000 10.0.0.2 22")
                        files = {}
                    for path, text in files.items():
                        path = os.path.join(card.env["HOME"], path)
                        os.makedirs(os.path.dirname(path), exist_ok=True)
                        if text is not None:
                            with open(path, "w") as file:
                                file.write(text)
                    status, reached = self.run_named(env, None, {})
                self.assertFalse(reached, "the control: pactl finds no server")
                self.assertEqual(status, LAPTOP_STATUS)
                self.assertEqual((card.values("volume", "Master"), card.values("switch", "Master")),
                                 (level_set, [0, 0]))

    def run_named(self, env, etc_file, values):
        """(the tool's status for `30 m`, whether pactl reaches a server), both in this environment."""
        requirements.require_programs("pactl")
        def command(arguments):
            if not etc_file:
                return arguments
            (name, text), = etc_file.items()
            return private_etc_pulse(arguments, name, text % values)
        reached = subprocess.run(command(["pactl", "info"]), env=env, stdin=subprocess.DEVNULL,
                                 capture_output=True).returncode == 0
        run = run_tool(command([PROGRAM]), ["30", "m"], env)
        self.assertEqual(run.output, b"")
        return run.status, reached

    def test_a_machine_without_alsa_lib(self):
        """The server's path works without alsa-lib; the ALSA path gives 255 and prints nothing. With alsa-lib's
        runtime package alone (no libasound.so link, which only its development package brings), the ALSA
        path works."""
        laptop = LAYOUTS["HD-Audio laptop"]
        card = CardDouble(self.folder, CARD_DOUBLE, laptop)
        without_alsa_lib = private_mounts(HIDDEN_ALSA_LIB, [], [PROGRAM])
        if subprocess.run(private_mounts(HIDDEN_ALSA_LIB, [], ["true"]), stdin=subprocess.DEVNULL,
                          capture_output=True).returncode != 0:
            missing("this machine allows no private mount namespace")
        # The control: the same command reads the double where alsa-lib's runtime is there.
        self.assertEqual(run_tool(private_mounts(RUNTIME_ALSA_LIB_ONLY, [], [PROGRAM]), [], card.env).status,
                         LAPTOP_STATUS)
        run = run_tool(without_alsa_lib, ["30", "m"], card.env)
        self.assertEqual((run.status, run.output), (FAILURE_STATUS, b""))
        self.assertEqual(card.read(), laptop)
        with SoundServer("pulseaudio") as server:
            server.set_sink([channel_volume(80)] * 2, False)
            run = run_tool(without_alsa_lib, ["30", "m"], dict(server.env, HOME=card.env["HOME"]))
            self.assertEqual((run.status, run.output), (180, b""))
            self.assertEqual(server.sink(), ([channel_volume(30)] * 2, True))

    def test_an_alsa_lib_without_a_function_that_is_used(self):
        """An alsa-lib that lacks any one function of those the program uses, the first as much as the last:
        255, nothing printed, the card untouched. Each case is a copy of the machine's alsa-lib in which that
        function is a hidden version, which dlsym passes over and alsa-lib's own calls still find."""
        laptop = LAYOUTS["HD-Audio laptop"]
        card = CardDouble(self.folder, CARD_DOUBLE, laptop)
        if subprocess.run(private_mounts(ALSA_LIB_FROM, ["/dev/null"], ["true"]), stdin=subprocess.DEVNULL,
                          capture_output=True).returncode != 0:
            missing("this machine allows no private mount namespace")
        with open(os.path.join(SOURCE, "endpoint", "alsa_library.h")) as header:
            functions = re.findall(r"^\s*FUNCTION\((\w+)\)", header.read(), re.MULTILINE)
        real = alsa_lib_path()
        copy = os.path.join(self.folder, "libasound.so.2")
        # The control: the copy with nothing hidden works.
        hide_functions(real, copy, [])
        command = private_mounts(ALSA_LIB_FROM, [copy], [PROGRAM])
        self.assertEqual(run_tool(command, [], card.env).status, LAPTOP_STATUS)
        for function in functions:
            with self.subTest(function):
                hide_functions(real, copy, [function])
                found = alsa_client(card.env, "print(hasattr(asound, %r))\n" % function, command[:-1]).strip()
                self.assertEqual(found, "False", "the control: dlsym finds no %s in the copy" % function)
                run = run_tool(command, ["30", "m"], card.env)
                self.assertEqual((run.status, run.output), (FAILURE_STATUS, b""))
                self.assertEqual(card.read(), laptop)

    def test_what_a_run_leaves_in_the_home(self):
        """Without a runtime folder, libpulse (tried first, even where ALSA answers) leaves its runtime link
        in the home, to a folder of its own in TMPDIR; nothing else is left."""
        laptop = LAYOUTS["HD-Audio laptop"]
        card = CardDouble(self.folder, CARD_DOUBLE, laptop)
        command = private_mounts(NO_LOGIN_RUNTIME_FOLDERS, [], [PROGRAM])
        if subprocess.run(command[:-1] + ["true"], stdin=subprocess.DEVNULL, capture_output=True).returncode != 0:
            missing("this machine allows no private mount namespace")
        tmp = os.path.join(self.folder, "tmp")
        os.makedirs(tmp)
        # As cron starts it: none of a session's XDG folders.
        env = {name: value for name, value in card.env.items() if not name.startswith("XDG_")}
        self.assertEqual(run_tool(command, [], dict(env, TMPDIR=tmp)).status, LAPTOP_STATUS)
        left = []
        for folder, folders, files in os.walk(card.env["HOME"]):
            left += [os.path.relpath(os.path.join(folder, name), card.env["HOME"]) for name in folders + files]
        left.sort()
        self.assertEqual(left[:3], [".asoundrc", ".config", ".config/pulse"])
        self.assertEqual(len(left), 4, left)
        self.assertRegex(left[3], r"^\.config/pulse/.+-runtime$")
        self.assertEqual(os.path.dirname(os.readlink(os.path.join(card.env["HOME"], left[3]))), tmp)

    def use_double_over_any_server(self, card):
        """Debian's ALSA configuration makes the server's plugin the default device while a server runs;
        a hook of the home's own, which runs later, puts the double back."""
        double = os.path.join(self.folder, "double.conf")
        with open(double, "w") as definition:
            definition.write(card.definition())
        card.use('@hooks [ { func load files [ "%s" ] errors false } ]\n' % double)

    def test_a_server_that_answers_is_always_used(self):
        laptop = LAYOUTS["HD-Audio laptop"]
        card = CardDouble(self.folder, CARD_DOUBLE, laptop)
        self.use_double_over_any_server(card)
        for kind in KINDS:
            with self.subTest(server=kind), SoundServer(kind) as server:
                env = dict(server.env, HOME=card.env["HOME"])
                server.set_sink([channel_volume(80)] * 2, False)
                self.assertEqual(self.run_program(card, ["30", "m"], env), 180)
                self.assertEqual(server.sink(), ([channel_volume(30)] * 2, True))
                self.assertEqual(card.read(), laptop)
                # The control: there, while the server runs, ALSA's default device is the double.
                self.assertEqual(default_control_driver(env), "mastervol")

    def test_debians_own_configuration(self):
        """ALSA's configuration as Debian ships it with PulseAudio: a hook in /etc/alsa/conf.d makes the
        pulse plugin the default device while a server answers. Where none runs, the fallback changes the
        default card; where one answers, the server changes and the card does not, though ALSA's default is
        then the plugin. The one step that needs a kernel's card (ctl/default.conf, which asks the kernel for
        card 0) is the double, in a private mount namespace; the rest is the machine's own."""
        if not os.path.exists(PULSE_HOOK) or os.path.exists("/etc/asound.conf") or \
                subprocess.run(["dpkg", "--verify", "libasound2-data", "libasound2-plugins"],
                               capture_output=True).stdout:
            missing("ALSA's configuration here is not as Debian ships it beside PulseAudio")
        laptop = LAYOUTS["HD-Audio laptop"]
        card = CardDouble(self.folder, CARD_DOUBLE, laptop)
        card.use("")
        default = os.path.join(self.folder, "default.conf")
        with open(default, "w") as definition:
            definition.write(card.definition())
        command = private_mounts(DOUBLE_AS_CARD, [default], [PROGRAM])
        if subprocess.run(command[:-1] + ["true"], stdin=subprocess.DEVNULL, capture_output=True).returncode != 0:
            missing("this machine allows no private mount namespace")
        self.assertEqual(default_control_driver(card.env, command[:-1]), "mastervol")
        run = run_tool(command, ["30", "m"], card.env)
        self.assertEqual((run.status, run.output), (LAPTOP_STATUS, b""))
        self.assertEqual((card.values("volume", "Master"), card.values("switch", "Master")),
                         (LAPTOP_AT_30, [0, 0]))
        for kind in KINDS:
            with self.subTest(server=kind), SoundServer(kind) as server:
                card.write(laptop)
                env = dict(server.env, HOME=card.env["HOME"])
                server.set_sink([channel_volume(80)] * 2, False)
                self.assertEqual(default_control_driver(env, command[:-1]), "PulseAudio plug")
                run = run_tool(command, ["30", "m"], env)
                self.assertEqual((run.status, run.output), (180, b""))
                self.assertEqual(server.sink(), ([channel_volume(30)] * 2, True))
                self.assertEqual(card.read(), laptop)

    def test_a_server_found_that_fails_is_never_passed_over_for_alsa(self):
        laptop = LAYOUTS["HD-Audio laptop"]
        card = CardDouble(self.folder, CARD_DOUBLE, laptop)
        self.use_double_over_any_server(card)
        # The control: with no server at all, the double is what the program reads.
        self.assertEqual(self.run_program(card, []), LAPTOP_STATUS)
        socket_path = os.path.join(card.env["XDG_RUNTIME_DIR"], "pulse", "native")
        os.makedirs(os.path.dirname(socket_path), mode=0o700, exist_ok=True)
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as listener:
            listener.bind(socket_path)
            listener.listen(8)
            with self.subTest("a server that never answers"):
                self.assertEqual(self.run_program(card, ["30", "m"]), FAILURE_STATUS)
        with SoundServer("pulseaudio", "") as server:
            with self.subTest("a server without any sink"):
                self.assertEqual(self.run_program(card, ["30", "m"], dict(server.env, HOME=card.env["HOME"])),
                                 FAILURE_STATUS)
            with self.subTest("a server that hangs up before authenticating"), \
                    StallingProxy(server.folder, server.socket, POINTS[0], hang_up=True) as proxy:
                env = dict(server.env, HOME=card.env["HOME"], XDG_RUNTIME_DIR=proxy.runtime)
                self.assertEqual(self.run_program(card, ["30", "m"], env), FAILURE_STATUS)
        self.assertEqual(card.read(), laptop)


# The ways to name a server that libpulse follows, each as (environment, home files, /etc/pulse files[, the
# X display's PULSE_SERVER]) for a named server (%(server)s) and its runtime folder (%(runtime)s); a
# variable set to None is unset. The /etc cases run in a private mount namespace with a tmpfs over
# /etc/pulse. A row that names only the system's socket has no case with the server there.
A_LIST = "%(server)s /var/run/pulse/native"
X_DISPLAY = {"DISPLAY": "%(display)s", "SSH_CONNECTION": "10.0.0.1 50000 10.0.0.2 22"}
NAMED_SERVERS = {
    "PULSE_SERVER": ({"PULSE_SERVER": "%(server)s"}, {}, None),
    "the home's client.conf": ({}, {".config/pulse/client.conf": "default-server = %(server)s\n"}, None),
    "PULSE_CLIENTCONFIG": ({"PULSE_CLIENTCONFIG": "%(home)s/elsewhere.conf"},
                           {"elsewhere.conf": "default-server = %(server)s\n"}, None),
    "/etc/pulse/client.conf": ({}, {}, {"client.conf": "default-server = %(server)s\n"}),
    "/etc/pulse/client.conf.d": ({}, {}, {"client.conf.d/50-server.conf": "default-server = %(server)s\n"}),
    "a file named .conf in /etc/pulse/client.conf.d": ({}, {}, {"client.conf.d/.conf": "default-server = " + A_LIST + "\n"}),
    # Lists whose last place is the one that libpulse tries last where nothing names a server.
    "the home's client.conf, a list that ends at the system's socket":
        ({}, {".config/pulse/client.conf": "default-server = %(server)s /run/pulse/native\n"}, None),
    "PULSE_CLIENTCONFIG, a list that ends at /var/run/pulse/native": (
        {"PULSE_CLIENTCONFIG": "%(home)s/elsewhere.conf"},
        {"elsewhere.conf": "default-server = " + A_LIST + "\n"}, None),
    "the home's client.conf only includes a file that names it": (
        {}, {".config/pulse/client.conf": ".include %(home)s/included.conf\n",
             "included.conf": "default-server = " + A_LIST + "\n"}, None),
    # libpulse stops reading a file at a line that it cannot parse: the list before it stands.
    **{"a line libpulse cannot parse (%s) before an empty default-server" % line.strip(): (
        {}, {".config/pulse/client.conf": "default-server = " + A_LIST + "\n" + line + "default-server =\n"}, None)
       for line in ("frobnicate = 1\n", "a line without an equals sign\n", "[Properties]\n")},
    # libpulse reads a line in pieces of 4096 bytes: what follows the first piece of a comment is a line.
    "a comment of 4095 bytes runs on into an assignment": (
        {}, {".config/pulse/client.conf": "#" + "x" * 4094 + "default-server = " + A_LIST + "\n"}, None),
    "HOME unset, USERPROFILE's client.conf": (
        {"HOME": None, "USERPROFILE": "%(home)s",
         # alsa-lib finds the double's definition in the home: named to it directly.
         "ALSA_CONFIG_PATH": "/usr/share/alsa/alsa.conf:%(home)s/.asoundrc"},
        {".config/pulse/client.conf": "default-server = " + A_LIST + "\n"}, None),
    "PULSE_RUNTIME_PATH": ({"PULSE_RUNTIME_PATH": "%(runtime)s"}, {}, None),
    "an X display's PULSE_SERVER": (X_DISPLAY, {}, None),
    "an X display's PULSE_SERVER, a list that ends at the system's socket": (X_DISPLAY, {}, None, A_LIST),
    "an X display's PULSE_SERVER, this machine's system socket": (
        X_DISPLAY, {}, None, "{%(machine)s}/var/run/pulse/native"),
    "an X display's PULSE_SERVER, the system's socket alone": (X_DISPLAY, {}, None, "/var/run/pulse/native"),
}
# libpulse reads the .d folder beside a client.conf, as every installation has one.
PRIVATE_ETC_PULSE = ('mount -t tmpfs tmpfs /etc/pulse && mkdir /etc/pulse/client.conf.d && '
                     ': >/etc/pulse/client.conf && printf %s "$2" >"/etc/pulse/$1" && shift 2 && exec "$@"')


# Debian's hook that makes the pulse plugin ALSA's default while a server answers.
PULSE_HOOK = "/etc/alsa/conf.d/99-pulse.conf"
# The file given as ALSA's default control device, where Debian's asks the kernel for card 0.
DOUBLE_AS_CARD = 'mount --bind "$1" /usr/share/alsa/ctl/default.conf && shift && exec "$@"'


# The file given seen as alsa-lib, under every name that the loader finds it by.
ALSA_LIB_FROM = ('for library in $(/sbin/ldconfig -p | sed -n "s/.*libasound\\.so\\.2 .*=> //p"); do '
                 'mount --bind "$1" "$library" || exit 1; done && shift && exec "$@"')


# alsa-lib hidden, as on a machine without it: every name the loader finds it by leads to an empty file.
# The library folder seen through links, all but alsa-lib's development link: its runtime package alone.
RUNTIME_ALSA_LIB_ONLY = ('folder=$(dirname "$(/sbin/ldconfig -p | sed -n "s/.*libasound\\.so\\.2 .*=> //p" | head -n 1)") && '
                         'mount -t tmpfs tmpfs /mnt && mkdir /mnt/folder /mnt/view && '
                         'mount --bind "$folder" /mnt/folder && ln -s /mnt/folder/* /mnt/view/ && '
                         'rm -f /mnt/view/libasound.so && mount --bind /mnt/view "$folder" && '
                         '[ ! -e "$folder/libasound.so" ] && exec "$@"')
HIDDEN_ALSA_LIB = ('for library in $(/sbin/ldconfig -p | sed -n "s/.*libasound\\.so\\.2 .*=> //p"); do '
                   'mount --bind /dev/null "$library" || exit 1; done && exec "$@"')


# No login's runtime folder to be found: a tmpfs over /run/user (over /run where there is none).
NO_LOGIN_RUNTIME_FOLDERS = ('if [ -d /run/user ]; then mount -t tmpfs tmpfs /run/user; '
                            'else mount -t tmpfs tmpfs /run; fi && exec "$@"')


def machine_id():
    """The machine's id as libpulse reads it."""
    for path in ("/etc/machine-id", "/var/lib/dbus/machine-id"):
        if os.path.exists(path):
            with open(path) as file:
                return file.read().strip()
    return socket.gethostname()


def alsa_lib_path():
    """The machine's alsa-lib, as the loader finds it by its soname."""
    listing = subprocess.run(["/sbin/ldconfig", "-p"], capture_output=True, text=True, check=True).stdout
    return next(os.path.realpath(line.split(" => ")[1]) for line in listing.splitlines()
                if line.strip().startswith("libasound.so.2 "))


def hide_functions(source, destination, names):
    """Copies an ELF64 library, each named function's symbols made hidden versions: dlsym, which looks up
    no version, passes them over, while a caller bound to the version (the library's own) still finds
    them. Fails where a name is not defined there."""
    with open(source, "rb") as file:
        image = bytearray(file.read())
    section_offset, = struct.unpack_from("<Q", image, 0x28)
    entry_size, count = struct.unpack_from("<HH", image, 0x3A)
    sections = [struct.unpack_from("<IIQQQQIIQQ", image, section_offset + index * entry_size)
                for index in range(count)]
    symbols = next(section for section in sections if section[1] == SHT_DYNSYM)
    strings = sections[symbols[6]]
    versions = next(section for section in sections if section[1] == SHT_GNU_VERSYM)
    hidden = set()
    for index in range(symbols[5] // 24):
        name_offset, _, _, section_index = struct.unpack_from("<IBBH", image, symbols[4] + index * 24)
        start = strings[4] + name_offset
        name = bytes(image[start:image.index(0, start)]).decode()
        if name in names and section_index != 0:
            version, = struct.unpack_from("<H", image, versions[4] + index * 2)
            struct.pack_into("<H", image, versions[4] + index * 2, version | VERSION_HIDDEN)
            hidden.add(name)
    assert hidden == set(names), "not defined in %s: %s" % (source, set(names) - hidden)
    with open(destination, "wb") as file:
        file.write(image)


def private_mounts(script, arguments, command):
    """The command in a mount namespace of its own, after the script (with these arguments) has mounted
    what it needs there."""
    return unshare("--mount") + ["sh", "-c", script, "sh"] + arguments + command


def private_etc_pulse(command, name, text):
    """The command where /etc/pulse holds only the file given (and an empty client.conf)."""
    return private_mounts(PRIVATE_ETC_PULSE, [name, text], command)


def alsa_lib_writes(env, element, state):
    """What alsa-lib's simple mixer leaves in the double's volume controls (by their names in its state
    file) for each value of the element, set on every channel."""
    return json.loads(alsa_client(env, "import json\n"
        "mixer, low, high = ctypes.c_void_p(), ctypes.c_long(), ctypes.c_long()\n"
        "assert asound.snd_mixer_open(ctypes.byref(mixer), 0) == 0\n"
        "assert asound.snd_mixer_attach(mixer, b'default') == 0\n"
        "assert asound.snd_mixer_selem_register(mixer, None, None) == 0\n"
        "assert asound.snd_mixer_load(mixer) == 0\n"
        "asound.snd_mixer_find_selem.restype = ctypes.c_void_p\n"
        "identity = ctypes.c_void_p()\n"
        "assert asound.snd_mixer_selem_id_malloc(ctypes.byref(identity)) == 0\n"
        "asound.snd_mixer_selem_id_set_name(identity, %r)\n"
        "element = ctypes.c_void_p(asound.snd_mixer_find_selem(mixer, identity))\n"
        "asound.snd_mixer_selem_get_playback_volume_range(element, ctypes.byref(low), ctypes.byref(high))\n"
        "written = []\n"
        "for value in range(low.value, high.value + 1):\n"
        "    # Another value first: alsa-lib writes nothing for the value that it holds already.\n"
        "    for raw in (value + 1 if value < high.value else value - 1, value):\n"
        "        assert asound.snd_mixer_selem_set_playback_volume_all(element, ctypes.c_long(raw)) == 0\n"
        "    lines = [line.split() for line in open(%r)]\n"
        "    written.append({fields[1]: [int(v) for v in fields[fields.index(':') + 1:]]\n"
        "                    for fields in lines if fields[0] == 'volume'})\n"
        "print(json.dumps(written))\n" % (element.encode(), state)))


def alsa_client(env, code, wrapper=()):
    """What an ALSA client of the tests' own prints, run with this environment (through the wrapper
    command given): alsa-lib's own answer."""
    program = "import ctypes\nasound = ctypes.CDLL('libasound.so.2')\n" + code
    return subprocess.run(list(wrapper) + ["/usr/bin/python3", "-c", program], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, check=True).stdout


def default_control_driver(env, wrapper=()):
    """The driver name of ALSA's default control device, as a process with this environment opens it."""
    return alsa_client(env, "handle, info = ctypes.c_void_p(), ctypes.c_void_p()\n"
                            "assert asound.snd_ctl_open(ctypes.byref(handle), b'default', 0) == 0\n"
                            "asound.snd_ctl_card_info_malloc(ctypes.byref(info))\n"
                            "assert asound.snd_ctl_card_info(handle, info) == 0\n"
                            "asound.snd_ctl_card_info_get_driver.restype = ctypes.c_char_p\n"
                            "print(asound.snd_ctl_card_info_get_driver(info).decode())\n", wrapper).strip()


def chosen_element(env):
    """alsa-lib's own read-back of the element that the program must choose (an active Master, or else the
    first active one with a playback volume, in the mixer's order): its name, its raw range, and each raw
    value's dB where alsa-lib has dB for every one and not a single value for all (else None: the linear
    scale)."""
    return json.loads(alsa_client(env, "import json\n"
        "mixer, low, high, decibels = ctypes.c_void_p(), ctypes.c_long(), ctypes.c_long(), ctypes.c_long()\n"
        "assert asound.snd_mixer_open(ctypes.byref(mixer), 0) == 0\n"
        "assert asound.snd_mixer_attach(mixer, b'default') == 0\n"
        "assert asound.snd_mixer_selem_register(mixer, None, None) == 0\n"
        "assert asound.snd_mixer_load(mixer) == 0\n"
        "asound.snd_mixer_first_elem.restype = ctypes.c_void_p\n"
        "asound.snd_mixer_elem_next.restype = ctypes.c_void_p\n"
        "asound.snd_mixer_selem_get_name.restype = ctypes.c_char_p\n"
        "elements, element = [], asound.snd_mixer_first_elem(mixer)\n"
        "while element:\n"
        "    element = ctypes.c_void_p(element)\n"
        "    if asound.snd_mixer_selem_is_active(element) and asound.snd_mixer_selem_has_playback_volume(element):\n"
        "        elements.append((asound.snd_mixer_selem_get_name(element).decode(), element))\n"
        "    element = asound.snd_mixer_elem_next(element)\n"
        "name, element = next((item for item in elements if item[0] == 'Master'), elements[0])\n"
        "asound.snd_mixer_selem_get_playback_volume_range(element, ctypes.byref(low), ctypes.byref(high))\n"
        "table = []\n"
        "for raw in range(low.value, high.value + 1):\n"
        "    if asound.snd_mixer_selem_ask_playback_vol_dB(element, ctypes.c_long(raw), ctypes.byref(decibels)) != 0:\n"
        "        table = None\n"
        "        break\n"
        "    table.append(decibels.value)\n"
        "if table is not None and table[0] == table[-1]:\n"
        "    table = None\n"
        "print(json.dumps({'name': name, 'minimum': low.value, 'maximum': high.value, 'decibels': table}))\n"))


if __name__ == "__main__":
    PROGRAM, CARD_DOUBLE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    rest = sys.argv[3:]
    if rest[:1] == ["--share"]:
        LayoutTest.share = tuple(int(number) for number in rest[1].split("/"))
        rest = rest[2:]
    requirements.main(sys.argv[:1] + rest)
