"""scsview serve in a real browser.

Starts `scsview serve` on a three-page sample (a free port on the loopback
address) and drives headless Chromium through Selenium as a person would:
  - the viewer opens on page 1 of 3, the page's fonts load and no Content
    Security Policy is broken;
  - the keyboard goes to page 2 (Right arrow);
  - the search box (reached with '/') finds a word that is only on page 3:
    the page shown becomes 3 and the hit is marked (.hit) where it can be
    seen; the browser's own find finds it too;
  - keys typed in the search box do not page;
  - a thumbnail has its image and takes the viewer to its page;
  - a screenshot, saved, is not blank;
  - the file's name holds a right-to-left override: the title and the
    file name shown have it escaped, and the file opens;
  - keys act on the page after a click in the side bar (a thumbnail, the
    file list): PageDown scrolls the page area, then turns the page;
  - Escape in the search box keeps its text and gives the keyboard back to
    the page, where n finds the next hit; a search that finds nothing, or
    the case setting changed, leaves no marks of the one before;
  - a code page typed in the status bar and left with Tab is read in; the
    field offers the server's code pages, and one it does not read is
    said in the bar while the page stays;
  - a page a second file served, turned on its sheet, gives its drawn size;
  - a link past the end shows the last page; an address whose numbers are
    not digits only is refused; an address edited in the open tab is
    followed, and Back undoes a jump but not PageUp;
  - a page's SVG opened on its own has its style and its fonts;
  - a file of 300,000 pages: the thumbnail strip reaches its last page (the
    strip no taller than a browser allows), the page box holds the number;
  - pages one under the other: the wheel and Space cross from page to page,
    Ctrl+wheel zooms about the pointer, single-page mode is a choice that
    stays after a reload;
  - a search steps hit by hit with its count ("3 of 6"), wraps at either
    end with a notice, and marks every hit on the pages shown;
  - Ctrl+P prints the pages chosen and nothing of the application (the
    driver's print, read back with pdfinfo and pdftotext);
  - double-byte text left out is said, a code page applied in a click;
  - the keys on '?', the file filter, a file added to a folder served
    appears (its long name wrapped) and one changed is shown anew;
  - at 400 pixels: the tools in a menu, the side bar over the page, the
    page across the width, swipes turn the page, a pinch zooms about the
    fingers (screenshots saved beside SCREENSHOT.png);
  - r and R turn the view; a page goes in once its fonts have loaded, the
    icon is asked for once over two loads, and the time to page 1 on
    screen is printed;
  - a page the scan has yet to reach: the server answers 202 with
    Retry-After (here the first two answers for page 3 are made so in the
    browser, as the server makes them while its scan is held; the API's
    tests hold a real scan): the viewer says it is scanning, asks again
    and shows the page; a search told there is no hit up to where the scan
    is goes on from the page after.

Usage: viewer_in_browser.py SCSVIEW SAMPLE.scs TURNED.scs SCREENSHOT.png
(TURNED.scs: a one-page sample whose page is turned a quarter on its sheet.)
Exit 0 when all passes, 1 when something fails, 77 (a skip for ctest) when
chromium or chromedriver is not installed.
"""

import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import zlib

SKIP = 77
# Every wait is bounded, so a browser or a server that hangs fails the test.
START_SECONDS = 30
WAIT_SECONDS = 30
STOP_SECONDS = 30

# The word the sample has on page 3 only.
WORD = "PAY3007"


def find_browser():
    return (shutil.which("chromium") or shutil.which("chromium-browser"),
            shutil.which("chromedriver"))


def start_server(scsview, samples):
    server = subprocess.Popen([scsview, "serve", *samples, "--port", "0"], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True)
    ready, _, _ = select.select([server.stdout], [], [], START_SECONDS)
    line = server.stdout.readline() if ready else ""
    if not line.startswith("serving http://127.0.0.1:"):
        server.kill()
        raise RuntimeError("scsview serve did not say where it serves: %r %r"
                           % (line, server.stderr.read()))
    return server, line.split()[1]


def stop_server(server):
    server.send_signal(signal.SIGINT)
    try:
        code = server.wait(timeout=STOP_SECONDS)
    except subprocess.TimeoutExpired:
        server.kill()
        return "scsview serve did not stop on SIGINT"
    if code != 0:
        return "scsview serve ended with %d on SIGINT: %s" % (code, server.stderr.read())
    return None


def start_browser(browser, driver, profile):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = browser
    for flag in ("--headless", "--disable-gpu", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--hide-scrollbars", "--window-size=1200,800",
                 "--user-data-dir=" + profile):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    session = webdriver.Chrome(service=Service(driver), options=options)
    session.set_page_load_timeout(WAIT_SECONDS)
    session.set_script_timeout(WAIT_SECONDS)
    return session


def png_pixels(data):
    """The width, height and rows of RGB(A) pixels of an 8-bit PNG."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    at, idat, width = 8, b"", 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, color = struct.unpack(">IIBB", body[:10])
            if depth != 8 or color not in (2, 6):
                raise ValueError("PNG of depth %d, color type %d" % (depth, color))
            channels = 3 if color == 2 else 4
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind, row = line[0], bytearray(line[1:])
        for x in range(stride):
            a = row[x - channels] if x >= channels else 0
            b = previous[x]
            c = previous[x - channels] if x >= channels else 0
            if kind == 1:
                row[x] = (row[x] + a) & 255
            elif kind == 2:
                row[x] = (row[x] + b) & 255
            elif kind == 3:
                row[x] = (row[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[x] = (row[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(row)
        previous = row
    return width, height, channels, rows


def blank_reason(path):
    """Why a screenshot looks blank, or None when it shows a page with text."""
    with open(path, "rb") as f:
        width, height, channels, rows = png_pixels(f.read())
    dark = white = 0
    colors = set()
    for row in rows[::2]:
        for x in range(0, width * channels, channels * 2):
            r, g, b = row[x], row[x + 1], row[x + 2]
            luminance = (r * 299 + g * 587 + b * 114) // 1000
            dark += luminance < 90
            white += luminance > 245
            colors.add((r >> 4, g >> 4, b >> 4))
    seen = len(rows[::2]) * len(range(0, width * channels, channels * 2))
    if dark < seen * 0.01:
        return "only %.2f %% of it is dark: no text" % (100.0 * dark / seen)
    if white < seen * 0.2:
        return "only %.2f %% of it is white: no page" % (100.0 * white / seen)
    if len(colors) < 8:
        return "it has %d colors" % len(colors)
    return None


PAGE_SHOWN = """
const svg = document.querySelector('#pages > .page.current > svg');
return svg ? svg.textContent : '';
"""

FONTS = """
const done = arguments[arguments.length - 1];
document.fonts.ready.then(() => done(Array.from(document.fonts, f => [f.family, f.status])));
"""

HIT_IN_VIEW = """
const hit = document.querySelector('#pages .page.current .hit');
if (!hit) return 'no .hit on the page';
const box = hit.getBoundingClientRect(), view = document.getElementById('viewport').getBoundingClientRect();
if (box.width <= 0 || box.height <= 0) return 'the hit has no size';
if (box.top < view.top || box.bottom > view.bottom || box.left < view.left || box.right > view.right)
  return 'the hit is outside the view: ' + JSON.stringify([box, view]);
