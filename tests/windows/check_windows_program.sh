#!/bin/sh
# Checks a built Windows program as the loader sees it: format, subsystem (CUI, the console program;
# GUI, its windowless twin) of Windows 6.0, at most 16 KiB, no unwind tables, the manifest
# resource (type 24, ID 1, asInvoker without UI access), imports from Windows' own DLLs only, and the
# hardening the loader applies: NX compatible, dynamic base with its relocations kept, terminal-server
# aware, and (32-bit) no SEH handlers.
# Usage: check_windows_program.sh PROGRAM OBJDUMP EXPECTED_FORMAT CUI|GUI
set -eu
program=$1 objdump=$2 expected_format=$3 subsystem=$4
headers=$(mktemp)
trap 'rm -f "$headers"' EXIT
"$objdump" -p "$program" >"$headers"

fail() { echo "FAIL: $*" >&2; exit 1; }

grep -q "file format $expected_format\$" "$headers" || fail "not a $expected_format program"
grep -q "^Subsystem[[:space:]].*(Windows $subsystem)" "$headers" || fail "not of the $subsystem subsystem"
if [ "$expected_format" = pei-i386 ]; then
    [ "$(stat -c %s "$program")" -le 16384 ] || fail "the shipped program is $(stat -c %s "$program") bytes, over 16 KiB"
fi
# Windows Vista (6.0) is the floor: an older Windows must refuse to start it.
grep -q '^MajorSubsystemVersion[[:space:]]*6$' "$headers" || fail "subsystem version is not 6"
grep -q '^MinorSubsystemVersion[[:space:]]*0$' "$headers" || fail "subsystem version is not 6.0"
# objdump cuts section names to the eight characters that PE keeps.
"$objdump" -h "$program" | grep -q ' \.eh_fram' && fail "the program carries unwind tables"

# The resource tree: type 0x18 (RT_MANIFEST), and under it the ID 1.
resources=$(sed -n '/Resource Directory section/,$p' "$headers")
echo "$resources" | grep -q 'Entry: ID: 0x000018,' || fail "no RT_MANIFEST resource"
echo "$resources" | sed -n '/ID: 0x000018,/{n;n;p;}' | grep -q 'Entry: ID: 0x000001,' || fail "manifest is not ID 1"
grep -a -q '<requestedExecutionLevel level="asInvoker" uiAccess="false"/>' "$program" \
    || fail "manifest does not request asInvoker without UI access"

characteristics=$(sed -n 's/^DllCharacteristics[[:space:]]*//p' "$headers")
for flag in 0x40:DYNAMIC_BASE 0x100:NX_COMPAT 0x8000:TERMINAL_SERVICE_AWARE; do
    [ $((0x$characteristics & ${flag%%:*})) -ne 0 ] || fail "not ${flag#*:}"
done
if [ "$expected_format" = pei-i386 ]; then
    [ $((0x$characteristics & 0x400)) -ne 0 ] || fail "not NO_SEH"
fi
grep -q '^Entry 5 [0-9a-f]* 0*[1-9a-f][0-9a-f]* Base Relocation Directory' "$headers" \
    || fail "no relocations: the base cannot move"
grep -q 'relocations stripped' "$headers" && fail "relocations stripped"

imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' "$headers" | tr 'A-Z' 'a-z' | sort -u | tr '\n' ' ')
[ -n "$imports" ] || fail "objdump lists no imported DLL"
for dll in $imports; do
    case $dll in
        kernel32.dll | msvcrt.dll | ole32.dll) ;;
        *) fail "imports from $dll" ;;
    esac
done
echo "PASS: $program ($expected_format, $subsystem, $(stat -c %s "$program") bytes, manifest asInvoker, DllCharacteristics 0x$characteristics," \
    "imports: $imports)"
