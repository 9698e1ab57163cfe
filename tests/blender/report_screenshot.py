"""Pictures of the add-on's report as a user sees it, for docs/blender.md:
a refused export (materials without an image) and a successful one, each
run from File > Export's panel (Enter pressed in it), the Info editor in the
largest area. Runs Blender with a window, under Xvfb, with simulated events:

    xvfb-run -a -s "-screen 0 1400x900x24" blender --factory-startup --enable-event-simulate \
        --python report_screenshot.py -- Y3D ADDON_DIR REFUSED_PNG EXPORTED_PNG FOLDER
"""
import os
import sys

import bpy

Y3D, ADDON_DIR, REFUSED_PNG, EXPORTED_PNG, FOLDER = sys.argv[sys.argv.index("--") + 1:][:5]
sys.path.insert(0, ADDON_DIR)
os.environ["Y3D"] = Y3D
import io_scene_y3d  # noqa: E402

io_scene_y3d.register()


def Window():
    return bpy.context.window_manager.windows[0]


def Press(key, window=None):
    window = window or bpy.context.window_manager.windows[-1]
    window.event_simulate(type=key, value='PRESS')
    window.event_simulate(type=key, value='RELEASE')


def Scene(textured):
    for obj in list(bpy.data.objects):
        bpy.data.objects.remove(obj)
    image = bpy.data.images.new("hull", 8, 8)
    image.filepath_raw = os.path.join(FOLDER, "hull.png")
    image.file_format = 'PNG'
    image.save()
    for name, location in (("Hull", (0, 0, 0)), ("Tower", (0, 0, 2)), ("Ghost", (3, 0, 0))):
        bpy.ops.mesh.primitive_cube_add(location=location)
        obj = bpy.context.object
        obj.name = name
        material = bpy.data.materials.new("paint_" + name.lower())
        material.use_nodes = True
        if textured:
            node = material.node_tree.nodes.new("ShaderNodeTexImage")
            node.image = image
            material.node_tree.links.new(node.outputs["Color"],
                                         material.node_tree.nodes["Principled BSDF"].inputs["Base Color"])
        obj.data.materials.append(material)
    bpy.data.objects["Ghost"].hide_set(True)
    if textured:
        bpy.data.objects["Tower"].name = "m_tower"
        bpy.data.objects["Hull"].name = "m_hull"
        bpy.data.objects["m_hull"].scale = (1.0, 2.0, 1.0)


def Shoot(path):
    window = Window()
    with bpy.context.temp_override(window=window, screen=window.screen, area=window.screen.areas[0]):
        bpy.ops.screen.screenshot(filepath=path)


def Steps():
    """Each step returns the seconds until the next one."""
    window = Window()
    area = max(window.screen.areas, key=lambda a: a.width * a.height)
    area.type = 'INFO'
    window.event_simulate(type='MOUSEMOVE', value='NOTHING', x=700, y=450)
    Press('ESC', window)  # the splash screen
    yield 1.0
    for textured, path, name in ((False, REFUSED_PNG, "refused.y3d"), (True, EXPORTED_PNG, "ship.y3d")):
        Scene(textured)
        region = next(r for r in area.regions if r.type == 'WINDOW')
        with bpy.context.temp_override(window=window, screen=window.screen, area=area, region=region):
            bpy.ops.info.select_all(action='SELECT')
            bpy.ops.info.report_delete()
        bpy.ops.export_scene.y3d('INVOKE_DEFAULT', filepath=os.path.join(FOLDER, name))
        yield 1.5
        browser = bpy.context.window_manager.windows[-1]
        browser.event_simulate(type='MOUSEMOVE', value='NOTHING', x=1100, y=300)
        Press('RET', browser)
        yield 2.0
        Shoot(path)
        Press('ESC', window)
        yield 1.0
    bpy.ops.wm.quit_blender()


STEPS = Steps()


def Next():
    try:
        return next(STEPS)
    except StopIteration:
        return None


bpy.app.timers.register(Next, first_interval=2.0)
