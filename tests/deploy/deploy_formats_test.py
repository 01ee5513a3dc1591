#!/usr/bin/python3
"""The deploy/ folder's files are valid in their formats: each winget file
holds what its published 1.28.0 schema requires, with the types, patterns
and values the schema allows; the Intune description parses and uses the
Graph API's property names and values; the nuspec is a package's metadata;
the Chocolatey scripts call only Chocolatey's documented helpers with their
documented parameters. And the generator refuses bad input with a message.

    deploy_formats_test.py DEPLOY_FOLDER GENERATOR SOURCE_ROOT
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

import yaml

DEPLOY, GENERATOR, ROOT = sys.argv[1:4]
IDENTIFIER = "Quorvella.StreamingServices"

# Rules of the winget manifest schemas 1.28.0, for the properties these files
# use (a property the schema lacks is an error: a misspelt key is ignored by
# winget). Types: str, int (not bool), bool, list, dict; a rule's "null" lets
# the schema's null through.
ID_PART = r"[^\.\s\\/:\*\?\"<>\|\x01-\x1f]{1,32}"
PACKAGE_IDENTIFIER = {"type": str, "max": 128,
                      "pattern": rf"^{ID_PART}(\.{ID_PART}){{1,7}}$"}
PACKAGE_VERSION = {"type": str, "max": 128, "pattern": r"^[^\\/:\*\?\"<>\|\x01-\x1f]+$"}
LOCALE = {"type": str, "max": 20,
          "pattern": r"^([a-zA-Z]{2,3}|[iI]-[a-zA-Z]+|[xX]-[a-zA-Z]{1,8})(-[a-zA-Z]{1,8})*$"}
UINT16 = r"(0|[1-9][0-9]{0,3}|[1-5][0-9]{4}|6[0-4][0-9]{3}|65[0-4][0-9]{2}|655[0-2][0-9]|6553[0-5])"
MANIFEST_VERSION = {"type": str, "pattern": rf"^{UINT16}(\.{UINT16}){{2}}$", "const": "1.28.0"}
URL = {"type": str, "max": 2048, "pattern": r"^([Hh][Tt][Tt][Pp][Ss]?)://.+$"}
SWITCH = {"type": str, "min": 1, "max": 512}
RETURN_CODE = {"type": int, "minimum": -2147483648, "maximum": 4294967295, "not": [0]}
INSTALLER_TYPES = ["msix", "msi", "appx", "exe", "zip", "inno", "nullsoft", "wix", "burn",
                   "pwa", "portable", "font"]
RETURN_RESPONSES = [
    "packageInUse", "packageInUseByApplication", "installInProgress", "fileInUse",
    "missingDependency", "diskFull", "insufficientMemory", "invalidParameter", "noNetwork",
    "contactSupport", "rebootRequiredToFinish", "rebootRequiredForInstall", "rebootInitiated",
    "cancelledByUser", "alreadyInstalled", "downgrade", "blockedByPolicy",
    "systemNotSupported", "custom"]
ARP_TEXT = {"type": str, "min": 1, "max": 256}
PRODUCT_CODE = {"type": str, "min": 1, "max": 255}

VERSION_SCHEMA = {
    "type": dict,
    "required": ["PackageIdentifier", "PackageVersion", "DefaultLocale", "ManifestType",
                 "ManifestVersion"],
    "properties": {
        "PackageIdentifier": PACKAGE_IDENTIFIER, "PackageVersion": PACKAGE_VERSION,
        "DefaultLocale": LOCALE, "ManifestType": {"type": str, "const": "version"},
        "ManifestVersion": MANIFEST_VERSION,
    },
}
INSTALLER_ITEM = {
    "type": dict,
    "required": ["Architecture", "InstallerUrl", "InstallerSha256"],
    "properties": {
        "Architecture": {"type": str, "enum": ["x86", "x64", "arm", "arm64", "neutral"]},
        "InstallerUrl": URL,
        "InstallerSha256": {"type": str, "pattern": r"^[A-Fa-f0-9]{64}$"},
    },
}
INSTALLER_SCHEMA = {
    "type": dict,
    "required": ["PackageIdentifier", "PackageVersion", "Installers", "ManifestType",
                 "ManifestVersion"],
    "properties": {
        "PackageIdentifier": PACKAGE_IDENTIFIER, "PackageVersion": PACKAGE_VERSION,
        "InstallerLocale": LOCALE,
        "Platform": {"type": list, "maxItems": 2, "unique": True,
                     "items": {"type": str, "enum": ["Windows.Desktop", "Windows.Universal"]}},
        "MinimumOSVersion": {"type": str, "pattern": rf"^{UINT16}(\.{UINT16}){{0,3}}$"},
        "InstallerType": {"type": str, "enum": INSTALLER_TYPES},
        "Scope": {"type": str, "enum": ["user", "machine"]},
        "InstallModes": {"type": list, "maxItems": 3, "unique": True,
                         "items": {"type": str,
                                   "enum": ["interactive", "silent", "silentWithProgress"]}},
        "InstallerSwitches": {"type": dict, "properties": {
            "Silent": SWITCH, "SilentWithProgress": SWITCH, "Interactive": SWITCH,
            "Log": SWITCH, "Upgrade": SWITCH, "Custom": {"type": str, "min": 1, "max": 2048}}},
        "InstallerSuccessCodes": {"type": list, "maxItems": 16, "unique": True,
                                  "items": RETURN_CODE},
        "ExpectedReturnCodes": {"type": list, "maxItems": 128, "items": {
            "type": dict, "required": ["InstallerReturnCode", "ReturnResponse"],
            "properties": {"InstallerReturnCode": RETURN_CODE,
                           "ReturnResponse": {"type": str, "enum": RETURN_RESPONSES},
                           "ReturnResponseUrl": URL}}},
        "UpgradeBehavior": {"type": str, "enum": ["install", "uninstallPrevious", "deny"]},
        "AppsAndFeaturesEntries": {"type": list, "maxItems": 128, "unique": True, "items": {
            "type": dict, "properties": {
                "DisplayName": ARP_TEXT, "Publisher": ARP_TEXT,
                "DisplayVersion": {"type": str, "min": 1, "max": 128},
                "ProductCode": PRODUCT_CODE, "UpgradeCode": PRODUCT_CODE,
                "InstallerType": {"type": str, "enum": INSTALLER_TYPES}}}},
        "InstallationMetadata": {"type": dict, "properties": {
            "DefaultInstallLocation": {"type": str, "min": 1, "max": 2048}}},
        "Installers": {"type": list, "minItems": 1, "maxItems": 1024, "items": INSTALLER_ITEM},
        "ManifestType": {"type": str, "const": "installer"},
        "ManifestVersion": MANIFEST_VERSION,
    },
}
DEFAULT_LOCALE_SCHEMA = {
    "type": dict,
    "required": ["PackageIdentifier", "PackageVersion", "PackageLocale", "Publisher",
                 "PackageName", "License", "ShortDescription", "ManifestType",
                 "ManifestVersion"],
    "properties": {
        "PackageIdentifier": PACKAGE_IDENTIFIER, "PackageVersion": PACKAGE_VERSION,
        "PackageLocale": LOCALE,
        "Publisher": {"type": str, "min": 2, "max": 256},
        "PublisherUrl": URL,
        "PackageName": {"type": str, "min": 2, "max": 256},
        "License": {"type": str, "min": 3, "max": 512},
        "ShortDescription": {"type": str, "min": 3, "max": 256},
        "Moniker": {"type": str, "min": 1, "max": 40},
        "Agreements": {"type": list, "maxItems": 128, "items": {"type": dict, "properties": {
            "AgreementLabel": {"type": str, "min": 1, "max": 100},
            "Agreement": {"type": str, "min": 1, "max": 10000},
            "AgreementUrl": URL}}},
        "ManifestType": {"type": str, "const": "defaultLocale"},
        "ManifestVersion": MANIFEST_VERSION,
    },
}


def violations(value, rule, where="$"):
    """Every way the value breaks the rule, as 'path: reason' texts."""
    found = []
    kind = rule["type"]
    if not isinstance(value, kind) or (kind is int and isinstance(value, bool)):
        return [f"{where}: {type(value).__name__}, not {kind.__name__}"]
    if kind is str:
        if len(value) < rule.get("min", 0) or len(value) > rule.get("max", 1 << 30):
            found.append(f"{where}: length {len(value)} outside the schema's bounds")
        if "pattern" in rule and not re.search(rule["pattern"], value):
            found.append(f"{where}: {value!r} does not match {rule['pattern']}")
    if kind is int:
        if not rule["minimum"] <= value <= rule["maximum"] or value in rule.get("not", []):
            found.append(f"{where}: {value} not allowed")
    if "enum" in rule and value not in rule["enum"]:
        found.append(f"{where}: {value!r} is none of {rule['enum']}")
    if "const" in rule and value != rule["const"]:
        found.append(f"{where}: {value!r} is not {rule['const']!r}")
    if kind is list:
        if not rule.get("minItems", 0) <= len(value) <= rule.get("maxItems", 1 << 30):
            found.append(f"{where}: {len(value)} items outside the schema's bounds")
        if rule.get("unique") and len({json.dumps(v, sort_keys=True) for v in value}) != len(value):
            found.append(f"{where}: items not unique")
        for i, item in enumerate(value):
            found += violations(item, rule["items"], f"{where}[{i}]")
    if kind is dict:
        for name in rule.get("required", []):
            if name not in value:
                found.append(f"{where}: required {name} missing")
        for name, item in value.items():
            if name not in rule["properties"]:
                found.append(f"{where}: {name} is no property of the schema")
            else:
                found += violations(item, rule["properties"][name], f"{where}.{name}")
    return found


def winget_file(name):
    with open(os.path.join(DEPLOY, "winget", name), encoding="utf-8") as f:
        return yaml.safe_load(f)


class WingetManifests(unittest.TestCase):
    def test_each_file_holds_what_its_schema_requires(self):
        for name, schema in ((f"{IDENTIFIER}.yaml", VERSION_SCHEMA),
                             (f"{IDENTIFIER}.installer.yaml", INSTALLER_SCHEMA),
                             (f"{IDENTIFIER}.locale.en-US.yaml", DEFAULT_LOCALE_SCHEMA)):
            with self.subTest(file=name):
                self.assertEqual(violations(winget_file(name), schema), [])

    def test_the_three_files_name_one_package(self):
        version = winget_file(f"{IDENTIFIER}.yaml")
        for name in (f"{IDENTIFIER}.installer.yaml", f"{IDENTIFIER}.locale.en-US.yaml"):
            other = winget_file(name)
            self.assertEqual(other["PackageIdentifier"], IDENTIFIER)
            self.assertEqual(other["PackageVersion"], version["PackageVersion"])
        self.assertEqual(winget_file(f"{IDENTIFIER}.locale.en-US.yaml")["PackageLocale"],
                         version["DefaultLocale"])

    def test_the_checker_catches_what_the_schema_forbids(self):
        installer = winget_file(f"{IDENTIFIER}.installer.yaml")
        broken = [
            ("InstallerSuccessCodes", [0]), ("InstallerSuccessCodes", ["100"]),
            ("Scope", "perUser"), ("ManifestVersion", "1.28"), ("InstallerType", "EXE"),
            ("PackageIdentifier", "Quorvella"), ("InstallerSwitches", {"Quiet": "-silent"}),
            ("ExpectedReturnCodes", [{"InstallerReturnCode": 500}]),
        ]
        for key, value in broken:
            with self.subTest(key=key, value=value):
                self.assertNotEqual(violations({**installer, key: value}, INSTALLER_SCHEMA), [])
        missing = {k: v for k, v in installer.items() if k != "Installers"}
        self.assertIn("$: required Installers missing", violations(missing, INSTALLER_SCHEMA))


# The Graph API's win32LobApp: the property names this file may use and the
# values its enumerations take.
WIN32_LOB_APP = {"@odata.type", "displayName", "description", "publisher", "displayVersion",
                 "informationUrl", "fileName", "setupFilePath", "installCommandLine",
                 "uninstallCommandLine", "applicableArchitectures",
                 "minimumSupportedWindowsRelease", "allowAvailableUninstall",
                 "installExperience", "returnCodes", "rules"}
INSTALL_EXPERIENCE = {"@odata.type", "runAsAccount", "deviceRestartBehavior",
                      "maxRunTimeInMinutes"}
REGISTRY_RULE = {"@odata.type", "ruleType", "check32BitOn64System", "keyPath", "valueName",
                 "operationType", "operator", "comparisonValue"}


class IntuneDescription(unittest.TestCase):
    def setUp(self):
        with open(os.path.join(DEPLOY, "intune-win32app.json"), encoding="utf-8") as f:
            self.app = json.load(f)

    def test_uses_graph_names_and_values(self):
        app = self.app
        self.assertEqual(app["@odata.type"], "#microsoft.graph.win32LobApp")
        self.assertLessEqual(set(app), WIN32_LOB_APP)
        for name in ("displayName", "publisher", "installCommandLine", "uninstallCommandLine",
                     "setupFilePath", "fileName"):
            self.assertIsInstance(app[name], str)
            self.assertTrue(app[name])
        self.assertTrue(set(app["applicableArchitectures"].split(",")) <= {"x86", "x64",
                                                                          "arm", "neutral"})
        experience = app["installExperience"]
        self.assertLessEqual(set(experience), INSTALL_EXPERIENCE)
        self.assertEqual(experience["@odata.type"], "microsoft.graph.win32LobAppInstallExperience")
        self.assertIn(experience["runAsAccount"], ("system", "user"))
        self.assertIn(experience["deviceRestartBehavior"],
                      ("basedOnReturnCode", "allow", "suppress", "force"))
        for code in app["returnCodes"]:
            self.assertEqual(set(code), {"@odata.type", "returnCode", "type"})
            self.assertEqual(code["@odata.type"], "microsoft.graph.win32LobAppReturnCode")
            self.assertIsInstance(code["returnCode"], int)
            self.assertIn(code["type"], ("success", "softReboot", "hardReboot", "retry", "failed"))
        self.assertEqual(len({c["returnCode"] for c in app["returnCodes"]}),
                         len(app["returnCodes"]))
        detection = [r for r in app["rules"] if r["ruleType"] == "detection"]
        self.assertEqual(len(detection), 1)
        for rule in app["rules"]:
            self.assertEqual(rule["@odata.type"], "#microsoft.graph.win32LobAppRegistryRule")
            self.assertLessEqual(set(rule), REGISTRY_RULE)
            self.assertIn(rule["ruleType"], ("detection", "requirement"))
            self.assertIn(rule["operationType"],
                          ("notConfigured", "exists", "doesNotExist", "string", "integer",
                           "version"))
            self.assertIn(rule["operator"], ("notConfigured", "equal", "notEqual", "greaterThan",
                                             "greaterThanOrEqual", "lessThan", "lessThanOrEqual"))
            self.assertRegex(rule["keyPath"], r"^HKEY_(CURRENT_USER|LOCAL_MACHINE)\\")
            self.assertIsInstance(rule["check32BitOn64System"], bool)


# Chocolatey's helpers as their reference documents them: the parameters
# each takes (PowerShell matches them without regard to case).
CHOCOLATEY_HELPERS = {
    "install-chocolateyinstallpackage": {
        "packagename", "filetype", "silentargs", "file", "file64", "validexitcodes",
        "useonlypackagesilentarguments"},
    "uninstall-chocolateypackage": {
        "packagename", "filetype", "silentargs", "file", "validexitcodes"},
}
POWERSHELL_BUILTINS = {"split-path", "join-path"}


def chocolatey_script(name):
    with open(os.path.join(DEPLOY, "chocolatey", "tools", name), encoding="utf-8") as f:
        return f.read()


def splatted_arguments(script):
    """The keys of the one @{...} table the script splats into its helper."""
    table = re.search(r"^\$packageArgs = @\{\n(.*?)^\}", script, re.S | re.M)
    return dict(re.findall(r"^\s+(\w+)\s+=\s+(.+)$", table.group(1), re.M)) if table else {}


class ChocolateyPackage(unittest.TestCase):
    def test_nuspec_holds_the_required_metadata(self):
        folder = os.path.join(DEPLOY, "chocolatey")
        nuspecs = [n for n in os.listdir(folder) if n.endswith(".nuspec")]
        self.assertEqual(len(nuspecs), 1)
        ns = {"n": "http://schemas.microsoft.com/packaging/2015/06/nuspec.xsd"}
        root = ET.parse(os.path.join(folder, nuspecs[0])).getroot()
        metadata = root.find("n:metadata", ns)
        for name in ("id", "version", "authors", "description"):
            self.assertTrue((metadata.findtext(f"n:{name}", None, ns) or "").strip(), name)
        self.assertRegex(metadata.findtext("n:id", None, ns), r"^[a-z0-9]+(-[a-z0-9]+)*$")
        self.assertRegex(metadata.findtext("n:version", None, ns), r"^\d+(\.\d+){1,3}$")
        self.assertEqual(nuspecs[0], metadata.findtext("n:id", None, ns) + ".nuspec")
        self.assertTrue(os.path.isfile(os.path.join(folder, "tools", "quorsetup.exe")))

    def test_scripts_call_documented_helpers_only(self):
        for name, helper in (("chocolateyInstall.ps1", "install-chocolateyinstallpackage"),
                             ("chocolateyUninstall.ps1", "uninstall-chocolateypackage")):
            with self.subTest(script=name):
                script = chocolatey_script(name)
                commands = {c.lower() for c in re.findall(r"\b([A-Z][a-z]+-[A-Za-z]+)\b", script)}
                self.assertEqual(commands - POWERSHELL_BUILTINS, {helper})
                self.assertRegex(script, rf"(?im)^{helper} @packageArgs$")
                arguments = splatted_arguments(script)
                self.assertTrue(arguments)
                self.assertLessEqual({a.lower() for a in arguments}, CHOCOLATEY_HELPERS[helper])
                self.assertEqual(arguments["fileType"], "'exe'")
                self.assertRegex(arguments["silentArgs"], r"^'([^']|'')*'$")
                self.assertRegex(arguments["validExitCodes"], r"^@\(\d+(, \d+)*\)$")


class Generator(unittest.TestCase):
    def run_generator(self, url, cert="", stamp=None):
        with tempfile.TemporaryDirectory() as scratch:
            program = os.path.join(scratch, "quorsetup.exe")
            with open(program, "wb") as f:
                f.write(b"MZ not really a program")
            if stamp is not None:
                with open(program + ".signed-with", "w") as f:
                    f.write(stamp)
            out = os.path.join(scratch, "deploy")
            env = {k: v for k, v in os.environ.items() if k != "QUOR_SIGN_CERT"}
            done = subprocess.run(
                ["/usr/bin/python3", GENERATOR, "--program", program,
                 "--exit-codes", f"{ROOT}/installer/exit_codes.h",
                 "--version-header", f"{ROOT}/resources/product_version.h",
                 "--version-resource", f"{ROOT}/resources/installer.rc",
                 "--setup", f"{ROOT}/resources/setup/setup.xml", "--download-url", url,
                 "--vendor-url", "https://www.quorvella.example/", "--architecture", "x86",
                 "--signing-cert", cert, "--out", out],
                capture_output=True, text=True, env=env)
            return done.returncode, done.stderr, os.path.isdir(out)

    def test_an_address_that_is_not_absolute_https_stops_it(self):
        for url in ("http://www.quorvella.example/quorsetup.exe", "quorsetup.exe",
                    "https:///quorsetup.exe", "https://www.quorvella.example/a b.exe",
                    "ftp://www.quorvella.example/q.exe", "https://x.example/\"q.exe"):
            with self.subTest(url=url):
                code, message, made = self.run_generator(url)
                self.assertEqual(code, 1)
                self.assertIn("QUOR_DOWNLOAD_URL must be an absolute https:// address", message)
                self.assertFalse(made)

    def test_signing_on_without_the_signed_file_stops_it(self):
        url = "https://www.quorvella.example/quorsetup.exe"
        for stamp in (None, "/other/cert.pem||"):
            with self.subTest(stamp=stamp):
                code, message, made = self.run_generator(url, "/keys/cert.pem", stamp)
                self.assertEqual(code, 1)
                self.assertIn("signing is on (QUOR_SIGN_CERT=/keys/cert.pem)", message)
                self.assertFalse(made)
        self.assertEqual(self.run_generator(url, "/keys/cert.pem", "/keys/cert.pem||")[0], 0)
        self.assertEqual(self.run_generator(url)[0], 0)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
