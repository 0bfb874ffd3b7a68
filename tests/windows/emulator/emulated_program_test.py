"""The shipped 32-bit program, its own bytes run in a CPU emulator from the PE entry point to `exit`.

Every case of the Windows table runs twice: with the image at its preferred base, and moved to another
base with its relocations applied. Each run is checked for its status, the calls on the endpoint's
objects in order (between one CoInitialize and one CoUninitialize), the state left behind, and the
machine's own rules (pe32_machine.py). Two controls keep the stack check honest: a copy whose caller
forgets to reserve its argument area again must fail it, and a copy whose caller pushes its arguments
and then pops a saved register must pass it.
Usage: emulated_program_test.py PROGRAM
"""
import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from emulator import pe32_machine  # noqa: E402
from windows_program_cases import CASES, hangs  # noqa: E402

PROGRAM = None  # the program's bytes, read from the command line
OTHER_BASE = 0x10000000
# The level call as this compiler lays it out: call [edx+0x1c] on the stored arguments, then
# sub esp, 12 to reserve the argument area that the callee popped.
CALL_THEN_RESERVE = bytes.fromhex("ff521c83ec0c")
# The same call made the other common way, in a routine of its own: save a register, push the three
# arguments (copied from the argument area), call, restore the register, return. It comes back with
# ESP where the original came back after its sub esp, 12.
PUSHING_CALLER = bytes.fromhex(
    "53"          # push ebx
    "ff742410"    # push dword [esp+16]   the GUID pointer
    "ff742410"    # push dword [esp+16]   the level
    "ff742410"    # push dword [esp+16]   this
    "ff521c"      # call [edx+0x1c]       SetMasterVolumeLevelScalar, which pops the three
    "5b"          # pop ebx
    "c3")         # ret


def expected_calls(case):
    return ["CoInitialize reserved=null"] + case.calls + ([] if hangs(case) else ["CoUninitialize"])


# The watchdog's thread runs when the run's end waits for it, or when a call never returns, at the bound:
# it waits for what is left of the 4.8 s bound when it starts, never for a figure taken earlier, so the
# process ends at the bound however late its thread starts. The run's end, 50 ms after the process's
# creation on the emulated clock, waits for the thread no longer than what is left.
END_WAITS = [("thread", 4750), ("event", 4750)]
AT_THE_BOUND = pe32_machine.PROCESS_CREATED + pe32_machine.RUN_BOUND


