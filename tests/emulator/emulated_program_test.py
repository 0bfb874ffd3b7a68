"""The shipped 32-bit program, its own bytes run in a CPU emulator from the PE entry point to `exit`.

Every case of the Windows table runs twice: with the image at its preferred base, and moved to another
base with its relocations applied. Each run is checked for its status, the calls on the endpoint's
objects in order (between one CoInitialize and one CoUninitialize), the state left behind, and the
machine's own rules (pe32_machine.py). A negative control proves that the stack check can fail.
Usage: emulated_program_test.py PROGRAM
"""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from emulator import pe32_machine  # noqa: E402
from windows_program_cases import CASES  # noqa: E402

PROGRAM = None  # the program's bytes, read from the command line
OTHER_BASE = 0x10000000


def expected_calls(case):
    return ["CoInitialize reserved=null"] + case.calls + ["CoUninitialize"]


class EmulatedProgramTest(unittest.TestCase):
    def run_case(self, case, base=None, program=None):
        level, muted = case.before
        return pe32_machine.run_program(program or PROGRAM, case.arguments, level, muted, case.faults, base)

    def test_cases_at_the_preferred_base_and_moved(self):
        for base in (None, OTHER_BASE):
            for case in CASES:
                with self.subTest(case.name, base=base):
                    status, calls, after, machine = self.run_case(case, base)
                    self.assertEqual(status, case.status)
                    self.assertEqual(calls, expected_calls(case))
                    self.assertEqual(after, case.after)
                    self.assertEqual(machine.base, base or machine.image.preferred_base)

    def test_a_caller_that_pops_a_callee_popped_argument_area_is_caught(self):
        # As if SetMasterVolumeLevelScalar had been declared cdecl: the caller no longer reserves its
        # argument area again after the call (sub esp, 12 becomes three nops).
        call_then_reserve = bytes.fromhex("ff521c83ec0c")
        at = PROGRAM.find(call_then_reserve)
        self.assertGreater(at, 0, "the level call's site was not found")
        patched = PROGRAM[:at + 3] + b"\x90" * 3 + PROGRAM[at + 6:]
        case = CASES[0]
        self.assertEqual(self.run_case(case)[0], case.status)  # the pattern is the level call's
        with self.assertRaisesRegex(pe32_machine.RunFailure, "SetMasterVolumeLevelScalar"):
            self.run_case(case, program=patched)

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