return '';
"""

# The first two answers for page 3 as SVG are the server's answer while its
# scan has yet to reach a page, and the first answer of a search the
# server's while the scan has reached page 1 only; every other request goes
# to the server.
SCAN_HELD = """
(() => {
  const real = window.fetch.bind(window);
  window.scanHeldAnswers = 0;
  window.fetch = (url, options) => {
    const asked = new URL(String(url), location.href);
    if (asked.pathname === '/api/page' && asked.searchParams.get('n') === '3'
        && asked.searchParams.get('format') === 'svg' && window.scanHeldAnswers < 2) {
      ++window.scanHeldAnswers;
      const body = JSON.stringify({scanning: 'the scan has reached page 2; page 3 follows',
                                   page: 3, pages: 2, scanned: 0.5});
      return Promise.resolve(new Response(body, {status: 202,
        headers: {'Content-Type': 'application/json', 'Retry-After': '1'}}));
    }
    if (asked.pathname === '/api/find') {
      window.findsAsked.push(asked.searchParams.get('from'));
      if (window.findsAsked.length === 1) {
        const body = JSON.stringify({scanning: 'no hit up to page 1, where the scan is',
                                     searched: 1, pages: 1, scanned: 0.4});
        return Promise.resolve(new Response(body, {status: 202,
          headers: {'Content-Type': 'application/json', 'Retry-After': '1'}}));
      }
    }
    return real(url, options);
  };
  window.findsAsked = [];
})();
"""

# With ?parts in the address, each search answer the server gives covers
# one page only, as a server does when a search runs through more pages than
# one answer covers: a hit beyond the page asked from, or none short of the
# end, answers that nothing was found there and where to go on from.
# report.scs has 3 pages.
SEARCH_IN_PARTS = """
(() => {
  if (!location.search.includes('parts')) return;
  const real = window.fetch.bind(window);
  window.partsAsked = [];
  window.fetch = async (url, options) => {
    const asked = new URL(String(url), location.href);
    if (asked.pathname !== '/api/find') return real(url, options);
    const from = parseInt(asked.searchParams.get('from'), 10);
    const forward = asked.searchParams.get('dir') !== 'prev';
    window.partsAsked.push((forward ? '+' : '-') + from);
    const response = await real(url, options);
    const answer = await response.clone().json();
    const end = forward ? from >= 3 : from <= 1;
    if (response.status !== 200 || (answer.found ? answer.page === from : end)) return response;
    const body = JSON.stringify({found: false, searched: from, next: forward ? from + 1 : from - 1});
    return new Response(body, {status: 200, headers: {'Content-Type': 'application/json'}});
  };
})();
"""

FOUND = """
window.getSelection().removeAllRanges();
return window.find(arguments[0], true, false, true, false, false, false);
"""


# The name the sample is served under, and how the viewer must show it.
DISGUISED_NAME = "report\u202efdp.scs"
SHOWN_NAME = "report\\u202Efdp.scs"


TURNED_NAME = "turned.scs"

RESOURCES = "return performance.getEntriesByType('resource').map(e => e.name)"


class Checker:
    """What a check needs: bounded waits that note what never came."""

    def __init__(self, session):
        from selenium.webdriver.support.ui import WebDriverWait
        self.session = session
        self.failures = []
        self.wait = WebDriverWait(session, WAIT_SECONDS, poll_frequency=0.1)

    def js(self, script, *args):
        return self.session.execute_script(script, *args)

    def value(self, id):
        return self.js("const e = document.getElementById(arguments[0]);"
                       "return e.value !== undefined ? e.value : e.textContent", id)

    def shown(self):
        return self.js(PAGE_SHOWN)

    def hits(self):
        return self.js("return document.querySelectorAll('#pages .page.current .hit').length")

    def wait_for(self, what, condition):
        try:
            self.wait.until(lambda s: condition())
            return True
        except Exception:
            self.failures.append("waited in vain for %s (page box %r, shown %r, message %r, search %r)"
                                 % (what, self.value("page-number"), self.shown()[:40],
                                    self.value("message"), self.value("search-status")))
            return False

    def on_page(self, what, n, pages=3):
        return self.wait_for(what, lambda: self.value("page-number") == str(n)
                             and self.value("page-count") == "of %d" % pages
                             and ("Page %d" % n) in self.shown())

    def keys(self, *keys):
        from selenium.webdriver.common.action_chains import ActionChains
        ActionChains(self.session).send_keys(*keys).perform()


def check_keys_search_reading(session, url):
    """Keys after a click in the side bar, Escape and n, marks, the code page left with Tab."""
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys

    c = Checker(session)
    session.get(url + "?case=keys#file=0&page=1")
    if not c.on_page("page 1 of 3", 1):
        return c.failures

    # A click on a thumbnail, then PageDown: the page (wider than the view
    # at the width's zoom) scrolls, and further PageDowns turn it.
    session.find_element(By.CSS_SELECTOR, '.thumb[data-page="1"]').click()
    if c.js("return document.getElementById('viewport').contains(document.activeElement)"):
        c.failures.append("the thumbnail's click left the focus in the page area: the case tests nothing")
    c.keys(Keys.PAGE_DOWN)
    c.wait_for("the page area scrolled by PageDown after a thumbnail's click",
               lambda: c.js("return document.getElementById('viewport').scrollTop") > 0)
    for _ in range(10):
        if c.value("page-number") == "2":
            break
        c.keys(Keys.PAGE_DOWN)
    c.on_page("page 2 after PageDowns following a thumbnail's click", 2)

    # The file list: the second file (a turned page) opens, its size as drawn.
    session.find_element(By.ID, "tab-files").click()
    session.find_element(By.CSS_SELECTOR, '#file-list li[data-file="1"]').click()
    if c.wait_for("the turned file", lambda: c.value("file-name") == TURNED_NAME
                  and c.value("page-count") == "of 1" and c.shown() != ""):
        size = c.value("doc-pagesize")
        try:
            width, depth = (float(x) for x in size.replace(" in", "").split(" × "))
        except ValueError:
            width = depth = 0
        if not width > depth:
            c.failures.append("the turned page's size reads %r, not wider than deep" % size)
    # Back to the first file, the whole page in view: PageDown turns the page.
    session.find_element(By.CSS_SELECTOR, '#file-list li[data-file="0"]').click()
    c.on_page("the first file again at page 2", 2)
    c.keys("f")
    c.keys(Keys.PAGE_DOWN)
    c.on_page("page 3 after PageDown following a click in the file list", 3)
    session.find_element(By.ID, "tab-pages").click()

    # Escape keeps the search's text; n from page 1 finds the hit on page 3.
    search = session.find_element(By.ID, "search")
    search.click()
    search.send_keys(WORD + Keys.ENTER)
    c.wait_for("the hit on page 3", lambda: c.value("page-number") == "3" and c.hits() == 1)
    search.send_keys(Keys.ESCAPE)
    if c.value("search") != WORD:
        c.failures.append("Escape left %r in the search box, not %r" % (c.value("search"), WORD))
    if c.js("return document.activeElement.id") == "search":
        c.failures.append("Escape left the keyboard in the search box")
    c.keys(Keys.HOME)
    c.on_page("page 1 after Home", 1)
    c.keys("n")
    c.wait_for("n to find the hit on page 3", lambda: c.value("page-number") == "3" and c.hits() == 1
               and "1 of 1" in c.value("search-status"))
    if c.value("search") != WORD:
        c.failures.append("n left %r in the search box" % c.value("search"))

    # A search that finds nothing takes the marks of the one before away.
    search.click()
    search.send_keys(Keys.CONTROL, "a")
    search.send_keys("QQNOWHERE9" + Keys.ENTER)
    c.wait_for("no marks after a search with no hit", lambda: "No hits" in c.value("search-status")
               and "Page 3" in c.shown() and c.hits() == 0)
    # The word in small letters finds it; asked to match case, it does not,
    # and its marks go.
    search.send_keys(Keys.CONTROL, "a")
    search.send_keys(WORD.lower() + Keys.ENTER)
    c.wait_for("the word in small letters found", lambda: "1 of 1" in c.value("search-status")
               and c.hits() == 1)
    session.find_element(By.ID, "match-case-label").click()
    c.wait_for("no marks once the case must match", lambda: "No hits" in c.value("search-status")
               and "Page 3" in c.shown() and c.hits() == 0)

    # A code page typed and left with Tab: the page is read in it, the
    # address keeps it, and the keyboard is where Tab took it.
    codepage = session.find_element(By.ID, "codepage")
    codepage.click()
    codepage.send_keys(Keys.CONTROL, "a")
    codepage.send_keys("500" + Keys.TAB)
    c.wait_for("the page read in code page 500", lambda: "codepage=500" in c.js("return location.hash")
               and any("/api/page?" in r and "codepage=500" in r and "format=svg" in r
                       for r in c.js(RESOURCES))
               and "Page 3" in c.shown())
    c.wait_for("the status bar to say 500", lambda: c.value("codepage") == "500")
    if c.js("return document.activeElement.id") != "country":
        c.failures.append("Tab from the code page took the keyboard to %r, not the country"
                          % c.js("return document.activeElement.id"))

    # The field offers the code pages the server reads; one it does not read
    # is said in the bar, and the page stays.
    offered = c.js("return Array.from(document.querySelectorAll('#codepages option'), o => o.value)")
    for number in ("37", "500", "930"):
        if number not in offered:
            c.failures.append("the code page field does not offer %s: %r" % (number, offered[:12]))
    if "1" in offered:
        c.failures.append("the code page field offers 1, which no file is read in")
    codepage.click()
    codepage.send_keys(Keys.CONTROL, "a")
    codepage.send_keys("1" + Keys.ENTER)
    c.wait_for("the bar to say code page 1 is unknown", lambda: "No code page 1 " in c.value("reading-error"))
    if "Page 3" not in c.shown() or "codepage=500" not in c.js("return location.hash"):
        c.failures.append("an unknown code page changed the page shown: %r, %r"
                          % (c.shown()[:40], c.js("return location.hash")))
    return c.failures


SLOTS = """
return Array.from(document.querySelectorAll('#pages > .page'), p => ({
  page: parseInt(p.dataset.page, 10), text: p.querySelector('svg') ? p.querySelector('svg').textContent : '',
  current: p.classList.contains('current'), top: p.getBoundingClientRect().top}));
