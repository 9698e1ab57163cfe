#!/usr/bin/env python3
"""End-to-end tests of the Windows plug-in msY3DExporter.dll under Wine.

The test host (y3d_testhost.exe, in C) loads the plug-in as a host built with
the Microsoft compiler does and calls its slots; the stand-in msModelLib.dll
fills the host model from a model description; the stand-in comdlg32.dll
checks the save dialog's structure and answers it. Message boxes are read
from Wine's relay trace of user32.MessageBoxA, which returns at once without
a display.

Checks the DLL's export and import tables, the slot contract, the failure
paths with their messages and files, the replacement of an existing file,
and that every exported file equals, byte for byte, what the native
`y3d export` writes for the same model description.

    wine_tests.py --windows-build DIR --native-build DIR
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import generate_models  # noqa: E402

ALLOWED_IMPORTS = {"kernel32.dll", "user32.dll", "comdlg32.dll", "msvcrt.dll", "msmodellib.dll"}
MAGIC = b"Yor3D_SW\x00\x00\x33\x33\x03\x40"
TRAILER = bytes.fromhex("0000fa0000000000")
GENERATED_MODELS = 60

MESSAGE_NOTHING = "Nothing to Export!"
CAPTION_EXPORT = "Vantoral Y3D Export"
MESSAGE_TEXTURE = "All materials need a texture"
MESSAGE_NO_MESH = "Couldn't match a mesh node with a mesh"
MESSAGE_WRITE = "Couldn't write the file"
MESSAGE_MESH_TOO_LARGE = "Mesh too large to export"


class cChecks:
    def __init__(self):
        self.failures = []
        self.count = 0

    def Expect(self, name, condition, detail=""):
        self.count += 1
        if not condition:
            self.failures.append(name)
            print("FAIL %s%s" % (name, (": " + detail) if detail else ""))
        return condition


class cRun:
    """What one run of the test host printed and showed."""

    def __init__(self, returncode, stdout, stderr):
        self.returncode = returncode
        self.lines = stdout.splitlines()
        self.stderr = stderr
        self.boxes = ParseBoxes(stderr)

    def Results(self):
        return [l for l in self.lines if l.startswith("result=")]

    def Dialog(self):
        return [l for l in self.lines if l.startswith("dialog:")]

    def Describe(self):
        tail = "\n  ".join(l for l in self.stderr.splitlines() if "relay" not in l and " PE DLL " not in l and "TLS callback" not in l and "window proc" not in l)[-2000:]
        return "rc=%d\n  %s\n  boxes=%r\n  %s" % (self.returncode, "\n  ".join(self.lines), self.boxes, tail)


# Wine prints a traced string as its address, a space, and the text quoted in C style.
RELAY_CALL = re.compile(r"Call user32\.MessageBoxA\((.*)\) ret=[0-9a-fA-F]+\s*$")
RELAY_ARGUMENT = re.compile(r'\s*([0-9a-fA-F]+)(?: ("(?:[^"\\]|\\.)*"))?\s*(?:,|$)')


def Unquote(text):
    body = text[1:-1]
    out = bytearray()
    i = 0
    while i < len(body):
        c = body[i]
        if c == "\\" and i + 1 < len(body):
            n = body[i + 1]
            if n == "x":
                out.append(int(body[i + 2:i + 4], 16))
                i += 4
                continue
            out += {"n": b"\n", "r": b"\r", "t": b"\t", "\\": b"\\", '"': b'"'}.get(n, n.encode())
            i += 2
            continue
        out += c.encode("latin-1")
        i += 1
    return out.decode("latin-1")


def ParseBoxes(stderr):
    """Every MessageBoxA call as (owner, text, caption, style); None for a null text."""
    boxes = []
    for line in stderr.splitlines():
        m = RELAY_CALL.search(line)
        if not m:
            continue
        arguments = []
        rest = m.group(1)
        while rest:
            a = RELAY_ARGUMENT.match(rest)
            if not a:
                break
            value = int(a.group(1), 16)
            arguments.append(Unquote(a.group(2)) if a.group(2) is not None else (None if value == 0 else value))
            rest = rest[a.end():]
        if len(arguments) == 4:
            owner, text, caption, style = arguments
            boxes.append((owner or 0, text, caption, style if isinstance(style, int) else 0))
        else:
            boxes.append(("unparsed", line))
    return boxes


def WindowsPath(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class cWine:
    """A private Wine prefix inside the build tree, made afresh for each run."""

    def __init__(self, windowsBuild):
        self.bin = os.path.abspath(os.path.join(windowsBuild, "windows", "bin"))
        self.prefix = os.path.abspath(os.path.join(windowsBuild, "wine-prefix"))
        self.environment = {k: v for k, v in os.environ.items()
                            if k not in ("DISPLAY", "WAYLAND_DISPLAY") and not k.startswith("WINE")}
        self.environment.update({
            "WINEPREFIX": self.prefix,
            "WINEARCH": "win32",
            "WINEDEBUG": "-all",
            # no Mono or Gecko installer: there is no network, and nothing here needs them
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
        })

    def Start(self):
        self.Stop()
        shutil.rmtree(self.prefix, ignore_errors=True)
        os.makedirs(self.prefix)
        # One server for the whole run, ended in Stop.
        subprocess.run(["wineserver", "-p"], env=self.environment, check=True)
        subprocess.run(["wineboot", "-i"], env=self.environment, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Trace only the message box, so that the relay trace stays small.
        subprocess.run(["wine", "reg", "add", "HKCU\\Software\\Wine\\Debug", "/v", "RelayInclude", "/t", "REG_SZ",
                        "/d", "user32.MessageBoxA", "/f"], env=self.environment, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def Stop(self):
        if os.path.isdir(self.prefix):
            subprocess.run(["wineserver", "-k"], env=self.environment, check=False,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def Host(self, *arguments):
        environment = dict(self.environment)
        environment["WINEDEBUG"] = "-all,+relay"
        environment["WINEDLLOVERRIDES"] = "comdlg32=n;mscoree,mshtml="
        p = subprocess.run(["wine", os.path.join(self.bin, "y3d_testhost.exe")] + list(arguments), cwd=self.bin,
                           env=environment, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
        return cRun(p.returncode, p.stdout.decode("latin-1"), p.stderr.decode("latin-1"))


def CheckDllTables(checks, objdump, dll):
    text = subprocess.run([objdump, "-p", dll], stdout=subprocess.PIPE, check=True).stdout.decode("latin-1")
    exports = []
    table = text.split("[Ordinal/Name Pointer] Table", 1)
    if len(table) == 2:
        for line in table[1].splitlines()[1:]:
            m = re.match(r"\s*\[\s*\d+\]\s+(\S+)", line)
            if not m:
                break
            exports.append(m.group(1))
    checks.Expect("the DLL exports exactly CreatePlugIn", exports == ["CreatePlugIn"], repr(exports))
    imports = {}
    current = None
    for line in text.splitlines():
        m = re.match(r"\s*DLL Name: (\S+)", line)
        if m:
            current = m.group(1).lower()
            imports[current] = []
            continue
        m = re.match(r"\s*[0-9a-f]+\s+\d+\s+(\S+)$", line)
        if current and m:
            imports[current].append(m.group(1))
    checks.Expect("the DLL imports only the system DLLs and msModelLib.dll", set(imports) <= ALLOWED_IMPORTS,
                  repr(sorted(imports)))
    with open(os.path.join(SOURCE, "windows", "msModelLib.def")) as f:
        operations = set(re.findall(r"^\s+(ms\w+)", f.read(), re.M))
    modellib = imports.get("msmodellib.dll", [])
    checks.Expect("msModelLib.dll is imported by the names of the ms... operations",
                  modellib and set(modellib) <= operations, repr(modellib))
    checks.Expect("comdlg32 gives only GetSaveFileNameA (the stand-in exports it)",
                  imports.get("comdlg32.dll") == ["GetSaveFileNameA"], repr(imports.get("comdlg32.dll")))
    checks.Expect("user32 gives only MessageBoxA", imports.get("user32.dll") == ["MessageBoxA"],
                  repr(imports.get("user32.dll")))
    print("DLL tables: exports %s; imports from %s" % (exports, ", ".join(sorted(imports))))


def ReadBytes(path):
    with open(path, "rb") as f:
        return f.read()


def WriteModel(path, model):
    import json
    with open(path, "w") as f:
        json.dump(model, f)
    return path


TRIANGLE = {"vertices": [[0.5, 1.0, 2.0, 0.5, 0.5], [1.0, 1.0, 2.0, 0.0, 0.0], [0.0, -0.25, 2.0, 1.0, 1.0]],
            "normals": [[0.0, 0.0, 1.0]], "triangles": [[0, 1, 2, 0, 0, 0]]}
TEXTURED = {"name": "!phong_hull!b", "ambient": [0.2, 0.2, 0.2, 1.0], "diffuse": [0.8, 0.8, 0.8, 1.0],
            "specular": [0.0, 0.0, 0.0, 1.0], "diffuseTexture": "C:\\tex\\hull.tga"}


def Mesh(name, material):
    return dict(TRIANGLE, name=name, material=material)


def TempFilesIn(directory):
    return [n for n in os.listdir(directory) if n.startswith(".y3d-") or n.endswith(".tmp")]


class cNative:
    """The native converter, when it is built: `y3d export MODEL -o OUT --force`."""

    def __init__(self, nativeBuild):
        self.y3d = os.path.join(nativeBuild, "cli", "y3d")
        self.available = False
        self.reason = "not built at %s" % self.y3d

    def Probe(self, model, out):
        """Switches the comparisons on once the converter exports a model description."""
        if not os.access(self.y3d, os.X_OK):
            return
        code, stderr = self.Export(model, out)
        self.available = code == 0
        if not self.available:
            self.reason = "%s does not export a model description yet: %s" % (self.y3d, stderr.strip())

    def Export(self, model, out):
        p = subprocess.run([self.y3d, "export", model, "-o", out, "--force"], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE)
        return p.returncode, p.stderr.decode("latin-1")


def RunFailurePaths(checks, wine, native, work):
    models = os.path.join(work, "models")
    out = os.path.join(work, "out")
    os.makedirs(models)
    os.makedirs(out)
    one = WriteModel(os.path.join(models, "one.json"), {"materials": [TEXTURED], "meshes": [Mesh("hull", 0)]})
    empty = WriteModel(os.path.join(models, "empty.json"),
                       {"materials": [TEXTURED], "bones": [{"name": "m_hull", "parent": "hull0"}]})
    noTexture = WriteModel(os.path.join(models, "no-texture.json"),
                           {"materials": [dict(TEXTURED, diffuseTexture="")], "meshes": [Mesh("hull", 0)]})
    noMesh = WriteModel(os.path.join(models, "no-mesh-for-node.json"), {
        "materials": [TEXTURED], "meshes": [Mesh("Hull", 0)],
        "bones": [{"name": "scene root"}, {"name": "hull0", "parent": "scene root"},
                  {"name": "m_hull", "parent": "hull0"}]})
    tooLarge = WriteModel(os.path.join(models, "mesh-too-large.json"), {
        "materials": [TEXTURED],
        "meshes": [Mesh("hull", 0), dict(Mesh("big", 0), triangles=TRIANGLE["triangles"] * 32768)]})
    target = os.path.join(out, "ship.y3d")
    old = b"an older file that must survive\n"

    def Fresh(existing=None):
        for n in os.listdir(out):
            p = os.path.join(out, n)
            shutil.rmtree(p) if os.path.isdir(p) else os.remove(p)
        if existing is not None:
            with open(target, "wb") as f:
                f.write(existing)

    def NoDialog(run):
        return run.Dialog() == []

    def DialogAnswered(run):
        return len(run.Dialog()) == 2 and run.Dialog()[0] == "dialog: fields ok" and \
            run.Dialog()[1].startswith("dialog: answered ")

    # the slots, two objects
    run = wine.Host("slots")
    checks.Expect("slots: kind 2, title, same pointer, two independent objects, deletion through slot 0",
                  run.returncode == 0 and "slots: ok" in run.lines and run.boxes == [], run.Describe())

    # a null model: -1, nothing shown, no dialog
    Fresh()
    run = wine.Host("export", "-", WindowsPath(target))
    checks.Expect("null model: -1, no dialog, nothing shown, no file",
                  run.returncode == 0 and run.Results() == ["result=-1 destroyed=0"] and NoDialog(run)
                  and run.boxes == [] and os.listdir(out) == [], run.Describe())

    # no meshes, with materials and bones: the warning box, 0, no dialog
    Fresh(old)
    run = wine.Host("export", WindowsPath(empty), WindowsPath(target))
    checks.Expect("no meshes: the warning box, 0, no dialog, the old file intact",
                  run.returncode == 0 and run.Results() == ["result=0 destroyed=0"] and NoDialog(run)
                  and run.boxes == [(0, MESSAGE_NOTHING, CAPTION_EXPORT, 0x30)]
                  and ReadBytes(target) == old and TempFilesIn(out) == [], run.Describe())

    # cancel: 0, no file, the structure checked field by field
    Fresh(old)
    run = wine.Host("export", WindowsPath(one), "-")
    checks.Expect("cancel: every dialog field as set, 0, nothing shown, the old file intact",
                  run.returncode == 0 and run.Results() == ["result=0 destroyed=0"]
                  and run.Dialog() == ["dialog: fields ok", "dialog: cancelled"] and run.boxes == []
                  and sorted(os.listdir(out)) == ["ship.y3d"] and ReadBytes(target) == old, run.Describe())

    # a path in a missing folder: -1, nothing shown, the model not destroyed
    Fresh()
    missing = os.path.join(out, "missing", "ship.y3d")
    run = wine.Host("export", WindowsPath(one), WindowsPath(missing))
    checks.Expect("a path in a missing folder: -1, nothing shown, no file",
                  run.returncode == 0 and run.Results() == ["result=-1 destroyed=0"] and DialogAnswered(run)
                  and run.boxes == [] and os.listdir(out) == [], run.Describe())

    # a complete export, and one over an existing file
    Fresh()
    run = wine.Host("export", WindowsPath(one), WindowsPath(target))
    fresh = ReadBytes(target) if os.path.exists(target) else b""
    checks.Expect("a complete export: 0, the model destroyed, header and trailer, no temporary file",
                  run.returncode == 0 and run.Results() == ["result=0 destroyed=1"] and DialogAnswered(run)
                  and run.boxes == [] and fresh.startswith(MAGIC) and fresh.endswith(TRAILER)
                  and os.listdir(out) == ["ship.y3d"], run.Describe())
    Fresh(old)
    run = wine.Host("export", WindowsPath(one), WindowsPath(target), "twice")
    checks.Expect("an export over an existing file replaces it; a second export with the same object is the same",
                  run.returncode == 0 and run.Results() == ["result=0 destroyed=1"] * 2 and run.boxes == []
                  and ReadBytes(target) == fresh and os.listdir(out) == ["ship.y3d"], run.Describe())
    nativeOut = os.path.join(work, "native-one.y3d")
    native.Probe(one, nativeOut)
    if native.available:
        checks.Expect("the one-mesh model: the DLL writes what the native y3d writes", ReadBytes(nativeOut) == fresh)

    # a target path near the dialog's limit of 255 characters, whose
    # temporary file's path is longer than the system's usual 259
    Fresh()
    folder = os.path.join(out, "d" * (250 - len(WindowsPath(out)) - len("\\ship.y3d")))
    deep = os.path.join(folder, "ship.y3d")
    os.makedirs(folder)
    with open(deep, "wb") as f:
        f.write(old)
    run = wine.Host("export", WindowsPath(one), WindowsPath(deep))
    checks.Expect("a target path of %d characters: replaced, no temporary file" % len(WindowsPath(deep)),
                  run.Results() == ["result=0 destroyed=1"] and ReadBytes(deep) == fresh
                  and os.listdir(folder) == ["ship.y3d"], run.Describe())

    # a folder at the target: it cannot be opened as a file, so -1 without a
    # box, as for any target that cannot be opened; the folder stays
    Fresh()
    os.makedirs(target)
    run = wine.Host("export", WindowsPath(one), WindowsPath(target))
    checks.Expect("a folder at the target is a file that cannot be opened: -1, no box, no temporary file",
                  run.returncode == 0 and run.Results() == ["result=-1 destroyed=0"]
                  and run.boxes == [] and os.path.isdir(target)
                  and os.listdir(out) == ["ship.y3d"], run.Describe())

    # Values taken straight from the host keep their bits: signalling NaNs
    # (which a float passing through the x87 stack would lose) in the colours,
    # texture coordinates and host normals; see NanModel in TestHost.c.
    Fresh()
    run = wine.Host("nan", WindowsPath(target))
    data = ReadBytes(target) if os.path.exists(target) else b""

    def Count(k):
        return data.count((0x7fa00000 + k).to_bytes(4, "little"))

    expected = {k: 1 for k in range(1, 16)}  # colours, texture coordinates
    expected.update({16: 3, 17: 6, 18: 6})   # normal x in the pairs; y and z in the normals and the pairs
    counts = {k: Count(k) for k in expected}
    checks.Expect("signalling NaNs from the host reach the file bit for bit",
                  run.Results() == ["result=0 destroyed=1"] and counts == expected,
                  "%s\n  counts %r" % (run.Describe(), counts))

    # the refusals of the section writers
    for name, model, message in (("a mesh without texture", noTexture, MESSAGE_TEXTURE),
                                 ("a mesh node without mesh", noMesh, MESSAGE_NO_MESH),
                                 ("a mesh of 32,768 triangles", tooLarge, MESSAGE_MESH_TOO_LARGE)):
        Fresh(old)
        run = wine.Host("export", WindowsPath(model), WindowsPath(target))
        checks.Expect("%s: '%s' (no caption, MB_OK), 0, the old file intact" % (name, message),
                      run.returncode == 0 and run.Results() == ["result=0 destroyed=0"] and DialogAnswered(run)
                      and run.boxes == [(0, message, None, 0)] and ReadBytes(target) == old
                      and os.listdir(out) == ["ship.y3d"], run.Describe())


def RunComparisons(checks, wine, native, work):
    models = generate_models.Generate(os.path.join(work, "generated"), GENERATED_MODELS)
    example = os.path.join(SOURCE, "examples", "ship.json")
    if os.path.exists(example):
        models.insert(0, example)
    else:
        print("note: no examples/ship.json yet")
    wineOut = os.path.join(work, "wine-out")
    nativeOut = os.path.join(work, "native-out")
    os.makedirs(wineOut)
    os.makedirs(nativeOut)
    names = [os.path.splitext(os.path.basename(m))[0] + ".y3d" for m in models]
    listPath = os.path.join(work, "batch.txt")
    with open(listPath, "w") as f:
        for m, n in zip(models, names):
            f.write("%s\t%s\n" % (WindowsPath(m), WindowsPath(os.path.join(wineOut, n))))
    run = wine.Host("batch", WindowsPath(listPath))
    checks.Expect("batch: every model exported through one object, nothing shown",
                  run.returncode == 0 and run.Results() == ["result=0 destroyed=1"] * len(models)
                  and run.boxes == [] and all(l == "dialog: fields ok" or l.startswith("dialog: answered ")
                                             for l in run.Dialog()), run.Describe())
    complete = 0
    for n in names:
        data = ReadBytes(os.path.join(wineOut, n)) if os.path.exists(os.path.join(wineOut, n)) else b""
        complete += data.startswith(MAGIC) and data.endswith(TRAILER)
    checks.Expect("batch: every file complete", complete == len(names), "%d of %d" % (complete, len(names)))
    if not checks.Expect("the native y3d is there to compare with", native.available, native.reason):
        return
    same = 0
    for m, n in zip(models, names):
        code, stderr = native.Export(m, os.path.join(nativeOut, n))
        if code == 1 and "which no node bears" in stderr:
            # The plug-in writes a node under a "joint" bone as the host asks;
            # the converter refuses what its own check would refuse.
            check = subprocess.run([native.y3d, "check", os.path.join(wineOut, n)], stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT)
            if checks.Expect("%s: refused by the converter, and y3d check refuses the DLL's file" %
                             os.path.basename(m), check.returncode == 1, check.stdout.decode("latin-1")):
                same += 1
            continue
        if not checks.Expect("native y3d exports %s" % os.path.basename(m), code == 0, stderr.strip()):
            continue
        a, b = ReadBytes(os.path.join(nativeOut, n)), ReadBytes(os.path.join(wineOut, n))
        if checks.Expect("%s: the DLL's file equals the native one" % os.path.basename(m), a == b,
                         "%d and %d bytes, first difference at %d" % (
                             len(a), len(b), next((i for i in range(min(len(a), len(b))) if a[i] != b[i]),
                                                  min(len(a), len(b))))):
            same += 1
    print("compared %d models: %d byte for byte equal or refused alike" % (len(models), same))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--windows-build", required=True)
    parser.add_argument("--native-build", required=True)
    parser.add_argument("--objdump", default="i686-w64-mingw32-objdump")
    options = parser.parse_args()

    checks = cChecks()
    wine = cWine(options.windows_build)
    native = cNative(options.native_build)
    work = os.path.abspath(os.path.join(options.windows_build, "wine-test"))
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)

    CheckDllTables(checks, options.objdump, os.path.join(wine.bin, "msY3DExporter.dll"))
    wine.Start()
    try:
        RunFailurePaths(checks, wine, native, work)
        RunComparisons(checks, wine, native, work)
    finally:
        wine.Stop()
    if checks.failures:
        print("wine tests: %d of %d checks failed" % (len(checks.failures), checks.count))
        return 1
    print("wine tests: all %d checks passed" % checks.count)
    return 0


if __name__ == "__main__":
    sys.exit(main())
