#!/usr/bin/python3
"""The stricter certificate padding check, written for the tests (Wine does
not have it): the certificate table is the file's end, holds one
WIN_CERTIFICATE entry, and after the signature's DER element there are at
most 8 bytes, all zero. Exit 0 when the file passes; otherwise the reason."""
import struct
import sys


def der_length(blob, at):
    """The length of the DER element at `at` (tag, length bytes, content)."""
    first = blob[at + 1]
    if first < 0x80:
        return 2 + first
    count = first & 0x7F
    if count == 0 or count > 4:
        raise ValueError("not a definite DER length")
    return 2 + count + int.from_bytes(blob[at + 2:at + 2 + count], "big")


def check(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        return "no PE signature"
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    entry = optional + {0x10B: 128, 0x20B: 144}[magic]
    offset, size = struct.unpack_from("<II", data, entry)
    if offset == 0 or size == 0:
        return "not signed"
    if offset + size != len(data):
        return "the certificate table is not the end of the file"
    length, revision, kind = struct.unpack_from("<IHH", data, offset)
    if (revision, kind) != (0x0200, 2):
        return "not a PKCS#7 entry"
    if (length + 7) // 8 * 8 != size:
        return "more than one entry, or an entry that does not fill the table"
    blob = data[offset + 8:offset + size]
    tail = blob[der_length(blob, 0):]
    if len(tail) > 8 or any(tail):
        return "%d bytes after the signature data" % len(tail)
    return None


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as f:
        problem = check(f.read())
    if problem:
        print("padding check: %s: %s" % (sys.argv[1], problem))
        sys.exit(1)
