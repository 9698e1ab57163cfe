"""The Blender add-on in real Blender, run headless:

    blender -b --factory-startup --python-exit-code 1 --python addon_test.py -- Y3D ADDON_DIR WORK_DIR SHIP_JSON

1. A ship built as a modder would (two textured mesh objects, one material
   with a shading prefix and a flag; empties s_gun with a comment, l_nav,
   e_smoke; no m_ names, no pass names) exported through File > Export >
   Vantoral Y3D and read back with `y3d dump --json`.
2. An untextured scene refused with the converter's message and no file.
3. examples/ship.json exported by the converter, imported into Blender,
   exported again: the same node tree, materials and meshes.
"""
import json
import os
import subprocess
import sys
import traceback

import bpy

Y3D, ADDON_DIR, WORK, SHIP_JSON = sys.argv[sys.argv.index("--") + 1:][:4]
sys.path.insert(0, ADDON_DIR)
os.environ["Y3D"] = Y3D
os.makedirs(WORK, exist_ok=True)

import io_scene_y3d  # noqa: E402

failures = []


def Check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)


def Dump(path):
    out = subprocess.run([Y3D, "dump", path, "--json"], stdout=subprocess.PIPE, check=True, text=True).stdout
    return json.loads(out)


def Nodes(dump):
    return {node["number"]: node for node in dump["nodes"]}


def PathOf(dump, node):
    """The names from the root down to node."""
    nodes = Nodes(dump)
    names = []
    while node is not None:
        names.append(node["name"])
        node = nodes.get(node["parent"])
    return "/".join(reversed(names))


def EmptyScene():
    bpy.ops.wm.read_factory_settings(use_empty=True)


def TexturedMaterial(name, colour, image_name):
    material = bpy.data.materials.new(name)
    material.use_nodes = True
    shader = material.node_tree.nodes["Principled BSDF"]
    shader.inputs["Base Color"].default_value = colour
    image = bpy.data.images.new(image_name, 8, 8)
    image.filepath_raw = os.path.join(WORK, image_name + ".png")
    image.file_format = 'PNG'
    image.save()
    texture = material.node_tree.nodes.new("ShaderNodeTexImage")
    texture.image = image
    material.node_tree.links.new(texture.outputs["Color"], shader.inputs["Base Color"])
    return material


def Empty(name, location, parent=None):
    empty = bpy.data.objects.new(name, None)
    empty.location = location
    empty.parent = parent
    bpy.context.scene.collection.objects.link(empty)
    return empty


def BuildShip(textured=True):
    EmptyScene()
    bpy.ops.mesh.primitive_cube_add(size=2.0, location=(0.0, 0.0, 0.0))
    hull = bpy.context.object
    hull.name = "Hull"
    bpy.ops.mesh.primitive_uv_sphere_add(radius=0.5, location=(0.0, 0.0, 1.5), segments=12, ring_count=6)
    tower = bpy.context.object
    tower.name = "Tower"
    if textured:
        hull.data.materials.append(TexturedMaterial("!lambert_hull!b", (0.5, 0.5, 0.6, 1.0), "hull"))
        tower.data.materials.append(TexturedMaterial("tower", (0.8, 0.2, 0.2, 1.0), "tower"))
    else:
        plain = bpy.data.materials.new("paint")
        hull.data.materials.append(plain)
        tower.data.materials.append(plain)
    gun = Empty("s_gun", (1.0, 0.0, 1.0))
    gun["comment"] = "weapon=laser; arc=90"
    Empty("l_nav", (-1.0, 0.0, 1.0))
    Empty("e_smoke", (0.0, -1.0, 0.0))


def ExportOperator(path, **options):
    """Runs File > Export > Vantoral Y3D; (result, error text of the report)."""
    try:
        return bpy.ops.export_scene.y3d(filepath=path, **options), ""
    except RuntimeError as error:  # an ERROR report of the operator
        return {'CANCELLED'}, str(error)


