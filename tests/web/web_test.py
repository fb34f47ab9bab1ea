#!/usr/bin/python3
"""The web pages in headless Chromium, served from 127.0.0.1.

    web_test.py <native build directory> <pages> <pages without the driver
                file> <pages without the font file>

Each page's canvas, focused on load and shown at the largest whole scale
that fits the window (in a window narrower or lower than the picture,
scaled down to fit, its shape kept), must hold exactly the picture the
native snapshot program writes with the same run-time files; a key ends the
program with status 0, as a click does and, on a phone, a tap, while
modifiers alone and auto-repeats do not; on a phone the picture fills the
page's width with every line kept;
without the driver file the page shows the not-initialized message and
status 255; a runtime script that is missing or broken makes the page say
that it failed. The pages are served from the folders their installation
makes, which hold nothing else.
"""
import base64
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

from selenium.webdriver.support.ui import WebDriverWait

from headless import QuietHandler, browser, chromium, serve

PROGRAMS = ("wavric", "petalix")
LOAD_SECONDS = 30   # from navigation to the program waiting for its key
KEY_SECONDS = 10    # from a key to the status line saying so
IGNORED_SECONDS = 0.3  # how long a key that must not end the program is given

failed = False


def report(good, what, why=""):
    global failed
    print(("ok: " if good else "FAIL: ") + what + ("" if good else ": " + why), flush=True)
    failed = failed or not good


def png_rgb(data):
    """The pixels of a non-interlaced palette PNG, as RGB bytes, row by row."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    chunks, at = {}, 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        chunks[kind] = chunks.get(kind, b"") + data[at + 8:at + 8 + length]
        at += 12 + length
    width, height, depth, colour_type, _, _, interlace = struct.unpack(">IIBBBBB", chunks[b"IHDR"])
    assert colour_type == 3 and interlace == 0, "expected a palette PNG"
    palette = chunks[b"PLTE"]
    raw = zlib.decompress(chunks[b"IDAT"])
    stride = (width * depth + 7) // 8
    previous, rgb, at = bytearray(stride), bytearray(), 0
    for _ in range(height):
        kind, row = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = row[i - 1] if i else 0
            up = previous[i]
            corner = previous[i - 1] if i else 0
            if kind == 1:
                row[i] = (row[i] + left) & 255
            elif kind == 2:
                row[i] = (row[i] + up) & 255
            elif kind == 3:
                row[i] = (row[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                row[i] = (row[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        for x in range(width):
            bit = x * depth
            index = (row[bit // 8] >> (8 - depth - bit % 8)) & ((1 << depth) - 1)
            rgb += palette[3 * index:3 * index + 3]
        previous = row
    return width, height, bytes(rgb)


def run_snapshot(build, program, files):
    """The native snapshot program, run where only `files` are."""
    with tempfile.TemporaryDirectory() as here:
        for name in files:
            shutil.copy(os.path.join(build, name), here)
        return subprocess.run([os.path.join(build, program + "-snapshot")], cwd=here,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)


def snapshot(build, program, files):
    """The native snapshot program's picture, run where only `files` are."""
    run = run_snapshot(build, program, files)
    assert run.returncode == 0, f"{program}-snapshot ended with status {run.returncode}"
    return png_rgb(run.stdout)


def desktop_lines(build, program, files):
    """The lines the desktop program writes where only `files` are: the
    snapshot's messages, under the program's own name, and when it could
    not draw, its standard output (else the picture)."""
    run = run_snapshot(build, program, files)
    text = run.stderr.decode().replace(program + "-snapshot:", program + ":")
    if run.returncode:
        text += run.stdout.decode()
    return [line for line in text.split("\n") if line]


def check_output(driver, what, expected):
    """Whether the page's output has each of the lines `expected`."""
    output = driver.execute_script("return document.getElementById('output').textContent").split("\n")
    missing = [line for line in expected if line not in output]
    report(not missing, what, f"{missing!r} missing from {output!r}")


def status(driver):
    return driver.execute_script("return document.getElementById('status').textContent")


