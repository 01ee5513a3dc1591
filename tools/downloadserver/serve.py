#!/usr/bin/python3
"""The vendor's download page, as a reference for its web developers.

One signed master of quorsetup.exe whose signature carries a blank tag slot.
The page shows the licence agreement in the visitor's language; "Accept and
download" sends a copy tagged with that agreement's id (made once per
agreement by "quorpack tag", never signed again), the plain link sends the
untagged master. Whatever goes wrong with a tagged copy, the master is sent:
the installer then asks for the agreement itself. Python's standard library
only; it listens on the loopback address alone.
"""
import argparse
import html
import os
import shutil
import signal
import subprocess
import sys
import threading
import urllib.parse
import xml.etree.ElementTree as ElementTree
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HOST = "127.0.0.1"
PROGRAM_NAME = "quorsetup.exe"
# How each language of the table names itself, and its HTML language tag.
LANGUAGE_NAMES = {
    "zhs": ("简体中文", "zh-Hans"), "zht": ("繁體中文", "zh-Hant"), "sl": ("Slovenščina", "sl"),
    "pt": ("Português", "pt"), "da": ("Dansk", "da"), "de": ("Deutsch", "de"),
    "nb": ("Norsk bokmål", "nb"), "pl": ("Polski", "pl"), "ko": ("한국어", "ko"),
    "en": ("English", "en"), "nl": ("Nederlands", "nl"), "es": ("Español", "es"),
}
# The page's own words; the agreement, its title and description come from the table.
PAGE_TEXTS = {
    "zhs": ("接受并下载", "不在此接受，直接下载", "（安装程序随后会自行显示协议）"),
    "zht": ("接受並下載", "不在此接受，直接下載", "（安裝程式隨後會自行顯示合約）"),
    "sl": ("Sprejmi in prenesi", "Prenesi brez sprejetja tukaj",
           "(namestitveni program nato sam prikaže pogodbo)"),
    "pt": ("Aceitar e transferir", "Transferir sem aceitar aqui",
           "(o instalador mostrará o contrato)"),
    "da": ("Accepter og hent", "Hent uden at acceptere her",
           "(installationsprogrammet viser så selv aftalen)"),
    "de": ("Annehmen und herunterladen", "Herunterladen, ohne hier anzunehmen",
           "(das Installationsprogramm zeigt den Vertrag dann selbst)"),
    "nb": ("Godta og last ned", "Last ned uten å godta her",
           "(installasjonsprogrammet viser da avtalen selv)"),
    "pl": ("Zaakceptuj i pobierz", "Pobierz bez akceptowania tutaj",
           "(instalator sam wyświetli wtedy umowę)"),
    "ko": ("동의하고 다운로드", "여기에서 동의하지 않고 다운로드", "(설치 프로그램이 직접 계약서를 표시합니다)"),
    "en": ("Accept and download", "Download without accepting here",
           "(the installer then shows the agreement itself)"),
    "nl": ("Accepteren en downloaden", "Downloaden zonder hier te accepteren",
           "(het installatieprogramma toont de overeenkomst dan zelf)"),
    "es": ("Aceptar y descargar", "Descargar sin aceptar aquí",
           "(el instalador mostrará entonces el contrato)"),
}
TOOL_SECONDS = 120


def log(text):
    print("serve: " + text, flush=True)


class SetupTable:
    """The languages and agreements of the setup table's editable source."""

    def __init__(self, source):
        folder = os.path.dirname(os.path.abspath(source))
        root = ElementTree.parse(source).getroot()
        self.default_language = root.get("defaultLanguage", "en")
        agreements = {}
        for node in root.findall("agreement"):
            agreements[node.get("name")] = (node.get("id"), os.path.join(folder, node.get("text")))
        self.languages = {}  # code -> (agreement id, agreement file, messages)
        for node in root.findall("language"):
            agreement_id, text = agreements[node.get("agreement")]
            messages = {}
            if node.get("messages"):
                tree = ElementTree.parse(os.path.join(folder, node.get("messages")))
                messages = {m.get("key"): m.get("text") for m in tree.getroot().iter("message")}
            self.languages[node.get("code")] = (agreement_id, text, messages)
        self.agreement_ids = {agreement_id for agreement_id, _ in agreements.values()}

    def choose(self, query_language, accept_language):
        """The ?lang= choice, else the browser's first preferred language the table has."""
        if query_language in self.languages:
            return query_language
        for tag in preferred_languages(accept_language):
            code = table_code(tag)
            if code in self.languages:
                return code
        return self.default_language


def preferred_languages(header):
    """Accept-Language's tags, highest weight first (ties in their order)."""
    weighted = []
    for position, part in enumerate((header or "").split(",")[:32]):
        fields = part.strip().split(";")
        weight = 1.0
        for field in fields[1:]:
            if field.strip().startswith("q="):
                try:
                    weight = float(field.strip()[2:])
                except ValueError:
                    weight = 0.0
        if fields[0] and weight > 0:
            weighted.append((-weight, position, fields[0].lower()))
    return [tag for _, _, tag in sorted(weighted)]


