#!/usr/bin/python3
"""Every value of the deploy/ folder checked against the program, under Wine:
the codes are the exit-code table's, the hash is the file's, the versions
are the program's own and the entry's it writes, and each command line,
run as its tool runs it, ends with the code its file promises: an install,
a second run while another installer holds the marker, an uninstall; the
detection rule holds after the install and not after the uninstall.

    deploy_values_test.py DEPLOY_FOLDER TOOL_RUNNER SOURCE_ROOT
Needs wine on the PATH and the test run's WINEPREFIX.
"""
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import yaml

DEPLOY, TOOL_RUNNER, ROOT = sys.argv[1:4]
PROGRAM = os.path.join(os.path.dirname(DEPLOY), "quorsetup.exe")
IDENTIFIER = "Quorvella.StreamingServices"
MARKER = "QuorvellaClientUninstall"  # the install marker of the setup table's group ("")
CLIENT_RUNNING = "QuorvellaClientRunning"  # held by a started client
UNINSTALL_PARENT = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


# A copy in a folder of its own once the tests start: CreateProcessW looks
# beside its parent first, and the build folder holds an installer too.
RUNNER = [TOOL_RUNNER]


def wine(*arguments):
    # Output through a file, not a pipe: a client the run started would hold
    # a pipe open (and the test waiting) for as long as it runs.
    with tempfile.TemporaryFile("w+") as output:
        done = subprocess.run(["wine", RUNNER[0], *arguments], stdout=output,
                              stderr=subprocess.DEVNULL, text=True, timeout=600)
        output.seek(0)
        text = output.read().strip()
    if done.returncode != 0:
        raise AssertionError(f"tool_runner {arguments}: exit code {done.returncode}")
    return text


def run_as_tool(folder, command_line, hold_marker=False):
    """The command line's exit code, run from folder (the tool's content folder)."""
    arguments = ["run", windows_path(folder), command_line] + ([MARKER] if hold_marker else [])
    return int(wine(*arguments))


def table_codes():
    """The exit-code table of the program's source: name → code."""
    with open(os.path.join(ROOT, "installer", "exit_codes.h"), encoding="utf-8") as f:
        body = re.search(r"enum class ExitCode\s*:\s*int\s*\{(.*?)\};", f.read(), re.S).group(1)
    return {name: int(code) for name, code in re.findall(r"^\s*(\w+)\s*=\s*(\d+)", body, re.M)}


def load(*parts):
    with open(os.path.join(DEPLOY, *parts), encoding="utf-8") as f:
        return f.read()


def powershell_argument(script, name):
    value = re.search(rf"^\s+{name}\s+=\s+(.+)$", script, re.M).group(1)
    if value.startswith("'"):
        return value[1:-1].replace("''", "'")
    return value


