#!/usr/bin/env python3
"""Writes the linker script of the Windows programs: the linker's own default
script for executables, with the sections of a few bytes each moved into
larger ones. The file aligns every section to a page (see CMakeLists.txt),
so each small section costs a page of the file:

- .tls goes first into .data (writable, as it was). It stays at the start of
  its output section: a SECREL32 relocation into thread-local data is an
  offset from there, and the TLS directory names its range by symbols.
- .CRT (initializer and TLS callback tables) goes last into .data.
- .idata goes first into .rdata, as Windows' own programs have it: the
  loader makes the import address table writable while it binds it (it is
  found through the IAT directory entry), and the linker finds the import
  directory through the symbols defined here, since no .idata section is
  left for it to point at.

Every moved block is taken whole from the default script, so its input
order and symbols follow the toolchain. A script that lacks one of them
stops the build rather than linking another layout.

    pe_layout.py LINKER OUTPUT
"""

import re
import subprocess
import sys


def default_script(linker):
    text = subprocess.run([linker, "--verbose"], check=True, capture_output=True,
                          text=True).stdout
    parts = text.split("=" * 50 + "\n")
    if len(parts) < 3 or "SECTIONS" not in parts[1]:
        sys.exit(f"{linker} --verbose printed no default linker script")
    return parts[1]


def statement(script, name):
    """(start, end, body) of the top-level output section statement NAME."""
    head = re.search(r"^  " + re.escape(name) + r" [^\n]*:[^\n]*\n  \{\n", script, re.M)
    if head is None:
        sys.exit(f"default linker script has no {name} section")
    close = script.find("\n  }\n", head.end() - 1)
    if close < 0:
        sys.exit(f"default linker script: {name} is not closed")
    return head.start(), close + len("\n  }\n"), script[head.end():close + 1]


def without(script, name):
    start, end, body = statement(script, name)
    return script[:start] + script[end:], body


def into(script, name, first="", last=""):
    start, end, body = statement(script, name)
    head = script[start:end - len(body) - len("  }\n")]
    return script[:start] + head + first + body + last + "  }\n" + script[end:]


def import_symbols(body):
    """Marks where the import directory and the import address table begin
    and end, under the names the linker looks for when it fills their
    directory entries. It writes their values there as they are, so they
    hold addresses relative to the image base."""
    for part in ("2", "4", "5", "6"):
        line = re.search(r"^.*\(\.idata\$" + part + r"\)\)?\s*\n", body, re.M)
        if line is None:
            sys.exit(f"default linker script: .idata has no .idata${part}")
        mark = f'    ".idata${part}" = ABSOLUTE(.) - __image_base__ ;\n'
        body = body[:line.start()] + mark + body[line.start():]
    return body


def layout(script):
    script, tls = without(script, ".tls")
    script, crt = without(script, ".CRT")
    # Tables the default script leaves to the orphan rule, which would now
    # make a .CRT section of their own (the TLS initializers' bounds).
    crt += "    KEEP (*(SORT(.CRT$*)))\n"
    script, idata = without(script, ".idata")
    script = into(script, ".data", first=tls, last=crt)
    return into(script, ".rdata", first=import_symbols(idata))


def main(linker, output):
    script = "/* Derived from the linker's default script by pe_layout.py. */\n"
    script += layout(default_script(linker))
    with open(output, "w") as out:
        out.write(script)


if __name__ == "__main__":
    main(*sys.argv[1:])