def table_code(tag):
    """The table's code for a BCP 47 tag: zh by script or region, Norwegian as bokmål."""
    parts = tag.split("-")
    if parts[0] == "zh":
        return "zht" if set(parts[1:]) & {"hant", "tw", "hk", "mo"} else "zhs"
    if parts[0] in ("no", "nn"):
        return "nb"
    return parts[0]


def agreement_html(path):
    """The agreement source's lines: "# " title, "## " heading, other lines paragraphs."""
    with open(path, encoding="utf-8") as f:
        lines = [line.strip() for line in f if line.strip()]
    out = []
    for line in lines:
        if line.startswith("## "):
            out.append("<h3>%s</h3>" % html.escape(line[3:]))
        elif line.startswith("# "):
            out.append("<h2>%s</h2>" % html.escape(line[2:]))
        else:
            out.append("<p>%s</p>" % html.escape(line))
    return "\n".join(out)


def run_tool(arguments, env=None):
    """A tool's run, bounded in time; its output when it fails."""
    try:
        done = subprocess.run(arguments, capture_output=True, text=True, timeout=TOOL_SECONDS,
                              env=env)
    except (OSError, subprocess.TimeoutExpired) as error:
        return False, str(error)
    return done.returncode == 0, (done.stdout + done.stderr).strip()


class Downloads:
    """The signed master and its tagged copies, one per agreement, made on first demand."""

    def __init__(self, args, agreement_ids):
        self.quorpack = args.quorpack
        self.work = os.path.abspath(args.work)
        self.agreement_ids = agreement_ids
        self.locks = {agreement_id: threading.Lock() for agreement_id in agreement_ids}
        self.development_certificate = None
        self.master = self.prepare_master(args)

    def slot_state(self, program):
        ok, output = run_tool([self.quorpack, "tag", "--show", program])
        return output if ok else "unreadable: " + output

    def prepare_master(self, args):
        os.makedirs(self.work, exist_ok=True)
        state = self.slot_state(args.master)
        if state == "no tag: the slot is blank":
            log("master %s is signed and has a blank tag slot" % args.master)
            return os.path.abspath(args.master)
        if state != "no tag: the file is not signed":
            log("master %s cannot be tagged (%s): every download is the untagged master"
                % (args.master, state))
            return os.path.abspath(args.master)
        env = dict(os.environ, QUOR_QUORPACK=self.quorpack)
        if not env.get("QUOR_SIGN_CERT"):
            env["QUOR_SIGN_CERT"], env["QUOR_SIGN_KEY"] = self.make_development_certificate()
            env.pop("QUOR_SIGN_PASSWORD_FILE", None)
        master = os.path.join(self.work, "master", PROGRAM_NAME)
        os.makedirs(os.path.dirname(master), exist_ok=True)
        shutil.copyfile(args.master, master + ".part")
        ok, output = run_tool(["bash", args.sign_program, master + ".part"], env)
        if not ok:
            log("signing the master failed (%s): every download is the unsigned master" % output)
            return os.path.abspath(args.master)
        os.replace(master + ".part", master)
        log("signed the master: %s" % master)
        return master

    def make_development_certificate(self):
        folder = os.path.join(self.work, "development-certificate")
        cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
        if not (os.path.exists(cert) and os.path.exists(key)):
            os.makedirs(folder, exist_ok=True)
            ok, output = run_tool(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                                   "-keyout", key, "-out", cert, "-days", "30", "-subj",
                                   "/CN=Quorvella Development Signing (not trusted)",
                                   "-addext", "extendedKeyUsage=codeSigning"])
            if not ok:
                raise SystemExit("serve: cannot make a development certificate: " + output)
        self.development_certificate = cert
        log("WARNING: no QUOR_SIGN_CERT: the master is signed with a development certificate "
            "made here (%s); Windows does not trust it" % cert)
        return cert, key

    def tagged(self, agreement_id):
        """The copy tagged with agreement_id, or the master when it cannot be had."""
        if agreement_id not in self.agreement_ids:
            return self.master
        copy = os.path.join(self.work, "tagged", agreement_id, PROGRAM_NAME)
        with self.locks[agreement_id]:
            if not os.path.exists(copy):
                os.makedirs(os.path.dirname(copy), exist_ok=True)
                ok, output = run_tool([self.quorpack, "tag", self.master, copy,
                                       "eula=" + agreement_id])
                if not ok:
                    log("tagging for %s failed (%s): sending the master" % (agreement_id, output))
                    return self.master
                log("tagged a copy for %s: %s" % (agreement_id, copy))
        return copy


