"""Builds the Windows zip with cpack and checks it: exactly the program, the README and the licence (as
.txt files with CRLF line ends, for every supported Windows), and a program whose version resource
carries the project's version, who made it and its copyright. Checks by hand, not with `assert`, which
`python3 -O` would remove.
Usage: check_windows_zip.py BUILD_DIR VERSION"""
import struct
import subprocess
import sys
import zipfile


def check(condition, message):
    if not condition:
        sys.exit("FAIL: " + message)


build, version = sys.argv[1], sys.argv[2]
subprocess.run(["cpack", "-G", "ZIP"], cwd=build, check=True, stdout=subprocess.DEVNULL)
archive = zipfile.ZipFile("%s/mastervol-%s-win32.zip" % (build, version))
names = sorted(archive.namelist())
check(names == ["LICENSE.txt", "README.txt", "mastervol.exe"], "the zip holds %s" % names)
for name in ("LICENSE.txt", "README.txt"):
    text = archive.read(name)
    check(text.count(b"\n") > 1 and text.count(b"\n") == text.count(b"\r\n"), name + " has line ends other than CRLF")
program = archive.read("mastervol.exe")

# VS_FIXEDFILEINFO: the signature, the structure version, then file and product version, high and low.
major, minor, patch = (int(part) for part in version.split("."))
fixed = program.find(struct.pack("<I", 0xFEEF04BD))
check(fixed >= 0, "no version resource")
file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<4I", program, fixed + 8)
expected = ((major << 16) | minor, patch << 16)
check((file_ms, file_ls) == expected, "file version %x.%x" % (file_ms, file_ls))
check((product_ms, product_ls) == expected, "product version %x.%x" % (product_ms, product_ls))


def string_value(key):
    """A StringFileInfo value: the UTF-16 key, padding to 32 bits, then the UTF-16 value."""
    start = program.find((key + "\0").encode("utf-16-le"))
    check(start >= 0, "no %s in the version resource" % key)
    start += len(key) * 2 + 2
    start += (4 - start % 4) % 4
    end = program.find(b"\0\0", start)
    while (end - start) % 2:
        end = program.find(b"\0\0", end + 1)
    return program[start:end].decode("utf-16-le")


copyright = next(line for line in archive.read("LICENSE.txt").decode().splitlines() if line.startswith("Copyright "))
for key, value in [("CompanyName", "The mastervol developers"), ("FileDescription", "Master volume tool"),
                   ("FileVersion", version), ("InternalName", "mastervol"), ("LegalCopyright", copyright),
                   ("OriginalFilename", "mastervol.exe"), ("ProductName", "mastervol"), ("ProductVersion", version)]:
    check(string_value(key) == value, "%s is %r" % (key, string_value(key)))
print("PASS: mastervol-%s-win32.zip" % version)
