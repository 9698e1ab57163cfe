#!/usr/bin/env python3
"""The add-on's parts that need no Blender, in plain Python: the names and
words of the report (words.py) and the file rules (files.py).

    python3 words_test.py ADDON_DIR
"""
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.join(sys.argv[1], "io_scene_y3d") if len(sys.argv) > 1 else "blender/io_scene_y3d")
import files  # noqa: E402
import words  # noqa: E402

failures = []


def Check(condition, what):
    if not condition:
        print("FAIL " + what)
        failures.append(what)


names = words.Names(objects=["Hull", "m_tower", "Lifter_123-923_0_Parts_1.001", "Rig"],
                    meshes={"Cube.004": ["Hull"]}, bones={"Bone": "Rig"}, materials=["paint", "!lambert_hull!b"])
for kind, name, label in (
        ("mesh", "Hull", 'object "Hull"'),
        ("mesh", "Hull_2", 'object "Hull"'),
        ("mesh", "Hull-1", 'object "Hull"'),
        ("mesh", "Cube.004", 'object "Hull"'),
        ("node", "tower", 'object "m_tower"'),
        ("mesh", "Lifter_123-923_0_Parts_1.001_2", 'object "Lifter_123-923_0_Parts_1.001"'),
        ("mesh", "Lifter_123-923_0_Parts_1.00_4", 'object "Lifter_123-923_0_Parts_1.001"'),
        ("node", "Bone", 'bone "Bone" of armature "Rig"'),
        ("node", "lod0", 'node "lod0"'),
        ("material", "paint", 'material "paint"'),
        ("material", "material0", "the objects without a material"),
        ("material", "DefaultMaterial", "the objects without a material")):
    Check(names.Label(kind, name) == label, "%s %r is %s, not %s" % (kind, name, label, names.Label(kind, name)))

Check(names.Reword('mesh "Hull_2" hangs under node \'lod0\'') == 'object "Hull" hangs under node "lod0"',
      "Reword: %s" % names.Reword('mesh "Hull_2" hangs under node \'lod0\''))
for text, free in (
        ("name a texture file, or export with --default-texture NAME", "name a texture file"),
        ("it has none (--textures DIR writes it out)", "it has none"),
        ("left out; y3d info lists them all", "left out"),
        ("nothing to strip", "nothing to strip"),
        ("rename it, or hide it", "rename it, or hide it"),
        ("--allow-loss exports without them", "")):
    Check(words.NoCommandLine(text) == free, "NoCommandLine(%r) is %r" % (text, words.NoCommandLine(text)))

# Every remedy code the converter's report gives has its words here.
report = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cli", "Report.cpp")
with open(report) as f:
    remedies = set(re.findall(r'\{(?:k\w+|nullptr), (?:"[^"]*"|nullptr), "[a-z-]+", "([a-z-]+)"\}', f.read()))
Check(len(remedies) > 10, "the remedy codes found in %s" % report)
for code in sorted(remedies):
    Check(code in words.REMEDIES, "the remedy %r of the converter has words in Blender" % code)

# Every remedy and group is worded without an option.
for text in list(words.REMEDIES.values()) + list(words.GROUPS.values()):
    Check("--" not in text and "y3d " not in text, "no command line in %r" % text)

findings, end = words.ParseReport('\n'.join((
    'wrote x.y3d',
    '{"code":"scale-left-out","severity":"warning","item":{"kind":"node","name":"m_tower"},"remedy":"apply-scale",'
    '"text":"node \'m_tower\' has a scale of (1, 3, 2); the file cannot hold it, so it is left out"}',
    '{"code":"written","severity":"info","item":{"kind":"","name":""},"remedy":"","text":"","path":"x.y3d",'
    '"end":true}')))
Check(len(findings) == 1 and end and end["code"] == "written", "ParseReport: %s %s" % (findings, end))
lines = words.ReportLines(findings, words.Names(objects=["m_tower"], scales={"m_tower": (1.0, 2.0, 3.0)}))
Check(lines and lines[0][0] == "WARNING" and "(1, 2, 3)" in lines[0][1] and "Object > Apply > Scale" in lines[0][1],
      "a scale in Blender's axes with its remedy: %s" % lines)

for name, safe in (("hull", "hull"), ("../a/b:c*", "a_b_c"), ("CON", "_CON"), ("hull.v2", "hull_v2"),
                   ("", "texture"), ("x" * 100, "x" * 64), ("é" * 40, "é" * 32)):
    Check(files.SafeBaseName(name) == safe, "SafeBaseName(%r) is %r" % (name, files.SafeBaseName(name)))
Check(files.RelativeUri("a b%#?.png") == "a%20b%25%23%3F.png", "RelativeUri: %s" % files.RelativeUri("a b%#?.png"))
Check(files.ImageExtension(b"\x89PNG\r\n\x1a\n....") == ".png" and files.ImageExtension(b"\xff\xd8\xff\xe0") == ".jpg",
      "the extension from the bytes")
with tempfile.TemporaryDirectory() as folder:
    fifo = os.path.join(folder, "pipe")
    os.mkfifo(fifo)
    data, why = files.ReadRegularFile(fifo)
    Check(data is None and why == "not a regular file", "a FIFO is not read: %s" % why)
    target = os.path.join(folder, "t.png")
    Check(files.WriteNew(target, b"one", replace=False) is None, "a new file is written")
    Check(files.WriteNew(target, b"two", replace=False) == "already exists", "an existing one is not replaced")
    Check(open(target, "rb").read() == b"one", "and keeps its bytes")
    Check(files.WriteNew(target, b"two", replace=True) is None and open(target, "rb").read() == b"two",
          "replace replaces it")
    Check(files.WriteNew(fifo, b"x", replace=True) == "is not a regular file", "a FIFO is never replaced")
    Check(sorted(os.listdir(folder)) == ["pipe", "t.png"], "no temporary file left: %s" % os.listdir(folder))

print("blender add-on: %s" % ("the words and file rules hold" if not failures else "%d failed" % len(failures)))
sys.exit(1 if failures else 0)
