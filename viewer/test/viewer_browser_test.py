#!/usr/bin/env python3
"""The viewer page in a real browser: headless Chromium opens pages that
`y3d view` wrote and is asked, as a person would look, whether they work.

For examples/ship.json (exported in memory), for the same model beside
images of its textures, for a .glb file whose image is inside it, for
texture names that every script object has as members (__proto__,
constructor, toString), and for a .y3d file with a 65,535-vertex mesh:
  - the page loads with no console error and asks for nothing but itself;
  - the model is drawn: inside the rectangle the meshes cover, the
    screenshot holds many colours, not the flat background;
  - the node panel lists every node of the file (numbers and names as
    `y3d dump --json` reads them);
  - the pointer over a hardpoint shows its comment;
  - clicking a node in the panel selects it, and the wireframe and normals
    toggles change the picture.

--screenshot PATH also saves the page of examples/ship.json (the README's
picture); `make viewer-screenshot` runs that.
"""

import argparse
import json
import math
import os
import shutil
import subprocess
import sys
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402
import images  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what)
    return condition


def run(args, cwd=None):
    result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, cwd=cwd)
    if result.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (" ".join(args), result.returncode, result.stderr))
    return result


def big_mesh_model():
    """A model description with one 65,535-vertex mesh, a wavy sheet, and a
    hardpoint with a comment."""
    columns, rows = 255, 257  # 65,535 vertices
    vertices, normals, triangles = [], [], []
    for j in range(rows):
        for i in range(columns):
            x, z = i / (columns - 1) * 8 - 4, j / (rows - 1) * 8 - 4
            y = 0.4 * math.sin(x * 2) * math.cos(z * 2)
            dx = 0.8 * math.cos(x * 2) * math.cos(z * 2)
            dz = -0.8 * math.sin(x * 2) * math.sin(z * 2)
            length = math.sqrt(dx * dx + 1 + dz * dz)
            vertices.append([round(x, 5), round(y, 5), round(z, 5), round(i / (columns - 1), 5),
                             round(j / (rows - 1), 5)])
            normals.append([round(-dx / length, 5), round(1 / length, 5), round(-dz / length, 5)])
    # One triangle in every other cell: 32,512 triangles, within the 32,767
    # that the mesh block's triangle lists hold.
    for j in range(rows - 1):
        for i in range(columns - 1):
            if (i + j) % 2 == 0:
                a, b, c = j * columns + i, j * columns + i + 1, (j + 1) * columns + i
                triangles.append([a, c, b, a, c, b])
    bones = [{"name": "scene root"}, {"name": "root", "parent": "scene root"},
             {"name": "geometry", "parent": "root"}, {"name": "lod0", "parent": "geometry"},
             {"name": "hull0", "parent": "lod0"}, {"name": "m_sheet", "parent": "hull0"},
             {"name": "hardpoints", "parent": "root"},
             {"name": "s_probe", "parent": "hardpoints", "position": [1.0, 0.6, 1.0],
              "comment": "sensor=probe; range=4000"}]
    return {"materials": [{"name": "!phong_sheet", "ambient": [0.1, 0.1, 0.1], "diffuse": [0.3, 0.6, 0.9],
                           "specular": [0.6, 0.6, 0.6], "diffuseTexture": "sheet.tga"}],
            "meshes": [{"name": "sheet", "material": 0, "vertices": vertices, "normals": normals,
                        "triangles": triangles}],
            "bones": bones}


def named_quads_model(names):
    """One quad per texture name, side by side, each with its own material."""
    materials, meshes = [], []
    for i, name in enumerate(names):
        x = i * 2.5
        # Unlit, so that an image shows in its own colours.
        materials.append({"name": "!constant_paint%d" % i, "diffuse": [1, 1, 1],
                          "diffuseTexture": name + ".tga"})
        meshes.append({"name": "quad%d" % i, "material": i,
                       "vertices": [[x, 0, 0, 0, 0], [x + 2, 0, 0, 1, 0], [x + 2, 0, 2, 1, 1], [x, 0, 2, 0, 1]],
                       "normals": [[0, 1, 0]],
                       "triangles": [[0, 1, 2, 0, 0, 0], [0, 2, 3, 0, 0, 0]]})
    return {"materials": materials, "meshes": meshes}


