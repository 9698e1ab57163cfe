#!/usr/bin/env python3
"""Packs the Blender add-on into one zip that Blender's Preferences > Add-ons
> Install takes, with its guide (docs/blender.md and its picture) under
docs/, where the add-on's Help link points. When a Windows converter has
been built (dist/y3d.exe, by `make windows`), it goes into the add-on's
folder beside its code, where the add-on looks for it, so that a Windows
user installs one file.

    pack_blender_addon.py ADDON_DIR OUT_ZIP [Y3D_EXE]
"""
import os
import sys
import zipfile


def Pack(addon_dir, out_zip, converter=None):
    package = os.path.basename(os.path.normpath(addon_dir))
    os.makedirs(os.path.dirname(os.path.abspath(out_zip)), exist_ok=True)
    partial = out_zip + ".partial"
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED) as archive:
        for name in sorted(os.listdir(addon_dir)):
            if name.endswith(".py"):
                # A fixed date: the same add-on gives the same zip.
                info = zipfile.ZipInfo(package + "/" + name, date_time=(2020, 1, 1, 0, 0, 0))
                info.compress_type = zipfile.ZIP_DEFLATED
                info.external_attr = 0o644 << 16
                with open(os.path.join(addon_dir, name), "rb") as source:
                    archive.writestr(info, source.read())
        docs = os.path.join(os.path.dirname(os.path.abspath(addon_dir.rstrip("/"))), "..", "docs")
        for name in ("blender.md", "blender-export-panel.png"):
            path = os.path.join(docs, name)
            if os.path.isfile(path):
                info = zipfile.ZipInfo(package + "/docs/" + name, date_time=(2020, 1, 1, 0, 0, 0))
                info.compress_type = zipfile.ZIP_DEFLATED
                info.external_attr = 0o644 << 16
                with open(path, "rb") as source:
                    archive.writestr(info, source.read())
        if converter:
            info = zipfile.ZipInfo(package + "/" + os.path.basename(converter), date_time=(2020, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o755 << 16
            with open(converter, "rb") as source:
                archive.writestr(info, source.read())
    os.replace(partial, out_zip)


if __name__ == "__main__":
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    converter = sys.argv[3] if len(sys.argv) == 4 and os.path.isfile(sys.argv[3]) else None
    Pack(sys.argv[1], sys.argv[2], converter)
    print("wrote %s%s" % (sys.argv[2], " (with %s)" % converter if converter else ""))