def TestModdersShip():
    BuildShip()
    path = os.path.join(WORK, "ship.y3d")
    if os.path.exists(path):
        os.remove(path)
    result, error = ExportOperator(path)
    Check(result == {'FINISHED'}, "the modder's ship exports (%s)" % error)
    if not os.path.exists(path):
        return
    check = subprocess.run([Y3D, "check", path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    Check(check.returncode == 0, "y3d check finds the file valid: " + check.stdout.strip())
    dump = Dump(path)
    meshes = [node for node in dump["nodes"] if node.get("mesh")]
    Check(len(meshes) == 2, "two mesh blocks (%d)" % len(meshes))
    by_name = {node["name"]: node for node in dump["nodes"]}
    gun, nav, smoke = by_name.get("gun"), by_name.get("nav"), by_name.get("smoke")
    Check(gun is not None and PathOf(dump, gun).endswith("hardpoints/gun"),
          "the gun hangs under hardpoints (%s)" % (gun and PathOf(dump, gun)))
    Check(gun is not None and gun.get("comment") == "weapon=laser; arc=90", "the gun keeps its comment")
    Check(nav is not None and PathOf(dump, nav).endswith("lights/nav"),
          "the light hangs under lights (%s)" % (nav and PathOf(dump, nav)))
    Check(smoke is not None and PathOf(dump, smoke).endswith("damage/smoke"),
          "the effect hangs under damage (%s)" % (smoke and PathOf(dump, smoke)))
    names = sorted(material["name"] for material in dump["materials"])
    Check(names == ["hull!b", "tower"], "materials as typed, the shading prefix read (%s)" % names)
    shading = {material["name"]: material["shading"] for material in dump["materials"]}
    Check(shading.get("hull!b") == 1, "the !lambert_ prefix gives lambert shading")
    formats = sorted(node["mesh"]["format"] for node in meshes)
    Check(formats == [16, 18], "the !b flag gives the bump format (%s)" % formats)


def TestUntexturedSceneIsRefused():
    BuildShip(textured=False)
    path = os.path.join(WORK, "untextured.y3d")
    if os.path.exists(path):
        os.remove(path)
    result, error = ExportOperator(path)
    Check(result == {'CANCELLED'}, "an untextured scene is refused")
    Check("All materials need a texture" in error, "the converter's message is in the report: %r" % error)
    Check("Traceback" not in error, "no Python traceback in the report")
    Check(not os.path.exists(path), "no file is written")


def Summary(dump):
    """What a round trip through Blender must keep."""
    nodes = Nodes(dump)
    tree = sorted((PathOf(dump, node), node["type"], node.get("comment") or "") for node in dump["nodes"])
    # The materials the meshes use: a scene in Blender (and glTF) holds no
    # material that no object uses.
    used = {node["mesh"]["materialName"] for node in dump["nodes"] if node.get("mesh")}
    materials = sorted((m["name"], m["shading"], m["mode"]) for m in dump["materials"] if m["name"] in used)
    meshes = {}
    for node in dump["nodes"]:
        if node.get("mesh"):
            mesh = node["mesh"]
            meshes[PathOf(dump, node)] = (len(mesh["positions"]), mesh["triangleCount"])
    return tree, materials, meshes, nodes


def ModelPositions(dump):
    """Every mesh's positions in model space, per mesh node path."""
    nodes = Nodes(dump)

    def Matrix(node):
        r, p = node["rotation"], node["position"]
        return [r[0:3] + [0.0], r[3:6] + [0.0], r[6:9] + [0.0], p + [1.0]]

    def Multiply(a, b):
        return [[sum(a[i][k] * b[k][j] for k in range(4)) for j in range(4)] for i in range(4)]

    def World(node):
        m = Matrix(node)
        parent = nodes.get(node["parent"])
        return Multiply(m, World(parent)) if parent is not None else m

    result = {}
    for node in dump["nodes"]:
        if node.get("mesh"):
            world = World(node)
            points = []
            for x, y, z in node["mesh"]["positions"]:
                row = [x, y, z, 1.0]
                points.append(tuple(sum(row[k] * world[k][j] for k in range(4)) for j in range(3)))
            result[PathOf(dump, node)] = points
    return result


def TestShipRoundTripThroughBlender():
    original = os.path.join(WORK, "example.y3d")
    subprocess.run([Y3D, "export", SHIP_JSON, "-o", original, "--force"], check=True, stdout=subprocess.DEVNULL)
    EmptyScene()
    try:
        result = bpy.ops.import_scene.y3d(filepath=original)
    except RuntimeError as error:
        Check(False, "File > Import > Vantoral Y3D reads the file: %s" % error)
        return
    Check(result == {'FINISHED'}, "File > Import > Vantoral Y3D reads the file")
    again = os.path.join(WORK, "example-again.y3d")
    if os.path.exists(again):
        os.remove(again)
    result, error = ExportOperator(again)
    Check(result == {'FINISHED'}, "the imported ship exports again (%s)" % error)
    if not os.path.exists(again):
        return
    a, b = Dump(original), Dump(again)
    tree_a, materials_a, meshes_a, _ = Summary(a)
    tree_b, materials_b, meshes_b, _ = Summary(b)
    Check(tree_a == tree_b, "the same node tree: names, types, parents, comments\n  %s\n  %s" % (tree_a, tree_b))
    Check(materials_a == materials_b, "the same materials\n  %s\n  %s" % (materials_a, materials_b))
    Check(meshes_a == meshes_b, "the same vertex and triangle counts per mesh\n  %s\n  %s" % (meshes_a, meshes_b))
    points_a, points_b = ModelPositions(a), ModelPositions(b)
    size = max((abs(c) for points in points_a.values() for p in points for c in p), default=1.0)
    # Vertex order may change on the way: each point against the nearest of
    # the other mesh's, both ways.
    worst = 0.0
    for key, points in points_a.items():
        others = points_b.get(key, [])
        if len(others) != len(points):
            worst = float("inf")
            continue
        for a_points, b_points in ((points, others), (others, points)):
            for p in a_points:
                worst = max(worst, min(max(abs(u - v) for u, v in zip(p, q)) for q in b_points))
    Check(worst <= 1e-5 * size, "positions equal within 1e-5 of the model's size (worst %g, size %g)" % (worst, size))


def TestMenusAndPreferences():
    Check(hasattr(bpy.types, "EXPORT_SCENE_OT_y3d"), "the export operator is registered")
    Check(hasattr(bpy.types, "IMPORT_SCENE_OT_y3d"), "the import operator is registered")
    saved = os.environ.pop("Y3D")
    path_before = os.environ.get("PATH", "")
    os.environ["PATH"] = ""
    try:
        BuildShip()
        result, error = ExportOperator(os.path.join(WORK, "nowhere.y3d"))
        Check(result == {'CANCELLED'} and "Y3D" in error and "Preferences" in error,
              "without a converter the operator says where to set it: %r" % error)
    finally:
        os.environ["Y3D"] = saved
        os.environ["PATH"] = path_before


io_scene_y3d.register()
try:
    for test in (TestMenusAndPreferences, TestModdersShip, TestUntexturedSceneIsRefused,
                 TestShipRoundTripThroughBlender):
        try:
            test()
        except Exception:
            failures.append(test.__name__)
            traceback.print_exc()
finally:
    io_scene_y3d.unregister()

print("blender add-on: %s" % ("all checks passed" if not failures else "%d failed" % len(failures)))
sys.exit(1 if failures else 0)