"""

# What lies under a point of the view: the page and where in it, as fractions.
UNDER = """
const x = arguments[0], y = arguments[1];
const view = document.getElementById('viewport').getBoundingClientRect();
for (const p of document.querySelectorAll('#pages > .page')) {
  const b = p.getBoundingClientRect();
  if (view.left + x >= b.left && view.left + x <= b.right && view.top + y >= b.top && view.top + y <= b.bottom)
    return {page: parseInt(p.dataset.page, 10), across: (view.left + x - b.left) / b.width,
            down: (view.top + y - b.top) / b.height, width: b.width};
}
return null;
"""

CTRL_WHEEL = """
const view = document.getElementById('viewport'), box = view.getBoundingClientRect();
view.dispatchEvent(new WheelEvent('wheel', {deltaY: arguments[2], ctrlKey: true, bubbles: true,
  cancelable: true, clientX: box.left + arguments[0], clientY: box.top + arguments[1]}));
"""


def check_continuous(session, url):
    """Pages one under the other: the wheel and Space cross from page to page, Ctrl+wheel
    zooms about the pointer; single-page mode is a choice that stays."""
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.actions.wheel_input import ScrollOrigin
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys

    c = Checker(session)
    session.get(url + "?case=continuous#file=0&page=1")
    if not c.on_page("page 1 of 3", 1):
        return c.failures
    c.keys("w")
    # The wheel over the page: the view scrolls on into page 2, which loads
    # and becomes the page shown, with no key or click.
    view = session.find_element(By.ID, "viewport")
    for _ in range(40):
        if c.value("page-number") == "2":
            break
        ActionChains(session).scroll_from_origin(ScrollOrigin.from_element(view), 0, 300).perform()
    if c.on_page("page 2 reached by the wheel", 2):
        slots = c.js(SLOTS)
        seen = {s["page"]: s for s in slots}
        if 1 not in seen or 2 not in seen:
            c.failures.append("pages 1 and 2 are not both in the view's slots: %r"
                              % [(s["page"], s["text"][:20]) for s in slots])
        elif not seen[1]["top"] < seen[2]["top"]:
            c.failures.append("page 1 is not above page 2: %r" % slots)
        if any(s["current"] for s in slots if s["page"] != 2):
            c.failures.append("another page than 2 is marked current: %r" % slots)
        if "page=2" not in c.js("return location.hash"):
            c.failures.append("the address says %r after the wheel reached page 2"
                              % c.js("return location.hash"))
    # Space goes on down, into page 3.
    session.find_element(By.CSS_SELECTOR, '.thumb[data-page="2"]').click()
    for _ in range(10):
        if c.value("page-number") == "3":
            break
        c.keys(" ")
    c.on_page("page 3 after Spaces", 3)

    # Ctrl+wheel zooms in about the pointer: what was under it stays under it.
    c.keys(Keys.HOME)
    c.on_page("page 1 after Home", 1)
    before = c.js(UNDER, 300, 200)
    zoom = c.value("zoom-level")
    c.js(CTRL_WHEEL, 300, 200, -100)
    c.wait_for("the zoom changed by Ctrl+wheel", lambda: c.value("zoom-level") != zoom)
    after = c.js(UNDER, 300, 200)
    if not before or not after or before["page"] != after["page"] \
            or abs(before["across"] - after["across"]) > 0.01 or abs(before["down"] - after["down"]) > 0.01:
        c.failures.append("Ctrl+wheel moved what is under the pointer: %r, then %r" % (before, after))
    elif not after["width"] > before["width"] * 1.5:
        c.failures.append("Ctrl+wheel zoomed from a page %r wide to %r" % (before["width"], after["width"]))
    c.keys("w")

    # Single-page mode: one page in the document, PageDown turns it at its
    # end, and the choice stays for the next visit.
    c.keys("c")
    c.wait_for("one page in single-page mode", lambda: len(c.js(SLOTS)) == 1)
    if c.js("return document.getElementById('layout-button').getAttribute('aria-pressed')") != "false":
        c.failures.append("the layout button does not say single-page mode")
    for _ in range(10):
        if c.value("page-number") == "2":
            break
        c.keys(Keys.PAGE_DOWN)
    c.on_page("page 2 after PageDowns in single-page mode", 2)
    if [s["page"] for s in c.js(SLOTS)] != [2]:
        c.failures.append("single-page mode shows %r" % [s["page"] for s in c.js(SLOTS)])
    session.get(url + "?case=continuous-again#file=0&page=1")
    c.on_page("page 1 after a reload", 1)
    if len(c.js(SLOTS)) != 1:
        c.failures.append("single-page mode did not stay after a reload: %d slots" % len(c.js(SLOTS)))
    c.keys("c")
    c.wait_for("pages one under the other again", lambda: c.js(
        "const p = document.querySelector('#pages > .page');"
        "return !!p && document.getElementById('pages').offsetHeight > 2.9 * p.offsetHeight"))
    return c.failures


def check_search_steps(session, url):
    """A search steps hit by hit, counts them and wraps at the end with a notice."""
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys

    c = Checker(session)
    session.get(url + "?case=steps#file=0&page=1")
    if not c.on_page("page 1 of 3", 1):
        return c.failures
    # "page", in any case: "Page N" and "End of page N" on each of 3 pages.
    search = session.find_element(By.ID, "search")
    search.click()
    search.send_keys("page" + Keys.ENTER)
    current = lambda: c.js("const r = document.querySelectorAll('#pages rect.current-hit');"
                           "return r.length === 1 ? parseInt(r[0].closest('.page').dataset.page, 10) : -r.length")
    c.wait_for("hit 1 of 6", lambda: c.value("search-status") == "1 of 6" and current() == 1)
    steps = [("2 of 6", 1), ("3 of 6", 2), ("4 of 6", 2), ("5 of 6", 3), ("6 of 6", 3),
             ("1 of 6 · from the top again", 1)]
    for said, page in steps:
        search.send_keys(Keys.ENTER)
        if not c.wait_for("%s on page %d" % (said, page), lambda: c.value("search-status") == said
                          and current() == page and c.value("page-number") == str(page)):
            break
        where = c.js(HIT_IN_VIEW.replace(".hit'", ".current-hit'"))
        if where:
            c.failures.append("%s: %s" % (said, where))
    # Back from the first: the last, from the end again.
    search.send_keys(Keys.SHIFT, Keys.ENTER)
    c.wait_for("6 of 6 from the end", lambda: c.value("search-status") == "6 of 6 · from the end again"
               and current() == 3)
    # Every hit on the pages shown is marked; one only is the current.
    marked = c.js("return Array.from(document.querySelectorAll('#pages > .page'), p =>"
                  " [parseInt(p.dataset.page, 10), p.querySelectorAll('rect.hit').length])")
    if not marked or any(n != 2 for _, n in marked if _ in (1, 2, 3)):
        c.failures.append("the pages shown mark %r hits, not 2 each" % marked)
    search.send_keys(Keys.SHIFT, Keys.ENTER)
    c.wait_for("5 of 6 back", lambda: c.value("search-status") == "5 of 6" and current() == 3)
    return c.failures


def check_search_in_parts(session, url):
    """A search answered a part at a time goes on from where each part says,
    both ways, wraps around at the ends, and stops where it began."""
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys

    c = Checker(session)
    session.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": SEARCH_IN_PARTS})
    session.get(url + "?parts=1#file=0&page=1")
    if not c.on_page("page 1 of 3", 1):
        return c.failures
    search = session.find_element(By.ID, "search")
    asked = lambda: c.js("return window.partsAsked.splice(0)")
    steps = [
        # Forward from page 1 to the only hit, on page 3.
        (WORD, (Keys.ENTER,), "1 of 1", ["+1", "+2", "+3"]),
        # Back from it: pages 2 and 1 have none; from the end again, to it.
        (None, (Keys.SHIFT, Keys.ENTER), "1 of 1 · from the end again", ["-2", "-1", "-3"]),
        # A text found nowhere, from page 3: to the end, then from the top
        # as far as page 3, where it began, and no further.
        ("NOWHERE", (Keys.ENTER,), "No hits in this file", ["+3", "+1", "+2"]),
    ]
    for text, keys, said, parts in steps:
        if text is not None:
            search.clear()
            search.send_keys(text)
        search.send_keys(*keys)
        if not c.wait_for(said, lambda: c.value("search-status") == said):
            break
        got = asked()
        if got != parts:
            c.failures.append("%s: the search asked %r, not %r" % (said, got, parts))
    if c.value("page-number") != "3":
        c.failures.append("the search left page %s shown, not the hit on page 3" % c.value("page-number"))
    return c.failures


def pdf_pages_and_text(data, folder):
    """The page count pdfinfo reads in a PDF, and the text pdftotext gives of it."""
    path = os.path.join(folder, "printed.pdf")
    with open(path, "wb") as f:
        f.write(data)
    info = subprocess.run(["pdfinfo", path], capture_output=True, text=True, timeout=WAIT_SECONDS)
    pages = [int(line.split()[1]) for line in info.stdout.splitlines() if line.startswith("Pages:")]
    text = subprocess.run(["pdftotext", "-layout", path, "-"], capture_output=True, text=True,
                          timeout=WAIT_SECONDS).stdout
    return (pages[0] if pages else -1), text


def check_print(session, url, folder):
    """Ctrl+P prints the pages chosen and nothing of the application."""
    import base64
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.common.print_page_options import PrintOptions

    if not shutil.which("pdfinfo") or not shutil.which("pdftotext"):
        return ["pdfinfo or pdftotext is not installed (poppler-utils)"]
    c = Checker(session)
    session.get(url + "?case=print#file=0&page=1")
    if not c.on_page("page 1 of 3", 1):
        return c.failures
    # The browser's print dialog is the driver's print here (headless, a
    # print the page starts stays pending): the viewer asks for it, and the
    # driver prints what the browser would.
    c.js("window.printsAsked = 0; window.print = () => { ++window.printsAsked; };")
    ActionChains(session).key_down(Keys.CONTROL).send_keys("p").key_up(Keys.CONTROL).perform()
    if not c.wait_for("the print dialog on Ctrl+P", lambda: c.js("return document.getElementById('print').open")):
        return c.failures
    # A list that names no page is refused in the dialog.
    session.find_element(By.ID, "print-range").send_keys("2-x")
    session.find_element(By.ID, "print-go").click()
    c.wait_for("the print dialog to refuse 2-x", lambda: "2,5-7" in c.value("print-error"))
    rng = session.find_element(By.ID, "print-range")
    rng.send_keys(Keys.CONTROL, "a")
    rng.send_keys("2-3")
    session.find_element(By.ID, "print-go").click()
    if not c.wait_for("pages 2 and 3 ready to print", lambda: c.js(
            "return document.getElementById('print-pages').dataset.ready") == "2"):
        return c.failures
    if c.js("return window.printsAsked") != 1:
        c.failures.append("the viewer asked the browser to print %r times" % c.js("return window.printsAsked"))
    options = PrintOptions()
    options.background = True
    pages, text = pdf_pages_and_text(base64.b64decode(session.print_page(options)), folder)
    if pages != 2:
        c.failures.append("the print of pages 2-3 has %d pages" % pages)
    for want in ("Page 2", "Page 3", "End of page 3"):
        if want not in text:
            c.failures.append("the print of pages 2-3 lacks %r: %r" % (want, text[:200]))
    for unwanted in ("Page 1", "Download", "Code page", "Find in file", "scsview"):
        if unwanted in text:
            c.failures.append("the print of pages 2-3 holds %r" % unwanted)
    # Printed from the browser's own menu: the page shown, alone.
    c.keys(Keys.END)
    c.on_page("page 3 after End", 3)
    c.js("document.getElementById('print-pages').replaceChildren();"
         "delete document.getElementById('print-pages').dataset.ready;"
         "window.dispatchEvent(new Event('beforeprint'))")
    pages, text = pdf_pages_and_text(base64.b64decode(session.print_page(PrintOptions())), folder)
    if pages != 1 or "Page 3" not in text or "Download" in text:
        c.failures.append("the menu's print of page 3 has %d pages and reads %r" % (pages, text[:200]))
    return c.failures


JAPANESE_NAME = "japanese.scs"


def check_double_byte_hint(session, url):
    """Double-byte text left out: the viewer says how much and applies a code page in a click."""
    from selenium.webdriver.common.by import By

    c = Checker(session)
    # Detected, its code page is 930; read in 37 (country 1), its Japanese is left out.
    session.get(url + "?case=hint#file=2&page=1&codepage=37")
    hint = lambda: c.js("const h = document.getElementById('hint'); return h.hidden ? '' : h.textContent")
    if not c.wait_for("the double-byte hint", lambda: "2 double-byte runs need another code page: try"
                      in hint()):
        return c.failures
    offered = c.js("return Array.from(document.querySelectorAll('#hint button.codepage'), b => b.textContent)")
    if offered != ["930", "933", "935", "937"]:
        c.failures.append("the hint offers %r" % offered)
    if "\u6771\u4eac" in c.shown():
        c.failures.append("the page shows its double-byte text before a code page was chosen")
    session.find_element(By.XPATH, "//div[@id='hint']/button[text()='930']").click()
    c.wait_for("the page read in 930", lambda: "\u6771\u4eac" in c.shown()
               and c.value("codepage") == "930" and c.value("country") == "81"
               and "codepage=930" in c.js("return location.hash"))
    if hint():
        c.failures.append("the hint stays once the file is read in 930: %r" % hint())
    # Back in code page 37 the hint comes again; closed, it stays closed for the file.
    session.get(url + "?case=hint-again#file=2&page=1&codepage=37")
    c.wait_for("the hint again in 37", lambda: "2 double-byte runs" in hint())
    session.find_element(By.CSS_SELECTOR, "#hint button.close").click()
    c.wait_for("the hint closed", lambda: hint() == "")
    session.find_element(By.ID, "tab-files").click()
    session.find_element(By.CSS_SELECTOR, '#file-list li[data-file="0"]').click()
    c.on_page("the first file", 1)
    session.find_element(By.CSS_SELECTOR, '#file-list li[data-file="2"]').click()
    c.wait_for("the Japanese file again", lambda: c.value("file-name") == JAPANESE_NAME and c.shown() != "")
    if hint():
        c.failures.append("the closed hint came back: %r" % hint())
    session.find_element(By.ID, "tab-pages").click()
    return c.failures


LONG_NAME = "spool-of-the-march-payroll-run-for-the-northern-region-printed-twice.scs"

FILE_ITEM = """
const li = document.querySelector('#file-list li[data-file="' + arguments[0] + '"]');
if (!li) return null;
const b = li.getBoundingClientRect();
return {text: li.firstChild.textContent, height: b.height, cut: li.scrollWidth > li.clientWidth + 1,
        line: parseFloat(getComputedStyle(li).lineHeight)};