def wait_for_status(driver, expected, seconds):
    """Whether the status line comes to start with `expected` in time."""
    try:
        WebDriverWait(driver, seconds, poll_frequency=0.05).until(lambda d: status(d).startswith(expected))
        return True
    except Exception:
        return False


def canvas_rgb(driver):
    """The canvas's pixels as RGB bytes, and the alpha values found."""
    encoded = driver.execute_script("""
        const canvas = document.getElementById('screen');
        const rgba = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
        let text = '';
        for (let i = 0; i < rgba.length; i += 0x8000)
            text += String.fromCharCode.apply(null, rgba.subarray(i, i + 0x8000));
        return [canvas.width, canvas.height, btoa(text)];""")
    width, height, rgba = encoded[0], encoded[1], base64.b64decode(encoded[2])
    rgb = bytearray(width * height * 3)
    rgb[0::3], rgb[1::3], rgb[2::3] = rgba[0::4], rgba[1::4], rgba[2::4]
    return width, height, bytes(rgb), set(rgba[3::4])


def compare(what, driver, expected):
    width, height, rgb, alphas = canvas_rgb(driver)
    opaque = alphas == {255}
    if (width, height) != expected[:2]:
        return report(False, what, f"canvas is {width} x {height}, picture {expected[0]} x {expected[1]}")
    differing = [i for i in range(width * height) if rgb[3 * i:3 * i + 3] != expected[2][3 * i:3 * i + 3]]
    if differing or not opaque:
        xs, ys = [i % width for i in differing], [i // width for i in differing]
        box = f", within x {min(xs)}..{max(xs)}, y {min(ys)}..{max(ys)}" if differing else ""
        return report(False, what, f"{len(differing)} pixels differ{box}" + ("" if opaque else "; not opaque"))
    report(True, what)


# Key presses as the browser's input pipeline delivers them: (key, code,
# virtual key code, text, auto-repeat).
SHIFT = ("Shift", "ShiftLeft", 16, "", False)
IGNORED_KEYS = [SHIFT, ("Control", "ControlLeft", 17, "", False), ("Alt", "AltLeft", 18, "", False),
                ("AltGraph", "AltRight", 225, "", False), ("Meta", "MetaLeft", 91, "", False),
                ("CapsLock", "CapsLock", 20, "", False), ("NumLock", "NumLock", 144, "", False),
                ("a", "KeyA", 65, "a", True)]
ENDING_KEYS = {"wavric": ("x", "KeyX", 88, "x", False), "petalix": ("Enter", "Enter", 13, "\r", False)}


# Window sizes and the whole scale the picture must take in them: the
# largest that fits (the window has some 150 pixels more than the page).
# None where not even the picture's own size fits (the text below it takes
# some 60 pixels): there it is scaled down to fit, smoothed.
FITS = [((2100, 1900), 3), ((1400, 1400), 2), ((1024, 768), 1), ((500, 900), None), ((700, 500), None)]


# A phone as Chromium emulates it: its size in CSS pixels, its device pixels
# per CSS pixel, a touch screen.
PHONE = {"width": 390, "height": 844, "deviceScaleFactor": 3, "mobile": True}


def phone_fit(shown):
    """Whether the picture takes at least 90 % of the phone's width with no
    line lost: at least one device pixel per picture pixel, either a whole
    number of them, sharp, or smoothed."""
    width, height = shown["size"]
    device = width * PHONE["deviceScaleFactor"]
    whole = abs(device / 640 - round(device / 640)) < 1e-6
    return (width >= 0.9 * PHONE["width"] and abs(width * 3 - height * 4) <= 4 and device >= 640
            and (shown["rendering"] == "auto" or whole) and shown["scrolled"][0] <= shown["view"][0])


def tap(driver, x, y):
    driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": [{"x": x, "y": y}]})
    driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})


def click(driver, x, y):
    for kind in ("mousePressed", "mouseReleased"):
        driver.execute_cdp_cmd("Input.dispatchMouseEvent",
                               {"type": kind, "x": x, "y": y, "button": "left", "clickCount": 1})


def centre(shown):
    left, top, right, bottom = shown["box"]
    return (left + right) / 2, (top + bottom) / 2


