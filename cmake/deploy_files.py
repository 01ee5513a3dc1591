#!/usr/bin/env python3
"""Writes the deploy/ folder beside quorsetup.exe: what winget, Intune,
Chocolatey and Configuration Manager read, made from the same sources as the
program (the exit-code table, the version block, the setup table) and the
shipped file itself, so that none of them can disagree with it.

    deploy_files.py --program quorsetup.exe --exit-codes installer/exit_codes.h
        --version-header resources/product_version.h
        --version-resource resources/installer.rc --setup resources/setup/setup.xml
        --download-url https://... --architecture x86|x64 --vendor-url https://...
        [--signing-cert CERT] --out DIR

Bad input stops with a message naming what is wrong and exit code 1.
"""
import argparse
import hashlib
import json
import os
import re
import shutil
import sys
import urllib.parse
import xml.etree.ElementTree as ET

PACKAGE_IDENTIFIER = "Quorvella.StreamingServices"
CHOCOLATEY_ID = "quorvella-streaming-services"
MANIFEST_VERSION = "1.28.0"
DEFAULT_LOCALE = "en-US"
UNINSTALL_PARENT = r"Software\Microsoft\Windows\CurrentVersion\Uninstall"

# What a deployment tool should make of each code of the exit-code table,
# by its name there: winget's closest ReturnResponse, Intune's return-code
# type, and the advice on the plain sheet. The success code has none.
RESPONSES = {
    "Installed": None,
    "NoAgreement": ("invalidParameter", "failed",
                    "no accepted agreement: fix the command (-eulaaccepted:ID)"),
    "ReinstallRefused": ("cancelledByUser", "failed",
                         "interactive runs only: the user said No"),
    "StoppedWithMessage": ("contactSupport", "failed",
                           "stopped (disk, folder or registry), the old installation given back; "
                           "with -uninstall the folder goes at the next reboot: read the log, retry"),
    "UnexpectedFailure": ("contactSupport", "failed",
                          "unexpected failure, the old installation given back: read the log "
                          "(\"Caught on toplevel\")"),
    "AnotherInstaller": ("installInProgress", "retry",
                         "another installation or uninstallation runs for this user: retry later"),
    "RelaunchFailed": ("contactSupport", "failed",
                       "the hand-over to the desktop user failed: run it as that user"),
}
SUCCESS = "Installed"


class BuildInputError(Exception):
    pass


