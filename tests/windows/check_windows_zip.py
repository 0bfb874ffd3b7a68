"""Builds the Windows zip with cpack and checks it: exactly the two programs (the console one and its
windowless twin), the guide and the licence (as .txt files with CRLF line ends, for every supported
Windows), a plain-text guide for the Windows user alone that names nothing the zip lacks (no folder of the
project's, no build step, no Linux tool, no Markdown, no programmer's words), in the order that user
needs it, ASCII in lines that fit an 80-column window, whose examples run as written from the unzipped
folder, and
programs whose version resources carry the project's version, who made them, their
copyright and each its own name. Checks by hand, not with `assert`, which
`python3 -O` would remove.
Usage: check_windows_zip.py BUILD_DIR VERSION"""
import os
import re
import struct
import subprocess
import sys
import zipfile

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def check(condition, message):
    if not condition:
        sys.exit("FAIL: " + message)


build, version = sys.argv[1], sys.argv[2]
subprocess.run(["cpack", "-G", "ZIP"], cwd=build, check=True, stdout=subprocess.DEVNULL)
archive = zipfile.ZipFile("%s/mastervol-%s-win32.zip" % (build, version))
names = sorted(archive.namelist())
check(names == ["LICENSE.txt", "README.txt", "mastervol.exe", "mastervolw.exe"], "the zip holds %s" % names)
for name in ("LICENSE.txt", "README.txt"):
    text = archive.read(name)
    check(text.count(b"\n") > 1 and text.count(b"\n") == text.count(b"\r\n"), name + " has line ends other than CRLF")

guide_bytes = archive.read("README.txt")
# Every character shows alike in the Notepad of every supported Windows, whatever its code page: ASCII.
outside = [line for line in guide_bytes.splitlines() if any(byte >= 0x80 for byte in line)]
check(not outside, "the guide holds characters outside ASCII: %s" % outside)
guide = guide_bytes.decode("ascii").replace("\r\n", "\n")
lines = guide.splitlines()
# Lines that fit an 80-column window, as plain text: no Markdown, no Linux tools, nothing of how the
# project is built or tested, no words of a programmer's.
# A snapshot's version (VERSION+gitDATE.COMMIT) is longer, and its guide must fit too.
snapshot_growth = len("+git20270105.e122312db849")
long_lines = [line for line in lines if len(line) + (snapshot_growth if version in line else 0) > 79]
check(not long_lines, "the guide's lines are wider than 79 columns: %s" % long_lines)
bullets = [line for line in lines if re.match(r"\s*[-*+] ", line)]
check(not bullets, "the guide has Markdown bullets: %s" % bullets)
for absent in ("scripts/", "build/", "docs/", "tests/", "--preset", "CMake", ".md", "ctest", "<!--", "apt install",
               "```", "| ---", "`", "sha256sum", "osslsigncode", "gpg", "Linux", "Wine", "emulator", "the tests", "<<",
               "@", "HRESULT", "ERROR_TIMEOUT", "base-10", "integer", "saturate", "subsystem", "interface"):
    check(absent not in guide, "the guide names %r, which a Windows user does not have" % absent)
for present in ("mastervol-%s" % version, "mastervolw.exe", "start \"\" /wait", "0x800705B4", ".\\mastervol.exe 30 m",
                "Get-AuthenticodeSignature", "$LASTEXITCODE", "LICENSE.txt", "4.8 s",
                "certutil -hashfile mastervol-%s-win32.zip SHA256" % version,
                "Get-FileHash .\\mastervol-%s-win32.zip" % version, "beside the zip, not in",
                "rundll32 sysdm.cpl,EditEnvironmentVariables", "Windows 10", "older versions",
                "SmartScreen", "Unblock", "0x80040154", "Target", "Program/script:", "Add arguments:",
                "Last Run Result"):
    check(present in guide, "the guide lacks %r" % present)
# Every example runs as written from the unzipped folder: each command line calls the programs as
# .\\mastervol.exe (cmd and PowerShell both run that), or by their full path.
commands = [line for line in lines if line.startswith("    ") and re.search(r"\bmastervolw?\.exe\b", line)]
check(commands, "the guide shows no command")
for line in commands:
    for call in re.finditer(r"(\S*?)mastervolw?\.exe\b", line):
        check(call.group(1).endswith(".\\") or re.match(r'"?[A-Z]:\\', call.group(1)),
              "the example %r calls the program as neither .\\%s nor by its path" % (line.strip(), call.group(0)))
# In the order a Windows user needs it: what it does, unzip and run, statuses, the ways to run it, and
# then checking a download.
headings = ["WHAT IT DOES", "UNZIP AND RUN", "USAGE", "EXIT STATUS", "FROM CMD", "FROM POWERSHELL",
            "FROM A SHORTCUT OR A HOTKEY", "FROM TASK SCHEDULER", "VERIFYING A DOWNLOAD"]
found = [line for line in lines if line in headings]
check(found == headings, "the guide's headings are %s" % found)


def string_value(program, key):
    """A StringFileInfo value: the UTF-16 key, padding to 32 bits, then the UTF-16 value."""
    start = program.find((key + "\0").encode("utf-16-le"))
    check(start >= 0, "no %s in the version resource" % key)
    start += len(key) * 2 + 2
    start += (4 - start % 4) % 4
    end = program.find(b"\0\0", start)
    while (end - start) % 2:
        end = program.find(b"\0\0", end + 1)
    return program[start:end].decode("utf-16-le")


def check_version_resource(name):
    program = archive.read(name + ".exe")
    # VS_FIXEDFILEINFO: the signature, the structure version, then file and product version, high and low.
    major, minor, patch = (int(part) for part in version.split("."))
    fixed = program.find(struct.pack("<I", 0xFEEF04BD))
    check(fixed >= 0, name + ": no version resource")
    file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<4I", program, fixed + 8)
    expected = ((major << 16) | minor, patch << 16)
    check((file_ms, file_ls) == expected, "%s: file version %x.%x" % (name, file_ms, file_ls))
    check((product_ms, product_ls) == expected, "%s: product version %x.%x" % (name, product_ms, product_ls))
    for key, value in [("CompanyName", "The mastervol developers"), ("FileDescription", "Master volume tool"),
                       ("FileVersion", version), ("InternalName", name), ("LegalCopyright", copyright),
                       ("OriginalFilename", name + ".exe"), ("ProductName", "mastervol"),
                       ("ProductVersion", version)]:
        check(string_value(program, key) == value, "%s: %s is %r" % (name, key, string_value(program, key)))


copyright = next(line for line in archive.read("LICENSE.txt").decode().splitlines() if line.startswith("Copyright "))
for name in ("mastervol", "mastervolw"):
    check_version_resource(name)
print("PASS: mastervol-%s-win32.zip" % version)