"""


def check_help_and_files(session, url, scsview, sample, turned, folder):
    """The keys on '?'; the file filter; a file added to a folder served appears, its long name
    wrapped; the file shown, changed, is shown anew."""
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys

    c = Checker(session)
    session.get(url + "?case=help#file=0&page=1")
    if not c.on_page("page 1 of 3", 1):
        return c.failures
    c.keys("?")
    if c.wait_for("the keys on '?'", lambda: c.js("return document.getElementById('help').open")):
        text = c.value("help")
        for key in ("PageDown", "Ctrl+P", "Ctrl+wheel", "Shift+Enter"):
            if key not in text:
                c.failures.append("the help does not name %s" % key)
        c.keys(Keys.ESCAPE)
        c.wait_for("the help closed by Escape", lambda: not c.js("return document.getElementById('help').open"))
        c.keys(Keys.ARROW_RIGHT)
        c.on_page("page 2: the keys act on the page once the help is closed", 2)

    # The filter: the files whose names hold what is typed; Enter opens the first.
    session.find_element(By.ID, "tab-files").click()
    box = session.find_element(By.ID, "file-filter")
    box.send_keys("TURN")
    listed = lambda: c.js("return Array.from(document.querySelectorAll('#file-list li'), l => l.dataset.file)")
    c.wait_for("the filter to leave turned.scs", lambda: listed() == ["1"]
               and c.value("file-count") == "1 of 3 files")
    box.send_keys(Keys.ENTER)
    c.wait_for("the filtered file opened by Enter", lambda: c.value("file-name") == TURNED_NAME)
    box.send_keys(Keys.CONTROL, "a")
    box.send_keys(Keys.BACKSPACE)
    c.wait_for("every file listed again", lambda: listed() == ["0", "1", "2"] and c.value("file-count") == "")
    session.find_element(By.ID, "tab-pages").click()

    # A folder served: a file put into it appears in the list, and opens.
    served = os.path.join(folder, "growing")
    os.makedirs(served)
    shutil.copyfile(sample, os.path.join(served, "first.scs"))
    server, folder_url = start_server(scsview, [served])
    try:
        session.get(folder_url + "#file=0&page=1")
        c.on_page("the folder's one file", 1)
        if c.js("return !document.getElementById('tab-files').hidden"):
            c.failures.append("the Files tab shows for one file")
        shutil.copyfile(sample, os.path.join(served, LONG_NAME + ".part"))
        os.rename(os.path.join(served, LONG_NAME + ".part"), os.path.join(served, LONG_NAME))
        if c.wait_for("the file added to appear", lambda: c.js(FILE_ITEM, "1") is not None
                      and c.js("return !document.getElementById('tab-files').hidden")):
            session.find_element(By.ID, "tab-files").click()
            item = c.js(FILE_ITEM, "1")
            if item["text"] != LONG_NAME:
                c.failures.append("the file added is listed as %r" % item["text"])
            if item["cut"] or not item["height"] > 2 * item["line"]:
                c.failures.append("the long name is not wrapped in the list: %r" % item)
            session.find_element(By.CSS_SELECTOR, '#file-list li[data-file="1"]').click()
            c.wait_for("the file added opened", lambda: c.value("file-name") == LONG_NAME
                       and "Page 1" in c.shown())
            session.find_element(By.ID, "tab-pages").click()
        # The file shown is replaced by another (a page of one): shown anew, and said so.
        shutil.copyfile(turned, os.path.join(served, "next.part"))
        os.rename(os.path.join(served, "next.part"), os.path.join(served, LONG_NAME))
        c.wait_for("the changed file shown anew", lambda: c.value("file-name") == LONG_NAME
                   and c.value("page-count") == "of 1" and c.shown() != ""
                   and LONG_NAME + " changed; shown as it is now." in c.value("message"))
    finally:
        stopped = stop_server(server)
        if stopped:
            c.failures.append(stopped)
    return c.failures


PHONE = """
const box = (id) => { const e = document.getElementById(id); const b = e.getBoundingClientRect();
  return {left: b.left, right: b.right, top: b.top, width: b.width, seen: !!e.offsetParent || getComputedStyle(e).position === 'fixed' && getComputedStyle(e).display !== 'none'}; };
