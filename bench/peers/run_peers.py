#!/usr/bin/env python3
"""Install speed and memory of quorsetup.exe against its peers under Wine.

From each payload (a Windows tree's embedded/payload.archive plus the eula.rtf
that quorsetup.exe writes: the demo payload and, given --large-tree, a large
one) it builds an NSIS installer (for the large payload a second one with
LZMA solid), a per-user Windows Installer package (wixl) and the floor
(floor.cpp: writes the same files, times, values and shortcuts and nothing
else). Every one of them ends as quorsetup.exe does, starting the installed
client with its command line and without waiting for it. It times each of
them and quorsetup.exe as whole processes under one persistent wineserver in
a fresh prefix: fresh state before every run (reset.exe, outside the
timing), rounds interleaved in a shuffled order, both architectures. A last
row per architecture is a silent reinstall over an installation whose
client runs.

Peak memory is the wine process's maximum resident set (wait4's ru_maxrss),
which covers the loader and system libraries every row shares.
"""
import argparse
import hashlib
import os
import random
import shutil
import statistics
import struct
import subprocess
import sys
import time
import uuid
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
PRODUCT = "Quorvella Streaming Services"
CLIENT = "QuorvellaClient.exe"
EULA_SWITCH = "-eulaaccepted:1004130.en"
# What quorsetup.exe -silent passes the client it starts.
CLIENT_ARGUMENTS = "-inv:installer"
UNINSTALL_KEY = r"Software\Microsoft\Windows\CurrentVersion\Uninstall" "\\" + PRODUCT
RECORD_KEY = r"Software\Quorvella" "\\" + PRODUCT + r"\Demo Version"
# The record's fixed values (InstallDir is the folder, added by each installer).
RECORD = [("EulaAccepted", "true"), ("EulaId", "1004130.en"), ("EulaMethod", "installercmdline"),
          ("Idle", "1"), ("Language", "en"), ("LauncherExe", CLIENT), ("Startup", "2"),
          ("Variant", "BP")]
# A 64-bit program goes straight to the 64-bit loader: through the 32-bit one
# it would pay for a second start and its peak would be the 32-bit loader's.
WINE32 = "wine"
WINE64 = "/usr/lib/wine/wine64"
ARCHES = {"i686": {"triplet": "i686-w64-mingw32", "nsis": "x86-unicode", "wixl": "x86",
                   "wine": WINE32},
          "x64": {"triplet": "x86_64-w64-mingw32", "nsis": "amd64-unicode", "wixl": "x64",
                  "wine": WINE64}}
MSI_PRODUCT = {"i686": "{6C1D1E2A-5B7F-4C38-9A0E-2F41D8C3A701}",
               "x64": "{6C1D1E2A-5B7F-4C38-9A0E-2F41D8C3A702}"}


def say(text):
    print(text, flush=True)


def check(command, **kw):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, **kw)
    if result.returncode != 0:
        sys.stderr.write(result.stdout.decode(errors="replace"))
        raise SystemExit("failed: " + " ".join(command))
    return result.stdout


def unpacked(data):
    """A packed resource's content: after the 21-byte header (magic QVPK,
    method, size, CRC-32 of the content, CRC-32 of the deflate data), raw
    deflate data."""
    if data[:4] != b"QVPK":
        return data
    size, checksum, data_checksum = struct.unpack_from(">qII", data, 5)
    if zlib.crc32(data[21:]) != data_checksum:
        raise SystemExit("damaged packed resource")
    plain = zlib.decompress(data[21:], -15)
    if len(plain) != size or zlib.crc32(plain) != checksum:
        raise SystemExit("damaged packed resource")
    return plain


def read_archive(path):
    """The payload archive's records: (name, time in ms or -1, bytes)."""
    data = unpacked(open(path, "rb").read())
    records, at = [], 0
    while at < len(data):
        (length,) = struct.unpack_from(">i", data, at)
        at += 4
        name = data[at:at + length].decode("utf-8")
        at += length
        millis, size = struct.unpack_from(">qi", data, at)
        at += 12
        records.append((name, millis, data[at:at + size]))
        at += size
    return records


