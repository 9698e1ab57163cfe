#!/usr/bin/env python3
"""End-to-end tests of y3d.exe, the converter for 64-bit Windows, under Wine.

y3d.exe runs under wine64 in a private 64-bit Wine prefix inside its build
tree. Every file it writes is compared byte for byte with what the native
`y3d` writes for the same model description (examples/ship.json and the
generated models of every kind, the model of hard angles included) and the
viewer page, and its messages and exit codes with the native ones: export,
batch, check, dump, info, view, formats, --help, --version, usage errors, refusals. The 3-D formats
through Assimp both ways: the scenes that y3d.exe writes of a .y3d file (OBJ, glTF, FBX, DAE, ...)
byte for byte as the native ones, the model files it writes of 3-D files, and hostile files that
hang its importer's process, take too much memory or crash it. Paths as Windows gives them:
drive letters, both separators, spaces and non-ASCII letters, a path longer
than 260 characters. An existing OUT is replaced only with --force; a failed
export leaves the old file as it was and no temporary file.

    converter_wine_tests.py --windows-build DIR --native-build DIR
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import generate_models  # noqa: E402
from wine_tests import MAGIC, TRAILER, TEXTURED, Mesh, ReadBytes, TempFilesIn, WindowsPath, WriteModel, cChecks  # noqa: E402

GENERATED_MODELS = 60
# The DLLs that every 64-bit Windows has; y3d.exe needs no other.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "user32.dll", "advapi32.dll", "shell32.dll", "ole32.dll",
               "ws2_32.dll", "bcrypt.dll", "ntdll.dll"}


class cRun:
    def __init__(self, returncode, stdout, stderr):
        self.returncode = returncode
        self.stdout = stdout
        self.stderr = stderr

    def Describe(self):
        return "rc=%d\n  stdout: %s\n  stderr: %s" % (
            self.returncode, self.stdout.decode("utf-8", "replace")[-1500:],
            self.stderr.decode("utf-8", "replace")[-1500:])


def Wine64():
    found = shutil.which("wine64")
    return found if found else "/usr/lib/wine/wine64"


class cWine64:
    """A private 64-bit Wine prefix inside the build tree, made afresh for each run."""

    def __init__(self, windowsBuild):
        self.exe = os.path.abspath(os.path.join(windowsBuild, "cli", "y3d.exe"))
        self.prefix = os.path.abspath(os.path.join(windowsBuild, "wine-prefix"))
        self.wine = Wine64()
        self.environment = {k: v for k, v in os.environ.items()
                            if k not in ("DISPLAY", "WAYLAND_DISPLAY") and not k.startswith("WINE")}
        self.environment.update({
            "WINEPREFIX": self.prefix,
            "WINEARCH": "win64",
            "WINEDEBUG": "-all",
            "WINELOADER": self.wine,
            # no Mono or Gecko installer: there is no network, and nothing here needs them
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
        })

    def Start(self):
        self.Stop()
        shutil.rmtree(self.prefix, ignore_errors=True)
        os.makedirs(self.prefix)
        subprocess.run(["wineserver", "-p"], env=self.environment, check=True)
        subprocess.run([self.wine, "wineboot", "-i"], env=self.environment, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def Stop(self):
        if os.path.isdir(self.prefix):
            subprocess.run(["wineserver", "-k"], env=self.environment, check=False,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def Y3d(self, *arguments, cwd=None):
        def Once():
            return subprocess.run([self.wine, self.exe] + list(arguments), cwd=cwd, env=self.environment,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
        p = Once()
        # y3d.exe never fails without a word: a failure with both standard
        # streams empty means that neither could be written, which Wine does
        # on rare runs under load (about one in several thousand here). Such
        # a run is repeated once, and said so; a second silent failure counts.
        if p.returncode != 0 and not p.stdout and not p.stderr:
            print("note: y3d.exe %s ended with status %d and wrote nothing; run again" %
                  (" ".join(arguments), p.returncode))
            p = Once()
        return cRun(p.returncode, p.stdout, p.stderr)


class cNative:
    def __init__(self, nativeBuild):
        self.y3d = os.path.abspath(os.path.join(nativeBuild, "cli", "y3d"))

    def Y3d(self, *arguments, cwd=None):
        p = subprocess.run([self.y3d] + list(arguments), cwd=cwd, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
        return cRun(p.returncode, p.stdout, p.stderr)


def FirstDifference(a, b):
    return next((i for i in range(min(len(a), len(b))) if a[i] != b[i]), min(len(a), len(b)))


def CheckImports(checks, exe):
    text = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", exe], stdout=subprocess.PIPE,
                          check=True).stdout.decode("latin-1")
    dlls = {m.lower() for m in re.findall(r"DLL Name: (\S+)", text)}
    checks.Expect("y3d.exe is a 64-bit program", "file format pei-x86-64" in text)
    checks.Expect("y3d.exe needs only the system's DLLs", dlls and dlls <= SYSTEM_DLLS, repr(sorted(dlls)))
    print("y3d.exe imports from %s" % ", ".join(sorted(dlls)))


def RunSameAsNative(checks, wine, native, work):
    """Commands whose output names no absolute path: the same bytes, the same exit code."""
    example = os.path.join(SOURCE, "examples", "ship.json")
    shutil.copy(example, os.path.join(work, "ship.json"))
    WriteModel(os.path.join(work, "no-texture.json"),
               {"materials": [dict(TEXTURED, diffuseTexture="")], "meshes": [Mesh("hull", 0)]})
    with open(os.path.join(work, "broken.json"), "w") as f:
        f.write('{"materials": [}')
    with open(os.path.join(work, "junk.y3d"), "wb") as f:
        f.write(MAGIC + b"\x01")
    native.Y3d("export", "ship.json", "-o", "native-ship.y3d", "--force", cwd=work)
    cases = [
        ["--version"], ["--help"], ["export", "--help"], ["check", "--help"], ["dump", "--help"],
        ["info", "--help"], ["view", "--help"], ["import", "--help"], [], ["frobnicate"], ["export"], ["export", "a.json", "b.json"],
        ["check", "native-ship.y3d"], ["dump", "native-ship.y3d"], ["dump", "native-ship.y3d", "--json"],
        ["check", "junk.y3d"], ["dump", "junk.y3d"], ["check", "missing.y3d"],
        ["info", "ship.json"], ["info", "no-texture.json"], ["info", "broken.json"],
        ["export", "broken.json", "-o", "broken.y3d"], ["export", "no-texture.json", "-o", "no-texture.y3d"],
        ["export", "missing.json", "-o", "missing.y3d"],
    ]
    for arguments in cases:
        a, b = native.Y3d(*arguments, cwd=work), wine.Y3d(*arguments, cwd=work)
        checks.Expect("y3d %s: the same exit code, stdout and stderr as the native y3d" % " ".join(arguments),
                      (a.returncode, a.stdout, a.stderr) == (b.returncode, b.stdout, b.stderr),
                      "native %s\n  y3d.exe %s" % (a.Describe(), b.Describe()))
    for name in ("broken.y3d", "no-texture.y3d", "missing.y3d"):
        checks.Expect("a failed export writes no %s" % name, not os.path.exists(os.path.join(work, name)))
    checks.Expect("no temporary file is left", TempFilesIn(work) == [], repr(TempFilesIn(work)))

    # import of a .y3d file back into its description: the same text
    for out in (["-o", "back.json", "--force"], []):
        a = native.Y3d("import", "native-ship.y3d", *out, cwd=work)
        nativeText = ReadBytes(os.path.join(work, "back.json")) if out else a.stdout
        b = wine.Y3d("import", "native-ship.y3d", *out, cwd=work)
        wineText = ReadBytes(os.path.join(work, "back.json")) if out else b.stdout
        checks.Expect("y3d import native-ship.y3d %s: the same description, messages and exit code" % " ".join(out),
                      a.returncode == 0 and (a.returncode, a.stderr, nativeText) == (b.returncode, b.stderr, wineText),
                      "native %s\n  y3d.exe %s" % (a.Describe(), b.Describe()))
    a, b = native.Y3d("formats", cwd=work), wine.Y3d("formats", cwd=work)
    checks.Expect("y3d.exe formats: the list of the native y3d, every format of Assimp",
                  a.returncode == 0 and a.stdout.count(b"\n") > 40 and
                  (a.returncode, a.stdout, a.stderr) == (b.returncode, b.stdout, b.stderr),
                  "native %s\n  y3d.exe %s" % (a.Describe(), b.Describe()))

    # The viewer page, of a description and of a .y3d file: the same page.
    for source in ("ship.json", "native-ship.y3d"):
        page = os.path.splitext(source)[0]
        a = native.Y3d("view", source, "-o", page + "-native.html", "--force", cwd=work)
        b = wine.Y3d("view", source, "-o", page + "-wine.html", "--force", cwd=work)
        same = a.returncode == 0 and b.returncode == 0 and \
            ReadBytes(os.path.join(work, page + "-native.html")) == ReadBytes(os.path.join(work, page + "-wine.html"))
        checks.Expect("y3d view %s: y3d.exe writes the native page byte for byte" % source, same,
                      "native %s\n  y3d.exe %s" % (a.Describe(), b.Describe()))


# The fields of Assimp's FBX and COLLADA files that hold the time of writing.
WRITING_TIME = [
    (re.compile(rb"(\x04Year|\x05Month|\x03Day|\x04Hour|\x06Minute|\x06Second)I(....)", re.S), rb"\1I...."),
    (re.compile(rb"<(created|modified)>[^<]*</"), rb"<\1>TIME</"),
]


def WithoutWritingTime(data):
    for pattern, replacement in WRITING_TIME:
        data = pattern.sub(replacement, data)
    return data


def RunForeignFormats(checks, wine, native, work):
    """The 3-D formats through Assimp, in both directions, and the importer's process."""
    folder = os.path.join(work, "foreign")
    os.makedirs(folder)
    shipY3d = os.path.join(work, "native-ship.y3d")
    # A .y3d file to each scene format: the native files byte for byte (the
    # time of writing in FBX and COLLADA aside), the same messages.
    for extension in ("obj", "glb", "gltf", "fbx", "dae", "3ds", "ply", "stl", "x"):
        n, w = os.path.join(folder, "native-" + extension), os.path.join(folder, "wine-" + extension)
        os.makedirs(n)
        os.makedirs(w)
        a = native.Y3d("import", shipY3d, "-o", os.path.join(n, "ship." + extension))
        b = wine.Y3d("import", shipY3d, "-o", os.path.join(w, "ship." + extension))
        madeA, madeB = sorted(os.listdir(n)), sorted(os.listdir(w))
        same = a.returncode == 0 and madeA == madeB and all(
            WithoutWritingTime(ReadBytes(os.path.join(n, f))) == WithoutWritingTime(ReadBytes(os.path.join(w, f)))
            for f in madeA)
        checks.Expect("y3d.exe import ship.y3d -o ship.%s: %s written byte for byte as the native y3d writes them"
                      % (extension, ", ".join(madeA)),
                      same and (a.returncode, a.stderr.replace(n.encode(), b"OUT")) ==
                      (b.returncode, b.stderr.replace(w.encode(), b"OUT")),
                      "native %s %r\n  y3d.exe %s %r" % (a.Describe(), madeA, b.Describe(), madeB))
        if extension == "glb":
            # Assimp, in the native y3d, reads y3d.exe's scene back: the model that the native scene gives.
            a = native.Y3d("export", os.path.join(n, "ship.glb"), "-o", os.path.join(folder, "glb-native.y3d"), "-q")
            b = native.Y3d("export", os.path.join(w, "ship.glb"), "-o", os.path.join(folder, "glb-wine.y3d"), "-q")
            checks.Expect("the native y3d reads y3d.exe's ship.glb back into the model of its own ship.glb",
                          a.returncode == 0 and b.returncode == 0 and
                          ReadBytes(os.path.join(folder, "glb-native.y3d")) ==
                          ReadBytes(os.path.join(folder, "glb-wine.y3d")),
                          "native %s\n  of y3d.exe's %s" % (a.Describe(), b.Describe()))

    # 3-D files to model files, and what info says of them: as natively.
    fixtures = os.path.join(SOURCE, "tests", "fixtures", "import")
    accented = os.path.join(folder, "Modèle été")
    os.makedirs(accented)
    shutil.copy(os.path.join(fixtures, "two_groups.obj"), os.path.join(accented, "Schiff Ölfass.obj"))
    shutil.copy(os.path.join(fixtures, "two_groups.mtl"), os.path.join(accented, "two_groups.mtl"))
    cases = [
        (os.path.join(fixtures, "two_groups.obj"), []),
        (os.path.join(fixtures, "conventions.gltf"), ["--tree", "game"]),
        (os.path.join(fixtures, "joints.smd"), ["--default-texture", "hull", "--allow-loss"]),
        (os.path.join(fixtures, "embedded.glb"), ["--textures", "TEXTURES"]),
        (os.path.join(accented, "Schiff Ölfass.obj"), []),
        (os.path.join(folder, "native-obj", "ship.obj"), []),
        (os.path.join(folder, "native-dae", "ship.dae"), []),
    ]
    for number, (model, options) in enumerate(cases):
        results = []
        for who, y3d, path in (("native", native, lambda p: p), ("wine", wine, WindowsPath)):
            out = os.path.join(folder, "model%d-%s.y3d" % (number, who))
            textures = os.path.join(folder, "textures%d-%s" % (number, who))
            given = [path(textures) if o == "TEXTURES" else o for o in options]
            run = y3d.Y3d("export", path(model), "-o", path(out), "--force", *given)
            info = y3d.Y3d("info", path(model), *[o for o in given if o != path(textures) and o != "--textures"])
            made = {f: ReadBytes(os.path.join(textures, f)) for f in os.listdir(textures)} \
                if os.path.isdir(textures) else {}
            results.append((run, info, ReadBytes(out) if os.path.exists(out) else None, made, path(model)))
        (a, ai, da, ta, ma), (b, bi, db, tb, mb) = results
        checks.Expect("y3d.exe export %s %s: the native file, messages and exit code; info as natively"
                      % (os.path.basename(model), " ".join(options)),
                      a.returncode == 0 and da is not None and (a.returncode, da, ta) == (b.returncode, db, tb)
                      and a.stderr == b.stderr.replace(mb.encode(), ma.encode())
                      and (ai.returncode, ai.stdout, ai.stderr) ==
                      (bi.returncode, bi.stdout.replace(mb.encode(), ma.encode()),
                       bi.stderr.replace(mb.encode(), ma.encode())),
                      "native %s\n  y3d.exe %s\n  info: native %s\n  y3d.exe %s" % (
                          a.Describe(), b.Describe(), ai.Describe(), bi.Describe()))

    # Hostile files: the importer's process hangs, or asks for more memory
    # than it may have. The native refusal, word for word.
    with open(os.path.join(folder, "many.off"), "w") as f:
        f.write("OFF\n400000000 1 0\n0 0 0\n")
    for model, options in ((os.path.join(fixtures, "truncated.smd"), ["--import-timeout", "1"]),
                           (os.path.join(fixtures, "huge_count.off"), ["--import-memory", "512"]),
                           (os.path.join(folder, "many.off"), ["--import-memory", "256"])):
        out = os.path.join(folder, "hostile.y3d")
        a = native.Y3d("export", model, "-o", out, *options)
        b = wine.Y3d("export", model, "-o", out, *options)
        checks.Expect("a hostile %s (%s): refused with the native message, nothing written"
                      % (os.path.basename(model), " ".join(options)),
                      a.returncode == 1 and b"the importer failed on this file" in a.stderr and
                      (a.returncode, a.stdout, a.stderr) == (b.returncode, b.stdout, b.stderr)
                      and not os.path.exists(out),
                      "native %s\n  y3d.exe %s" % (a.Describe(), b.Describe()))
    # An importer that crashes (the test build's knob): the refusal of a
    # crash, which names the exception where Linux names the signal.
    paused = os.path.join(os.path.dirname(wine.exe), "y3d_paused.exe")
    model = os.path.join(fixtures, "two_groups.obj")
    p = subprocess.run([wine.wine, paused, "export", model, "-o", os.path.join(folder, "crash.y3d")],
                       env=dict(wine.environment, Y3D_TEST_IMPORTER_CRASH="1"), stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    expected = ("y3d: %s: the importer failed on this file (it crashed with exception 0xC0000005 "
                "(access violation))\n" % model).encode()
    checks.Expect("an importer that crashes: refused as a crash, nothing written",
                  p.returncode == 1 and p.stderr == expected and not os.path.exists(os.path.join(folder, "crash.y3d")),
                  "rc=%d stderr %r" % (p.returncode, p.stderr))


def RunComparisons(checks, wine, native, work):
    """Every model, through y3d.exe one by one and in a batch, against the native files."""
    models = generate_models.Generate(os.path.join(work, "generated"), GENERATED_MODELS)
    models.insert(0, os.path.join(SOURCE, "examples", "ship.json"))
    nativeOut, singleOut, batchOut = (os.path.join(work, d) for d in ("native", "single", "batch"))
    for d in (nativeOut, singleOut):
        os.makedirs(d)
    names = [os.path.splitext(os.path.basename(m))[0] + ".y3d" for m in models]
    # Models whose node would point at a "joint" bone's number are refused by
    # the converter, on every system: y3d.exe must refuse them alike.
    refused = {}
    for m, n in zip(models, names):
        run = native.Y3d("export", m, "-o", os.path.join(nativeOut, n), "-q")
        if run.returncode == 1 and b"which no node bears" in run.stderr:
            refused[n] = run.stderr
            continue
        checks.Expect("native y3d exports %s" % os.path.basename(m), run.returncode == 0, run.Describe())
    checks.Expect("the generated models include some that the converter refuses", 0 < len(refused) < len(models))

    same = 0
    for m, n in zip(models, names):
        run = wine.Y3d("export", WindowsPath(m), "-o", WindowsPath(os.path.join(singleOut, n)))
        out = os.path.join(singleOut, n)
        if n in refused:
            if checks.Expect("%s: y3d.exe refuses it with the native messages, nothing written" % n,
                             run.returncode == 1 and not os.path.exists(out) and
                             run.stderr.replace(WindowsPath(m).encode(), m.encode()) == refused[n], run.Describe()):
                same += 1
            continue
        data = ReadBytes(out) if os.path.exists(out) else b""
        expected = ReadBytes(os.path.join(nativeOut, n))
        if checks.Expect("%s: y3d.exe writes what the native y3d writes" % os.path.basename(m),
                         run.returncode == 0 and data == expected,
                         "%s\n  %d and %d bytes, first difference at %d" % (
                             run.Describe(), len(expected), len(data), FirstDifference(expected, data))):
            same += 1
        checks.Expect("%s: the 'wrote' line names the file and its size" % n,
                      run.stdout == ("wrote %s (%d bytes)\n" % (WindowsPath(out), len(expected))).encode(),
                      run.Describe())
    print("y3d.exe export: %d of %d models byte for byte as the native y3d, or refused alike" % (same, len(models)))

    # check and dump of what y3d.exe wrote: the same report as the native y3d's of its own file
    for n in names:
        if n in refused:
            continue
        for verb in (["check"], ["dump"], ["dump", "--json"]):
            a = native.Y3d(verb[0], n, *verb[1:], cwd=nativeOut)
            b = wine.Y3d(verb[0], n, *verb[1:], cwd=singleOut)
            checks.Expect("%s %s: y3d.exe's report equals the native one" % (" ".join(verb), n),
                          (a.returncode, a.stdout, a.stderr) == (b.returncode, b.stdout, b.stderr),
                          "native %s\n  y3d.exe %s" % (a.Describe(), b.Describe()))

    # the batch: every model in an export process of its own
    run = wine.Y3d("export", *[WindowsPath(m) for m in models], "-d", WindowsPath(batchOut), "-j", "4")
    checks.Expect("batch: every model exported but the refused ones, the summary line",
                  run.returncode == (1 if refused else 0) and run.stdout.startswith(
                      ("exported %d of %d models into %s; %d failed\n" % (
                          len(models) - len(refused), len(models), WindowsPath(batchOut), len(refused))).encode())
                  and all(("failed: %s\n" % WindowsPath(m)).encode() in run.stderr
                          for m, n in zip(models, names) if n in refused),
                  run.Describe())
    same = sum(1 for n in names if n not in refused and os.path.exists(os.path.join(batchOut, n))
               and ReadBytes(os.path.join(batchOut, n)) == ReadBytes(os.path.join(nativeOut, n)))
    checks.Expect("batch: every file byte for byte as the native y3d's, none for the refused",
                  same == len(names) - len(refused) and not any(os.path.exists(os.path.join(batchOut, n))
                                                               for n in refused),
                  "%d of %d" % (same, len(names) - len(refused)))
    checks.Expect("batch: no temporary file", TempFilesIn(batchOut) == [], repr(TempFilesIn(batchOut)))

    # a batch with failures: the others are written, the failures named with their messages
    bad = WriteModel(os.path.join(work, "bad-texture.json"),
                     {"materials": [dict(TEXTURED, diffuseTexture="")], "meshes": [Mesh("hull", 0)]})
    mixed = os.path.join(work, "mixed")
    a = native.Y3d("export", models[0], bad, "-d", mixed + "-native")
    b = wine.Y3d("export", WindowsPath(models[0]), WindowsPath(bad), "-d", WindowsPath(mixed))
    checks.Expect("batch with a failing model: exit 1, the good file written, the failure with its messages",
                  b.returncode == 1 and a.returncode == 1
                  and ReadBytes(os.path.join(mixed, "ship.y3d")) == ReadBytes(os.path.join(nativeOut, "ship.y3d"))
                  and not os.path.exists(os.path.join(mixed, "bad-texture.y3d"))
                  and b.stderr.replace(WindowsPath(bad).encode(), b"MODEL") ==
                  a.stderr.replace(bad.encode(), b"MODEL"),
                  "native %s\n  y3d.exe %s" % (a.Describe(), b.Describe()))


def RunBatchOptions(checks, wine, native, work):
    """The batch of y3d.exe against the native batch, with each option a batch hands to its workers:
    the same files, the same summary (the warnings, the count per outcome), the same exit status."""
    work = os.path.join(work, "batch-options")
    os.makedirs(work)
    ship = os.path.join(work, "ship.json")
    shutil.copy(os.path.join(SOURCE, "examples", "ship.json"), ship)
    warned = WriteModel(os.path.join(work, "warned.json"), {
        "materials": [dict(TEXTURED, name="abcdefghijklmnopqrstuvwxyz01234")],
        "bones": [{"name": "scene root"}, {"name": "lod1", "parent": "geometry"}, {"name": "m_hull", "parent": "lod0"}],
        "meshes": [Mesh("hull", 0)]})
    bare = WriteModel(os.path.join(work, "bare.json"),
                      {"materials": [dict(TEXTURED, diffuseTexture="")], "meshes": [Mesh("hull", 0)]})
    models = [ship, warned, bare]
    formats = wine.Y3d("formats").stdout.decode("utf-8", "replace")
    glb = os.path.join(SOURCE, "tests", "fixtures", "import", "embedded.glb")
    if re.search(r"\bglb\b", formats) and os.path.exists(glb):
        models.append(glb)  # an embedded texture, for --textures; a tree, for --tree
    else:
        print("note: this y3d.exe reads no .glb: --tree and --textures are handed over, but act on no model")

    def ReadOnlyTarget(out):
        os.makedirs(out)
        with open(os.path.join(out, "ship.y3d"), "wb") as f:
            f.write(b"keep")
        os.chmod(os.path.join(out, "ship.y3d"), 0o444)

    rows = [
        ("no option", [], None),
        ("--strict", ["--strict"], None),
        ("--default-texture", ["--default-texture", "hull"], None),
        ("-q", ["-q"], None),
        ("--tree and --textures", ["--tree", "game", "--textures", "TEXTURES"], None),
        ("--strict -q --default-texture", ["--strict", "-q", "--default-texture", "hull"], None),
        ("--force onto a read-only file", ["--force", "--default-texture", "hull"], ReadOnlyTarget),
    ]
    for number, (name, options, prepare) in enumerate(rows):
        results = {}
        for who, runner, path in (("native", native, lambda p: p), ("y3d.exe", wine, WindowsPath)):
            out = os.path.join(work, "%d-%s" % (number, who))
            textures = out + "-textures"
            if prepare:
                prepare(out)
            given = [path(textures) if o == "TEXTURES" else o for o in options]
            run = runner.Y3d("export", *[path(m) for m in models], "-d", path(out), "-j", "2", *given)
            text = run.stdout + b"\n" + run.stderr
            for place, token in [(path(out), "OUT"), (path(textures), "TEXTURES")] + \
                    [(path(m), os.path.basename(m)) for m in models]:
                text = text.replace(place.encode(), token.encode())
            # The batch names each output as the system joins its path.
            text = text.replace(b"OUT\\", b"OUT/").replace(b"TEXTURES\\", b"TEXTURES/")
            files = {}
            for folder in (out, textures):
                if os.path.isdir(folder):
                    for n in sorted(os.listdir(folder)):
                        data = ReadBytes(os.path.join(folder, n))
                        # Its texture path is the folder as each system writes it.
                        if "TEXTURES" in options and n == "embedded.y3d":
                            data = b"written"
                        files[os.path.join(os.path.basename(folder).replace(who, "WHO"), n)] = data
            results[who] = (run.returncode, text, files)
        a, b = results["native"], results["y3d.exe"]
        checks.Expect("batch with %s: y3d.exe gives the native summary, messages, files and exit status %d"
                      % (name, a[0]), a == b,
                      "native rc=%d\n%s\n  files %r\n  y3d.exe rc=%d\n%s\n  files %r" % (
                          a[0], a[1].decode("utf-8", "replace"), sorted(a[2]),
                          b[0], b[1].decode("utf-8", "replace"), sorted(b[2])))


def Png4x4(grey):
    """A 4x4 grey PNG, different bytes for each grey."""
    import struct
    import zlib

    def Chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    rows = b"".join(b"\x00" + bytes([grey]) * 4 for _ in range(4))
    return (b"\x89PNG\r\n\x1a\n" + Chunk(b"IHDR", struct.pack(">IIBBBBB", 4, 4, 8, 0, 0, 0, 0)) +
            Chunk(b"IDAT", zlib.compress(rows)) + Chunk(b"IEND", b""))


def WriteTexturedObj(folder, name, grey):
    """A one-triangle OBJ whose material "hull" takes tex.png from beside it, a 4x4 image of grey."""
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "tex.png"), "wb") as f:
        f.write(Png4x4(grey))
    with open(os.path.join(folder, "m.mtl"), "w") as f:
        f.write("newmtl hull\nKd 1 1 1\nmap_Kd tex.png\n")
    model = os.path.join(folder, name)
    with open(model, "w") as f:
        f.write("mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nvn 0 0 1\n"
                "usemtl hull\nf 1/1/1 2/2/1 3/3/1\n")
    return model