const t = document.getElementById('toolbar'), page = document.querySelector('#pages > .page.current');
return {width: window.innerWidth, toolbarFits: t.scrollWidth <= t.clientWidth + 1,
        search: box('search'), sidebar: box('sidebar'), viewport: box('viewport'),
        viewWidth: document.getElementById('viewport').clientWidth,
        pageWidth: page ? page.getBoundingClientRect().width : 0,
        across: document.getElementById('viewport').scrollWidth <= document.getElementById('viewport').clientWidth + 1};
"""


def swipe(session, x0, x1, y):
    for kind, x in (("touchStart", x0), ("touchMove", (x0 + x1) / 2), ("touchMove", x1), ("touchEnd", x1)):
        points = [] if kind == "touchEnd" else [{"x": x, "y": y}]
        session.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": kind, "touchPoints": points})


def check_phone(session, url, shot):
    """At 400 pixels: the tools in a menu, the side bar over the page, the page across the width, swipes."""
    from selenium.webdriver.common.by import By

    c = Checker(session)
    session.set_window_size(400, 800)
    try:
        session.get(url + "?case=phone#file=0&page=1")
        if not c.on_page("page 1 at 400 pixels", 1):
            return c.failures
        c.wait_for("the page across the width", lambda: 0 < c.js(PHONE)["pageWidth"] <= c.js(PHONE)["viewWidth"])
        seen = c.js(PHONE)
        if seen["width"] > 420:
            c.failures.append("the window is %r wide, not a phone's 400: the case tests nothing" % seen["width"])
        if not seen["toolbarFits"]:
            c.failures.append("the toolbar overflows at 400 pixels")
        if seen["search"]["seen"]:
            c.failures.append("the search box shows in the toolbar at 400 pixels")
        if seen["sidebar"]["seen"]:
            c.failures.append("the side bar shows at the start at 400 pixels")
        if not seen["across"] or not seen["pageWidth"] > seen["viewWidth"] * 0.8:
            c.failures.append("the page does not fit the width: %r" % seen)
        with open(shot, "wb") as f:
            f.write(session.get_screenshot_as_png())
        reason = blank_reason(shot)
        if reason:
            c.failures.append("the phone's screenshot %s looks blank: %s" % (shot, reason))
        # The menu holds the search, inside the screen.
        session.find_element(By.ID, "menu-button").click()
        c.wait_for("the search in the menu", lambda: c.js(PHONE)["search"]["seen"]
                   and 0 <= c.js(PHONE)["search"]["left"] and c.js(PHONE)["search"]["right"] <= 400)
        with open(shot.replace(".png", "-menu.png"), "wb") as f:
            f.write(session.get_screenshot_as_png())
        session.find_element(By.ID, "menu-button").click()
        c.wait_for("the menu closed", lambda: not c.js(PHONE)["search"]["seen"])
        # The side bar lies over the page, which keeps its width; a page chosen closes it.
        width = c.js(PHONE)["viewWidth"]
        session.find_element(By.ID, "toggle-sidebar").click()
        c.wait_for("the side bar over the page", lambda: c.js(PHONE)["sidebar"]["seen"])
        if c.js(PHONE)["viewWidth"] != width:
            c.failures.append("the side bar took %r of the page's width" % (width - c.js(PHONE)["viewWidth"]))
        with open(shot.replace(".png", "-sidebar.png"), "wb") as f:
            f.write(session.get_screenshot_as_png())
        session.find_element(By.CSS_SELECTOR, '.thumb[data-page="2"]').click()
        c.on_page("page 2 from the side bar", 2)
        c.wait_for("the side bar gone once a page was chosen", lambda: not c.js(PHONE)["sidebar"]["seen"])
        # A swipe to the left turns to the next page, to the right back.
        swipe(session, 320, 80, 400)
        c.on_page("page 3 after a swipe to the left", 3)
        swipe(session, 80, 320, 400)
        c.on_page("page 2 after a swipe to the right", 2)
        # Two fingers drawn apart zoom in about their middle.
        before = c.js(UNDER, 200, 300)
        zoom = c.value("zoom-level")
        for kind, d in (("touchStart", 40), ("touchMove", 70), ("touchMove", 100), ("touchMove", 130),
                        ("touchEnd", 130)):
            points = [] if kind == "touchEnd" else [{"x": 200 - d, "y": 340, "id": 1},
                                                     {"x": 200 + d, "y": 340, "id": 2}]
            session.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": kind, "touchPoints": points})
        c.wait_for("the zoom changed by a pinch", lambda: c.value("zoom-level") != zoom)
        after = c.js(UNDER, 200, 300)
        if not before or not after or before["page"] != after["page"] \
                or abs(before["across"] - after["across"]) > 0.02 or abs(before["down"] - after["down"]) > 0.02:
            c.failures.append("the pinch moved what is between the fingers: %r, then %r" % (before, after))
        elif not after["width"] > before["width"] * 2:
            c.failures.append("the pinch zoomed from a page %r wide to %r" % (before["width"], after["width"]))
    finally:
        session.set_window_size(1200, 800)
    return c.failures


ROTATED = """
const page = document.querySelector('#pages > .page.current'), svg = page && page.querySelector('svg');
if (!svg) return null;
const p = page.getBoundingClientRect(), b = svg.getBoundingClientRect();
return {wide: p.width > p.height, inside: b.left >= p.left - 1 && b.right <= p.right + 1
        && b.top >= p.top - 1 && b.bottom <= p.bottom + 1 && Math.abs(b.width - p.width) < 2,
        turn: svg.style.transform, viewWidth: document.getElementById('viewport').clientWidth,
        pageWidth: p.width};
