"""The search across all files of scsview serve, in a real browser.

Indexes the samples (scsview index), serves them with the index and drives
headless Chromium through Selenium as a person would, then again without
--db, through the index serve builds in the background (its cache folder,
XDG_CACHE_HOME, in the test's temporary folder):
  - the sidebar has a Search tab; a word typed there lists the page that
    holds it (file, page, the line with the word marked);
  - a click on the hit opens that file at that page with the hit marked
    (.hit) where it can be seen;
  - a Japanese name finds its page in another file, and the click opens
    that file there with the hit marked;
  - a query that finds nothing says so, one that is no query says why;
  - with the background index: a file put into the folder served while the
    page is open comes into the hits of a query typed before, and a click
    opens it at the page with the hit marked;
  - a server with --no-index shows no Search tab.

Usage: archive_in_browser.py SCSVIEW SAMPLES_DIR
Exit 0 when all passes, 1 when something fails, 77 (a skip for ctest) when
chromium or chromedriver is not installed.
"""

import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile

SKIP = 77
START_SECONDS = 30
WAIT_SECONDS = 30
STOP_SECONDS = 30


def find_browser():
    return (shutil.which("chromium") or shutil.which("chromium-browser"),
            shutil.which("chromedriver"))


def start_server(scsview, args, cache):
    env = dict(os.environ, XDG_CACHE_HOME=cache)
    server = subprocess.Popen([scsview, "serve", *args, "--port", "0"], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, env=env)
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
    session = webdriver.Chrome(service=Service(driver), options=options)
    session.set_page_load_timeout(WAIT_SECONDS)
    session.set_script_timeout(WAIT_SECONDS)
    return session


HIT_IN_VIEW = """
const hit = document.querySelector('#pages .page.current .hit');
if (!hit) return 'no .hit on the page';
const box = hit.getBoundingClientRect(), view = document.getElementById('viewport').getBoundingClientRect();
if (box.width <= 0 || box.height <= 0) return 'the hit has no size';
if (box.top < view.top || box.bottom > view.bottom || box.left < view.left || box.right > view.right)
  return 'the hit is outside the view';
return '';
"""

HITS = """
return Array.from(document.querySelectorAll('#archive-hits .archive-hit'), (li) => [
  li.querySelector('.where').textContent, li.querySelector('.line').textContent,
  (li.querySelector('.line mark') || {}).textContent || '']);
"""


def search_and_open(session, query, where, marked, file_name, page, failures, typed=True):
    """Types the query (unless typed is False: it is in the box already), expects a hit at
    `where` (the first, unless typed is False) with `marked` marked in its line, clicks it and
    expects file_name's page shown with the hit marked in view."""
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait

    box = session.find_element(By.ID, "archive-query")
    if typed:
        box.clear()
        box.send_keys(query)
    wait = WebDriverWait(session, WAIT_SECONDS)

    def listed(s):
        hits = s.execute_script(HITS) or []
        return [k for k, h in enumerate(hits) if h[0] == where and (typed is False or k == 0)]
    # The hits of the query before stay listed until this one's come.
    try:
        wait.until(listed)
    except Exception:
        failures.append("%s: no hit listed at %r but %r (status %r)"
                        % (query, where, session.execute_script(HITS)[:3],
                           session.find_element(By.ID, "archive-status").text))
        return
    at = listed(session)[0]
    hits = session.execute_script(HITS)
    if hits[at][2] != marked or marked not in hits[at][1]:
        failures.append("%s: the hit's line %r marks %r, not %r" % (query, hits[at][1], hits[at][2], marked))
    session.find_elements(By.CSS_SELECTOR, "#archive-hits .archive-hit")[at].click()
    try:
        wait.until(lambda s: s.find_element(By.ID, "page-number").get_attribute("value") == str(page)
                   and s.find_element(By.ID, "file-name").text == file_name
                   and s.execute_script(HIT_IN_VIEW) == "")
    except Exception:
        failures.append("%s: the click showed %r page %r: %s" % (
            query, session.find_element(By.ID, "file-name").text,
            session.find_element(By.ID, "page-number").get_attribute("value"),
            session.execute_script(HIT_IN_VIEW)))
    if "#" not in session.current_url or ("page=%d" % page) not in session.current_url:
        failures.append("%s: the address %r does not name page %d" % (query, session.current_url, page))


def status_after(session, query):
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import WebDriverWait

    box = session.find_element(By.ID, "archive-query")
    box.clear()
    box.send_keys(query)
    box.send_keys(Keys.ENTER)
    status = session.find_element(By.ID, "archive-status")
    WebDriverWait(session, WAIT_SECONDS).until(
        lambda s: status.text not in ("", "Searching…"))
    return status.text