def read_text(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except OSError as e:
        raise BuildInputError(f"cannot read {path}: {e.strerror}")


def exit_codes(path):
    """[(name, code)] of the ExitCode enum, in its order."""
    body = re.search(r"enum class ExitCode\s*:\s*int\s*\{(.*?)\};", read_text(path), re.S)
    if not body:
        raise BuildInputError(f"{path}: no 'enum class ExitCode : int {{ ... }};'")
    codes = re.findall(r"^\s*(\w+)\s*=\s*(\d+)\s*,", body.group(1), re.M)
    if not codes:
        raise BuildInputError(f"{path}: the ExitCode enum has no values")
    for name, _ in codes:
        if name not in RESPONSES:
            raise BuildInputError(f"{path}: exit code {name} has no deployment response; "
                                  f"add one to RESPONSES in {os.path.basename(__file__)}")
    if SUCCESS not in dict(codes):
        raise BuildInputError(f"{path}: no {SUCCESS} code")
    return [(name, int(code)) for name, code in codes]


def version_block(header_path, resource_path):
    """The numeric product version, the ProductVersion text and the block's strings."""
    defines = dict(re.findall(r"^#define\s+(\w+)\s+(.+?)\s*$", read_text(header_path), re.M))

    def resolve(name):
        value = defines.get(name)
        if value is None:
            raise BuildInputError(f"{header_path}: no #define {name}")
        while value in defines:
            value = defines[value]
        return value.strip('"')

    numbers = resolve("QUOR_PRODUCT_VERSION").replace(" ", "").split(",")
    if len(numbers) != 4 or not all(n.isdigit() and int(n) < 65536 for n in numbers):
        raise BuildInputError(f"{header_path}: QUOR_PRODUCT_VERSION is not four numbers below 65536")
    strings = dict(re.findall(r'VALUE\s+"(\w+)",\s*"([^"]*)"', read_text(resource_path)))
    for name in ("CompanyName", "ProductName"):
        if not strings.get(name):
            raise BuildInputError(f"{resource_path}: no {name} in the version block")
    return (".".join(str(int(n)) for n in numbers), resolve("QUOR_PRODUCT_VERSION_TEXT"),
            strings["CompanyName"], strings["ProductName"])


def setup_table(path):
    """The group, the client's name, the default language's ProductName and agreement."""
    try:
        root = ET.parse(path).getroot()
    except (OSError, ET.ParseError) as e:
        raise BuildInputError(f"{path}: {e}")
    folder = os.path.dirname(path)
    group = root.get("group", "")
    default = root.get("defaultLanguage")
    language = next((l for l in root.findall("language") if l.get("code") == default), None)
    if language is None:
        raise BuildInputError(f"{path}: no language for defaultLanguage={default!r}")
    try:
        messages = ET.parse(os.path.join(folder, language.get("messages"))).getroot()
    except (OSError, ET.ParseError, TypeError) as e:
        raise BuildInputError(f"{path}: the messages of {default!r}: {e}")
    product = next((m.get("text") for m in messages.iter("message")
                    if m.get("key") == "ProductName"), None)
    if product is None:
        raise BuildInputError(f"{path}: no ProductName message in language {default!r}")
    agreement = next((a for a in root.findall("agreement")
                      if a.get("name") == language.get("agreement")), None)
    if agreement is None:
        raise BuildInputError(f"{path}: no agreement {language.get('agreement')!r}")
    return {
        "group": group,
        "client": root.get("client"),
        "display_name": product.replace("%1", group),
        "agreement_id": agreement.get("id"),
        "agreement_text": plain_agreement(read_text(os.path.join(folder, agreement.get("text")))),
    }


def plain_agreement(source):
    """The agreement as plain text: headings without their marks, paragraphs apart."""
    paragraphs = []
    for line in source.splitlines():
        line = line.strip()
        if line:
            paragraphs.append(re.sub(r"^#{1,2} ", "", line))
    return "\n\n".join(paragraphs)


def download_url(value):
    parts = urllib.parse.urlsplit(value)
    if (parts.scheme != "https" or not parts.hostname or re.search(r"[\s\"'<>\x00-\x1f]", value)
            or len(value) > 2048):
        raise BuildInputError(f"QUOR_DOWNLOAD_URL must be an absolute https:// address of "
                              f"quorsetup.exe (no spaces or quotes), not {value!r}")
    return value


def shipped_program(program, signing_cert):
    """The file's SHA-256; with signing on, only once it is signed with that certificate."""
    if signing_cert:
        stamp = program + ".signed-with"
        try:
            with open(stamp, encoding="utf-8") as f:
                signed_with = f.read()
        except OSError:
            signed_with = None
        if (signed_with is None or signed_with.split("|")[0] != signing_cert
                or os.path.getmtime(stamp) < os.path.getmtime(program)):
            raise BuildInputError(f"signing is on (QUOR_SIGN_CERT={signing_cert}) but {program} "
                                  f"is not signed with it ({stamp} missing or stale): the "
                                  f"deployment files describe the signed file only")
    try:
        with open(program, "rb") as f:
            return hashlib.sha256(f.read()).hexdigest().upper()
    except OSError as e:
        raise BuildInputError(f"cannot read {program}: {e.strerror}")


def yaml_scalar(value, indent):
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, int):
        return str(value)
    if "\n" in value:
        pad = " " * indent
        return "|-\n" + "\n".join(pad + line if line else "" for line in value.split("\n"))
    return "'" + value.replace("'", "''") + "'"