class EmulatedProgramTest(unittest.TestCase):
    def run_case(self, case, base=None, program=None, patch=None):
        level, muted = case.before
        return pe32_machine.run_program(program or PROGRAM, case.arguments, level, muted, case.faults, base, patch)

    def level_call_site(self):
        at = PROGRAM.find(CALL_THEN_RESERVE)
        self.assertGreater(at, 0, "the level call's site was not found")
        return at

    def test_cases_at_the_preferred_base_and_moved(self):
        for base in (None, OTHER_BASE):
            for case in CASES:
                with self.subTest(case.name, base=base):
                    status, calls, after, machine = self.run_case(case, base)
                    self.assertEqual(status, case.status)
                    self.assertEqual(calls, expected_calls(case))
                    self.assertEqual(after, case.after)
                    self.assertEqual(machine.base, base or machine.image.preferred_base)
                    self.assertEqual(machine.terminated, hangs(case))
                    if hangs(case):
                        self.assertEqual((machine.waits[-1], machine.terminated_at), (("event", 0), AT_THE_BOUND))
                    else:
                        self.assertEqual(machine.waits[-2:], END_WAITS)

    def test_where_the_bound_cannot_be_armed_nothing_is_touched(self):
        def no_threads(machine):
            machine.fail_thread_creation = True

        def no_events(machine):
            machine.fail_event_creation = True

        case = CASES[0]
        for name, patch in (("no thread", no_threads), ("no event", no_events)):
            with self.subTest(name):
                status, calls, after, machine = self.run_case(case, patch=patch)
                # HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY), and not a single COM call.
                self.assertEqual((status, calls, after), (-2147024888, [], case.before))
                self.assertEqual(machine.co_initialize_calls, 0)

    def test_a_wall_clock_stepped_during_the_run(self):
        """A time sync that steps the wall clock after the run's start, an hour forward or back, changes
        neither the bound nor the status: every wait is what is left of the 4.8 s since the creation."""
        for hours in (1, -1):
            def stepped(machine):
                machine.wall_clock_step = hours * 3600 * 1000 * 10000

            for case in CASES:
                with self.subTest(case.name, hours=hours):
                    status, calls, after, machine = self.run_case(case, patch=stepped)
                    self.assertEqual((status, calls, after), (case.status, expected_calls(case), case.after))
                    if hangs(case):
                        self.assertEqual((machine.waits[-1], machine.terminated_at), (("event", 0), AT_THE_BOUND))
                    else:
                        self.assertEqual(machine.waits[-2:], END_WAITS)

    def test_a_watchdog_thread_that_starts_only_after_the_run(self):
        """The run's end waits for the watchdog's thread no longer than what is left of the bound; where the
        thread has not run by then, nothing of the run's frame may be read once it is gone: the process
        ends there, with the state's status, as the thread would have ended it."""
        def late_threads(machine):
            machine.threads_start_late = True

        for case in CASES[:2]:
            with self.subTest(case.name):
                status, calls, after, machine = self.run_case(case, patch=late_threads)
                self.assertEqual((status, calls, after), (case.status, expected_calls(case), case.after))
                self.assertTrue(machine.terminated)
                self.assertEqual(machine.waits[-1], ("thread", 4750))

    def test_a_caller_that_pops_a_callee_popped_argument_area_is_caught(self):
        # As if SetMasterVolumeLevelScalar had been declared cdecl: the caller no longer reserves its
        # argument area again after the call (sub esp, 12 becomes three nops).
        at = self.level_call_site()
        patched = PROGRAM[:at + 3] + b"\x90" * 3 + PROGRAM[at + 6:]
        case = CASES[0]
        self.assertEqual(self.run_case(case)[0], case.status)  # the pattern is the level call's
        with self.assertRaisesRegex(pe32_machine.RunFailure, "SetMasterVolumeLevelScalar"):
            self.run_case(case, program=patched)

    def test_a_caller_that_pushes_its_arguments_and_pops_a_saved_register_passes(self):
        at = self.level_call_site()

        def call_through_a_pushing_caller(machine):
            # The routine goes into the zero fill after .text's last byte, in the same mapped page, and
            # the call site becomes call rel32 to it, then a nop.
            _, rva, size, raw_offset, _ = next(s for s in machine.image.sections if s[0] == ".text")
            routine = machine.base + rva + ((size + 15) & ~15)
            self.assertLessEqual(routine + len(PUSHING_CALLER), machine.base + rva + ((size + 0xFFF) & ~0xFFF))
            site = machine.base + rva + at - raw_offset
            machine.uc.mem_write(routine, PUSHING_CALLER)
            machine.uc.mem_write(site, b"\xe8" + struct.pack("<i", routine - (site + 5)) + b"\x90")

        for base in (None, OTHER_BASE):
            for case in CASES:
                if "SetMasterVolumeLevelScalar" not in "".join(case.calls):
                    continue
                with self.subTest(case.name, base=base):
                    status, calls, after, machine = self.run_case(case, base, patch=call_through_a_pushing_caller)
                    self.assertEqual((status, calls, after), (case.status, expected_calls(case), case.after))

    def test_an_unserved_import_fails_the_run_with_its_name(self):
        served = pe32_machine.IMPORTS.pop(("ole32.dll", "CoUninitialize"))
        try:
            with self.assertRaisesRegex(pe32_machine.RunFailure, "ole32.dll!CoUninitialize"):
                self.run_case(CASES[0])
        finally:
            pe32_machine.IMPORTS[("ole32.dll", "CoUninitialize")] = served


def main():
    global PROGRAM
    with open(sys.argv[1], "rb") as program:
        PROGRAM = program.read()
    unittest.main(argv=sys.argv[:1] + sys.argv[2:], verbosity=2)


if __name__ == "__main__":
    main()
