#!/usr/bin/python3
"""The download page in a real browser: headless Chromium opens the page the
reference server serves on a free loopback port (the visitor prefers German),
accepts, and the download verifies, carries the page's agreement in its tag,
passes the stricter padding check, and installs under Wine without any
switch and without a dialog. The plain download is the untagged master, and
it shows the agreement dialog. Every wait is bounded; the server and the
browser are stopped at the end, whatever happened.

  download_page_test.py --root SOURCE --master QUORSETUP --quorpack QUORPACK
                        --uidriver UIDRIVER --work FOLDER [--screenshot PNG]
"""
import argparse
import os
import queue
import shutil
import subprocess
import sys
import threading
import time
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

RECORD = r"HKCU\Software\Quorvella\Quorvella Streaming Services\Demo Version"
DIALOG = "Quorvella End User License Agreement"
GERMAN_AGREEMENT = "0810240.de"


class Failed(Exception):
    pass


def check(condition, text):
    if not condition:
        raise Failed(text)


def start_server(args, work):
    """The server on port 0 (a free one); its address once it says it listens."""
    server = subprocess.Popen(
        ["/usr/bin/python3", os.path.join(args.root, "tools/downloadserver/serve.py"),
         "--master", args.master, "--quorpack", args.quorpack,
         "--sign-program", os.path.join(args.root, "cmake/sign-program"),
         "--setup", os.path.join(args.root, "resources/setup/setup.xml"),
         "--work", os.path.join(work, "serve"), "--port", "0"],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
        env=dict(os.environ, QUOR_SIGN_CERT=""))
    lines = queue.Queue()
    threading.Thread(target=lambda: [lines.put(line) for line in server.stdout], daemon=True).start()
    console = []
    deadline = time.monotonic() + 180
    while time.monotonic() < deadline and server.poll() is None:
        try:
            line = lines.get(timeout=1)
        except queue.Empty:
            continue
        console.append(line)
        print(line, end="", flush=True)
        if line.startswith("Download page: "):
            return server, line.split(": ", 1)[1].strip(), console
    server.kill()
    raise Failed("the server did not start:\n" + "".join(console))


def browser(work):
    download_folder = os.path.join(work, "downloads")
    os.makedirs(download_folder, exist_ok=True)
    options = Options()
    options.binary_location = "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=1000,900", "--safebrowsing-disable-download-protection",
                     "--user-data-dir=" + os.path.join(work, "chromium-profile")):
        options.add_argument(argument)
    options.add_experimental_option("prefs", {
        "intl.accept_languages": "de-DE,de,en",
        "download.default_directory": download_folder,
        "download.prompt_for_download": False,
        "download_restrictions": 0,
        "safebrowsing.enabled": False,
    })
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.set_page_load_timeout(60)
    return driver


def download(driver, element_id, folder):
    """Clicks the link and waits for a finished file in an empty folder."""
    os.makedirs(folder, exist_ok=True)
    driver.execute_cdp_cmd("Page.setDownloadBehavior", {"behavior": "allow", "downloadPath": folder})
    driver.find_element(By.ID, element_id).click()
    deadline = time.monotonic() + 90
    while time.monotonic() < deadline:
        names = os.listdir(folder)
        done = [n for n in names if n.endswith(".exe")]
        if done and not any(n.endswith(".crdownload") for n in names):
            return os.path.join(folder, done[0])
        time.sleep(0.25)
    raise Failed("no download in %s after 90 s: %s" % (folder, os.listdir(folder)))


def tool(*arguments, timeout=120):
    done = subprocess.run(list(arguments), capture_output=True, text=True, timeout=timeout)
    return done.returncode, (done.stdout + done.stderr).replace("\r", "")


def wine(program, *switches, timeout=180):
    code, output = tool("wine", program, *switches, timeout=timeout)
    return code


def recorded(name):
    _, output = tool("wine", "reg", "query", RECORD, "/v", name)
    for line in output.splitlines():
        fields = line.split()
        if len(fields) >= 3 and fields[0] == name:
            return fields[2]
    return None


def check_download(args, path, certificate, expected_tag):
    sys.path.insert(0, os.path.join(args.root, "tests/signing"))
    import padding_check
    code, output = tool("osslsigncode", "verify", "-CAfile", certificate, "-in", path)
    check(code == 0 and "Signature verification: ok" in output, "%s does not verify:\n%s" % (path, output))
    _, shown = tool(args.quorpack, "tag", "--show", path)
    check(shown.strip() == expected_tag, "%s: tag %r, not %r" % (path, shown.strip(), expected_tag))
    with open(path, "rb") as f:
        problem = padding_check.check(f.read())
    check(problem is None, "%s fails the padding check: %s" % (path, problem))