"""


def check_rotate(session, url):
    """r turns the view a quarter clockwise, R back: the page drawn across, inside its slot."""
    c = Checker(session)
    session.get(url + "?case=rotate#file=0&page=2")
    if not c.on_page("page 2 of 3", 2):
        return c.failures
    c.keys("w")
    upright = c.js(ROTATED)
    if not upright or upright["wide"] or upright["turn"]:
        c.failures.append("page 2 upright reads %r" % (upright,))
    for key, turn, wide in (("r", "rotate(90deg)", True), ("r", "rotate(180deg)", False),
                            ("R", "rotate(90deg)", True), ("R", "", False), ("R", "rotate(270deg)", True)):
        c.keys(key)
        if not c.wait_for("the view turned to %r" % turn, lambda: c.js(ROTATED) is not None
                          and c.js(ROTATED)["turn"] == turn and c.js(ROTATED)["wide"] == wide):
            break
        seen = c.js(ROTATED)
        if not seen["inside"]:
            c.failures.append("turned %r, the page is not drawn across its slot: %r" % (turn, seen))
        if not seen["viewWidth"] * 0.85 < seen["pageWidth"] <= seen["viewWidth"]:
            c.failures.append("turned %r at the width's zoom, the page is %r wide in a view of %r"
                              % (turn, seen["pageWidth"], seen["viewWidth"]))
    if c.value("page-number") != "2" or "Page 2" not in c.shown():
        c.failures.append("turning the view left page %r" % c.value("page-number"))
    return c.failures


# Once a page's SVG is put into the document: the state of the faces its text
# names, and when it came and when the frame after it was drawn
# (performance.now(), from the start of the navigation).
FIRST_PAGE = """
window.firstPage = null;
new MutationObserver(() => {
  const svg = document.querySelector('#pages svg');
  if (!svg || window.firstPage) return;
  const families = new Set(Array.from(svg.querySelectorAll('[font-family]'), e => e.getAttribute('font-family')));
  const faces = Array.from(document.fonts).filter(f => families.has(f.family.replace(/"/g, '')));
  window.firstPage = {at: performance.now(), families: Array.from(families),
                      faces: faces.map(f => [f.family, f.status])};
  requestAnimationFrame(() => requestAnimationFrame(() => { window.firstPage.painted = performance.now(); }));
}).observe(document, {childList: true, subtree: true});
"""


def check_first_page(session, scsview, sample, folder):
    """Fonts loaded before a page goes in, the icon asked for once over two loads; the time to page 1."""
    c = Checker(session)
    copy = os.path.join(folder, "timed.scs")
    shutil.copyfile(sample, copy)
    server = subprocess.Popen([scsview, "serve", copy, "--port", "0", "-v"], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True)
    ready, _, _ = select.select([server.stdout], [], [], START_SECONDS)
    line = server.stdout.readline() if ready else ""
    if not line.startswith("serving http://127.0.0.1:"):
        server.kill()
        return ["scsview serve -v did not say where it serves: %r" % line]
    url = line.split()[1]
    added = session.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": FIRST_PAGE})
    try:
        for visit in (1, 2):
            session.get(url + "?visit=%d#file=0&page=1" % visit)
            if not c.wait_for("page 1 painted, visit %d" % visit, lambda: c.js(
                    "return !!window.firstPage && !!window.firstPage.painted")):
                continue
            first = c.js("return window.firstPage")
            if not first["families"] or len(first["faces"]) < len(first["families"]):
                c.failures.append("the page's fonts %r are not all faces of the document: %r"
                                  % (first["families"], first["faces"]))
            if any(status != "loaded" for _, status in first["faces"]):
                c.failures.append("visit %d: the page went in before its fonts: %r" % (visit, first["faces"]))
            print("first page on screen %.0f ms after the navigation began (visit %d)"
                  % (first["painted"], visit))
    finally:
        session.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument", {"identifier": added["identifier"]})
        server.send_signal(signal.SIGINT)
        try:
            _, log = server.communicate(timeout=STOP_SECONDS)
        except subprocess.TimeoutExpired:
            server.kill()
            _, log = server.communicate()
    icons = [l for l in log.splitlines() if "favicon" in l]
    if len(icons) != 1:
        c.failures.append("the icon was asked for %d times over two loads: %r" % (len(icons), icons))
    return c.failures


def check_address(session, url):
    """Links past the end, strict fragments, an edited fragment, Back."""
    from selenium.webdriver.common.keys import Keys

    c = Checker(session)
    session.get(url + "?case=past#file=0&page=50")
    c.on_page("page 3 for a link to page 50", 3)
    c.wait_for("the page address clamped", lambda: "page=3" in c.js("return location.hash"))
    if c.value("message").strip() and not c.js("return document.getElementById('message').hidden"):
        c.failures.append("a link past the end says %r" % c.value("message"))

    session.get(url + "?case=strict#file=1e9")
    c.on_page("the first file for #file=1e9", 1)
    if c.value("file-name") == TURNED_NAME:
        c.failures.append("#file=1e9 opened file 1")
    if c.js("return document.getElementById('message').hidden") or "1e9" not in c.value("message"):
        c.failures.append("#file=1e9 is not refused with a message: %r" % c.value("message"))

    # Within the same document: an edited fragment is a move, not a load.
    c.js("window.sameDocument = true")
    session.get(url + "?case=strict#file=0&page=2")
    c.on_page("page 2 after the address was edited", 2)
    session.get(url + "?case=strict#file=0&page=1")
    c.on_page("page 1 after the address was edited", 1)
    c.keys(Keys.END)
    c.on_page("page 3 after End", 3)
    c.keys(Keys.PAGE_UP)
    c.on_page("page 2 after PageUp", 2)
    session.back()
    c.on_page("page 1 after Back (End was a jump, PageUp was not)", 1)
    if not c.js("return window.sameDocument === true"):
        c.failures.append("the address edits or Back loaded the page anew")
    session.forward()
    c.on_page("page 2 after Forward", 2)
    return c.failures


def check_svg_alone(session, url):
    """A page's SVG address opened on its own: its style applies and its fonts load."""
    failures = []
    session.get_log("browser")  # what earlier checks left
    session.get(url.rstrip("/") + "/api/page?file=0&n=1&format=svg")
    fonts = session.execute_async_script(FONTS)
    if not fonts or any(status != "loaded" for _, status in fonts):
        failures.append("the SVG on its own has fonts %r, not all loaded" % (fonts,))
    family = session.execute_script(
        "const t = document.querySelector('text');"
        "return t ? getComputedStyle(t).fontFamily : ''")
    if not family or not any(name in family for name, _ in fonts or []):
        failures.append("the SVG's text is in %r, none of its fonts %r" % (family, fonts))
    for entry in session.get_log("browser"):
        if "Content Security Policy" in entry.get("message", ""):
            failures.append("the SVG on its own: the console says " + entry.get("message", ""))
    return failures


# Pages of one word each: a file with more pages than a thumbnail strip of
# one slot a page could be tall in a browser (some 33 million pixels).
HUGE_PAGES = 300000


def write_huge(path):
    with open(path, "wb") as f:
        f.write(b"\xd7\x81\x87\x85\x0c" * HUGE_PAGES)  # "Page" and a form feed


LAST_THUMB = """
const strip = document.getElementById('thumbs').getBoundingClientRect();
const node = document.querySelector('.thumb[data-page="' + arguments[0] + '"]');
const box = node ? node.getBoundingClientRect() : null;
return {nodes: document.querySelectorAll('.thumb').length,
        inView: !!box && box.height > 0 && box.top >= strip.top && box.bottom <= strip.bottom,
        current: !!node && node.classList.contains('current'),
        label: node ? node.textContent : '',
        box: document.getElementById('page-number').scrollWidth <= document.getElementById('page-number').clientWidth};
"""


def check_huge(session, scsview, folder):
    """A file of 300,000 pages: the last page's thumbnail is there and seen, the box holds its number."""
    from selenium.webdriver.common.keys import Keys

    huge = os.path.join(folder, "huge.scs")
    write_huge(huge)
    server, url = start_server(scsview, [huge])
    c = Checker(session)
    # Every page reads "Page": which one is shown is what the viewer asked for.
    def on_page(what, n):
        return c.wait_for(what, lambda: c.value("page-number") == str(n) and "Page" in c.shown()
                          and c.js("return document.getElementById('loading').hidden")
                          and any("/api/page?" in r and "&n=%d&" % n in r and "format=svg" in r
                                  for r in c.js(RESOURCES)))
    try:
        # Opened at a page far down: its thumbnail is the one in view.
        far = HUGE_PAGES - 7
        session.get(url + "#file=0&page=%d" % far)
        on_page("page %d from the address" % far, far)
        c.wait_for("page %d's thumbnail in view" % far, lambda: c.js(LAST_THUMB, str(far))["inView"]
                   and c.js(LAST_THUMB, str(far))["current"])
        session.get(url + "?from=1")
        last = str(HUGE_PAGES)
        if not c.wait_for("the huge file's page count", lambda: c.value("page-count")
                          == "of " + "{:,}".format(HUGE_PAGES)):
            return c.failures
        c.keys(Keys.END)
        on_page("the last page after End", HUGE_PAGES)
        c.wait_for("the last thumbnail in the strip's view", lambda: c.js(LAST_THUMB, last)["inView"])
        seen = c.js(LAST_THUMB, last)
        if not seen["current"] or seen["label"] != "{:,}".format(HUGE_PAGES):
            c.failures.append("the last thumbnail is %r" % (seen,))
        if not seen["box"]:
            c.failures.append("the page box cuts %s short" % last)
        if seen["nodes"] > 200:
            c.failures.append("%d thumbnails in the document for a view of a few" % seen["nodes"])
        # The strip scrolled to its top and back to its bottom: the first and the last page.
        c.js("const t = document.getElementById('thumbs'); t.scrollTop = 0;")
        c.wait_for("the first thumbnail at the strip's top", lambda: c.js(LAST_THUMB, "1")["inView"])
        c.js("const t = document.getElementById('thumbs'); t.scrollTop = t.scrollHeight;")
        c.wait_for("the last thumbnail at the strip's bottom", lambda: c.js(LAST_THUMB, last)["inView"])
        # A thumbnail in the middle, clicked, shows its page.
        c.js("const t = document.getElementById('thumbs'); t.scrollTop = t.scrollHeight / 2;")
        # The strip puts the thumbnails of its new view in place after the
        # scroll, later on a busy machine: the first one wholly in view is
        # looked at until it is one of the middle's or the wait runs out.
        in_view = """
const strip = document.getElementById('thumbs').getBoundingClientRect();
const seen = Array.from(document.querySelectorAll('.thumb')).filter(n => {
  const b = n.getBoundingClientRect(); return b.top >= strip.top && b.bottom <= strip.bottom; });
return seen.length ? parseInt(seen[0].dataset.page, 10) : 0;"""
        c.wait_for("thumbnails in the strip's middle",
                   lambda: HUGE_PAGES * 0.4 < c.js(in_view) < HUGE_PAGES * 0.6)
        middle = c.js(in_view)
        if not HUGE_PAGES * 0.4 < middle < HUGE_PAGES * 0.6:
            c.failures.append("the strip's middle shows page %r of %d" % (middle, HUGE_PAGES))
        else:
            session.find_element("css selector", '.thumb[data-page="%d"]' % middle).click()
            on_page("the middle page after its thumbnail", middle)
    finally:
        stopped = stop_server(server)
        if stopped:
            c.failures.append(stopped)
    return c.failures


def check_waiting(session, url):
    """The page told to come back while the scan runs: it says so, then shows the page."""
    from selenium.webdriver.support.ui import WebDriverWait

    failures = []
    session.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": SCAN_HELD})
    # A query of its own, so that this is a page load and not a move within the page.
    session.get(url + "?scan=held#file=0&page=3")
    wait = WebDriverWait(session, WAIT_SECONDS, poll_frequency=0.1)
    said = lambda: session.execute_script(
        "const l = document.getElementById('loading');"
        "return l.hidden ? '' : document.getElementById('loading-text').textContent")
    try:
        wait.until(lambda s: "Scanning… page 2 so far; page 3 follows" in said())
    except Exception:
        failures.append("the viewer never said it was scanning; it said %r" % said())
    try:
        wait.until(lambda s: "Page 3" in s.execute_script(PAGE_SHOWN))
    except Exception:
        failures.append("page 3 never came after the scan passed it")
        return failures
    answers = session.execute_script("return window.scanHeldAnswers")
    if answers != 2:
        failures.append("the viewer had %r answers 202, not 2" % answers)
    if said():
        failures.append("the viewer still says %r with the page shown" % said())

    # A search from page 1 told there is no hit up to page 1 goes on from page 2.
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    ActionChains(session).send_keys(Keys.HOME).perform()
    try:
        wait.until(lambda s: "Page 1" in s.execute_script(PAGE_SHOWN))
    except Exception:
        failures.append("Home did not go to page 1")
    session.find_element(By.ID, "search").send_keys(WORD + Keys.ENTER)
    status = lambda: session.execute_script("return document.getElementById('search-status').textContent")
    try:
        wait.until(lambda s: "no hit up to page 1" in status())
    except Exception:
        failures.append("the search never said it waits for the scan; it said %r" % status())
    try:
        wait.until(lambda s: "1 of 1" in status())
    except Exception:
        failures.append("the search did not go on to page 3; it says %r" % status())
    asked = session.execute_script("return window.findsAsked")
    if asked != ["1", "2"]:
        failures.append("the searches asked from pages %r, not from 1 and then 2" % asked)
    return failures


def check(session, url, shot):
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import WebDriverWait

    failures = []
    wait = WebDriverWait(session, WAIT_SECONDS)
    value = lambda id: session.execute_script(
        "const e = document.getElementById(arguments[0]); return e.value !== undefined ? e.value : e.textContent", id)

    def wait_for(what, condition):
        try:
            wait.until(lambda s: condition())
            return True
        except Exception:
            failures.append("waited in vain for " + what)
            return False

    session.get(url)
    if not wait_for("page 1 of 3", lambda: value("page-count") == "of 3"
                    and "Page 1" in session.execute_script(PAGE_SHOWN)):
        return failures
    if value("page-number") != "1":
        failures.append("#page-number says %r on opening" % value("page-number"))
    for where, shown in (("title", session.title), ("file name", value("file-name"))):
        if "\u202e" in shown or SHOWN_NAME not in shown:
            failures.append("the %s is %r, not the name escaped (%s)" % (where, shown, SHOWN_NAME))
    fonts = session.execute_async_script(FONTS)
    if not fonts or any(status != "loaded" for _, status in fonts):
        failures.append("fonts not loaded: %r" % fonts)

    keys = ActionChains(session)
    keys.send_keys(Keys.ARROW_RIGHT).perform()
    wait_for("page 2 after the Right arrow", lambda: value("page-number") == "2"
             and "Page 2" in session.execute_script(PAGE_SHOWN))

    ActionChains(session).send_keys("/").perform()
    if session.execute_script("return document.activeElement.id") != "search":
        failures.append("'/' does not take the keyboard to the search box")
    session.find_element(By.ID, "search").send_keys(WORD + Keys.ENTER)
    if wait_for("page 3 with the hit", lambda: value("page-number") == "3"
                and session.execute_script("return document.querySelectorAll('#pages .page.current .hit').length") > 0):
        where = session.execute_script(HIT_IN_VIEW)
        if where:
            failures.append(where)
        if "1 of 1" not in value("search-status"):
            failures.append("the search says %r" % value("search-status"))
        hits = session.execute_script("return document.querySelectorAll('#pages .page.current .hit').length")
        if hits != 1:
            failures.append("%d hits marked, the page has one" % hits)

    # Keys typed in the search box are the box's: Home moves its caret only.
    search = session.find_element(By.ID, "search")
    search.send_keys(Keys.HOME)
    search.send_keys(Keys.PAGE_UP)
    if value("page-number") != "3":
        failures.append("a key typed in the search box paged to %s" % value("page-number"))

    if not session.execute_script(FOUND, WORD):
        failures.append("the browser's own find does not find %s on the page" % WORD)

    # A thumbnail shows its page, and a click on it goes there.
    wait_for("the first thumbnail's image", lambda: session.execute_script(
        "const i = document.querySelector('.thumb[data-page=\"1\"] img');"
        "return !!i && i.complete && i.naturalWidth > 0"))
    session.find_element(By.CSS_SELECTOR, '.thumb[data-page="1"]').click()
    wait_for("page 1 after its thumbnail", lambda: value("page-number") == "1"
             and "Page 1" in session.execute_script(PAGE_SHOWN))
    ActionChains(session).send_keys(Keys.END).perform()
    wait_for("page 3 after End", lambda: value("page-number") == "3")

    # The text order: as printed unless chosen; chosen, every request of
    # the file carries it (the address keeps it) and the page stays.
    if value("textorder") != "visual":
        failures.append("#textorder says %r on opening" % value("textorder"))
    from selenium.webdriver.support.ui import Select
    Select(session.find_element(By.ID, "textorder")).select_by_value("logical")
    wait_for("textOrder=logical in the address", lambda: "textOrder=logical" in session.execute_script(
        "return location.hash") and value("page-number") == "3"
        and "Page 3" in session.execute_script(PAGE_SHOWN))
    wait_for("the file's info read as logical", lambda: value("textorder") == "logical")

    for entry in session.get_log("browser"):
        if entry.get("level") == "SEVERE" or "Content Security Policy" in entry.get("message", ""):
            failures.append("the console says: " + entry.get("message", ""))

    with open(shot, "wb") as f:
        f.write(session.get_screenshot_as_png())
    reason = blank_reason(shot)
    if reason:
        failures.append("the screenshot %s looks blank: %s" % (shot, reason))
    return failures


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 64
    scsview, sample, turned, shot = sys.argv[1:]
    browser, driver = find_browser()
    if browser is None or driver is None:
        print("skipped: chromium or chromedriver is not installed")
        return SKIP
    profile = tempfile.mkdtemp(prefix="viewer_in_browser_profile_")
    served = tempfile.mkdtemp(prefix="viewer_in_browser_files_")
    # serve keeps an index of what it serves in the user's cache: here, the test's own.
    cache = tempfile.mkdtemp(prefix="viewer_in_browser_cache_")
    os.environ["XDG_CACHE_HOME"] = cache
    failures, session, server = [], None, None
    try:
        disguised = os.path.join(served, DISGUISED_NAME)
        shutil.copyfile(sample, disguised)
        second = os.path.join(served, TURNED_NAME)
        shutil.copyfile(turned, second)
        japanese = os.path.join(served, JAPANESE_NAME)
        shutil.copyfile(os.path.join(os.path.dirname(sample), "scripts", JAPANESE_NAME), japanese)
        server, url = start_server(scsview, [disguised, second, japanese])
        session = start_browser(browser, driver, profile)
        failures += check(session, url, shot)
        failures += check_keys_search_reading(session, url)
        failures += check_continuous(session, url)
        failures += check_search_steps(session, url)
        failures += check_search_in_parts(session, url)
        failures += check_print(session, url, served)
        failures += check_double_byte_hint(session, url)
        failures += check_help_and_files(session, url, scsview, sample, turned, served)
        failures += check_phone(session, url, shot.replace(".png", "-phone.png"))
        failures += check_rotate(session, url)
        failures += check_first_page(session, scsview, sample, served)
        failures += check_address(session, url)
        failures += check_svg_alone(session, url)
        failures += check_huge(session, scsview, served)
        failures += check_waiting(session, url)
    except Exception as e:  # a browser or server that failed to start
        failures.append("%s: %s" % (type(e).__name__, e))
    finally:
        if session is not None:
            session.quit()
        if server is not None:
            stopped = stop_server(server)
            if stopped:
                failures.append(stopped)
        shutil.rmtree(profile, ignore_errors=True)
        shutil.rmtree(served, ignore_errors=True)
        shutil.rmtree(cache, ignore_errors=True)
    for failure in failures:
        print("FAILED " + failure)
    if not failures:
        print("the viewer pages, searches, marks its hit, shows the name escaped and waits "
              "for the scan in Chromium; screenshot: " + shot)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