def yaml_lines(value, indent=0):
    """Block-style YAML of dicts, lists, strings, integers and booleans."""
    pad = " " * indent
    lines = []
    if isinstance(value, dict):
        for key, item in value.items():
            if isinstance(item, (dict, list)):
                lines.append(f"{pad}{key}:")
                lines.extend(yaml_lines(item, indent + 2))
            else:
                lines.append(f"{pad}{key}: {yaml_scalar(item, indent + 2)}")
    else:
        for item in value:
            if isinstance(item, (dict, list)):
                inner = yaml_lines(item, indent + 2)
                lines.append(f"{pad}- {inner[0].lstrip()}")
                lines.extend(inner[1:])
            else:
                lines.append(f"{pad}- {yaml_scalar(item, indent + 2)}")
    return lines


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


def write_yaml(path, manifest_type, content):
    header = (f"# Generated by the build from the program's own tables: do not edit.\n"
              f"# yaml-language-server: $schema=https://aka.ms/winget-manifest."
              f"{manifest_type}.{MANIFEST_VERSION}.schema.json\n")
    write(path, header + "\n".join(yaml_lines(content)) + "\n")


class Facts:
    def __init__(self, args):
        self.codes = exit_codes(args.exit_codes)
        (self.version, self.display_version, self.publisher,
         self.product) = version_block(args.version_header, args.version_resource)
        self.setup = setup_table(args.setup)
        self.url = download_url(args.download_url)
        self.vendor_url = args.vendor_url
        self.sha256 = shipped_program(args.program, args.signing_cert)
        self.architecture = args.architecture
        self.success = dict(self.codes)[SUCCESS]
        self.failures = [(name, code) for name, code in self.codes if name != SUCCESS]
        self.entry_key = self.product + self.setup["group"]  # the entry's key name
        agreement = "-eulaaccepted:" + self.setup["agreement_id"]
        # The tool runs while the user works: the client is theirs to start.
        self.silent = f"-silent {agreement} -noclientstart"
        self.install_command = "quorsetup.exe " + self.silent
        self.uninstall_command = "quorsetup.exe -silent -uninstall"
        self.install_folder = (r"%APPDATA%\Quorvella" + "\\" + self.product +
                               self.setup["group"])


def winget(facts, out):
    base = {"PackageIdentifier": PACKAGE_IDENTIFIER, "PackageVersion": facts.version}
    folder = os.path.join(out, "winget")
    write_yaml(os.path.join(folder, f"{PACKAGE_IDENTIFIER}.yaml"), "version",
               {**base, "DefaultLocale": DEFAULT_LOCALE, "ManifestType": "version",
                "ManifestVersion": MANIFEST_VERSION})
    installer = {
        **base,
        "InstallerLocale": DEFAULT_LOCALE,
        "Platform": ["Windows.Desktop"],
        "MinimumOSVersion": "6.1.7601.0",
        "InstallerType": "exe",
        "Scope": "user",
        "InstallModes": ["interactive", "silent", "silentWithProgress"],
        "InstallerSwitches": {
            "Silent": facts.silent,
            "SilentWithProgress": facts.silent,
            "Log": '"-logfile:<LOGPATH>"',
        },
        "InstallerSuccessCodes": [facts.success],
        "ExpectedReturnCodes": [
            {"InstallerReturnCode": code, "ReturnResponse": RESPONSES[name][0]}
            for name, code in facts.failures
        ],
        "UpgradeBehavior": "install",
        "AppsAndFeaturesEntries": [{
            "DisplayName": facts.setup["display_name"],
            "Publisher": facts.publisher,
            "DisplayVersion": facts.display_version,
            "ProductCode": facts.entry_key,
            "InstallerType": "exe",
        }],
        "InstallationMetadata": {"DefaultInstallLocation": facts.install_folder},
        "Installers": [{
            "Architecture": facts.architecture,
            "InstallerUrl": facts.url,
            "InstallerSha256": facts.sha256,
        }],
        "ManifestType": "installer",
        "ManifestVersion": MANIFEST_VERSION,
    }
    write_yaml(os.path.join(folder, f"{PACKAGE_IDENTIFIER}.installer.yaml"), "installer",
               installer)
    locale = {
        **base,
        "PackageLocale": DEFAULT_LOCALE,
        "Publisher": facts.publisher,
        "PublisherUrl": facts.vendor_url,
        "PackageName": facts.product,
        "License": "Proprietary: Quorvella End User License Agreement " +
                   facts.setup["agreement_id"],
        "ShortDescription": f"The {facts.product} client, installed for the current user "
                            f"without administrator rights.",
        "Moniker": "quorvella",
        "Agreements": [{"AgreementLabel": "End User License Agreement",
                        "Agreement": facts.setup["agreement_text"]}],
        "ManifestType": "defaultLocale",
        "ManifestVersion": MANIFEST_VERSION,
    }
    if len(facts.setup["agreement_text"]) > 10000:
        raise BuildInputError("the default agreement is longer than the 10000 characters a "
                              "winget manifest holds")
    write_yaml(os.path.join(folder, f"{PACKAGE_IDENTIFIER}.locale.{DEFAULT_LOCALE}.yaml"),
               "defaultLocale", locale)


