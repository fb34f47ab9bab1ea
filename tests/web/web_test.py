#!/usr/bin/python3
"""The web pages in headless Chromium, served from 127.0.0.1.

    web_test.py <native build directory> <pages> <pages without the driver
                file> <pages without the font file>

Each page's canvas, focused on load and shown at the largest whole scale
that fits the window, must hold exactly the picture the native snapshot
program writes with the same run-time files; a key ends the program with
status 0, while modifiers alone and auto-repeats do not; without the driver
file the page shows the not-initialized message and status 255.
"""
import base64
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

from selenium.webdriver.support.ui import WebDriverWait

from headless import chromium, serve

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


def snapshot(build, program, files):
    """The native snapshot program's picture, run where only `files` are."""
    with tempfile.TemporaryDirectory() as here:
        for name in files:
            shutil.copy(os.path.join(build, name), here)
        run = subprocess.run([os.path.join(build, program + "-snapshot")], cwd=here,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=30, check=True)
    return png_rgb(run.stdout)


def status(driver):
    return driver.execute_script("return document.getElementById('status').textContent")


def wait_for_status(driver, expected, seconds):
    try:
        WebDriverWait(driver, seconds, poll_frequency=0.05).until(lambda d: status(d) == expected)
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
# largest that fits (the window has some 150 pixels more than the page), and
# never below one.
FITS = [((2100, 1900), 3), ((1400, 1400), 2), ((700, 500), 1), ((1024, 768), 1)]


def check_fit(driver, program):
    for (width, height), scale in FITS:
        driver.set_window_size(width, height)
        expected = [640 * scale, 480 * scale]
        try:
            WebDriverWait(driver, KEY_SECONDS, poll_frequency=0.05).until(lambda d: shown_size(d) == expected)
            report(True, f"{program}: at {width} x {height} the picture is shown {scale} times its size")
        except Exception:
            report(False, f"{program}: at {width} x {height} the picture is shown {scale} times its size",
                   f"it is {shown_size(driver)}")


def shown_size(driver):
    return driver.execute_script(
        "const r = document.getElementById('screen').getBoundingClientRect(); return [r.width, r.height]")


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


def main():
    build, pages, no_driver, no_font = sys.argv[1:5]
    root = os.path.commonpath([pages, no_driver, no_font])
    folders = {name: os.path.relpath(path, root) for name, path in
               (("pages", pages), ("no-driver", no_driver), ("no-font", no_font))}
    server = serve(root)
    port = server.server_address[1]
    profile = tempfile.mkdtemp(prefix="web-test-profile-")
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

        page(driver, port, folders["no-driver"], "wavric")
        ended = wait_for_status(driver, "ended with status 255", LOAD_SECONDS)
        report(ended, "without EGAVGA.BGI the page ends with status 255", status(driver))
        output = driver.execute_script("return document.getElementById('output').textContent")
        report("BGI Error: Graphics not initialized (use 'initgraph')" in output,
               "without EGAVGA.BGI the page shows the not-initialized message", repr(output))
        report(canvas_rgb(driver)[3] == {0}, "without EGAVGA.BGI nothing is drawn", "the canvas was painted")

        for program in PROGRAMS:
            page(driver, port, folders["no-font"], program)
            if not wait_for_status(driver, "running", LOAD_SECONDS):
                report(False, f"{program} without TRIP.CHR: the page runs the program",
                       f"status reads {status(driver)!r}")
                continue
            compare(f"{program} without TRIP.CHR: titles in the 8 x 8 font, as the snapshot's", driver,
                    snapshot(build, program, ["EGAVGA.BGI"]))
    finally:
        if driver:
            driver.quit()
        server.shutdown()
        shutil.rmtree(profile, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