def check(session, url, failures):
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait

    session.get(url)
    wait = WebDriverWait(session, WAIT_SECONDS)
    wait.until(lambda s: s.find_elements(By.ID, "tab-archive"))
    session.find_element(By.ID, "tab-archive").click()
    if not session.find_element(By.ID, "thumbs").get_attribute("hidden"):
        failures.append("the Search tab leaves the thumbnails shown")
    # A word on page 3 of the report only.
    search_and_open(session, "PAY3007", "report.scs, page 3", "PAY3007", "report.scs", 3, failures)
    # A name in Japanese, in another file.
    search_and_open(session, "東京商事", "invoice-ja.scs, page 1", "東京商事", "invoice-ja.scs", 1,
                    failures)
    said = status_after(session, "nowhereword")
    if said != "Not found":
        failures.append("a query that finds nothing says %r" % said)
    said = status_after(session, "\"open")
    if "unclosed quote" not in said:
        failures.append("a query that is none says %r" % said)
    # The other tabs take the sidebar back, the Search tab takes it whole.
    session.find_element(By.ID, "tab-files").click()
    if not session.find_element(By.ID, "archive").get_attribute("hidden"):
        failures.append("the Files tab leaves the search shown")
    session.find_element(By.ID, "tab-archive").click()
    if session.find_element(By.ID, "file-filter").is_displayed():
        failures.append("the Search tab leaves the file filter shown")
    session.find_element(By.ID, "tab-files").click()
    if not session.find_element(By.ID, "file-list").is_displayed():
        failures.append("the Files tab after the Search tab shows no file list")
    session.find_element(By.ID, "tab-pages").click()
    if not session.find_element(By.ID, "archive").get_attribute("hidden"):
        failures.append("the Pages tab leaves the search shown")


LATE_HIT = "late-report.scs, page 3"


def late_file_found(session, served, samples, failures):
    """With the background index: a query typed, then a file put into the folder served; its
    hit comes into the list without another key pressed, and opens where it is."""
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait

    session.find_element(By.ID, "tab-archive").click()
    box = session.find_element(By.ID, "archive-query")
    box.clear()
    box.send_keys("PAY3007")
    try:
        WebDriverWait(session, WAIT_SECONDS).until(
            lambda s: [h[0] for h in s.execute_script(HITS)] == ["report.scs, page 3"])
    except Exception:
        failures.append("before the file came, PAY3007 lists %r" % session.execute_script(HITS))
        return
    shutil.copy(os.path.join(samples, "report.scs"), os.path.join(served, "late-report.scs"))
    search_and_open(session, "PAY3007", LATE_HIT, "PAY3007", "late-report.scs", 3, failures,
                    typed=False)
    status = session.find_element(By.ID, "archive-status").text
    if status != "2 pages":
        failures.append("with the late file indexed the status says %r" % status)


def serve_and_check(scsview, args, cache, session, failures, then=None):
    server, url = start_server(scsview, args, cache)
    try:
        check(session, url, failures)
        if then:
            then(session)
    finally:
        problem = stop_server(server)
        if problem:
            failures.append(problem)


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    scsview, samples = sys.argv[1:]
    browser, driver = find_browser()
    if not browser or not driver:
        print("chromium or chromedriver is not installed: skipped")
        return SKIP
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        cache = os.path.join(tmp, "cache")
        db = os.path.join(tmp, "archive.db")
        done = subprocess.run([scsview, "index", samples, "--db", db, "-q"], capture_output=True,
                              text=True, timeout=300)
        if done.returncode != 0:
            print("FAIL: scsview index: %d %s" % (done.returncode, done.stderr))
            return 1
        served = os.path.join(tmp, "served")
        shutil.copytree(samples, served)
        session = start_browser(browser, driver, os.path.join(tmp, "profile"))
        try:
            serve_and_check(scsview, [samples, "--db", db], cache, session, failures)
            if os.path.exists(cache):
                failures.append("serve --db made a cache folder")
            # The index serve builds itself, in the cache folder given.
            serve_and_check(scsview, [served], cache, session, failures,
                            then=lambda s: late_file_found(s, served, samples, failures))
            folder = os.path.join(cache, "scsview")
            made = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
            if len(made) != 1 or not made[0].startswith("index-") or not made[0].endswith(".db"):
                failures.append("the cache folder holds %r, not one index" % made)
            elif os.stat(folder).st_mode & 0o777 != 0o700:
                failures.append("the cache folder is %o, not 700" % (os.stat(folder).st_mode & 0o777))
            # Without an index: no Search tab.
            server, url = start_server(scsview, [samples, "--no-index"], cache)
            try:
                from selenium.webdriver.common.by import By
                from selenium.webdriver.support.ui import WebDriverWait
                session.get(url)
                WebDriverWait(session, WAIT_SECONDS).until(
                    lambda s: s.find_element(By.ID, "file-name").text != "scsview")
                # archive.js has asked by now: its answer comes before the page's first file.
                WebDriverWait(session, WAIT_SECONDS).until(
                    lambda s: s.execute_script("return performance.getEntriesByType('resource')"
                                               ".some((e) => e.name.includes('/api/search'))"))
                session.execute_script("return new Promise((r) => setTimeout(r, 200))")
                if session.find_elements(By.ID, "tab-archive"):
                    failures.append("a server with --no-index shows the Search tab")
            finally:
                problem = stop_server(server)
                if problem:
                    failures.append(problem)
        finally:
            session.quit()
    for f in failures:
        print("FAIL:", f)
    if not failures:
        print("the search across all files works in the browser")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