def detection_rule(facts):
    return {
        "@odata.type": "#microsoft.graph.win32LobAppRegistryRule",
        "ruleType": "detection",
        "check32BitOn64System": False,
        "keyPath": "HKEY_CURRENT_USER\\" + UNINSTALL_PARENT + "\\" + facts.entry_key,
        "valueName": "DisplayVersion",
        "operationType": "string",
        "operator": "equal",
        "comparisonValue": facts.display_version,
    }


def intune(facts, out):
    app = {
        "@odata.type": "#microsoft.graph.win32LobApp",
        "displayName": facts.product,
        "description": f"The {facts.product} client, installed for the signed-in user.",
        "publisher": facts.publisher,
        "displayVersion": facts.version,
        "informationUrl": facts.vendor_url,
        "fileName": "quorsetup.intunewin",
        "setupFilePath": "quorsetup.exe",
        "installCommandLine": facts.install_command,
        "uninstallCommandLine": facts.uninstall_command,
        "applicableArchitectures": "x86,x64" if facts.architecture == "x86" else "x64",
        "minimumSupportedWindowsRelease": "1607",
        "allowAvailableUninstall": True,
        "installExperience": {
            "@odata.type": "microsoft.graph.win32LobAppInstallExperience",
            "runAsAccount": "user",
            "deviceRestartBehavior": "suppress",
            "maxRunTimeInMinutes": 60,
        },
        "returnCodes": [
            {"@odata.type": "microsoft.graph.win32LobAppReturnCode", "returnCode": code,
             "type": "success" if name == SUCCESS else RESPONSES[name][1]}
            for name, code in facts.codes
        ],
        "rules": [detection_rule(facts)],
    }
    write(os.path.join(out, "intune-win32app.json"), json.dumps(app, indent=2) + "\n")


def powershell_string(text):
    return "'" + text.replace("'", "''") + "'"


