#!/usr/bin/env python3
"""How fast the viewer page of a 65,535-vertex mesh opens in Chromium.

Writes the .y3d file of the browser test's 65,535-vertex sheet, times
`y3d view` on it, then opens the page several times in headless Chromium
(software WebGL) and reads the page's own clock: the time from the start of
navigation to the first frame drawn with everything in place. Medians are
printed against the goal of one second; nothing here fails.

    viewer_open.py --y3d build/cli/y3d --work build/bench-viewer [--rounds 7]
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "viewer", "test"))
import cdp  # noqa: E402
import viewer_browser_test  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--y3d", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--rounds", type=int, default=7)
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    model = os.path.join(args.work, "sheet.json")
    y3d_file = os.path.join(args.work, "sheet.y3d")
    page = os.path.join(args.work, "sheet.html")
    with open(model, "w") as out:
        json.dump(viewer_browser_test.big_mesh_model(), out)
    subprocess.run([args.y3d, "export", model, "-o", y3d_file, "--force", "-q"], check=True)

    view_times = []
    for _ in range(args.rounds):
        start = time.monotonic()
        subprocess.run([args.y3d, "view", y3d_file, "-o", page, "--force"], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        view_times.append(time.monotonic() - start)

    open_times = []
    with cdp.Browser(width=1200, height=750) as browser:
        for _ in range(args.rounds):
            browser.open("file://" + os.path.abspath(page))
            if not browser.wait_for("window.y3dViewer !== undefined && window.y3dViewer.ready === true", 30):
                print("the page did not become ready")
                return 1
            open_times.append(browser.evaluate("y3dViewer.loadMilliseconds"))
            browser.call("Page.close")
            browser.session = None

    size = os.path.getsize(page)
    print("y3d view of 65,535 vertices: median %.0f ms (page %.1f MB)" % (statistics.median(view_times) * 1000,
                                                                       size / 1e6))
    opened = statistics.median(open_times)
    print("page opened in Chromium: median %.0f ms, fastest %.0f, slowest %.0f; goal under 1000 ms: %s" %
          (opened, min(open_times), max(open_times), "met" if opened < 1000 else "NOT met"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