def start_without_switches(path):
    """The installer as a user starts it; its log (asked by the environment,
    not by a switch) and Wine's output go to a folder beside it."""
    folder = os.path.join(os.path.dirname(path), "run")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "wine.txt"), "wb") as output:
        return subprocess.Popen(["wine", path], cwd=folder, stdout=output, stderr=output,
                                env=dict(os.environ, QUORVELLA_LOG="file"))


def run_output(path):
    folder = os.path.join(os.path.dirname(path), "run")
    text = []
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
            text.append("== %s\n%s" % (name, "".join(f.readlines()[-60:])))
    return "\n".join(text)


def run_accepted(args, path):
    """No switch at all: no dialog, 100, and the record names the tag's agreement."""
    installer = start_without_switches(path)
    try:
        code = installer.wait(timeout=180)
    except subprocess.TimeoutExpired:
        shown = tool("wine", args.uidriver, "--timeout", "2000", DIALOG, "press", "Decline")[0] == 0
        installer.kill()
        raise Failed("the tagged download did not end" + (" (it showed the dialog)" if shown else ""))
    check(code == 100, "the tagged download ended with %d, not 100\n%s" % (code, run_output(path)))
    check(recorded("EulaMethod") == "installerdownload", "EulaMethod is %s" % recorded("EulaMethod"))
    check(recorded("EulaId") == GERMAN_AGREEMENT, "EulaId is %s" % recorded("EulaId"))


def run_plain(args, path):
    """The untagged master asks: the dialog shows, Decline ends the run with 200."""
    installer = start_without_switches(path)
    try:
        pressed, output = tool("wine", args.uidriver, "--timeout", "90000", DIALOG, "press", "Decline")
        check(pressed == 0, "the plain download showed no agreement dialog: " + output)
        code = installer.wait(timeout=60)
        check(code == 200, "the declined plain download ended with %d, not 200\n%s"
              % (code, run_output(path)))
    finally:
        if installer.poll() is None:
            installer.kill()


def main():
    parser = argparse.ArgumentParser()
    for name in ("--root", "--master", "--quorpack", "--uidriver", "--work"):
        parser.add_argument(name, required=True)
    parser.add_argument("--screenshot")
    args = parser.parse_args()
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    server, url, console = start_server(args, work)
    driver = None
    try:
        driver = browser(work)
        driver.get(url)
        agreement = driver.find_element(By.ID, "agreement").get_attribute("data-agreement")
        check(agreement == GERMAN_AGREEMENT, "the page offers %s to a German visitor" % agreement)
        check(driver.find_elements(By.ID, "development"), "the page does not say it uses a development certificate")
        check(any("development certificate" in line for line in console), "the console does not say so")
        driver.save_screenshot(os.path.join(work, "page.png"))
        if args.screenshot:
            shutil.copyfile(os.path.join(work, "page.png"), args.screenshot)
        accepted = download(driver, "accept", os.path.join(work, "accepted"))
        plain = download(driver, "plain", os.path.join(work, "plain"))
        # The language choice on the page wins over the browser's; an id the
        # table does not hold gets the untagged master.
        driver.get(url + "?lang=ko")
        agreement = driver.find_element(By.ID, "agreement").get_attribute("data-agreement")
        check(agreement == "0810240.ko", "the Korean choice offers %s" % agreement)
        with urllib.request.urlopen(url + "download/9999999.xx/quorsetup.exe", timeout=60) as reply:
            unknown = reply.read()
        with open(plain, "rb") as f:
            check(unknown == f.read(), "an unknown agreement did not get the master")
    finally:
        if driver is not None:
            driver.quit()
        server.terminate()
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
    certificate = os.path.join(work, "serve/development-certificate/cert.pem")
    check_download(args, accepted, certificate, "eula=" + GERMAN_AGREEMENT)
    check_download(args, plain, certificate, "no tag: the slot is blank")
    wine(args.master, "-silent", "-uninstall")
    try:
        run_accepted(args, accepted)
    finally:
        wine(args.master, "-silent", "-uninstall")
    run_plain(args, plain)
    print("[  PASSED  ] download page: the accepted download is tagged with the page's agreement, "
          "verifies, passes the padding check and installs without a dialog; the plain one asks")


if __name__ == "__main__":
    try:
        main()
    except Failed as failure:
        print("FAILED: %s" % failure)
        sys.exit(1)
