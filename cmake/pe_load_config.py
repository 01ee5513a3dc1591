#!/usr/bin/env python3
"""Points a linked PE image's load-configuration entry at the structure its
`_load_config_used` symbol names: GNU ld leaves the entry empty, and Windows
reads the structure (its DependentLoadFlags among others) only through it.
Runs before stripping, as the symbol is found in the image's COFF symbol
table. The entry's size is the structure's own first field.

    pe_load_config.py IMAGE
"""

import struct
import sys

LOAD_CONFIG_ENTRY = 10
NAMES = (b"_load_config_used", b"__load_config_used")  # the second: i686's underscore


def sections(data, pe):
    """(virtual address, virtual size, raw size, raw offset) of each section."""
    count, = struct.unpack_from("<H", data, pe + 6)
    optional_size, = struct.unpack_from("<H", data, pe + 20)
    first = pe + 24 + optional_size
    found = []
    for i in range(count):
        virtual_size, address, raw_size, raw = struct.unpack_from("<IIII", data, first + 40 * i + 8)
        found.append((address, virtual_size, raw_size, raw))
    return found


def symbol(data, pe, names):
    """(section number, value) of the first symbol with one of the names."""
    table, count = struct.unpack_from("<II", data, pe + 12)
    strings = table + 18 * count
    i = 0
    while i < count:
        at = table + 18 * i
        if data[at:at + 4] == b"\0\0\0\0":
            start = strings + struct.unpack_from("<I", data, at + 4)[0]
            name = bytes(data[start:data.index(b"\0", start)])
        else:
            name = bytes(data[at:at + 8]).rstrip(b"\0")
        value, number = struct.unpack_from("<Ih", data, at + 8)
        if name in names and number > 0:
            return number, value
        i += 1 + data[at + 17]  # auxiliary records follow some symbols
    return None


def main(path):
    data = bytearray(open(path, "rb").read())
    pe, = struct.unpack_from("<I", data, 0x3C)
    if data[pe:pe + 4] != b"PE\0\0":
        sys.exit(f"{path}: not a PE image")
    found = symbol(data, pe, NAMES)
    if found is None:
        sys.exit(f"{path}: no _load_config_used symbol (strip after this step)")
    number, value = found
    address, _, _, raw = sections(data, pe)[number - 1]
    size, = struct.unpack_from("<I", data, raw + value)
    magic, = struct.unpack_from("<H", data, pe + 24)
    entries = pe + 24 + (96 if magic == 0x10B else 112)
    struct.pack_into("<II", data, entries + 8 * LOAD_CONFIG_ENTRY, address + value, size)
    open(path, "wb").write(data)


if __name__ == "__main__":
    main(sys.argv[1])