def check_phone(driver, port, folder, program):
    """On a phone: the picture fills the width, and a tap on it ends it."""
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", PHONE)
    driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 1})
    try:
        page(driver, port, folder, program)
        if not wait_for_status(driver, "running", LOAD_SECONDS):
            return report(False, f"{program} on a phone: the page runs the program", f"status reads {status(driver)!r}")
        try:
            WebDriverWait(driver, KEY_SECONDS, poll_frequency=0.05).until(lambda d: phone_fit(shown(d)))
            report(True, f"{program} on a phone: the picture fills the width with every line kept")
        except Exception:
            report(False, f"{program} on a phone: the picture fills the width with every line kept", str(shown(driver)))
        tap(driver, *centre(shown(driver)))
        report(wait_for_status(driver, "ended with status 0", KEY_SECONDS),
               f"{program} on a phone: a tap ends it with status 0", status(driver))
    finally:
        driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": False})
        driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})


def check_fit(driver, program):
    for (width, height), scale in FITS:
        driver.set_window_size(width, height)
        what = f"{program}: at {width} x {height} " + (
            f"the picture is shown {scale} times its size" if scale else
            "the whole picture is in view, scaled down to fit and smoothed, its shape kept, with no scrolling")
        expected = [640 * scale, 480 * scale] if scale else None
        try:
            WebDriverWait(driver, KEY_SECONDS, poll_frequency=0.05).until(
                lambda d: sharp(shown(d), expected) if scale else scaled_down_to_fit(shown(d)))
            report(True, what)
        except Exception:
            report(False, what, str(shown(driver)))


def shown(driver):
    """How the canvas is shown, and the room it has."""
    return driver.execute_script("""
        const canvas = document.getElementById('screen'), r = canvas.getBoundingClientRect();
        const page = document.documentElement;
        return {size: [r.width, r.height], box: [r.left, r.top, r.right, r.bottom],
                view: [page.clientWidth, page.clientHeight], scrolled: [page.scrollWidth, page.scrollHeight],
                content_bottom: document.querySelector('main').getBoundingClientRect().bottom,
                rendering: getComputedStyle(canvas).imageRendering};""")


def sharp(shown, size):
    return shown["size"] == size and shown["rendering"] != "auto"


def scaled_down_to_fit(shown):
    """Whether the picture is smaller than its own size and smoothed, its
    shape kept to a pixel, all in view with the page scrolling neither
    way, and as large as the page's width less its margins, or as the
    height left by the text below it allows."""
    (width, height), (left, top, right, bottom) = shown["size"], shown["box"]
    view_width, view_height = shown["view"]
    return (left >= 0 and top >= 0 and right <= view_width and bottom <= view_height
            and shown["scrolled"][0] <= view_width and shown["scrolled"][1] <= view_height
            and width < 640 and abs(width * 3 - height * 4) <= 4
            and (width >= view_width - 16 - 1 or shown["content_bottom"] >= view_height - 16)
            and shown["rendering"] == "auto")


