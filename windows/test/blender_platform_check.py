"""Run inside Blender: the add-on's zip installed as a user installs it, then
the converter the add-on finds with nothing set (no preference, no Y3D, no
y3d on PATH): on Windows (sys.platform "win32") the y3d.exe inside the zip,
elsewhere none, as y3d.exe does not run there.

    BLENDER_USER_SCRIPTS=DIR blender -b --factory-startup --python-exit-code 1 --python blender_platform_check.py -- ZIP
"""
import os
import stat
import sys

import bpy

ZIP = sys.argv[sys.argv.index("--") + 1]
bpy.ops.preferences.addon_install(filepath=ZIP, overwrite=True)
bpy.ops.preferences.addon_enable(module="io_scene_y3d")
converter = sys.modules["io_scene_y3d.converter"]
shipped = os.path.join(os.path.dirname(os.path.abspath(converter.__file__)), "y3d.exe")
assert os.path.isfile(shipped), "the zip carries no y3d.exe"
# Windows knows no execute bit: every file may be run.
os.chmod(shipped, os.stat(shipped).st_mode | stat.S_IXUSR)
os.environ.pop("Y3D", None)
os.environ["PATH"] = ""
platform = sys.platform
failures = []
try:
    for system, expected in (("win32", shipped), ("linux", None)):
        sys.platform = system
        found = converter.Find(bpy.context)
        ok = found == expected
        print(("ok   " if ok else "FAIL ") + "sys.platform %s, nothing set: the add-on runs %s (found %s)"
              % (system, expected, found))
        if not ok:
            failures.append(system)
finally:
    sys.platform = platform
print("blender add-on on Windows: %s" % ("the bundled y3d.exe is found" if not failures else "FAILED"))
sys.exit(1 if failures else 0)