def resource_bytes(program):
    """Bytes of a PE file's resource section (.rsrc), as stored in the file."""
    data = open(program, "rb").read()
    header = struct.unpack_from("<I", data, 0x3C)[0]
    sections, optional = struct.unpack_from("<H12xH", data, header + 6)
    table = header + 24 + optional
    for i in range(sections):
        name, raw = struct.unpack_from("<8s8xI", data, table + 40 * i)
        if name.rstrip(b"\0") == b".rsrc":
            return raw
    return 0


def setup_parts(tree):
    """quorsetup.exe's size in parts: code (all but its resources), the
    packed payload and the packed setup table (the rest of the resources are
    the icon, manifest and version block)."""
    setup = os.path.join(tree, "quorsetup.exe")
    embedded = os.path.join(tree, "embedded")
    return {"code": os.path.getsize(setup) - resource_bytes(setup),
            "payload": os.path.getsize(os.path.join(embedded, "payload.archive")),
            "table": os.path.getsize(os.path.join(embedded, "setup.table"))}


def stage(records, eula, folder):
    """The payload as plain files with their stored times; eula.rtf last."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    files = []
    for name, millis, content in records + [("eula.rtf", -1, eula)]:
        path = os.path.join(folder, name)
        with open(path, "wb") as out:
            out.write(content)
        if millis != -1:
            os.utime(path, ns=(millis * 1000000, millis * 1000000))
        files.append((name, millis, path))
    return files


def entry_extras(wine):
    """The entry values quorsetup.exe adds to the six the peers always wrote:
    its version, size, vendor address and the day, read from the reference
    installation (InstallLocation is each installer's folder)."""
    listing = wine.output(["reg", "query", "HKCU\\" + UNINSTALL_KEY]).replace("\r", "")
    values = {}
    for line in listing.splitlines():
        parts = line.split(None, 2)
        if len(parts) == 3 and parts[1] in ("REG_SZ", "REG_DWORD"):
            values[parts[0]] = int(parts[2], 16) if parts[1] == "REG_DWORD" else parts[2]
    try:
        return {name: values[name] for name in
                ("DisplayVersion", "EstimatedSize", "InstallDate", "URLInfoAbout")}
    except KeyError as missing:
        raise SystemExit("the reference installation's entry has no %s" % missing)


def c_text(text):
    return 'L"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def build_floor(arch, files, extras, out):
    triplet = ARCHES[arch]["triplet"]
    with open(os.path.join(out, "floor_payload.h"), "w") as header:
        header.write("// Generated by run_peers.py from the payload.\n#pragma once\n#include <cstdint>\n")
        header.write("struct FloorFile { int resource; const wchar_t* name; std::int64_t millis; };\n")
        header.write("struct FloorValue { const wchar_t* name; const wchar_t* text; };\n")
        header.write("inline constexpr FloorFile kFloorFiles[] = {\n")
        for number, (name, millis, _) in enumerate(files):
            header.write("  {%d, %s, %dLL},\n" % (1000 + number, c_text(name), millis))
        header.write("};\ninline constexpr FloorValue kFloorRecord[] = {\n")
        for name, value in RECORD:
            header.write("  {%s, %s},\n" % (c_text(name), c_text(value)))
        header.write("};\ninline constexpr FloorValue kFloorEntryTexts[] = {\n")
        for name in ("DisplayVersion", "URLInfoAbout"):
            header.write("  {%s, %s},\n" % (c_text(name), c_text(extras[name])))
        header.write("};\ninline constexpr unsigned kFloorEstimatedSize = %d;\n"
                     % extras["EstimatedSize"])
    with open(os.path.join(out, "floor_payload.rc"), "w") as rc:
        for number, (_, _, path) in enumerate(files):
            rc.write('%d RCDATA "%s"\n' % (1000 + number, path))
    check([triplet + "-windres", os.path.join(out, "floor_payload.rc"), "-O", "coff",
           "-o", os.path.join(out, "floor_payload.res")])
    exe = os.path.join(out, "floor.exe")
    check([triplet + "-g++-posix", "-std=c++20", "-O2", "-s", "-static", "-municode", "-mwindows",
           "-I", out, os.path.join(HERE, "floor.cpp"), os.path.join(out, "floor_payload.res"),
           "-o", exe, "-lole32", "-luuid", "-lshell32"])
    return exe


def build_nsis(arch, files, extras, out, solid_lzma=False):
    inst = "$INSTDIR"
    client = inst + "\\" + CLIENT
    menu = "$SMPROGRAMS\\" + PRODUCT
    program = os.path.join(out, "nsis-lzma-setup.exe" if solid_lzma else "nsis-setup.exe")
    lines = ["; Generated by run_peers.py from the payload.",
             "Target " + ARCHES[arch]["nsis"], "RequestExecutionLevel user"]
    if solid_lzma:
        lines.append("SetCompressor /SOLID lzma")
    lines += ['Name "%s"' % PRODUCT, 'OutFile "%s"' % program,
             'InstallDir "$APPDATA\\Quorvella\\%s"' % PRODUCT, "SilentInstall silent",
             "Section", "SetShellVarContext current", 'SetOutPath "%s"' % inst]
    for name, millis, path in files:
        if millis == -1:
            lines.append("SetDateSave off")
        lines.append('File "%s"' % path)
    lines.append("SetDateSave on")
    lines += ['WriteRegStr HKCU "%s" "DisplayIcon" \'"%s"\'' % (UNINSTALL_KEY, client),
              'WriteRegStr HKCU "%s" "DisplayName" "%s"' % (UNINSTALL_KEY, PRODUCT),
              'WriteRegDWORD HKCU "%s" "NoModify" 1' % UNINSTALL_KEY,
              'WriteRegDWORD HKCU "%s" "NoRepair" 1' % UNINSTALL_KEY,
              'WriteRegStr HKCU "%s" "Publisher" "Quorvella Labs"' % UNINSTALL_KEY,
              'WriteRegStr HKCU "%s" "UninstallString" \'"%s" -uninstall -launchrunonce:false\''
              % (UNINSTALL_KEY, client),
              'WriteRegStr HKCU "%s" "DisplayVersion" "%s"' % (UNINSTALL_KEY, extras["DisplayVersion"]),
              'WriteRegDWORD HKCU "%s" "EstimatedSize" %d' % (UNINSTALL_KEY, extras["EstimatedSize"]),
              'WriteRegStr HKCU "%s" "InstallLocation" "%s"' % (UNINSTALL_KEY, inst),
              'WriteRegStr HKCU "%s" "InstallDate" "%s"' % (UNINSTALL_KEY, extras["InstallDate"]),
              'WriteRegStr HKCU "%s" "URLInfoAbout" "%s"' % (UNINSTALL_KEY, extras["URLInfoAbout"])]
    for name, value in RECORD:
        lines.append('WriteRegStr HKCU "%s" "%s" "%s"' % (RECORD_KEY, name, value))
    lines.append('WriteRegStr HKCU "%s" "InstallDir" "%s"' % (RECORD_KEY, inst))
    lines += ['CreateDirectory "%s"' % menu,
              'CreateShortcut "%s\\%s.lnk" "%s" "-inv:startmenu"' % (menu, PRODUCT, client),
              'CreateShortcut "%s\\License.lnk" "%s\\eula.rtf"' % (menu, inst),
              'CreateShortcut "%s\\Uninstall %s.lnk" "%s" "-inv:startmenu -uninstall '
              '-launchrunonce:false" "%s" 1' % (menu, PRODUCT, client, client),
              "Exec '\"%s\" %s'" % (client, CLIENT_ARGUMENTS),
              "SectionEnd", ""]
    script = os.path.join(out, "peer-lzma.nsi" if solid_lzma else "peer.nsi")
    open(script, "w").write("\n".join(lines))
    check(["makensis", "-V2", script])
    return program


def guid(text):
    return "{" + str(uuid.uuid5(uuid.NAMESPACE_URL, "quorvella-peers:" + text)).upper() + "}"


def build_msi(arch, files, extras, out):
    def xml(text):
        return (text.replace("&", "&amp;").replace('"', "&quot;").replace("<", "&lt;"))
    folder = "[AppDataFolder]Quorvella\\" + PRODUCT
    client = folder + "\\" + CLIENT
    win64 = ' Win64="yes"' if arch == "x64" else ""
    w = ['<?xml version="1.0" encoding="utf-8"?>',
         "<!-- Generated by run_peers.py from the payload. -->",
         '<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">',
         '<Product Id="%s" Name="%s" Language="1033" Version="1.0.0" Manufacturer="Quorvella Labs"'
         ' UpgradeCode="%s">' % (MSI_PRODUCT[arch], PRODUCT, guid("upgrade" + arch)),
         '<Package InstallerVersion="200" Compressed="yes" InstallScope="perUser"%s/>' % (' Platform="x64"' if arch == "x64" else ""),
         '<Media Id="1" Cabinet="payload.cab" EmbedCab="yes"/>',
         '<Directory Id="TARGETDIR" Name="SourceDir">',
         '<Directory Id="AppDataFolder"><Directory Id="QUORVELLA" Name="Quorvella">',
         '<Directory Id="INSTALLDIR" Name="%s">' % PRODUCT,
         '<Component Id="Payload" Guid="%s"%s>' % (guid("payload" + arch), win64)]
    client_file = None
    for number, (name, _, path) in enumerate(files):
        w.append('<File Id="f%d" Name="%s" Source="%s"%s/>'
                 % (number, xml(name), xml(os.path.relpath(path, out)), ' KeyPath="yes"' if number == 0 else ""))
        if name == CLIENT:
            client_file = "f%d" % number
    w.append("</Component>")
    w.append('<Component Id="Values" Guid="%s"%s>' % (guid("values" + arch), win64))
    values = [(UNINSTALL_KEY, "DisplayIcon", "string", '"%s"' % client),
              (UNINSTALL_KEY, "DisplayName", "string", PRODUCT),
              (UNINSTALL_KEY, "NoModify", "integer", "1"),
              (UNINSTALL_KEY, "NoRepair", "integer", "1"),
              (UNINSTALL_KEY, "Publisher", "string", "Quorvella Labs"),
              (UNINSTALL_KEY, "UninstallString", "string",
               '"%s" -uninstall -launchrunonce:false' % client),
              (UNINSTALL_KEY, "DisplayVersion", "string", extras["DisplayVersion"]),
              (UNINSTALL_KEY, "EstimatedSize", "integer", str(extras["EstimatedSize"])),
              (UNINSTALL_KEY, "InstallLocation", "string", folder),
              (UNINSTALL_KEY, "InstallDate", "string", extras["InstallDate"]),
              (UNINSTALL_KEY, "URLInfoAbout", "string", extras["URLInfoAbout"])]
    values += [(RECORD_KEY, name, "string", value) for name, value in RECORD]
    values.append((RECORD_KEY, "InstallDir", "string", folder))
    for key, name, kind, value in values:
        w.append('<RegistryValue Root="HKCU" Key="%s" Name="%s" Type="%s" Value="%s"/>'
                 % (xml(key), xml(name), kind, xml(value)))
    w += ["</Component>", "</Directory></Directory></Directory>",
          '<Directory Id="ProgramMenuFolder"><Directory Id="MENU" Name="%s">' % PRODUCT,
          '<Component Id="Shortcuts" Guid="%s"%s>' % (guid("shortcuts" + arch), win64),
          '<Shortcut Id="s0" Name="%s" Target="[INSTALLDIR]%s" Arguments="-inv:startmenu"'
          ' WorkingDirectory="INSTALLDIR"/>' % (PRODUCT, CLIENT),
          '<Shortcut Id="s1" Name="License" Target="[INSTALLDIR]eula.rtf"'
          ' WorkingDirectory="INSTALLDIR"/>',
          '<Shortcut Id="s2" Name="Uninstall %s" Target="[INSTALLDIR]%s"'
          ' Arguments="-inv:startmenu -uninstall -launchrunonce:false"'
          ' WorkingDirectory="INSTALLDIR"/>' % (PRODUCT, CLIENT),
          '<RemoveFolder Id="MENU" On="uninstall"/>',
          '<RegistryValue Root="HKCU" Key="Software\\Quorvella\\Peers" Name="menu" Type="integer"'
          ' Value="1" KeyPath="yes"/>',
          "</Component></Directory></Directory></Directory>",
          '<Feature Id="All" Level="1"><ComponentRef Id="Payload"/><ComponentRef Id="Values"/>'
          '<ComponentRef Id="Shortcuts"/></Feature>',
          # The client starts once the installation is committed, not waited for.
          '<CustomAction Id="StartClient" FileKey="%s" ExeCommand="%s" Return="asyncNoWait"/>'
          % (client_file, CLIENT_ARGUMENTS),
          '<InstallExecuteSequence><Custom Action="StartClient" After="InstallFinalize">'
          'NOT Installed</Custom></InstallExecuteSequence>',
          "</Product></Wix>", ""]
    source = os.path.join(out, "peer.wxs")
    open(source, "w").write("\n".join(w))
    msi = os.path.join(out, "peer.msi")
    # wixl takes the files' sources only as paths relative to where it runs.
    check(["wixl", "-a", ARCHES[arch]["wixl"], "-o", msi, source], cwd=out)
    return msi


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


class Wine:
    """One fresh prefix served by one persistent wineserver."""

    def __init__(self, prefix, peak_file):
        self.peak_file = peak_file
        self.env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all",
                        WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d;winedbg.exe=d")
        self.env.pop("DISPLAY", None)  # no screen: nothing here draws
        subprocess.run(["wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL)
        shutil.rmtree(prefix, ignore_errors=True)
        # Daemons inherit their parent's output: give them none to hold open.
        quiet = {"env": self.env, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
        subprocess.run(["wineboot", "-i"], check=True, **quiet)
        subprocess.run(["wineserver", "-w"], **quiet)
        subprocess.run(["wineserver", "-p"], check=True, **quiet)

    def run(self, command, cwd=None, loader=WINE32):
        """(seconds, peak resident KiB, exit code) of one whole wine process."""
        # GNU time forks the wine process from its own small image, so the
        # child's maximum resident set is the wine process's alone (a child
        # forked from this script would start with the script's).
        with open(self.peak_file, "w"):
            pass
        start = time.perf_counter()
        code = subprocess.run(["/usr/bin/time", "-q", "-f", "%M", "-o", self.peak_file, loader]
                              + command, env=self.env, cwd=cwd, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
        elapsed = time.perf_counter() - start
        text = open(self.peak_file).read().split()
        return elapsed, int(text[-1]) if text else 0, code

    def hold_desktop(self, reset):
        self.holder = subprocess.Popen(["wine", reset, "-hold"], env=self.env,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)

    def output(self, command):
        with open(os.devnull, "rb") as nothing:
            result = subprocess.run(["wine"] + command, env=self.env, stdin=nothing,
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        return result.stdout.decode("utf-8", "replace")

    def stop(self):
        if getattr(self, "holder", None):
            self.holder.terminate()
            self.holder.wait()
        subprocess.run(["wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL)


def snapshot(wine, showinstall):
    """What an installation left, without what only a run's clock or client sets."""
    kept = []
    for line in wine.output([showinstall]).replace("\r", "").splitlines():
        if "quodemo-commandline.tmp" in line or line.startswith("The client was started"):
            continue
        if line.startswith('  "') or "(none)" in line or "(not recorded)" in line:
            continue
        if line.endswith("eula.rtf") and "UTC" in line:
            line = line.split("UTC")[0][:12] + " (time of writing)  eula.rtf"
        kept.append(line)
    return kept


def median_ratio(values, floor):
    return statistics.median(v / f for v, f in zip(values, floor))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tree", action="append", default=[], metavar="ARCH=DIR",
                        help="a Windows build tree of the demo payload (i686=..., x64=...)")
    parser.add_argument("--large-tree", action="append", default=[], metavar="ARCH=DIR",
                        help="a Windows build tree of the large payload")
    parser.add_argument("--work", required=True, help="folder for generated sources and builds")
    parser.add_argument("--prefix", required=True, help="the Wine prefix (made fresh)")
    parser.add_argument("--rounds", type=int, default=11)
    args = parser.parse_args()
    # makensis reads its files from the script's folder and wixl from its
    # working folder: every path handed to a tool is absolute.
    payloads = {}
    for payload, entries in (("demo", args.tree), ("large", args.large_tree)):
        if entries:
            payloads[payload] = {arch: os.path.abspath(tree) for arch, tree in
                                 (entry.split("=", 1) for entry in entries)}
    if not payloads:
        raise SystemExit("no tree given")
    args.work = os.path.abspath(args.work)
    args.prefix = os.path.abspath(args.prefix)
    os.makedirs(args.work, exist_ok=True)
    wine = Wine(args.prefix, os.path.join(args.work, "peak.txt"))
    try:
        run_bench(wine, payloads, args)
    finally:
        wine.stop()


def build_reset(arch, out):
    reset = os.path.join(out, "reset.exe")
    check([ARCHES[arch]["triplet"] + "-g++-posix", "-std=c++20", "-O2", "-s", "-static",
           "-municode", os.path.join(HERE, "reset.cpp"), "-o", reset, "-lpsapi", "-lshell32"])
    return reset


def reference(wine, tree, reset):
    """eula.rtf as quorsetup.exe writes it and the entry values it adds (the
    size depends on the payload and the architecture's client), from one
    installation that also warms the prefix."""
    wine.run([reset])
    code = wine.run([os.path.join(tree, "quorsetup.exe"), "-silent", EULA_SWITCH])[2]
    if code != 100:
        raise SystemExit("reference installation ended with %d" % code)
    appdata = wine.output(["cmd", "/c", "echo %APPDATA%"]).strip()
    unix_appdata = wine.output(["winepath", "-u", appdata]).strip()
    eula = open(os.path.join(unix_appdata, "Quorvella", PRODUCT, "eula.rtf"), "rb").read()
    return eula, entry_extras(wine)


def peer_jobs(payload, arch, tree, eula, extras, out):
    """The rows of one payload and architecture: (name, command, expected exit
    code, command run before, command run after, program whose size counts)."""
    os.makedirs(out, exist_ok=True)
    say("== %s %s: staging the payload and building the peers" % (payload, arch))
    files = stage(read_archive(os.path.join(tree, "embedded", "payload.archive")), eula,
                  os.path.join(out, "payload"))
    floor = build_floor(arch, files, extras, out)
    nsis = build_nsis(arch, files, extras, out)
    msi = build_msi(arch, files, extras, out)
    setup = os.path.join(out, "quorsetup.exe")
    shutil.copy2(os.path.join(tree, "quorsetup.exe"), setup)  # built stripped: timed as built
    install = [setup, "-silent", EULA_SWITCH]
    kinds = [("floor", [floor], 0, None, None, floor),
             ("quorsetup", install, 100, None, None, setup),
             ("NSIS", [nsis, "/S"], 0, None, None, nsis)]
    if payload == "large":
        lzma = build_nsis(arch, files, extras, out, solid_lzma=True)
        kinds.append(("NSIS LZMA solid", [lzma, "/S"], 0, None, None, lzma))
    kinds += [("msiexec", ["msiexec", "/i", windows_path(msi), "/qn"], 0, None,
               ["msiexec", "/x", MSI_PRODUCT[arch], "/qn"], msi),
              ("quorsetup reinstall", install, 100, install, None, setup)]
    return kinds


def run_bench(wine, payloads, args):
    first_arch = next(iter(next(iter(payloads.values()))))
    reset0 = build_reset(first_arch, args.work)
    rows = {}  # (payload, arch, name) -> dict
    jobs = []
    for payload, trees in payloads.items():
        for arch, tree in trees.items():
            say("== %s %s: reference installation (eula.rtf and entry values as quorsetup.exe"
                " writes them)" % (payload, arch))
            eula, extras = reference(wine, tree, reset0)
            out = os.path.join(args.work, payload, arch)
            os.makedirs(out, exist_ok=True)
            reset = build_reset(arch, out)
            showinstall = os.path.join(tree, "showinstall.exe")
            for name, command, expected, before, after, program in peer_jobs(
                    payload, arch, tree, eula, extras, out):
                parts = setup_parts(tree) if name.startswith("quorsetup") else None
                rows[(payload, arch, name)] = {"times": [], "peaks": [],
                                               "size": os.path.getsize(program), "parts": parts}
                loader = WINE64 if name == "msiexec" else ARCHES[arch]["wine"]
                jobs.append((payload, arch, name, command, expected, before, after, reset,
                             showinstall, loader))

    wine.hold_desktop(reset0)
    say("== what each installer leaves, against quorsetup.exe")
    shots = {}
    for payload, arch, name, command, expected, before, after, reset, showinstall, loader in jobs:
        if name.endswith("reinstall"):
            continue
        wine.run([reset])
        code = wine.run(command, loader=loader)[2]
        shots[(payload, arch, name)] = snapshot(wine, showinstall)
        if after:
            wine.run(after, loader=WINE64)
        if code != expected:
            raise SystemExit("%s %s %s ended with %d" % (payload, arch, name, code))
    for (payload, arch, name), shot in shots.items():
        reference_shot = shots[(payload, arch, "quorsetup")]
        differs = [l for l in shot if l not in reference_shot] + \
                  ["missing: " + l for l in reference_shot if l not in shot]
        say("  %s %s %-15s %s" % (payload, arch, name, "same" if not differs else "differs:"))
        for line in differs:
            say("      " + line)

    for number in range(args.rounds):
        order = list(jobs)
        random.Random(number).shuffle(order)
        say("== round %d of %d" % (number + 1, args.rounds))
        for payload, arch, name, command, expected, before, after, reset, _, loader in order:
            wine.run([reset])
            if before:
                wine.run(before, loader=loader)
                wine.run([reset, "-waitclient"])
            elapsed, peak, code = wine.run(command, loader=loader)
            if after:
                wine.run(after, loader=WINE64)
            if code != expected:
                raise SystemExit("%s %s %s ended with %d" % (payload, arch, name, code))
            rows[(payload, arch, name)]["times"].append(elapsed)
            rows[(payload, arch, name)]["peaks"].append(peak)
    wine.run([reset0])
    print_table(rows, payloads, args.rounds)


def print_table(rows, payloads, rounds):
    load = os.getloadavg()
    say("")
    say("%d rounds, load average %.1f %.1f %.1f on %d cores"
        % (rounds, load[0], load[1], load[2], os.cpu_count()))
    say("")
    say("| payload | arch | installer | median ms | min ms | max ms | vs floor | peak MiB"
        " | peak - floor MiB | file KiB | code KiB | payload KiB | table KiB |")
    say("|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for payload, trees in payloads.items():
        for arch in trees:
            floor = rows[(payload, arch, "floor")]
            fresh = rows[(payload, arch, "quorsetup")]
            names = [name for (p, a, name) in rows if (p, a) == (payload, arch)]
            for name in names:
                row = rows[(payload, arch, name)]
                times = row["times"]
                ratio = "%.2fx" % median_ratio(times, floor["times"])
                if name.endswith("reinstall"):
                    ratio += " (%.2fx fresh)" % median_ratio(times, fresh["times"])
                peak = statistics.median(row["peaks"]) / 1024
                peak_floor = statistics.median(floor["peaks"]) / 1024
                parts = row["parts"]
                part_cells = " | ".join("%.0f" % (parts[k] / 1024) if parts else ""
                                        for k in ("code", "payload", "table"))
                say("| %s | %s | %s | %.0f | %.0f | %.0f | %s | %.1f | %+.1f | %.0f | %s |"
                    % (payload, arch, name, statistics.median(times) * 1000, min(times) * 1000,
                       max(times) * 1000, ratio, peak, peak - peak_floor, row["size"] / 1024,
                       part_cells))


if __name__ == "__main__":
    main()