def chocolatey(facts, program, out):
    folder = os.path.join(out, "chocolatey")
    tools = os.path.join(folder, "tools")
    os.makedirs(tools, exist_ok=True)
    shutil.copyfile(program, os.path.join(tools, "quorsetup.exe"))
    package = ET.Element("package",
                         xmlns="http://schemas.microsoft.com/packaging/2015/06/nuspec.xsd")
    metadata = ET.SubElement(package, "metadata")
    for name, value in (("id", CHOCOLATEY_ID), ("version", facts.version),
                        ("title", facts.product), ("authors", facts.publisher),
                        ("projectUrl", facts.vendor_url),
                        ("requireLicenseAcceptance", "false"),
                        ("summary", f"The {facts.product} client, installed per user."),
                        ("description", f"The {facts.product} client, installed for the user "
                                        f"who runs the package, without administrator rights. "
                                        f"Installing accepts agreement "
                                        f"{facts.setup['agreement_id']} for that user."),
                        ("tags", "quorvella streaming")):
        ET.SubElement(metadata, name).text = value
    files = ET.SubElement(package, "files")
    ET.SubElement(files, "file", src="tools\\**", target="tools")
    ET.indent(package)
    write(os.path.join(folder, f"{CHOCOLATEY_ID}.nuspec"),
          '<?xml version="1.0" encoding="utf-8"?>\n' + ET.tostring(package, "unicode") + "\n")

    def script(helper, silent_args, codes):
        return "\n".join([
            "# Generated by the build from the program's own tables: do not edit.",
            "$ErrorActionPreference = 'Stop'",
            "$toolsDir = Split-Path -Parent $MyInvocation.MyCommand.Definition",
            "$packageArgs = @{",
            "  packageName    = $env:ChocolateyPackageName",
            "  fileType       = 'exe'",
            "  file           = Join-Path $toolsDir 'quorsetup.exe'",
            f"  silentArgs     = {powershell_string(silent_args)}",
            "  validExitCodes = @(" + ", ".join(str(c) for c in codes) + ")",
            "}",
            f"{helper} @packageArgs",
            "",
        ])

    write(os.path.join(tools, "chocolateyInstall.ps1"),
          script("Install-ChocolateyInstallPackage", facts.silent, [facts.success]))
    write(os.path.join(tools, "chocolateyUninstall.ps1"),
          script("Uninstall-ChocolateyPackage", "-silent -uninstall", [facts.success]))


def sheet(facts, out):
    rows = [f"  {facts.success:<5} success: installed (with -uninstall: removed, or nothing was "
            f"installed)"]
    rows += [f"  {code:<5} {RESPONSES[name][2]}" for name, code in facts.failures]
    key = "HKEY_CURRENT_USER\\" + UNINSTALL_PARENT + "\\" + facts.entry_key
    retry = ", ".join(str(code) for name, code in facts.failures if RESPONSES[name][1] == "retry")
    text = f"""{facts.product} {facts.version}: deployment sheet
Generated by the build from the program's own tables: do not edit.

File:      quorsetup.exe ({facts.architecture})
SHA-256:   {facts.sha256}
Download:  {facts.url}

Run as the user it installs for (user context, not SYSTEM): it installs
per user into {facts.install_folder}
without administrator rights. Started elevated under another account, it
hands over to the signed-in desktop user.

Install:   {facts.install_command}
Uninstall: {facts.uninstall_command}
Log:       add "-logfile:C:\\path\\file.log" (a name ending in .log or .txt is
           that file, replaced each run; any other value is a folder)

The install accepts agreement {facts.setup['agreement_id']} for the user (the text is in
the winget locale file) and does not start the client (-noclientstart):
the user starts it.

Exit codes (every other code: failed):
{chr(10).join(rows)}
Configuration Manager: add {facts.success} as Success (no reboot) and {retry} as Fast retry.

Detection (holds after an install, not after an uninstall):
  registry  {key}
  value     DisplayVersion (REG_SZ) equals "{facts.display_version}"
  or file   {facts.install_folder}\\{facts.setup['client']}
"""
    write(os.path.join(out, "README.txt"), text.replace("\n", "\r\n"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for name in ("program", "exit-codes", "version-header", "version-resource", "setup",
                 "download-url", "vendor-url", "out"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--architecture", required=True, choices=["x86", "x64"])
    parser.add_argument("--signing-cert", default="")
    args = parser.parse_args()
    # The signing step falls back to the environment; so does this check.
    args.signing_cert = args.signing_cert or os.environ.get("QUOR_SIGN_CERT", "")
    try:
        facts = Facts(args)
        staging = args.out + ".new"
        shutil.rmtree(staging, ignore_errors=True)
        winget(facts, staging)
        intune(facts, staging)
        chocolatey(facts, args.program, staging)
        sheet(facts, staging)
        shutil.rmtree(args.out, ignore_errors=True)
        os.replace(staging, args.out)
    except BuildInputError as e:
        print(f"deploy files: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
