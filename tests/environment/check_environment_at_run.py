#!/usr/bin/env python3
"""Starts the real browser with the environment watch preloaded (vl_env_watch.c) and fails on any
change of the browser's environment made while more than one of its threads ran: the web engine's
own calls included, which no search of our sources can see.

The browser gets a fresh home, opens a loopback page (its web profile and the engine's processes
start for it), and is asked to quit with SIGTERM once the page's picture was asked for; it must end
with status 0. First the watch proves itself on a small Python process: a change beside a second
thread is reported, one with a single thread is not.

  python3 check_environment_at_run.py --watch <libvl_env_watch.so> --browser <vlbrowser>
"""
import argparse
import http.server
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time


def parse_report(path):
    """(loaded pids, {pid: [change blocks]}) from the watch's report."""
    loaded = set()
    changes = {}
    if not os.path.exists(path):
        return loaded, changes
    block = None
    with open(path, encoding="utf-8", errors="replace") as report:
        for line in report:
            if line.startswith("loaded "):
                loaded.add(field(line, "pid"))
            elif line.startswith("change "):
                block = [line.rstrip("\n")]
                changes.setdefault(field(line, "pid"), []).append(block)
            elif line.startswith("    ") and block is not None:
                block.append(line.rstrip("\n"))
    return loaded, changes


def field(line, name):
    for part in line.split():
        if part.startswith(name + "="):
            return part[len(name) + 1:]
    return ""


def watched_environment(watch, report, extra=None):
    environment = dict(os.environ)
    preload = environment.get("LD_PRELOAD", "")
    environment["LD_PRELOAD"] = watch + (" " + preload if preload else "")
    environment["VL_ENV_WATCH_REPORT"] = report
    environment.update(extra or {})
    return environment


def check_the_watch(watch, folder):
    """The watch reports a change beside a second thread and none with one thread."""
    report = os.path.join(folder, "self-check.txt")
    script = (
        "import os, threading\n"
        "os.environ['VL_WATCH_ALONE'] = '1'\n"
        "stop = threading.Event()\n"
        "t = threading.Thread(target=stop.wait)\n"
        "t.start()\n"
        "os.environ['VL_WATCH_BESIDE_A_THREAD'] = '1'\n"
        "stop.set()\n"
        "t.join()\n"
    )
    run = subprocess.run([sys.executable, "-c", script], env=watched_environment(watch, report), timeout=60)
    loaded, changes = parse_report(report)
    pid = next(iter(loaded), None)
    lines = [block[0] for block in changes.get(pid, [])]
    seen = [line for line in lines if "VL_WATCH_" in line]
    if run.returncode != 0 or len(seen) != 1 or "VL_WATCH_BESIDE_A_THREAD" not in seen[0]:
        print("the environment watch does not work: expected one report, of VL_WATCH_BESIDE_A_THREAD;")
        print("got: " + ("\n     ".join(seen) if seen else "none"))
        return False
    return True


class Page(http.server.BaseHTTPRequestHandler):
    asked = set()

    def do_GET(self):
        Page.asked.add(self.path)
        if self.path == "/page.html":
            body = b"<html><body><p>page</p><img src='/done.png'></body></html>"
            kind = "text/html"
        else:
            body = b""
            kind = "image/png"
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--watch", required=True)
    parser.add_argument("--browser", required=True)
    parser.add_argument("--timeout", type=float, default=180)
    options = parser.parse_args()

    folder = tempfile.mkdtemp(prefix="vl-env-watch-")
    try:
        if not check_the_watch(options.watch, folder):
            return 1
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Page)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        url = "http://127.0.0.1:%d/page.html" % server.server_address[1]

        home = os.path.join(folder, "home")
        runtime = os.path.join(folder, "runtime")
        os.mkdir(runtime, 0o700)
        report = os.path.join(folder, "report.txt")
        extra = {"VL_HOME": home}
        if not os.environ.get("XDG_RUNTIME_DIR"):
            extra["XDG_RUNTIME_DIR"] = runtime
        log = open(os.path.join(folder, "browser.log"), "w+")
        browser = subprocess.Popen([options.browser, url], env=watched_environment(options.watch, report, extra),
            stdout=log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + options.timeout
        while "/done.png" not in Page.asked and browser.poll() is None and time.monotonic() < deadline:
            time.sleep(0.05)
        started = "/done.png" in Page.asked
        if browser.poll() is None:
            browser.send_signal(signal.SIGTERM)
        try:
            status = browser.wait(timeout=60)
        except subprocess.TimeoutExpired:
            browser.kill()
            status = browser.wait()
        server.shutdown()
        log.seek(0)
        output = log.read()

        problems = []
        if not started:
            problems.append("the browser did not load the page")
        if status != 0:
            problems.append("the browser ended with status %d" % status)
        loaded, changes = parse_report(report)
        pid = str(browser.pid)
        if pid not in loaded:
            problems.append("the environment watch was not loaded into the browser")
        for block in changes.get(pid, []):
            problems.append("the environment changed while threads ran:\n" + "\n".join(block))
        for other, blocks in changes.items():
            if other != pid:
                for block in blocks:
                    print("note: a process the browser started changed its environment:\n" + block[0])
        if problems:
            print("\n".join(problems))
            print("--- the browser's output ---\n" + output[-6000:])
            return 1
        print("environment: no change while threads ran (%d processes watched)" % len(loaded))
        return 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