def RunBatchTextures(checks, wine, native, work):
    """The texture files of a batch's models with --textures: one name given two images fails the later model,
    naming the earlier one, with --force or without; one image shared is fine. As the native y3d does:
    the same messages, summary, exit status and texture files."""
    work = os.path.join(work, "batch-textures")
    a = WriteTexturedObj(work, "a.obj", 0x20)
    c = WriteTexturedObj(os.path.join(work, "other"), "c.obj", 0xd0)
    d = WriteTexturedObj(os.path.join(work, "same"), "d.obj", 0x20)
    rows = [
        ("two images under one name", [a, c], []),
        ("two images under one name, --force", [a, c], ["--force"]),
        ("one image shared by two models", [a, d], []),
    ]
    for number, (name, models, options) in enumerate(rows):
        results = {}
        for who, runner, path in (("native", native, lambda p: p), ("y3d.exe", wine, WindowsPath)):
            out = os.path.join(work, "%d-%s" % (number, who))
            textures = out + "-tex"
            run = runner.Y3d("export", *[path(m) for m in models], "-d", path(out), "--textures", path(textures),
                             "-j", "2", *options)
            text = run.stdout + b"\n" + run.stderr
            for place, token in [(path(textures), "TEX"), (path(out), "OUT")] + [(path(m), os.path.basename(m))
                                                                                 for m in models]:
                text = text.replace(place.encode(), token.encode())
            text = text.replace(b"OUT\\", b"OUT/").replace(b"TEX\\", b"TEX/")
            files = {n: ReadBytes(os.path.join(textures, n)) for n in sorted(os.listdir(textures))} \
                if os.path.isdir(textures) else {}
            outputs = sorted(os.listdir(out)) if os.path.isdir(out) else []
            results[who] = (run.returncode, text, files, outputs)
        x, y = results["native"], results["y3d.exe"]
        expected = {"tex.png": Png4x4(0x20)}
        checks.Expect("batch with --textures, %s: y3d.exe as the native y3d, exit status %d, tex.png the first "
                      "model's image" % (name, x[0]),
                      x == y and x[2] == expected and
                      (x[0] == 0) == (models[1] == d) and
                      (models[1] == d or b'the model "a.obj" of this batch wrote another image' in x[1]),
                      "native rc=%d\n%s\n  files %r %r\n  y3d.exe rc=%d\n%s\n  files %r %r" % (
                          x[0], x[1].decode("utf-8", "replace"), sorted(x[2]), x[3],
                          y[0], y[1].decode("utf-8", "replace"), sorted(y[2]), y[3]))


