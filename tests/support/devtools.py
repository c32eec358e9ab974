#!/usr/bin/python3
"""Drives headless Chromium over its DevTools socket for the page tests.

    devtools.py [--width W] [--height H] [--timeout S] [--allow-file-access] URL STEP...

Steps, run in order after the page was opened:
    wait:JS                      until the expression (a promise is awaited) is truthy
    eval:JS                      the expression's value, printed in the results
    shot:PATH                    a PNG screenshot of the window
    pixel:X,Y,RRGGBB,TOL         until the pixel is within TOL of the colour on every channel
    notpixel:X,Y,RRGGBB,TOL      until it is not
Prints one JSON object: "results" (one per step), "console" (errors the page reported) and
"error" (why a step failed, else null). Exit status 0 when every step succeeded.
Chromium runs with --no-sandbox only as root; each run has a profile folder of its own.
--allow-file-access lets a page opened as a file read the files beside it, as some browsers
(and settings) do."""
import argparse
import base64
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import urllib.request
import zlib

import websocket


class Failure(Exception):
    pass


class Page:
    def __init__(self, ws_url, timeout):
        self.ws = websocket.create_connection(ws_url, timeout=timeout, suppress_origin=True)
        self.next_id = 0
        self.console = []

    def send(self, method, params=None, timeout=60):
        self.next_id += 1
        ident = self.next_id
        self.ws.send(json.dumps({"id": ident, "method": method, "params": params or {}}))
        deadline = time.monotonic() + timeout
        while True:
            self.ws.settimeout(max(0.1, deadline - time.monotonic()))
            try:
                message = json.loads(self.ws.recv())
            except websocket.WebSocketTimeoutException:
                raise Failure("no answer to " + method)
            if message.get("id") == ident:
                if "error" in message:
                    raise Failure(method + ": " + json.dumps(message["error"]))
                return message.get("result", {})
            self.event(message)

    def event(self, message):
        method = message.get("method")
        params = message.get("params", {})
        if method == "Runtime.exceptionThrown":
            details = params.get("exceptionDetails", {})
            text = details.get("exception", {}).get("description") or details.get("text", "")
            self.console.append("exception: " + text)
        elif method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "assert"):
            args = [str(a.get("value", a.get("description", ""))) for a in params.get("args", [])]
            self.console.append("console.error: " + " ".join(args))
        elif method == "Log.entryAdded" and params.get("entry", {}).get("level") == "error":
            entry = params["entry"]
            self.console.append("log: " + entry.get("text", "") + " " + entry.get("url", ""))

    def evaluate(self, expression):
        result = self.send("Runtime.evaluate", {"expression": expression, "awaitPromise": True,
                                                "returnByValue": True})
        if "exceptionDetails" in result:
            raise Failure("script failed: " + json.dumps(result["exceptionDetails"])[:400])
        return result.get("result", {}).get("value")

    def screenshot(self, clip=None):
        params = {"format": "png"}
        if clip:
            params["clip"] = dict(clip, scale=1)
        return base64.b64decode(self.send("Page.captureScreenshot", params)["data"])


def png_pixel(data):
    """The first pixel of a PNG (8-bit RGB or RGBA, as Chromium writes them)."""
    width, height, depth, kind = struct.unpack(">IIBB", data[16:26])
    if depth != 8 or kind not in (2, 6):
        raise Failure("unexpected PNG format")
    at, idat = 8, b""
    while at < len(data):
        length, name = struct.unpack(">I4s", data[at:at + 8])
        if name == b"IDAT":
            idat += data[at + 8:at + 8 + length]
        at += 12 + length
    raw = zlib.decompress(idat)
    channels = 3 if kind == 2 else 4
    # Every filter type leaves the first pixel of the first row as it is.
    return tuple(raw[1:1 + channels][0:3])


def parse_pixel(text):
    x, y, colour, tolerance = text.split(",")
    return int(x), int(y), tuple(int(colour[i:i + 2], 16) for i in (0, 2, 4)), int(tolerance)


