#!/usr/bin/env python3
"""The Blender add-on with the y3d.exe of its zip, in real Blender on Linux.

The zip is packed with y3d.exe and installed as a user installs it; the
add-on's converter is then y3d-wine.sh, which runs the installed y3d.exe
under Wine, and the Linux add-on test (tests/blender/addon_test.py) runs
through it: File > Export and File > Import on the same scenes. Then
blender_platform_check.py: with nothing set, the add-on picks the bundled
y3d.exe on Windows.

    blender_windows_test.py --windows-build DIR --work DIR
"""
import argparse
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
from converter_wine_tests import cWine64  # noqa: E402

BLENDER = ["blender", "-b", "--factory-startup", "--python-exit-code", "1", "--python"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--windows-build", required=True)
    parser.add_argument("--work", required=True)
    options = parser.parse_args()
    work = os.path.abspath(options.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    wine = cWine64(options.windows_build)
    wine.prefix = os.path.join(work, "wine-prefix")
    wine.environment["WINEPREFIX"] = wine.prefix

    archive = os.path.join(work, "io_scene_y3d.zip")
    subprocess.run([sys.executable, os.path.join(SOURCE, "tools", "pack_blender_addon.py"),
                    os.path.join(SOURCE, "blender", "io_scene_y3d"), archive, wine.exe], check=True,
                   stdout=subprocess.DEVNULL)
    scripts = os.path.join(work, "user-scripts")
    environment = dict(wine.environment, BLENDER_USER_SCRIPTS=scripts)
    # Blender takes the Python of the first python3 on PATH for its own: the
    # folder of the one that runs this script, when that is not the
    # system's (pyenv, a virtual environment), is kept out of its PATH.
    own = os.path.dirname(os.path.abspath(sys.executable))
    if own not in ("/usr/bin", "/bin", "/usr/local/bin"):
        environment["PATH"] = os.pathsep.join(d for d in environment.get("PATH", "").split(os.pathsep)
                                              if os.path.abspath(d) != own)
    log = os.path.join(work, "log.txt")
    wine.Start()
    try:
        with open(log, "w") as out:
            installed = subprocess.run(BLENDER + [os.path.join(SOURCE, "tests", "blender", "install_zip.py"), "--",
                                                  archive], env=environment, stdout=out, stderr=subprocess.STDOUT)
            addons = os.path.join(scripts, "addons")
            environment.update(Y3D_WINE=wine.wine, Y3D_WINE_EXE=os.path.join(addons, "io_scene_y3d", "y3d.exe"))
            tested = subprocess.run(BLENDER + [os.path.join(SOURCE, "tests", "blender", "addon_test.py"), "--",
                                               os.path.join(HERE, "y3d-wine.sh"), addons, os.path.join(work, "addon"),
                                               os.path.join(SOURCE, "examples", "ship.json")],
                                    env=environment, stdout=out, stderr=subprocess.STDOUT, timeout=1800)
            found = subprocess.run(BLENDER + [os.path.join(HERE, "blender_platform_check.py"), "--", archive],
                                   env=environment, stdout=out, stderr=subprocess.STDOUT)
    finally:
        wine.Stop()
    with open(log, encoding="utf-8", errors="replace") as f:
        lines = f.read().splitlines()
    failed = installed.returncode or tested.returncode or found.returncode
    for line in lines:
        if line.startswith("blender add-on") or failed and (
                line.startswith(("FAIL", "Traceback", "  ")) or "Error" in line):
            print(line)
    if failed:
        print("blender add-on through y3d.exe under Wine: failed (the whole log is %s)" % log)
        return 1
    print("blender add-on through y3d.exe under Wine: export and import pass, the bundled y3d.exe is found")
    return 0


if __name__ == "__main__":
    sys.exit(main())
