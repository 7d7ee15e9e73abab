"""The time from opening the viewer's address to page 1 on screen, in Chromium.

Generates an SCS file of MB megabytes (scsgen), serves it, and opens the
viewer in headless Chromium REPS times (the first with an empty cache),
each time reading from the Performance API when page 1's SVG went into the
document and when the frame after it was drawn, counted from the start of
the navigation. Prints the figures and their median; asserts nothing.

Usage: first_page_in_browser.py SCSVIEW SCSGEN [MB] [REPS]
Needs chromium, chromedriver and python3-selenium (as tests/browser does).
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "browser"))
import viewer_in_browser as viewer  # noqa: E402


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 64
    scsview, scsgen = sys.argv[1:3]
    mb = int(sys.argv[3]) if len(sys.argv) > 3 else 200
    reps = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    browser, driver = viewer.find_browser()
    if browser is None or driver is None:
        print("chromium or chromedriver is not installed")
        return 1
    folder = tempfile.mkdtemp(prefix="first_page_bench_")
    profile = os.path.join(folder, "profile")
    session = server = None
    try:
        path = os.path.join(folder, "bench.scs")
        subprocess.run([scsgen, "--mb", str(mb), "-o", path], check=True, capture_output=True)
        started = time.monotonic()
        server, url = viewer.start_server(scsview, [path])
        session = viewer.start_browser(browser, driver, profile)
        session.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": viewer.FIRST_PAGE})
        painted = []
        for rep in range(reps):
            if rep > 0:
                # A new server each time but the first, so that its scan starts anew.
                viewer.stop_server(server)
                server, url = viewer.start_server(scsview, [path])
            opened = time.monotonic()
            session.get(url + "?rep=%d" % rep)
            for _ in range(600):
                first = session.execute_script("return window.firstPage")
                if first and first.get("painted"):
                    break
                time.sleep(0.05)
            else:
                print("rep %d: page 1 never came" % rep)
                continue
            pages = session.execute_script("return document.getElementById('page-count').textContent")
            print("rep %d: page 1 in the document after %.0f ms, on screen after %.0f ms "
                  "(fonts %s; page count then: %s)%s"
                  % (rep, first["at"], first["painted"],
                     ", ".join(status for _, status in first["faces"]), pages,
                     "; %.2f s after serve started" % (opened - started) if rep == 0 else ""))
            painted.append(first["painted"])
        size = os.path.getsize(path)
        print("%s of %d MB: page 1 on screen after a median %.0f ms (%d loads, the first with an "
              "empty cache)" % (os.path.basename(path), size >> 20, statistics.median(painted), len(painted)))
    finally:
        if session is not None:
            session.quit()
        if server is not None:
            viewer.stop_server(server)
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