def RunPaths(checks, wine, native, work):
    """Paths as Windows users give them, and what an export does to an existing file."""
    example = os.path.join(SOURCE, "examples", "ship.json")
    expected = ReadBytes(os.path.join(work, "native-ship.y3d"))
    old = b"an older file that must survive\n"

    # spaces and letters beyond ASCII, in the folders and the names, both separators
    folder = os.path.join(work, "Modèles d'été", "Schiff Ärger 船")
    os.makedirs(folder)
    model = os.path.join(folder, "Schiff Ölfass.json")
    shutil.copy(example, model)
    out = os.path.join(folder, "Ergebnis übel")
    run = wine.Y3d("export", WindowsPath(model), "-o", WindowsPath(out))
    checks.Expect("a path with spaces and non-ASCII letters: written, '.y3d' added, the name in the message as given",
                  run.returncode == 0 and os.path.exists(out + ".y3d") and ReadBytes(out + ".y3d") == expected
                  and run.stdout == ("wrote %s.y3d (%d bytes)\n" % (WindowsPath(out), len(expected))).encode(),
                  run.Describe())
    for verb in (["check"], ["dump"]):
        run = wine.Y3d(verb[0], WindowsPath(out + ".y3d"))
        ref = native.Y3d(verb[0], out + ".y3d")
        checks.Expect("%s of a path with spaces and non-ASCII letters" % verb[0],
                      run.returncode == 0 and run.stdout.replace(WindowsPath(out).encode(), b"OUT") ==
                      ref.stdout.replace(out.encode(), b"OUT"), "%s\n  native %s" % (run.Describe(), ref.Describe()))
    forward = WindowsPath(out).replace("\\", "/") + " vorwärts.y3d"
    run = wine.Y3d("export", WindowsPath(model).replace("\\", "/"), "-o", forward)
    checks.Expect("forward slashes after the drive letter",
                  run.returncode == 0 and ReadBytes(out + " vorwärts.y3d") == expected, run.Describe())
    relative = wine.Y3d("export", "Schiff Ölfass.json", "-o", "..\\relativ.y3d", cwd=folder)
    checks.Expect("a relative path with backslashes",
                  relative.returncode == 0 and ReadBytes(os.path.join(os.path.dirname(folder), "relativ.y3d")) == expected,
                  relative.Describe())

    # a path longer than the system's usual 260 characters: read, and written
    # as the native y3d writes it (or refused as it refuses it)
    deep = folder
    while len(WindowsPath(deep)) < 300:
        deep = os.path.join(deep, "tief verschachtelt ü")
    os.makedirs(deep)
    longIn = os.path.join(deep, "gelesen.y3d")
    shutil.copy(os.path.join(work, "native-ship.y3d"), longIn)
    for verb in ("check", "dump"):
        run = wine.Y3d(verb, WindowsPath(longIn))
        ref = native.Y3d(verb, longIn)
        checks.Expect("%s of a path of %d characters" % (verb, len(WindowsPath(longIn))),
                      run.returncode == 0 and run.stdout.replace(WindowsPath(longIn).encode(), b"IN") ==
                      ref.stdout.replace(longIn.encode(), b"IN"), run.Describe())
    longOut = os.path.join(deep, "lang.y3d")
    with open(longOut, "wb") as f:
        f.write(old)
    run = wine.Y3d("export", WindowsPath(model), "-o", WindowsPath(longOut), "--force")
    nativeLong = os.path.join(deep, "nativ.y3d")
    ref = native.Y3d("export", model, "-o", nativeLong, "--force")
    checks.Expect("export to a path of %d characters: as the native y3d, no temporary file" % len(WindowsPath(longOut)),
                  run.returncode == ref.returncode and TempFilesIn(deep) == [] and
                  ReadBytes(longOut) == (expected if ref.returncode == 0 else old) and
                  run.stderr.replace(WindowsPath(longOut).encode(), b"OUT") == ref.stderr.replace(nativeLong.encode(), b"OUT"),
                  "%s\n  native %s" % (run.Describe(), ref.Describe()))

    # an existing OUT: kept without --force, replaced with it
    target = os.path.join(folder, "vorhanden.y3d")
    with open(target, "wb") as f:
        f.write(old)
    run = wine.Y3d("export", WindowsPath(model), "-o", WindowsPath(target))
    checks.Expect("an existing OUT without --force: exit 1, the old file intact, the remedy named",
                  run.returncode == 1 and ReadBytes(target) == old
                  and run.stderr == ("y3d: %s: already exists; use --force to replace it\n" % WindowsPath(target)).encode(),
                  run.Describe())
    run = wine.Y3d("export", WindowsPath(model), "-o", WindowsPath(target), "--force")
    checks.Expect("an existing OUT with --force: replaced by the model's file",
                  run.returncode == 0 and ReadBytes(target) == expected, run.Describe())

    # failing exports over an existing file: the old file stays, nothing else appears
    with open(target, "wb") as f:
        f.write(old)
    noTexture = WriteModel(os.path.join(folder, "ohne Textur.json"),
                           {"materials": [dict(TEXTURED, diffuseTexture="")], "meshes": [Mesh("hull", 0)]})
    noMesh = WriteModel(os.path.join(folder, "ohne Netz.json"), {
        "materials": [TEXTURED], "meshes": [Mesh("Hull", 0)],
        "bones": [{"name": "scene root"}, {"name": "hull0", "parent": "scene root"},
                  {"name": "m_hull", "parent": "hull0"}]})
    before = sorted(os.listdir(folder))
    for name, failing in (("a mesh without texture", noTexture), ("a mesh node without mesh", noMesh)):
        run = wine.Y3d("export", WindowsPath(failing), "-o", WindowsPath(target), "--force")
        ref = native.Y3d("export", failing, "-o", os.path.join(work, "never.y3d"), "--force")
        checks.Expect("%s, over an existing file with --force: exit 1, the old file intact, no temporary file, "
                      "the native messages" % name,
                      run.returncode == 1 and ReadBytes(target) == old and sorted(os.listdir(folder)) == before
                      and run.stderr.replace(WindowsPath(failing).encode(), b"MODEL") ==
                      ref.stderr.replace(failing.encode(), b"MODEL"),
                      "%s\n  native %s" % (run.Describe(), ref.Describe()))
    # Paths that begin with "/" (the drive's root under Wine) are arguments,
    # never Windows-style options: the same answers as the native y3d.
    slashed = os.path.join(work, "slashed")
    os.makedirs(slashed)
    for arguments in (["check", os.path.join(work, "native-ship.y3d")], ["dump", os.path.join(work, "native-ship.y3d")],
                      ["info", example], ["export", example, "-o", os.path.join(slashed, "ship.y3d"), "--force"]):
        a, b = native.Y3d(*arguments), wine.Y3d(*arguments, cwd=work)
        checks.Expect("y3d %s /...: the path is an argument, as natively" % arguments[0],
                      arguments[1].startswith("/") and a.returncode == 0 and
                      (a.returncode, a.stdout, a.stderr) == (b.returncode, b.stdout, b.stderr),
                      "native %s\n  y3d.exe %s" % (a.Describe(), b.Describe()))
    run = wine.Y3d("check", "/help", cwd=work)
    checks.Expect("y3d check /help: a file named so, not the help",
                  run.returncode == 1 and b"/help" in run.stderr and not run.stdout, run.Describe())

    # OUT a folder, or ending in a separator: FOLDER\NAME.y3d
    os.makedirs(os.path.join(folder, "Ordner.y3d"))
    run = wine.Y3d("export", WindowsPath(model), "-o", WindowsPath(os.path.join(folder, "Ordner.y3d")), "--force")
    checks.Expect("OUT is a folder: FOLDER\\NAME.y3d written",
                  run.returncode == 0 and ReadBytes(os.path.join(folder, "Ordner.y3d", "Schiff Ölfass.y3d")) == expected,
                  run.Describe())
    os.makedirs(os.path.join(folder, "neu"))
    run = wine.Y3d("export", WindowsPath(model), "-o", WindowsPath(os.path.join(folder, "neu")) + "\\", "--force")
    checks.Expect("OUT ending in a backslash: FOLDER\\NAME.y3d written",
                  run.returncode == 0 and ReadBytes(os.path.join(folder, "neu", "Schiff Ölfass.y3d")) == expected,
                  run.Describe())
    run = wine.Y3d("export", WindowsPath(model), "-o", WindowsPath(os.path.join(folder, "fehlt", "x.y3d")))
    checks.Expect("OUT in a missing folder: exit 1, the folder named",
                  run.returncode == 1 and b"no such folder" in run.stderr and
                  not os.path.exists(os.path.join(folder, "fehlt")), run.Describe())


