#!/usr/bin/env python3
"""The Windows programs' images as the Windows loader reads them: the layout
of the build's linker script (no section of its own for the initializer
tables, thread-local data or imports) in an image that keeps the rules the
loader checks. Each image is read from its headers; nothing is run.

    pe_layout_test.py IMAGE...
"""

import struct
import sys
import unittest

EXECUTE, READ, WRITE = 0x20000000, 0x40000000, 0x80000000
UNINITIALIZED = 0x80
DYNAMIC_BASE, NX_COMPAT = 0x40, 0x100
IMPORT, RESOURCE, BASE_RELOCATION, TLS, LOAD_CONFIG, IAT = 1, 2, 5, 9, 10, 12


class Image:
    def __init__(self, path):
        self.path = path
        with open(path, "rb") as image:
            self.data = image.read()
        pe, = struct.unpack_from("<I", self.data, 0x3C)
        count, = struct.unpack_from("<H", self.data, pe + 6)
        optional_size, = struct.unpack_from("<H", self.data, pe + 20)
        optional = pe + 24
        magic, = struct.unpack_from("<H", self.data, optional)
        self.wide = magic == 0x20B
        self.base = struct.unpack_from("<Q" if self.wide else "<I", self.data,
                                       optional + (24 if self.wide else 28))[0]
        (self.section_alignment, self.file_alignment) = struct.unpack_from(
            "<II", self.data, optional + 32)
        self.image_size, self.headers_size = struct.unpack_from("<II", self.data, optional + 56)
        self.dll_characteristics, = struct.unpack_from("<H", self.data, optional + 70)
        entries = optional + (112 if self.wide else 96)
        self.directories = [struct.unpack_from("<II", self.data, entries + 8 * i)
                            for i in range(16)]
        self.sections = []
        for i in range(count):
            at = optional + optional_size + 40 * i
            name = self.data[at:at + 8].rstrip(b"\0").decode()
            vsize, rva, raw_size, raw, = struct.unpack_from("<IIII", self.data, at + 8)
            flags, = struct.unpack_from("<I", self.data, at + 36)
            self.sections.append((name, rva, vsize, raw, raw_size, flags))

    def section_of(self, rva, size=1):
        """The section that holds [rva, rva + size), or None."""
        for section in self.sections:
            _, start, vsize, _, _, _ = section
            if start <= rva and rva + size <= start + vsize:
                return section
        return None

    def read(self, rva, size):
        _, start, _, raw, raw_size, _ = self.section_of(rva, size)
        offset = rva - start
        if offset + size > raw_size:
            return bytes(size)  # past the file's part of the section: zeros
        return self.data[raw + offset:raw + offset + size]

    def pointer(self, rva):
        return struct.unpack("<Q" if self.wide else "<I",
                             self.read(rva, 8 if self.wide else 4))[0]


def up(value, alignment):
    return -(-value // alignment) * alignment


def each_image(test):
    def run(self):
        for path in self.images:
            with self.subTest(image=path):
                test(self, Image(path))
    return run


class ImageLayout(unittest.TestCase):
    images = []

    @each_image
    def test_small_sections_live_in_larger_ones(self, image):
        names = [section[0] for section in image.sections]
        for gone in (".CRT", ".tls", ".idata"):
            self.assertNotIn(gone, names)
        self.assertEqual(len(names), len(set(names)), names)

    @each_image
    def test_sections_keep_the_loaders_rules(self, image):
        self.assertEqual(image.headers_size % image.file_alignment, 0)
        expected = up(image.headers_size, image.section_alignment)
        for name, rva, vsize, raw, raw_size, flags in image.sections:
            # Adjacent in memory, in order, at the section alignment.
            self.assertEqual(rva, expected, name)
            expected = up(rva + max(vsize, 1), image.section_alignment)
            if raw_size:
                self.assertEqual(raw % image.file_alignment, 0, name)
                self.assertEqual(raw_size % image.file_alignment, 0, name)
                self.assertLessEqual(raw + raw_size, len(image.data), name)
                self.assertGreaterEqual(raw, image.headers_size, name)
            self.assertFalse(flags & EXECUTE and flags & WRITE, name)
            self.assertTrue(flags & READ, name)
        self.assertEqual(image.image_size, expected)

    @each_image
    def test_randomized_base_and_no_executable_data(self, image):
        self.assertEqual(image.dll_characteristics & (DYNAMIC_BASE | NX_COMPAT),
                         DYNAMIC_BASE | NX_COMPAT)
        rva, size = image.directories[BASE_RELOCATION]
        self.assertEqual(image.section_of(rva, size)[0], ".reloc")
        executable = [s[0] for s in image.sections if s[5] & EXECUTE]
        self.assertEqual(executable, [".text"])

    @each_image
    def test_directories_point_into_sections(self, image):
        for index in (IMPORT, RESOURCE, BASE_RELOCATION, TLS, LOAD_CONFIG, IAT):
            rva, size = image.directories[index]
            if rva:
                self.assertIsNotNone(image.section_of(rva, size), index)

    @each_image
    def test_imports_are_read_only_data(self, image):
        rva, size = image.directories[IMPORT]
        iat, iat_size = image.directories[IAT]
        self.assertTrue(rva and iat and iat_size)
        section = image.section_of(rva, size)
        self.assertEqual(section[0], ".rdata")
        self.assertIs(image.section_of(iat, iat_size), section)
        # Every descriptor's names and bound addresses lie in the tables
        # the directory entries give; the null descriptor ends them.
        descriptors = 0
        while True:
            lookup, _, _, name, first = struct.unpack("<IIIII", image.read(rva + 20 * descriptors, 20))
            if not (lookup or name or first):
                break
            descriptors += 1
            self.assertTrue(iat <= first < iat + iat_size)
            self.assertTrue(image.read(name, 64).split(b"\0")[0].lower().endswith(b".dll"))
        self.assertGreater(descriptors, 0)
        self.assertLessEqual(20 * (descriptors + 1), size)

    @each_image
    def test_thread_local_data_starts_its_section(self, image):
        rva, size = image.directories[TLS]
        self.assertTrue(rva)
        pointers = [image.pointer(rva + i * (8 if image.wide else 4)) for i in range(4)]
        start, end, index, callbacks = (p - image.base for p in pointers)
        data = image.section_of(start, end - start)
        self.assertEqual(data[0], ".data")
        self.assertEqual(start, data[1])  # a section-relative offset is a TLS offset
        self.assertTrue(image.section_of(index, 4)[5] & WRITE)
        self.assertTrue(image.section_of(callbacks)[5] & READ)
        listed = 0
        while image.pointer(callbacks + listed * (8 if image.wide else 4)):
            callback = image.pointer(callbacks + listed * (8 if image.wide else 4))
            self.assertEqual(image.section_of(callback - image.base)[0], ".text")
            listed += 1
        self.assertGreater(listed, 0)


if __name__ == "__main__":
    ImageLayout.images = sys.argv[1:]
    unittest.main(argv=sys.argv[:1])
