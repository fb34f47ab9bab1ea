"""A static server on 127.0.0.1 and headless Chromium, for the web pages'
test and benchmark."""
import functools
import http.server
import os
import shutil
import threading

from selenium import webdriver
from selenium.webdriver.chrome.service import Service


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve(root, handler=QuietHandler):
    """Serves the folder `root` on a free port until shutdown(), each request
    on a thread of its own; the port is server.server_address[1]."""
    handler = functools.partial(handler, directory=root)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def browser():
    """Chromium and its driver, found on PATH (CHROMIUM and CHROMEDRIVER name
    others); None where either is missing."""
    found = (os.environ.get("CHROMIUM") or shutil.which("chromium"),
             os.environ.get("CHROMEDRIVER") or shutil.which("chromedriver"))
    return found if all(found) else None


def chromium(profile, seconds):
    """Headless Chromium with the fresh profile folder `profile`, with page
    loads and scripts limited to `seconds`; browser() must have found it."""
    binary, chromedriver = browser()
    options = webdriver.ChromeOptions()
    options.binary_location = binary
    for flag in ("--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile,
                 "--window-size=1024,768", "--force-device-scale-factor=1"):
        options.add_argument(flag)
    # Chromium's sandbox refuses to run as root.
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    driver = webdriver.Chrome(service=Service(chromedriver, log_path=os.devnull), options=options)
    driver.set_page_load_timeout(seconds)
    driver.set_script_timeout(seconds)
    return driver
