"""Builds the Windows zip with cpack and checks it: exactly the program, the README and the licence, and
a program whose version resource carries the project's version. Checks by hand, not with `assert`, which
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
check(names == ["LICENSE", "README.md", "mastervol.exe"], "the zip holds %s" % names)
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


for key, value in [("FileVersion", version), ("ProductVersion", version), ("ProductName", "mastervol"),
                   ("OriginalFilename", "mastervol.exe")]:
    check(string_value(key) == value, "%s is %r" % (key, string_value(key)))
check(string_value("FileDescription") != "", "no file description")
print("PASS: mastervol-%s-win32.zip" % version)
