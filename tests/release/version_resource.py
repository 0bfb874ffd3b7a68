"""Prints what a Windows program's version resource says, as Properties → Details reads it: the fixed
flags (VS_FF_PRERELEASE 0x2, VS_FF_PRIVATEBUILD 0x8) and every string, one "name=value" a line.
Usage: version_resource.py PROGRAM.exe"""
import struct
import sys

KEY = "VS_VERSION_INFO\0".encode("utf-16-le")


def aligned(offset):
    return (offset + 3) & ~3


def node(image, start):
    """A version resource node: (key, value bytes, children, end)."""
    length, value_length, text = struct.unpack_from("<HHH", image, start)
    end = start + length
    key_end = start + 6
    while image[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = image[start + 6:key_end].decode("utf-16-le")
    value_start = aligned(key_end + 2)
    value_size = value_length * 2 if text else value_length
    value = image[value_start:value_start + value_size]
    children = []
    child = aligned(value_start + value_size)
    while child < end:
        children.append(node(image, child))
        child = aligned(children[-1][3])
    return key, value, children, end


def main():
    image = open(sys.argv[1], "rb").read()
    found = image.find(KEY)
    if found < 0:
        sys.exit("%s has no version resource" % sys.argv[1])
    key, fixed, children, _ = node(image, found - 6)
    signature, flags_mask, flags = struct.unpack_from("<I", fixed)[0], *struct.unpack_from("<II", fixed, 24)
    assert signature == 0xFEEF04BD, hex(signature)
    print("flags=0x%x" % (flags & flags_mask))
    for name, _, tables, _ in children:
        if name == "StringFileInfo":
            for _, _, strings, _ in tables:
                for string, value, _, _ in strings:
                    print("%s=%s" % (string, value.decode("utf-16-le").rstrip("\0")))


main()