# The runtime's script as a server may give it, and the start of what the
# status line must then say.
BROKEN_SCRIPTS = [("missing", None, "failed: wavric.js could not be loaded"),
                  ("cut in half", lambda script: script[:len(script) // 2], "failed: SyntaxError"),
                  ("empty", lambda script: b"", "failed: wavric.js did not start the program")]


def broken_pages(pages, folder):
    """A copy of wavric's page in a subfolder of `folder` for each of
    BROKEN_SCRIPTS, its script broken that way."""
    with open(os.path.join(pages, "wavric.js"), "rb") as f:
        script = f.read()
    for index, (_, breaking, _) in enumerate(BROKEN_SCRIPTS):
        here = os.path.join(folder, str(index))
        os.mkdir(here)
        for name in ("wavric.html", "wavric.wasm"):
            shutil.copy(os.path.join(pages, name), here)
        if breaking:
            with open(os.path.join(here, "wavric.js"), "wb") as f:
                f.write(breaking(script))


# The orders a page's parts may come in, each as the part held back, what
# the page must have done before it is sent, and what that tests: the
# runtime initialized before the body is parsed, the runtime run once the
# wasm is compiled (instantiated at once), and before the wasm has come.
ORDERS = [("html", "initialized", "its body coming after the runtime has started"),
          ("js", "compiled", "the runtime's script coming after the wasm is compiled"),
          ("wasm", "instantiating", "the wasm coming after the runtime has asked for it")]
HOLD_SECONDS = 10  # a part is held back at most this long

# Installed before the page's scripts: tells the server, by asking for a
# path of that name, when the page has got as far as each of ORDERS says.
SIGNALS = """
const signal = (what) => { fetch("/" + what).catch(() => {}); };
const compileStreaming = WebAssembly.compileStreaming;
WebAssembly.compileStreaming = (...args) =>
    compileStreaming.apply(WebAssembly, args).then((module) => { signal("compiled"); return module; });
let module;
Object.defineProperty(window, "Module", {configurable: true, get: () => module, set: (value) => {
    module = value;
    const {instantiateWasm, onRuntimeInitialized} = value;
    value.instantiateWasm = (...args) => { signal("instantiating"); return instantiateWasm(...args); };
    value.onRuntimeInitialized = () => { signal("initialized"); onRuntimeInitialized(); };
}});
"""


def holding_back(held, after):
    """A request handler that sends the part `held` of a page (its body, for
    "html") only once the page has asked for the path `after`."""
    reached = threading.Event()

    class Handler(QuietHandler):
        def do_GET(self):
            if self.path == "/" + after:
                reached.set()
            path = self.translate_path(self.path)
            if not path.endswith("." + held) or not os.path.isfile(path):
                return super().do_GET()
            with open(path, "rb") as f:
                data = f.read()
            self.send_response(200)
            self.send_header("Content-Type", self.guess_type(path))
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            first = data.index(b"<body>") if held == "html" else 0
            self.wfile.write(data[:first])
            self.wfile.flush()
            reached.wait(HOLD_SECONDS)
            self.wfile.write(data[first:])

    return Handler


def press(driver, key):
    name, code, virtual, text, repeat = key
    down = {"type": "keyDown" if text else "rawKeyDown", "key": name, "code": code,
            "windowsVirtualKeyCode": virtual, "autoRepeat": repeat}
    if text:
        down["text"] = text
    driver.execute_cdp_cmd("Input.dispatchKeyEvent", down)
    driver.execute_cdp_cmd("Input.dispatchKeyEvent",
                           {"type": "keyUp", "key": name, "code": code, "windowsVirtualKeyCode": virtual})


def page(driver, port, folder, program):
    driver.get(f"http://127.0.0.1:{port}/{folder}/{program}.html")


# What a page's installation holds, and all it holds.
SITE = {"index.html", "wavric.png", "petalix.png"} | {
    f"{program}.{kind}" for program in PROGRAMS for kind in ("html", "js", "wasm")}


def main():
    build, pages, no_driver, no_font = sys.argv[1:5]
    if not browser():
        print("skipped: no chromium and chromedriver on PATH (Debian's chromium and chromium-driver)")
        return 77
    for folder in (pages, no_driver, no_font):
        found = set(os.listdir(folder))
        report(found == SITE, f"{os.path.basename(folder)} holds the pages alone",
               f"also {sorted(found - SITE)}, without {sorted(SITE - found)}")
    root = os.path.commonpath([pages, no_driver, no_font])
    folders = {name: os.path.relpath(path, root) for name, path in
               (("pages", pages), ("no-driver", no_driver), ("no-font", no_font))}
    server = serve(root)
    port = server.server_address[1]
    profile = tempfile.mkdtemp(prefix="web-test-profile-")
    broken = tempfile.mkdtemp(prefix="web-test-broken-")
    broken_pages(pages, broken)
    broken_server = serve(broken)
    driver = None
    try:
        driver = chromium(profile, LOAD_SECONDS)
        for program in PROGRAMS:
            page(driver, port, folders["pages"], program)
            if not wait_for_status(driver, "running", LOAD_SECONDS):
                report(False, f"{program}: the page runs the program", f"status reads {status(driver)!r}")
                continue
            focused = driver.execute_script("return document.activeElement.id")
            report(focused == "screen", f"{program}: the canvas has the focus", f"{focused!r} has it")
            expected = snapshot(build, program, ["EGAVGA.BGI", "TRIP.CHR"])
            compare(f"{program}: the canvas holds the snapshot's picture", driver, expected)
            if program == PROGRAMS[0]:
                check_fit(driver, program)

            # Keys count wherever the page's focus is, not only on the canvas.
            driver.execute_script("document.getElementById('screen').blur()")
            for key in IGNORED_KEYS:
                press(driver, key)
            time.sleep(IGNORED_SECONDS)
            report(status(driver) == "running",
                   f"{program}: modifiers alone and an auto-repeat leave it running", status(driver))
            press(driver, ENDING_KEYS[program])
            report(wait_for_status(driver, "ended with status 0", KEY_SECONDS),
                   f"{program}: {ENDING_KEYS[program][0]} ends it with status 0", status(driver))
            compare(f"{program}: the picture stays when it has ended", driver, expected)

            # A click ends it as a key does, wherever it is on the page.
            page(driver, port, folders["pages"], program)
            if wait_for_status(driver, "running", LOAD_SECONDS):
                left, top, right, bottom = shown(driver)["box"]
                click(driver, (left + right) / 2, bottom + 20)
                report(wait_for_status(driver, "ended with status 0", KEY_SECONDS),
                       f"{program}: a click ends it with status 0", status(driver))
            else:
                report(False, f"{program}: the page runs the program again", f"status reads {status(driver)!r}")
            check_phone(driver, port, folders["pages"], program)

        page(driver, port, folders["no-driver"], "wavric")
        ended = wait_for_status(driver, "ended with status 255", LOAD_SECONDS)
        report(ended, "without EGAVGA.BGI the page ends with status 255", status(driver))
        check_output(driver, "without EGAVGA.BGI the page says what the desktop does, the not-initialized message too",
                     desktop_lines(build, "wavric", ["TRIP.CHR"]))
        report(canvas_rgb(driver)[3] == {0}, "without EGAVGA.BGI nothing is drawn", "the canvas was painted")

        for program in PROGRAMS:
            page(driver, port, folders["no-font"], program)
            if not wait_for_status(driver, "running", LOAD_SECONDS):
                report(False, f"{program} without TRIP.CHR: the page runs the program",
                       f"status reads {status(driver)!r}")
                continue
            compare(f"{program} without TRIP.CHR: titles in the 8 x 8 font, as the snapshot's", driver,
                    snapshot(build, program, ["EGAVGA.BGI"]))
            check_output(driver, f"{program} without TRIP.CHR: the page says what the desktop does",
                         desktop_lines(build, program, ["EGAVGA.BGI"]))

        # In whatever order its parts come, the page draws the picture.
        signals = driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": SIGNALS})
        for held, after, what in ORDERS:
            held_server = serve(os.path.join(root, folders["pages"]), holding_back(held, after))
            try:
                driver.get(f"http://127.0.0.1:{held_server.server_address[1]}/petalix.html")
                if wait_for_status(driver, "running", LOAD_SECONDS):
                    compare(f"petalix, {what}: the canvas holds the snapshot's picture", driver,
                            snapshot(build, "petalix", ["EGAVGA.BGI", "TRIP.CHR"]))
                else:
                    report(False, f"petalix, {what}: the page runs the program", f"status reads {status(driver)!r}")
            finally:
                held_server.shutdown()
        driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument", signals)

        for index, (how, _, expected) in enumerate(BROKEN_SCRIPTS):
            driver.get(f"http://127.0.0.1:{broken_server.server_address[1]}/{index}/wavric.html")
            report(wait_for_status(driver, expected, LOAD_SECONDS),
                   f"with wavric.js {how} the page says it failed", f"status reads {status(driver)!r}")
    finally:
        if driver:
            driver.quit()
        server.shutdown()
        broken_server.shutdown()
        shutil.rmtree(profile, ignore_errors=True)
        shutil.rmtree(broken, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
