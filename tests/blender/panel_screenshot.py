"""A screenshot of File > Export > Vantoral Y3D (.y3d), for the README.
Runs Blender with a window (under Xvfb):

    xvfb-run -a -s "-screen 0 1400x900x24" blender --factory-startup --python panel_screenshot.py -- ADDON_DIR OUT_PNG FOLDER

FOLDER is where the file browser opens; the picture is taken once the
export panel is up, then Blender quits.
"""
import os
import sys

import bpy

ADDON_DIR, OUT_PNG, FOLDER = sys.argv[sys.argv.index("--") + 1:][:3]
sys.path.insert(0, ADDON_DIR)
import io_scene_y3d  # noqa: E402

io_scene_y3d.register()


def Shoot():
    window = bpy.context.window_manager.windows[-1]
    with bpy.context.temp_override(window=window, screen=window.screen, area=window.screen.areas[0]):
        bpy.ops.screen.screenshot(filepath=OUT_PNG)
    bpy.ops.wm.quit_blender()


def OpenExportPanel():
    bpy.ops.export_scene.y3d('INVOKE_DEFAULT', filepath=os.path.join(FOLDER, "ship.y3d"), tree='game')
    bpy.app.timers.register(Shoot, first_interval=3.0)


bpy.app.timers.register(OpenExportPanel, first_interval=2.0)