def near(a, b, tolerance):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


def run_steps(page, steps, timeout):
    results = []
    for step in steps:
        kind, _, argument = step.partition(":")
        deadline = time.monotonic() + timeout
        if kind == "wait":
            while not page.evaluate(argument):
                if time.monotonic() > deadline:
                    raise Failure("timed out waiting for " + argument)
                time.sleep(0.1)
            results.append(True)
        elif kind == "eval":
            results.append(page.evaluate(argument))
        elif kind == "shot":
            with open(argument, "wb") as out:
                out.write(page.screenshot())
            results.append(argument)
        elif kind in ("pixel", "notpixel"):
            x, y, colour, tolerance = parse_pixel(argument)
            while True:
                seen = png_pixel(page.screenshot({"x": x, "y": y, "width": 1, "height": 1}))
                if near(seen, colour, tolerance) == (kind == "pixel"):
                    break
                if time.monotonic() > deadline:
                    raise Failure("timed out on %s: last seen %02x%02x%02x" % ((step,) + seen))
                time.sleep(0.05)
            results.append("%02x%02x%02x" % seen)
        else:
            raise Failure("unknown step " + step)
    return results


def launch(width, height, profile, allow_file_access=False):
    arguments = ["chromium", "--headless=new", "--remote-debugging-port=0",
                 "--user-data-dir=" + profile, "--window-size=%d,%d" % (width, height),
                 "--hide-scrollbars", "--no-first-run", "--no-default-browser-check",
                 "--disable-gpu", "--disable-extensions", "--mute-audio",
                 "--autoplay-policy=no-user-gesture-required", "about:blank"]
    if os.geteuid() == 0:
        arguments.insert(1, "--no-sandbox")
    if allow_file_access:
        arguments.insert(1, "--allow-file-access-from-files")
    browser = subprocess.Popen(arguments, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               text=True)
    for line in browser.stderr:
        found = re.search(r"DevTools listening on (ws://\S+)", line)
        if found:
            return browser, found.group(1)
    raise Failure("chromium did not open its DevTools socket")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--width", type=int, default=1280)
    parser.add_argument("--height", type=int, default=800)
    parser.add_argument("--timeout", type=float, default=60)
    parser.add_argument("--allow-file-access", action="store_true")
    parser.add_argument("url")
    parser.add_argument("steps", nargs="*")
    options = parser.parse_args()
    profile = tempfile.mkdtemp(prefix="devtools-profile-")
    browser = None
    output = {"results": [], "console": [], "error": None}
    try:
        browser, socket_url = launch(options.width, options.height, profile,
                                     options.allow_file_access)
        port = re.search(r":(\d+)/", socket_url).group(1)
        request = urllib.request.Request("http://127.0.0.1:%s/json/new?about:blank" % port,
                                         method="PUT")
        with urllib.request.urlopen(request, timeout=options.timeout) as answer:
            target = json.load(answer)
        page = Page(target["webSocketDebuggerUrl"], options.timeout)
        for domain in ("Page", "Runtime", "Log"):
            page.send(domain + ".enable")
        page.send("Emulation.setDeviceMetricsOverride",
                  {"width": options.width, "height": options.height, "deviceScaleFactor": 1,
                   "mobile": False})
        page.send("Page.navigate", {"url": options.url})
        deadline = time.monotonic() + options.timeout
        while page.evaluate("document.readyState") != "complete":
            if time.monotonic() > deadline:
                raise Failure("the page did not load")
            time.sleep(0.05)
        output["results"] = run_steps(page, options.steps, options.timeout)
        output["console"] = page.console
    except (Failure, OSError, websocket.WebSocketException) as failure:
        output["error"] = str(failure)
    finally:
        if browser:
            browser.terminate()
            try:
                browser.wait(10)
            except subprocess.TimeoutExpired:
                browser.kill()
                browser.wait()
        shutil.rmtree(profile, ignore_errors=True)
    print(json.dumps(output))
    return 0 if output["error"] is None else 1


if __name__ == "__main__":
    sys.exit(main())