PAGE = """<!DOCTYPE html>
<html lang="{lang}">
<head><meta charset="utf-8"><title>{title}</title>
<style>
body {{ font-family: sans-serif; max-width: 46em; margin: 2em auto; color: #222; }}
nav a {{ margin-right: .6em; white-space: nowrap; }} nav a.chosen {{ font-weight: bold; }}
.agreement {{ height: 22em; overflow-y: scroll; border: 1px solid #aaa; padding: 0 1em; }}
.accept {{ display: inline-block; margin: 1em 0; padding: .6em 1.4em; background: #1d5fbf;
          color: white; text-decoration: none; border-radius: 4px; font-size: 1.1em; }}
.notice {{ background: #fff4ce; border: 1px solid #d8b400; padding: .5em 1em; }}
</style></head>
<body>
<h1>{title}</h1>
<nav>{languages}</nav>
{notice}
<p>{description}</p>
<div class="agreement" id="agreement" data-agreement="{agreement_id}">
{agreement}
</div>
<p><a class="accept" id="accept" href="/download/{agreement_id}/{program}">{accept}</a></p>
<p><a id="plain" href="/{program}">{plain}</a> {plain_note}</p>
</body></html>
"""


def page(table, code, downloads):
    agreement_id, text, messages = table.languages[code]
    links = " ".join(
        '<a href="/?lang=%s" hreflang="%s"%s>%s</a>'
        % (c, LANGUAGE_NAMES.get(c, (c, c))[1], ' class="chosen"' if c == code else "",
           html.escape(LANGUAGE_NAMES.get(c, (c, c))[0]))
        for c in table.languages)
    notice = ""
    if downloads.development_certificate:
        notice = ('<p class="notice" id="development">Signed with a development certificate '
                  "made by this server: Windows will not trust it. Give the server "
                  "QUOR_SIGN_CERT for a real one.</p>")
    title = messages.get("EulaTitle", "Quorvella End User License Agreement").replace("%1", "")
    accept, plain, plain_note = (html.escape(t) for t in PAGE_TEXTS.get(code, PAGE_TEXTS["en"]))
    return PAGE.format(accept=accept, plain=plain, plain_note=plain_note,lang=LANGUAGE_NAMES.get(code, (code, code))[1], title=html.escape(title),
                       languages=links, notice=notice,
                       description=html.escape(messages.get("EulaDescp", "")),
                       agreement_id=html.escape(agreement_id), agreement=agreement_html(text),
                       program=PROGRAM_NAME)


def make_handler(table, downloads):
    class Handler(BaseHTTPRequestHandler):
        server_version = "QuorvellaDownloads"

        def do_GET(self):
            url = urllib.parse.urlsplit(self.path)
            parts = url.path.split("/")
            if url.path == "/":
                query = urllib.parse.parse_qs(url.query)
                code = table.choose(query.get("lang", [""])[0],
                                    self.headers.get("Accept-Language"))
                self.send_bytes(page(table, code, downloads).encode("utf-8"),
                                "text/html; charset=utf-8", {"Vary": "Accept-Language"})
            elif url.path == "/" + PROGRAM_NAME:
                self.send_program(downloads.master)
            elif len(parts) == 4 and parts[1] == "download" and parts[3] == PROGRAM_NAME:
                self.send_program(downloads.tagged(urllib.parse.unquote(parts[2])))
            else:
                self.send_bytes(b"not found\n", "text/plain", status=404)

        def send_bytes(self, body, content_type, headers=None, status=200):
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            for name, value in (headers or {}).items():
                self.send_header(name, value)
            self.end_headers()
            self.wfile.write(body)

        def send_program(self, path):
            with open(path, "rb") as f:
                size = os.fstat(f.fileno()).st_size
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Length", str(size))
                self.send_header("Content-Disposition", 'attachment; filename="%s"' % PROGRAM_NAME)
                self.end_headers()
                shutil.copyfileobj(f, self.wfile)

        def log_message(self, format, *args):
            log("%s %s" % (self.address_string(), format % args))

    return Handler


def stop_on_signal(number, frame):
    raise KeyboardInterrupt


def main():
    # Ctrl+C even when started where SIGINT is ignored (a background job); TERM alike.
    signal.signal(signal.SIGINT, stop_on_signal)
    signal.signal(signal.SIGTERM, stop_on_signal)
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--master", required=True, help="quorsetup.exe as built")
    parser.add_argument("--quorpack", required=True)
    parser.add_argument("--sign-program", required=True, help="cmake/sign-program")
    parser.add_argument("--setup", required=True, help="the setup table's source (setup.xml)")
    parser.add_argument("--work", required=True, help="folder for the master and its copies")
    parser.add_argument("--port", type=int, default=8080, help="0: any free port")
    args = parser.parse_args()
    table = SetupTable(args.setup)
    downloads = Downloads(args, table.agreement_ids)
    server = ThreadingHTTPServer((HOST, args.port), make_handler(table, downloads))
    server.daemon_threads = True
    print("Download page: http://%s:%d/" % (HOST, server.server_address[1]), flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
        log("stopped")


if __name__ == "__main__":
    sys.exit(main())
