"""Headless Chromium over its DevTools pipe (fds 3 and 4), for the browser checks: a Browser
that sends commands and collects events, a pass/fail tally, a real mouse click and a whole-page
screenshot. Standard library only, beside Debian's chromium.
"""

import base64
import json
import os
import select
import signal
import subprocess
import time

CHROMIUM_FLAGS = [
    "--headless",
    "--no-sandbox",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--remote-debugging-pipe",
    "--hide-scrollbars",
    "--force-color-profile=srgb",
    "--lang=en-GB",
]


class DevToolsError(Exception):
    pass


class Browser:
    def __init__(self, chromium, profile_dir, deadline):
        self.deadline = deadline
        to_child_r, self.to_child = os.pipe()
        self.from_child, from_child_w = os.pipe()

        def child_fds():
            # fds 3 and 4 are where Chromium expects the pipe; move ours out of the way first.
            a, b = os.dup(to_child_r), os.dup(from_child_w)
            os.dup2(a, 3)
            os.dup2(b, 4)
            os.set_inheritable(3, True)
            os.set_inheritable(4, True)

        self.proc = subprocess.Popen(
            [chromium] + CHROMIUM_FLAGS + ["--user-data-dir=" + profile_dir, "about:blank"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=child_fds, close_fds=False,
            start_new_session=True)
        os.close(to_child_r)
        os.close(from_child_w)
        self.buffer = b""
        self.next_id = 0
        self.events = []
        self.session = None

    def _read_message(self, timeout):
        while b"\0" not in self.buffer:
            remaining = min(timeout, self.deadline - time.monotonic())
            if remaining <= 0:
                raise DevToolsError("timed out waiting for the browser")
            ready, _, _ = select.select([self.from_child], [], [], remaining)
            if not ready:
                raise DevToolsError("timed out waiting for the browser")
            chunk = os.read(self.from_child, 1 << 20)
            if not chunk:
                raise DevToolsError("the browser closed its pipe")
            self.buffer += chunk
        raw, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(raw)

    def send(self, method, params=None, session=True, timeout=30):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        data = json.dumps(message).encode() + b"\0"
        while data:
            written = os.write(self.to_child, data)
            data = data[written:]
        while True:
            reply = self._read_message(timeout)
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise DevToolsError("%s: %s" % (method, reply["error"].get("message")))
                return reply.get("result", {})
            if "method" in reply:
                self.events.append(reply)

    def wait_event(self, method, timeout=30):
        for i, event in enumerate(self.events):
            if event["method"] == method:
                return self.events.pop(i)
        while True:
            event = self._read_message(timeout)
            if event.get("method") == method:
                return event
            if "method" in event:
                self.events.append(event)

    def evaluate(self, expression, timeout=30):
        result = self.send("Runtime.evaluate", {
            "expression": expression, "awaitPromise": True, "returnByValue": True,
            "userGesture": True}, timeout=timeout)
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            raise DevToolsError("evaluation failed: %s" % details.get("exception", {}).get(
                "description", details.get("text")))
        return result.get("result", {}).get("value")

    def close(self):
        try:
            if self.proc.poll() is None:
                self.send("Browser.close", session=False, timeout=5)
        except Exception:
            pass
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait(timeout=10)
        for fd in (self.to_child, self.from_child):
            try:
                os.close(fd)
            except OSError:
                pass


class Checks:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, name, ok, detail=""):
        if ok:
            self.passed += 1
            print("  PASS  " + name)
        else:
            self.failed += 1
            print("  FAIL  " + name + (": " + str(detail) if detail else ""))


def click(browser, selector):
    box = browser.evaluate("""(() => {
      const e = document.querySelector(%s); e.scrollIntoView({block: 'center'});
      const r = e.getBoundingClientRect(); return {x: r.x + r.width / 2, y: r.y + r.height / 2};
    })()""" % json.dumps(selector))
    for kind in ("mouseMoved", "mousePressed", "mouseReleased"):
        params = {"type": kind, "x": box["x"], "y": box["y"]}
        if kind != "mouseMoved":
            params.update({"button": "left", "clickCount": 1})
        browser.send("Input.dispatchMouseEvent", params)


def screenshot(browser, path, width, mobile=False):
    """Saves a PNG of the whole page at `width` CSS pixels."""
    browser.send("Emulation.setDeviceMetricsOverride", {
        "width": width, "height": 900, "deviceScaleFactor": 1, "mobile": mobile})
    browser.evaluate("new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))")
    browser.evaluate("window.scrollTo(0, 0)")
    height = browser.evaluate("document.documentElement.scrollHeight")
    shot = browser.send("Page.captureScreenshot", {
        "format": "png", "captureBeyondViewport": True,
        "clip": {"x": 0, "y": 0, "width": width, "height": height, "scale": 1}})
    with open(path, "wb") as f:
        f.write(base64.b64decode(shot["data"]))