class DeploymentFiles(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.version = yaml.safe_load(load("winget", f"{IDENTIFIER}.yaml"))
        cls.installer = yaml.safe_load(load("winget", f"{IDENTIFIER}.installer.yaml"))
        cls.intune = json.loads(load("intune-win32app.json"))
        cls.install_script = load("chocolatey", "tools", "chocolateyInstall.ps1")
        cls.uninstall_script = load("chocolatey", "tools", "chocolateyUninstall.ps1")
        cls.sheet = load("README.txt")
        cls.codes = table_codes()
        cls.scratch = tempfile.mkdtemp(prefix="quor deploy ")
        shutil.copy(TOOL_RUNNER, cls.scratch)
        RUNNER[0] = os.path.join(cls.scratch, os.path.basename(TOOL_RUNNER))

    @classmethod
    def tearDownClass(cls):
        # Stops a client a failed case left running and removes the installation.
        folder = os.path.join(cls.scratch, "sheet")
        if os.path.isdir(folder):
            run_as_tool(folder, "quorsetup.exe -silent -uninstall")
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def content_folder(self, name):
        """A tool's copy of the shipped file, alone in its folder."""
        folder = os.path.join(self.scratch, name)
        os.makedirs(folder, exist_ok=True)
        shutil.copy(PROGRAM, folder)
        return folder

    # The codes and the hash, against the table and the file.

    def test_codes_are_the_exit_code_table(self):
        table = set(self.codes.values())
        success = self.codes["Installed"]
        expected = self.installer["ExpectedReturnCodes"]
        self.assertEqual(self.installer["InstallerSuccessCodes"], [success])
        self.assertEqual(sorted(c["InstallerReturnCode"] for c in expected),
                         sorted(table - {success}))
        intune = {c["returnCode"]: c["type"] for c in self.intune["returnCodes"]}
        self.assertEqual(set(intune), table)
        self.assertEqual(len(intune), len(self.intune["returnCodes"]))
        self.assertEqual([c for c, t in intune.items() if t == "success"], [success])
        for script in (self.install_script, self.uninstall_script):
            self.assertEqual(powershell_argument(script, "validExitCodes"), f"@({success})")
        listed = re.findall(r"^  (\d+) ", self.sheet, re.M)
        self.assertEqual(sorted(map(int, listed)), sorted(table))

    def test_hash_is_the_shipped_file(self):
        with open(PROGRAM, "rb") as f:
            program = f.read()
        digest = hashlib.sha256(program).hexdigest().upper()
        self.assertEqual(self.installer["Installers"][0]["InstallerSha256"], digest)
        self.assertIn(f"SHA-256:   {digest}", self.sheet)
        with open(os.path.join(DEPLOY, "chocolatey", "tools", "quorsetup.exe"), "rb") as f:
            self.assertEqual(f.read(), program)

    def test_versions_are_the_program_block(self):
        fixed = wine("version", windows_path(PROGRAM))
        self.assertEqual(self.version["PackageVersion"], fixed)
        self.assertEqual(self.installer["PackageVersion"], fixed)
        self.assertEqual(self.intune["displayVersion"], fixed)
        self.assertIn(f"<version>{fixed}</version>",
                      load("chocolatey", "quorvella-streaming-services.nuspec"))
        architecture = self.installer["Installers"][0]["Architecture"]
        self.assertEqual(architecture, "x64" if "x86_64" in DEPLOY else "x86")

    # The command lines, as each tool runs them.

    def entry(self, name):
        key = UNINSTALL_PARENT + "\\" + self.installer["AppsAndFeaturesEntries"][0]["ProductCode"]
        return wine("value", key, name)

    def detected(self):
        rule = self.intune["rules"][0]
        key = rule["keyPath"].removeprefix("HKEY_CURRENT_USER\\")
        return wine("value", key, rule["valueName"]) == rule["comparisonValue"]

    def expect_installed(self):
        # The tools install while the user works: the client is theirs to start
        # (one that was started has made its marker by now).
        time.sleep(0.5)
        self.assertEqual(wine("held", CLIENT_RUNNING), "0", "a client was started")
        arp = self.installer["AppsAndFeaturesEntries"][0]
        for name in ("DisplayName", "Publisher", "DisplayVersion"):
            self.assertEqual(self.entry(name), arp[name], name)
        self.assertTrue(self.detected())
        client = re.search(r"^  or file   (.+)$", self.sheet, re.M).group(1).strip()
        self.assertEqual(wine("exists", client), "1", client)
        location = self.installer["InstallationMetadata"]["DefaultInstallLocation"]
        self.assertEqual(wine("exists", location), "1", location)

    def expect_removed(self):
        self.assertFalse(self.detected())
        self.assertEqual(self.entry("DisplayVersion"), "(none)")

    def uninstall_with_the_sheet(self):
        command = re.search(r"^Uninstall: (.+)$", self.sheet, re.M).group(1).strip()
        self.assertEqual(run_as_tool(self.content_folder("sheet"), command), 100)

    def test_winget_runs_the_installer_with_its_switches(self):
        self.uninstall_with_the_sheet()
        switches = self.installer["InstallerSwitches"]
        log = os.path.join(self.scratch, "winget logs", "install.log")
        download = os.path.join(self.content_folder("winget cache"), "quorsetup.exe")
        responses = {c["InstallerReturnCode"]: c["ReturnResponse"]
                     for c in self.installer["ExpectedReturnCodes"]}
        for mode in ("Silent", "SilentWithProgress"):
            with self.subTest(mode=mode):
                line = (f'"{windows_path(download)}" {switches[mode]} '
                        + switches["Log"].replace("<LOGPATH>", windows_path(log)))
                code = run_as_tool(os.path.dirname(download), line)
                self.assertIn(code, self.installer["InstallerSuccessCodes"])
                self.expect_installed()
                with open(log, encoding="utf-8") as f:
                    self.assertIn("will not invoke the plugin (noclientstart)", f.read())
                held = run_as_tool(os.path.dirname(download), line, hold_marker=True)
                self.assertEqual(responses.get(held), "installInProgress", held)
                self.expect_installed()
        self.uninstall_with_the_sheet()
        self.expect_removed()

    def test_intune_runs_its_command_lines_in_the_content_folder(self):
        self.uninstall_with_the_sheet()
        folder = self.content_folder("intune content")
        types = {c["returnCode"]: c["type"] for c in self.intune["returnCodes"]}
        self.assertEqual(self.intune["installExperience"]["runAsAccount"], "user")
        self.assertEqual(types[run_as_tool(folder, self.intune["installCommandLine"])],
                         "success")
        self.expect_installed()
        held = run_as_tool(folder, self.intune["installCommandLine"], hold_marker=True)
        self.assertEqual(types.get(held), "retry", held)
        self.assertEqual(types[run_as_tool(folder, self.intune["uninstallCommandLine"])],
                         "success")
        self.expect_removed()

    def test_chocolatey_runs_the_packaged_file_with_its_silent_arguments(self):
        self.uninstall_with_the_sheet()
        tools = os.path.join(DEPLOY, "chocolatey", "tools")
        program = windows_path(os.path.join(tools, "quorsetup.exe"))

        def helper_run(script, hold_marker=False):
            line = f'"{program}" {powershell_argument(script, "silentArgs")}'
            code = run_as_tool(tools, line, hold_marker)
            valid = [int(c) for c in re.findall(r"\d+",
                                                powershell_argument(script, "validExitCodes"))]
            return code, code in valid

        self.assertEqual(helper_run(self.install_script), (100, True))
        self.expect_installed()
        self.assertEqual(helper_run(self.install_script, hold_marker=True), (500, False))
        self.assertEqual(helper_run(self.uninstall_script), (100, True))
        self.expect_removed()

    def test_the_sheet_commands_are_the_intune_ones_and_end_as_it_says(self):
        install = re.search(r"^Install:   (.+)$", self.sheet, re.M).group(1).strip()
        uninstall = re.search(r"^Uninstall: (.+)$", self.sheet, re.M).group(1).strip()
        self.assertEqual(install, self.intune["installCommandLine"])
        self.assertEqual(uninstall, self.intune["uninstallCommandLine"])
        self.uninstall_with_the_sheet()
        folder = self.content_folder("sheet")
        self.assertEqual(run_as_tool(folder, install), 100)
        self.expect_installed()
        self.assertEqual(run_as_tool(folder, install, hold_marker=True), 500)
        self.assertRegex(self.sheet, r"(?m)^  500 +another installation")
        self.uninstall_with_the_sheet()
        self.expect_removed()


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