def WaitFor(condition, seconds=60):
    end = time.time() + seconds
    while time.time() < end:
        if condition():
            return True
        time.sleep(0.05)
    return False


def RunInterrupts(checks, wine, native, work):
    """An export stopped with its temporary file open: by Ctrl-C (Wine hands SIGINT
    to the console handler) or killed outright. No temporary file may stay, and
    the old file must be as it was."""
    paused = os.path.join(os.path.dirname(wine.exe), "y3d_paused.exe")
    if not checks.Expect("y3d_paused.exe is built", os.path.exists(paused)):
        return
    folder = os.path.join(work, "unterbrochen")
    os.makedirs(folder)
    model = os.path.join(folder, "ship.json")
    shutil.copy(os.path.join(SOURCE, "examples", "ship.json"), model)
    target = os.path.join(folder, "ship.y3d")
    old = b"an older file that must survive\n"
    environment = dict(wine.environment, Y3D_TEST_PAUSE_AT_BYTE="100")

    def Start(*arguments):
        return subprocess.Popen([wine.wine, paused] + list(arguments), env=environment, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    for how, stop in (("Ctrl-C", signal.SIGINT), ("killed", signal.SIGKILL)):
        with open(target, "wb") as f:
            f.write(old)
        p = Start("export", WindowsPath(model), "-o", WindowsPath(target), "--force")
        line = p.stderr.readline()
        opened = TempFilesIn(folder)
        p.send_signal(stop)
        out, err = p.communicate(timeout=60)
        gone = WaitFor(lambda: TempFilesIn(folder) == [], 10)
        checks.Expect("an export %s while its temporary file is open: a failing status, no temporary file, "
                      "the old file intact" % how,
                      line == b"paused\n" and len(opened) == 1 and p.returncode != 0 and gone
                      and ReadBytes(target) == old,
                      "paused line %r, temporary files then %r, now %r, rc=%r, stderr %r" % (
                          line, opened, TempFilesIn(folder), p.returncode, err[-500:]))

    # a batch ended while its export processes hold their temporary files
    batch = os.path.join(folder, "stapel")
    models = []
    for i in range(3):
        models.append(os.path.join(folder, "ship%d.json" % i))
        shutil.copy(model, models[-1])
    for how, stop in (("Ctrl-C", signal.SIGINT), ("killed", signal.SIGKILL)):
        shutil.rmtree(batch, ignore_errors=True)
        p = Start("export", *[WindowsPath(m) for m in models], "-d", WindowsPath(batch), "-j", "3")
        opened = WaitFor(lambda: os.path.isdir(batch) and len(TempFilesIn(batch)) == 3)
        p.send_signal(stop)
        p.communicate(timeout=60)
        gone = WaitFor(lambda: TempFilesIn(batch) == [], 20)
        checks.Expect("a batch %s while its three exports hold their temporary files: none stays, no file written"
                      % how, opened and p.returncode != 0 and gone and os.listdir(batch) == [],
                      "opened %r, rc=%r, left %r" % (opened, p.returncode, os.listdir(batch) if os.path.isdir(batch) else None))

    # Ctrl-C while the model's file is being saved, its texture written
    # already: the texture goes with it, in an export alone and in a batch,
    # whose later models wait for the first before they write theirs.
    textured = os.path.join(folder, "mit Texturen")
    models = texturedModels = [WriteTexturedObj(os.path.join(textured, n), n + ".obj", 0x20) for n in ("a", "b", "c")]
    textures = os.path.join(textured, "tex")
    out = os.path.join(textured, "out")
    for how, arguments in (("an export", [WindowsPath(models[0]), "-o", WindowsPath(os.path.join(out, "a.y3d"))]),
                           ("a batch", [WindowsPath(m) for m in models] + ["-d", WindowsPath(out), "-j", "3"])):
        shutil.rmtree(textures, ignore_errors=True)
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        p = Start("export", *arguments, "--textures", WindowsPath(textures))
        written = WaitFor(lambda: len(TempFilesIn(out)) == 1 and os.path.exists(os.path.join(textures, "tex.png")))
        p.send_signal(signal.SIGINT)
        p.communicate(timeout=60)
        gone = WaitFor(lambda: TempFilesIn(out) == [] and not os.path.exists(os.path.join(textures, "tex.png")), 20)
        checks.Expect("%s with --textures, Ctrl-C while its texture is written and its model file not yet: "
                      "the texture taken back, no file written" % how,
                      written and p.returncode != 0 and gone and os.listdir(out) == [],
                      "texture and temporary file seen %r, rc=%r, left %r and %r" % (
                          written, p.returncode, os.listdir(out),
                          os.listdir(textures) if os.path.isdir(textures) else None))

    # Ctrl-C just after the model's file has been moved into place: the
    # export goes on, keeps its texture, reports the file and exits 0, as on
    # Linux, where the signals wait.
    shutil.rmtree(textures, ignore_errors=True)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    target = os.path.join(out, "a.y3d")
    p = subprocess.Popen([wine.wine, paused, "export", WindowsPath(models[0]), "-o", WindowsPath(target),
                          "--textures", WindowsPath(textures)],
                         env=dict(wine.environment, Y3D_TEST_PAUSE_AFTER_MOVE="3000"), stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    lines = [p.stderr.readline(), p.stderr.readline()]  # after the texture's move, then the model file's
    p.send_signal(signal.SIGINT)
    printed, err = p.communicate(timeout=60)
    kept = os.path.exists(os.path.join(textures, "tex.png"))
    checks.Expect("an export with --textures, Ctrl-C just after its model file is in place: the texture kept, "
                  "the file reported, exit status 0",
                  lines == [b"paused\n"] * 2 and p.returncode == 0 and os.path.exists(target) and kept and
                  printed.startswith(b"wrote "),
                  "paused lines %r, rc=%r, texture kept %r, stdout %r, stderr %r" % (
                      lines, p.returncode, kept, printed[-300:], err[-500:]))

    # The batch's worker processes in this Wine prefix.
    def Workers():
        found = set()
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    line = f.read()
                with open("/proc/%s/environ" % pid, "rb") as f:
                    ours = ("WINEPREFIX=%s" % wine.prefix).encode() in f.read().split(b"\0")
            except OSError:
                continue
            if ours and b"--batch-worker-process" in line:
                found.add(int(pid))
        return found

    # A batch with --textures killed outright while its worker saves a model
    # whose texture it has written: the worker sees the batch end, takes the
    # texture back and ends, as on Linux.
    shutil.rmtree(textures, ignore_errors=True)
    outFolder = os.path.join(textured, "out")
    shutil.rmtree(outFolder, ignore_errors=True)
    os.makedirs(outFolder)
    p = Start("export", *[WindowsPath(m) for m in texturedModels[:2]], "-d", WindowsPath(outFolder), "-j", "1",
              "--textures", WindowsPath(textures))
    texture = os.path.join(textures, "tex.png")
    written = WaitFor(lambda: len(TempFilesIn(outFolder)) == 1 and os.path.exists(texture))
    p.send_signal(signal.SIGKILL)
    p.communicate(timeout=60)
    gone = WaitFor(lambda: not os.path.exists(texture) and TempFilesIn(outFolder) == [] and not Workers(), 20)
    checks.Expect("a batch with --textures killed outright mid-model: its worker takes the texture back and ends, "
                  "no file written",
                  written and gone and os.listdir(outFolder) == [],
                  "texture and temporary file seen %r, left %r and %r, workers %r" % (
                      written, os.listdir(outFolder), os.listdir(textures) if os.path.isdir(textures) else None,
                      Workers()))

    # A worker that dies mid-batch: killed from outside while its model's
    # file is being saved. Only that model fails, with what its worker wrote
    # and how it ended; a new worker takes the next models.
    bare = WriteModel(os.path.join(folder, "bare.json"),
                      {"materials": [dict(TEXTURED, diffuseTexture="")], "meshes": [Mesh("hull", 0)]})
    models = [os.path.join(folder, "ship0.json"), bare, os.path.join(folder, "ship1.json")]
    shutil.rmtree(batch, ignore_errors=True)
    reference = native.Y3d("export", bare, "-d", os.path.join(folder, "native-bare"))
    p = Start("export", *[WindowsPath(m) for m in models], "-d", WindowsPath(batch), "-j", "1")
    killed = []
    for _ in range(2):  # ship0's worker, then ship1's: bare is exported in between
        paused = WaitFor(lambda: os.path.isdir(batch) and len(TempFilesIn(batch)) == 1 and
                         len(Workers() - set(killed)) == 1)
        if not paused:
            break
        killed.append((Workers() - set(killed)).pop())
        os.kill(killed[-1], signal.SIGKILL)
        WaitFor(lambda: TempFilesIn(batch) == [], 20)
    out, err = p.communicate(timeout=120)
    blocks = ["failed: %s\npaused\ny3d: the export process ended with status 0x" % WindowsPath(m)
              for m in (models[0], models[2])]
    bareBlock = reference.stderr.replace(bare.encode(), WindowsPath(bare).encode())
    checks.Expect("a batch whose worker is killed mid-model, twice: those models fail with what their workers "
                  "wrote, a new worker exports the next, the summary and exit status 1",
                  len(killed) == 2 and p.returncode == 1 and out.startswith(b"exported 0 of 3 models into ") and
                  all(block.encode() in err for block in blocks) and bareBlock in err and
                  os.listdir(batch) == [],
                  "killed %r, rc=%r\n  stdout %r\n  stderr %r\n  native bare %r" % (
                      killed, p.returncode, out[-500:], err[-1500:], reference.stderr[-500:]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--windows-build", required=True)
    parser.add_argument("--native-build", required=True)
    options = parser.parse_args()

    checks = cChecks()
    wine = cWine64(options.windows_build)
    native = cNative(options.native_build)
    if not os.access(native.y3d, os.X_OK):
        print("converter wine tests: the native y3d is not built at %s" % native.y3d)
        return 1
    work = os.path.abspath(os.path.join(options.windows_build, "wine-test"))
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)

    CheckImports(checks, wine.exe)
    wine.Start()
    try:
        RunSameAsNative(checks, wine, native, work)
        RunForeignFormats(checks, wine, native, work)
        RunComparisons(checks, wine, native, os.path.join(work, "models"))
        RunPaths(checks, wine, native, work)
        RunInterrupts(checks, wine, native, work)
        RunBatchOptions(checks, wine, native, work)
        RunBatchTextures(checks, wine, native, work)
    finally:
        wine.Stop()
    if checks.failures:
        print("converter wine tests: %d of %d checks failed" % (len(checks.failures), checks.count))
        return 1
    print("converter wine tests: all %d checks passed" % checks.count)
    return 0


if __name__ == "__main__":
    sys.exit(main())