def checker(size, first, second):
    return lambda x, y: first if ((x * 4 // size) + (y * 4 // size)) % 2 == 0 else second


class Page:
    """One page of `y3d view` in the browser."""

    def __init__(self, browser, html):
        self.browser = browser
        self.url = "file://" + urllib.parse.quote(os.path.abspath(html))
        browser.open(self.url)
        self.ready = browser.wait_for("window.y3dViewer !== undefined && window.y3dViewer.ready === true", 30)
        browser.pump(0.2)

    def errors(self):
        return self.browser.console_errors()

    def requests(self):
        return [e["params"]["request"]["url"] for e in self.browser.events
                if e.get("method") == "Network.requestWillBeSent"]

    def model_pixels(self):
        """The screenshot inside the rectangle the meshes cover, and the
        background colour (a corner of the drawing area)."""
        rect = self.browser.evaluate("y3dViewer.modelScreenRect()")
        canvas = self.browser.evaluate(
            "(function(){var r=document.getElementById('canvas').getBoundingClientRect();"
            "return {x:r.left,y:r.top,w:r.width,h:r.height};})()")
        clip = {"x": math.floor(rect["left"]), "y": math.floor(rect["top"]),
                "width": max(1, math.ceil(rect["right"] - rect["left"])),
                "height": max(1, math.ceil(rect["bottom"] - rect["top"])), "scale": 1}
        shot = self.browser.call("Page.captureScreenshot", {"format": "png", "clip": clip})
        import base64
        _, _, rows = images.read_png(base64.b64decode(shot["data"]))
        corner = self.browser.call("Page.captureScreenshot", {"format": "png", "clip": {
            "x": canvas["x"] + canvas["w"] - 3, "y": canvas["y"] + 2, "width": 1, "height": 1, "scale": 1}})
        _, _, corner_rows = images.read_png(base64.b64decode(corner["data"]))
        return [p for row in rows for p in row], corner_rows[0][0]

    def tree(self):
        return self.browser.evaluate(
            "Array.from(document.querySelectorAll('#tree .node')).map(function(e){"
            "return [Number(e.querySelector('.number').textContent), e.childNodes[1].textContent];})")

    def hover(self, number):
        point = self.browser.evaluate("y3dViewer.screenPoint(%d)" % number)
        self.browser.mouse("mouseMoved", point["x"] + 1, point["y"] + 1)
        self.browser.pump(0.3)
        return self.browser.evaluate(
            "(function(){var t=document.getElementById('tooltip');return t.hidden?'':t.textContent;})()")


def check_page(browser, html, dump, name, drawn_colours, expect_textures=(), screenshot=None):
    page = Page(browser, html)
    if not check(page.ready, "%s: the page did not become ready" % name):
        print("\n".join(page.errors()))
        return
    check(browser.evaluate("y3dViewer.webgl") is True, "%s: the page got no WebGL" % name)
    errors = page.errors()
    check(not errors, "%s: console errors: %s" % (name, errors))
    foreign = [u for u in page.requests() if u != page.url and not u.startswith("data:")]
    check(not foreign, "%s: the page asked for %s" % (name, foreign))

    pixels, background = page.model_pixels()
    colours = set(pixels)
    covered = sum(1 for p in pixels if p != background)
    print("%s: %d distinct colours in the model's area, %.0f%% of it drawn" %
          (name, len(colours), 100.0 * covered / max(1, len(pixels))))
    check(len(colours) >= drawn_colours, "%s: only %d colours where the model is" % (name, len(colours)))
    check(covered >= len(pixels) // 10, "%s: the model covers almost nothing of its area" % name)
    for label, test in expect_textures:
        hits = sum(1 for p in pixels if test(p))
        check(hits >= 50, "%s: the texture %s does not show (%d pixels)" % (name, label, hits))

    expected = sorted((n["number"], n["name"]) for n in dump["nodes"])
    listed = sorted((number, text if text != "(no name)" else "") for number, text in page.tree())
    check(listed == expected, "%s: the panel lists %s, the file holds %s" % (name, listed, expected))

    for node in dump["nodes"]:
        if node["type"] == 3 and node.get("comment"):
            shown = page.hover(node["number"])
            check(node["comment"] in shown and node["name"] in shown,
                  "%s: hovering hardpoint %s shows %r" % (name, node["name"], shown))

    if screenshot:
        # With the pointer on the first hardpoint, its comment shown.
        with open(screenshot, "wb") as out:
            out.write(browser.screenshot())
        print("wrote " + screenshot)

    # Clicking a mesh node in the panel selects it and shows its counts.
    mesh_nodes = [n for n in dump["nodes"] if n["type"] == 1]
    if mesh_nodes:
        target = mesh_nodes[0]
        browser.evaluate("Array.from(document.querySelectorAll('#tree .node')).filter(function(e){"
                         "return Number(e.querySelector('.number').textContent)===%d;})[0].click()" % target["number"])
        browser.pump(0.3)
        details = browser.evaluate("document.getElementById('selection').hidden ? '' :"
                                   " document.getElementById('selection-details').textContent")
        check(target["name"] in details and str(target["mesh"]["vertexCounts"][0]) in details,
              "%s: selecting %s shows %r" % (name, target["name"], details))

    # Clicking a hardpoint in the panel frames it: it moves to the middle of the drawing.
    for node in dump["nodes"]:
        if node["type"] == 3:
            browser.evaluate("Array.from(document.querySelectorAll('#tree .node')).filter(function(e){"
                             "return Number(e.querySelector('.number').textContent)===%d;})[0].click()" % node["number"])
            browser.pump(0.3)
            point = browser.evaluate("y3dViewer.screenPoint(%d)" % node["number"])
            middle = browser.evaluate("(function(){var r=document.getElementById('canvas').getBoundingClientRect();"
                                      "return {x:r.left+r.width/2,y:r.top+r.height/2};})()")
            check(abs(point["x"] - middle["x"]) < 2 and abs(point["y"] - middle["y"]) < 2,
                  "%s: selecting %s leaves it at %s, not in the middle %s" % (name, node["name"], point, middle))
            break

    before = browser.screenshot()
    browser.evaluate("document.getElementById('wireframe').click()")
    browser.pump(0.3)
    wire = browser.screenshot()
    browser.evaluate("document.getElementById('wireframe').click(); document.getElementById('normals').click()")
    browser.pump(0.3)
    normals = browser.screenshot()
    check(wire != before and normals != before, "%s: the wireframe or normals toggle changes nothing" % name)
    errors = page.errors()
    check(not errors, "%s: console errors after the toggles: %s" % (name, errors))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--y3d", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--screenshot", help="save the page of examples/ship.json here")
    parser.add_argument("--names-screenshot", help="save the page of the texture names __proto__, ... here")
    args = parser.parse_args()
    if cdp.chromium_command() is None:
        print("chromium is not installed; tools/install-deps.sh installs it")
        return 1
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    work = lambda *p: os.path.join(args.work, *p)  # noqa: E731

    ship = os.path.join(SOURCE, "examples", "ship.json")
    run([args.y3d, "export", ship, "-o", work("ship.y3d")])
    ship_dump = json.loads(run([args.y3d, "dump", "--json", work("ship.y3d")]).stdout)
    # From the source folder, so the page names the model as the README does.
    run([os.path.abspath(args.y3d), "view", os.path.join("examples", "ship.json"), "-o",
         os.path.abspath(work("ship.html"))], cwd=SOURCE)

    # The same model beside images of its textures: a PNG and a TGA.
    os.makedirs(work("textured"))
    shutil.copy(ship, work("textured", "ship.json"))
    with open(work("textured", "hull.png"), "wb") as out:
        out.write(images.write_png(64, 64, checker(64, (255, 0, 0), (255, 255, 255))))
    with open(work("textured", "Turret.tga"), "wb") as out:
        out.write(images.write_tga(32, 32, checker(32, (0, 255, 0), (0, 96, 0))))
    viewed = run([args.y3d, "view", work("textured", "ship.json"), "-o", work("textured.html")])
    check("no image" not in viewed.stderr, "textured: %s" % viewed.stderr.strip())

    # A .glb whose image is inside it (red), alone in its folder: the page
    # holds the image itself.
    fixtures = os.path.join(SOURCE, "tests", "fixtures", "import")
    os.makedirs(work("embedded"))
    shutil.copy(os.path.join(fixtures, "embedded.glb"), work("embedded", "embedded.glb"))
    run([args.y3d, "export", work("embedded", "embedded.glb"), "--textures", work("embedded-textures"), "-o",
         work("embedded.y3d")])
    embedded_dump = json.loads(run([args.y3d, "dump", "--json", work("embedded.y3d")]).stdout)
    viewed = run([args.y3d, "view", work("embedded", "embedded.glb"), "-o", work("embedded.html")])
    check(viewed.stderr == "", "embedded: %s" % viewed.stderr.strip())

    # Texture names that are members of every script object: two with an
    # image (red, green), two without.
    names = ["__proto__", "constructor", "toString", "hasOwnProperty"]
    os.makedirs(work("names"))
    with open(work("names", "names.json"), "w") as out:
        json.dump(named_quads_model(names), out)
    with open(work("names", "__proto__.png"), "wb") as out:
        out.write(images.write_png(32, 32, checker(32, (255, 0, 0), (255, 255, 255))))
    with open(work("names", "constructor.tga"), "wb") as out:
        out.write(images.write_tga(32, 32, checker(32, (0, 255, 0), (0, 96, 0))))
    run([args.y3d, "export", work("names", "names.json"), "-o", work("names.y3d")])
    names_dump = json.loads(run([args.y3d, "dump", "--json", work("names.y3d")]).stdout)
    viewed = run([args.y3d, "view", work("names", "names.json"), "-o", work("names.html")])
    check('"toString", "hasOwnProperty"' in viewed.stderr and "__proto__" not in viewed.stderr,
          "names: %s" % viewed.stderr.strip())

    with open(work("big.json"), "w") as out:
        json.dump(big_mesh_model(), out)
    run([args.y3d, "export", work("big.json"), "-o", work("big.y3d")])
    big_dump = json.loads(run([args.y3d, "dump", "--json", work("big.y3d")]).stdout)
    check([n["mesh"]["vertexCounts"][0] for n in big_dump["nodes"] if n["type"] == 1] == [65535], "the big mesh does not hold 65,535 vertices")
    run([args.y3d, "view", work("big.y3d"), "-o", work("big.html")])

    with cdp.Browser(width=1200, height=750) as browser:
        check_page(browser, work("ship.html"), ship_dump, "ship", 24, screenshot=args.screenshot)
    with cdp.Browser(width=1200, height=750) as browser:
        check_page(browser, work("textured.html"), ship_dump, "textured ship", 24, expect_textures=[
            ("hull.png (red)", lambda p: p[0] > 120 and p[1] < p[0] // 2 and p[2] < p[0] // 2)])
    with cdp.Browser(width=1200, height=750) as browser:
        check_page(browser, work("embedded.html"), embedded_dump, "embedded image", 1, expect_textures=[
            # Lit from the side, so a dark red: reddish against the bluish background.
            ("the .glb's own image (red)", lambda p: p[0] > 40 and p[1] * 3 < p[0] * 2 and p[2] * 3 < p[0] * 2)])
    with cdp.Browser(width=1200, height=750) as browser:
        check_page(browser, work("names.html"), names_dump, "texture names __proto__, constructor", 8,
                   expect_textures=[
                       ("__proto__.png (red)", lambda p: p[0] > 120 and p[1] < p[0] // 2 and p[2] < p[0] // 2),
                       ("constructor.tga (green)", lambda p: p[1] > 120 and p[0] < p[1] // 2 and p[2] < p[1] // 2)],
                   screenshot=args.names_screenshot)
    with cdp.Browser(width=1200, height=750) as browser:
        check_page(browser, work("big.html"), big_dump, "65,535 vertices", 64)
        print("65,535 vertices: ready %.0f ms after navigation" % browser.evaluate("y3dViewer.loadMilliseconds"))

    if failures:
        print("%d checks failed" % len(failures))
        return 1
    print("all viewer checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
