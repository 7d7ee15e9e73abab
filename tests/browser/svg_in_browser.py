"""The SVG writer's pages in a real browser.

Headless Chromium, driven through Selenium, opens each SVG file that
svg_page_files writes (a file:// URL, as a user opens a converted page) and
  - takes a screenshot at 96 dpi, which must look like the PNG writer's
    image of the page (svg_page_files compare);
  - finds each line the page lists with window.find, as the browser's own
    find does, and finds it again in the text a selection of the whole page
    copies, spacing included.

Usage: svg_in_browser.py SVG_PAGE_FILES
Exit 0 when every page passes, 1 when one fails, 77 (a skip for ctest) when
chromium or chromedriver is not installed.
"""

import base64
import os
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
# Every wait is bounded, so a browser that hangs fails the test instead.
PAGE_LOAD_SECONDS = 30
SCRIPT_SECONDS = 10


def find_browser():
    browser = shutil.which("chromium") or shutil.which("chromium-browser")
    driver = shutil.which("chromedriver")
    return browser, driver


def start(browser, driver, profile):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = browser
    for flag in ("--headless", "--disable-gpu", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--hide-scrollbars", "--user-data-dir=" + profile):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    session = webdriver.Chrome(service=Service(driver), options=options)
    session.set_page_load_timeout(PAGE_LOAD_SECONDS)
    session.set_script_timeout(SCRIPT_SECONDS)
    return session


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    return int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")


# Selects the whole document and answers what a copy would hold.
COPIED = """
const range = document.createRange();
range.selectNodeContents(document.documentElement);
const selection = window.getSelection();
selection.removeAllRanges();
selection.addRange(range);
const text = selection.toString();
selection.removeAllRanges();
return text;
"""

# The page's @font-face fonts and their state, once loading has ended.
FONTS = """
const done = arguments[arguments.length - 1];
document.fonts.ready.then(() => done(Array.from(document.fonts, f => [f.family, f.status])));
"""

# window.find searches from the selection on; from the start each time.
FOUND = """
window.getSelection().removeAllRanges();
return window.find(arguments[0], true, false, true, false, false, false);
"""


def check_page(session, helper, folder, name):
    failures = []
    svg = os.path.join(folder, name + ".svg")
    reference = os.path.join(folder, name + ".png")
    width, height = png_size(reference)
    session.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
    session.get("file://" + svg)
    # Fonts come as data URLs: wait until the browser has them all. A font
    # it refuses (its sanitiser rejects a broken subset) ends as "error",
    # and the text would show in some other font.
    fonts = session.execute_async_script(FONTS)
    if not fonts or any(status != "loaded" for family, status in fonts):
        failures.append("%s: fonts not loaded: %r" % (name, fonts))
    shot = os.path.join(folder, name + "-shot.png")
    with open(shot, "wb") as f:
        f.write(base64.b64decode(session.get_screenshot_as_base64()))
    compared = subprocess.run([helper, "compare", shot, reference], capture_output=True,
                              text=True, timeout=60)
    print("%s: %s" % (name, compared.stdout.strip()))
    if compared.returncode != 0:
        failures.append("%s: the browser's image differs from the PNG writer's" % name)

    copied = session.execute_script(COPIED)
    with open(os.path.join(folder, name + ".txt"), encoding="utf-8") as f:
        lines = [line for line in f.read().split("\n") if line]
    for line in lines:
        if not session.execute_script(FOUND, line):
            failures.append("%s: window.find does not find %r" % (name, line))
        if line not in copied:
            failures.append("%s: a copy of the page does not hold %r; it holds %r"
                            % (name, line, copied))
    return failures


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 64
    helper = os.path.abspath(sys.argv[1])
    browser, driver = find_browser()
    if browser is None or driver is None:
        print("skipped: chromium or chromedriver is not installed")
        return SKIP
    folder = tempfile.mkdtemp(prefix="svg_in_browser_")
    profile = tempfile.mkdtemp(prefix="svg_in_browser_profile_")
    failures = []
    session = None
    try:
        written = subprocess.run([helper, "write", folder], timeout=120)
        if written.returncode != 0:
            print("svg_page_files write failed")
            return 1
        session = start(browser, driver, profile)
        names = sorted(n[:-4] for n in os.listdir(folder) if n.endswith(".svg"))
        if not names:
            failures.append("no pages were written")
        for name in names:
            failures += check_page(session, helper, folder, name)
    finally:
        if session is not None:
            session.quit()
        shutil.rmtree(profile, ignore_errors=True)
        if not failures:
            shutil.rmtree(folder, ignore_errors=True)
    for failure in failures:
        print("FAILED " + failure)
    if failures:
        print("the pages and screenshots are kept in " + folder)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
