#!/usr/bin/python3
"""The web pages next to gnuplot's canvas terminal drawing the same pictures:
the bytes each page loads, and the time from navigation to its picture on the
canvas, in headless Chromium from a local server.

    bench/web_pages.py PAGES_DIR [RUNS]

PAGES_DIR is a web build (build-web, or build/web/pages of an ordinary
build). The time is taken to the first animation frame after the page's last
drawing call on a canvas, the moment the browser paints the finished picture;
pages take turns, RUNS times each (15 by default) after two warm-up rounds,
with the browser's cache off so every run loads every byte. Besides each
page's median and fastest, the median of the rounds' differences between
our page and gnuplot's (negative: ours is sooner), which the machine's load
moves less, since the two run next to each other. The bytes are the files the
page loaded, as the browser reports them, and gzip -9 of each.
"""
import gzip
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
from headless import chromium, serve  # noqa: E402

GNUPLOT_JS = "/usr/share/gnuplot/gnuplot/5.4/js"
SECONDS = 30
QUIET_MS = 200  # no drawing for this long after the last call: the picture is done

# Installed before any of the page's scripts: notes the last drawing call on
# any canvas and the animation frame after it.
HOOK = """
window.__lastDraw = 0; window.__shown = 0;
const proto = CanvasRenderingContext2D.prototype;
for (const name of ["putImageData", "drawImage", "fill", "stroke", "fillRect", "strokeRect", "clearRect",
                    "fillText", "strokeText"]) {
  const original = proto[name];
  proto[name] = function (...args) {
    const result = original.apply(this, args);
    const at = window.__lastDraw = performance.now();
    requestAnimationFrame((frame) => { if (window.__lastDraw === at) window.__shown = performance.now(); });
    return result;
  };
}
"""

PAGES = [("wavric", "ours/wavric.html", "gnuplot/wavric.html"),
         ("petalix", "ours/petalix.html", "gnuplot/petalix.html")]


def gnuplot_pages(bench, folder):
    """gnuplot's canvas pages of the benchmark's two pictures, with its scripts."""
    for name in ("canvastext.js", "gnuplot_common.js", "gnuplot_dashedlines.js", "gnuplot_mouse.css"):
        shutil.copy(os.path.join(GNUPLOT_JS, name), folder)
    for program in ("wavric", "petalix"):
        with open(os.path.join(bench, program + ".gp")) as f:
            script = f.read().replace("set terminal png size 640,480",
                                      'set terminal canvas standalone size 640,480 jsdir "."')
        with open(os.path.join(folder, program + ".html"), "wb") as out:
            subprocess.run(["gnuplot"], input=script.encode(), stdout=out, check=True, timeout=60)


def to_picture(driver, url):
    """Milliseconds from navigation to the frame showing the finished picture."""
    driver.get(url)
    deadline = time.monotonic() + SECONDS
    while time.monotonic() < deadline:
        shown, last, now = driver.execute_script("return [window.__shown, window.__lastDraw, performance.now()]")
        if shown and now - last > QUIET_MS:
            return shown
        time.sleep(0.02)
    raise RuntimeError(url + ": no picture within %d s" % SECONDS)


def loaded_files(driver):
    """The paths of the files the current page loaded (not the browser's
    own look for a favicon)."""
    urls = driver.execute_script(
        "return [location.href].concat(performance.getEntriesByType('resource').map(e => e.name))")
    return [url.split("/", 3)[3].split("?")[0] for url in urls if not url.endswith("/favicon.ico")]


def main():
    pages = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    bench = os.path.dirname(os.path.abspath(__file__))
    root = tempfile.mkdtemp(prefix="web-bench-")
    profile = tempfile.mkdtemp(prefix="web-bench-profile-")
    server = driver = None
    try:
        os.symlink(pages, os.path.join(root, "ours"))
        os.mkdir(os.path.join(root, "gnuplot"))
        gnuplot_pages(bench, os.path.join(root, "gnuplot"))
        server = serve(root)
        base = "http://127.0.0.1:%d/" % server.server_address[1]
        driver = chromium(profile, SECONDS)
        driver.execute_cdp_cmd("Network.enable", {})
        driver.execute_cdp_cmd("Network.setCacheDisabled", {"cacheDisabled": True})
        driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": HOOK})

        times = {path: [] for _, *paths in PAGES for path in paths}
        for round in range(runs + 2):
            for path in times:
                shown = to_picture(driver, base + path)
                if round >= 2:
                    times[path].append(shown)

        print("%-8s %-8s %9s %9s %11s %11s %13s  %s" % ("picture", "page", "bytes", "gzipped", "median ms",
                                                        "fastest ms", "vs gnuplot ms", "files"))
        for program, *paths in PAGES:
            ours, gnuplot = (times[path] for path in paths)
            differences = {paths[0]: "%+13.1f" % statistics.median(a - b for a, b in zip(ours, gnuplot)),
                           paths[1]: "%13s" % ""}
            for kind, path in zip(("ours", "gnuplot"), paths):
                to_picture(driver, base + path)
                files = loaded_files(driver)
                raw = zipped = 0
                for name in files:
                    with open(os.path.join(root, name), "rb") as f:
                        data = f.read()
                    raw += len(data)
                    zipped += len(gzip.compress(data, 9))
                print("%-8s %-8s %9d %9d %11.1f %11.1f %s  %s" % (
                    program, kind, raw, zipped, statistics.median(times[path]), min(times[path]), differences[path],
                    " ".join(os.path.basename(name) for name in files)))
        for program in ("wavric", "petalix"):
            wasm = os.path.getsize(os.path.join(pages, program + ".wasm"))
            print("%s.wasm: %d bytes, %d gzipped" % (program, wasm, len(gzip.compress(
                open(os.path.join(pages, program + ".wasm"), "rb").read(), 9))))
    finally:
        if driver:
            driver.quit()
        if server:
            server.shutdown()
        shutil.rmtree(root, ignore_errors=True)
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    main()
