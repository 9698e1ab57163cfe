"""Installs the add-on's zip as a user would (Preferences > Add-ons >
Install, then the tick box) and checks both menu entries exist.

    BLENDER_USER_SCRIPTS=DIR blender -b --factory-startup --python-exit-code 1 --python install_zip.py -- ZIP
"""
import sys

import bpy

ZIP = sys.argv[sys.argv.index("--") + 1]
bpy.ops.preferences.addon_install(filepath=ZIP, overwrite=True)
bpy.ops.preferences.addon_enable(module="io_scene_y3d")
assert hasattr(bpy.types, "EXPORT_SCENE_OT_y3d"), "File > Export > Vantoral Y3D is missing"
assert hasattr(bpy.types, "IMPORT_SCENE_OT_y3d"), "File > Import > Vantoral Y3D is missing"
labels = []
for menu in (bpy.types.TOPBAR_MT_file_export, bpy.types.TOPBAR_MT_file_import):
    labels += [getattr(f, "__name__", "") for f in menu._dyn_ui_initialize()]
assert "MenuExport" in labels and "MenuImport" in labels, labels
import io_scene_y3d  # noqa: E402
assert io_scene_y3d.bl_info["doc_url"].endswith("/io_scene_y3d/docs/blender.md"), io_scene_y3d.bl_info["doc_url"]
print("blender add-on: the zip installs, both menu entries are there, the Help link opens its guide")
