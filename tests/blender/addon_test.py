"""The Blender add-on in real Blender, run headless:

    blender -b --factory-startup --python-exit-code 1 --python addon_test.py -- Y3D ADDON_DIR WORK_DIR SHIP_JSON

1. A ship built as a modder would (two textured mesh objects, one material
   with a shading prefix and a flag; empties s_gun with a comment, l_nav,
   e_smoke; no m_ names, no pass names) exported through File > Export >
   Vantoral Y3D and read back with `y3d dump --json`.
2. An untextured scene refused with the converter's message and no file.
3. examples/ship.json exported by the converter, imported into Blender,
   exported again: the same node tree, materials and meshes.
4. What the user sees: a scene with a hidden object, an object disabled
   for rendering, an excluded collection instanced elsewhere, a rigged
   figure in a pose, a Diffuse BSDF image, an Emission image whose file is
   missing, packed images with Blender's generic names and a unit scale of
   0.01: the file holds what is visible, the figure as posed, the textures
   beside it under their names, and no report line names a command-line
   option. Then the options: Include Hidden, Rest Pose, Selected Objects
   with nothing selected, an empty scene, a texture file in the way.
5. Import: a file that is no .y3d, texture names with URI characters and a
   texture field naming a FIFO (never opened), the missing pictures as one
   warning, no temporary path in any message, the fixed nodes left out.
"""
import math
import re
import json
import os
import shutil
import subprocess
import sys
import tempfile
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
    Check('Material "paint" (objects "Tower", "Hull") has no image texture' in error and "Default Texture" in error,
          "the report names the material and what to do in Blender: %r" % error)
    Check("--" not in error, "no command-line option in the report: %r" % error)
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
    from io_scene_y3d import converter
    Check(converter.Version(Y3D).startswith("y3d "), "the preferences can show the converter's version (%s)" %
          converter.Version(Y3D))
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

def Lines(path, **options):
    """Runs the export as the operator does; (ok, [(level, text)])."""
    from io_scene_y3d import converter, exporting
    settings = exporting.ExportSettings(**options)
    return exporting.ExportScene(bpy.context, Y3D, converter.Run, path, settings)


def AddonTemporaryPath(text):
    """Whether text names one of the add-on's own temporary folders (the user's own files may lie
    anywhere, the build tree of this test under the temporary folder too)."""
    return re.search(r"y3d-(export|import)-", text) is not None


def FreeOfCommandLine(lines):
    """The lines that name an option, a verb of the converter or a temporary file."""
    return [text for _, text in lines
            if "--" in text or re.search(r"(^|\s)`?y3d [a-z]", text) or AddonTemporaryPath(text)]


def ImageFile(name, colour, folder):
    """A small picture saved as folder/name; its bytes."""
    image = bpy.data.images.new(os.path.splitext(name)[0], 4, 4)
    image.generated_color = colour
    image.filepath_raw = os.path.join(folder, name)
    image.file_format = 'PNG'
    image.save()
    with open(image.filepath_raw, "rb") as source:
        return image, source.read()


def Material(name, image, shader="ShaderNodeBsdfPrincipled", colour_input="Base Color", culled=True):
    """A material whose shader is shader, with image (when given) in its colour input; culled: its
    back faces hidden, as the game shows them (as a modder sets a game material)."""
    material = bpy.data.materials.new(name)
    material.use_nodes = True
    material.use_backface_culling = culled
    tree = material.node_tree
    for node in list(tree.nodes):
        if node.bl_idname != "ShaderNodeOutputMaterial":
            tree.nodes.remove(node)
    output = tree.nodes["Material Output"]
    node = tree.nodes.new(shader)
    tree.links.new(node.outputs[0], output.inputs["Surface"])
    if image is not None:
        texture = tree.nodes.new("ShaderNodeTexImage")
        texture.image = image
        tree.links.new(texture.outputs["Color"], node.inputs[colour_input])
    return material


def Cube(name, location, material=None, size=1.0):
    bpy.ops.mesh.primitive_cube_add(size=size, location=location)
    cube = bpy.context.object
    cube.name = name
    if material is not None:
        cube.data.materials.append(material)
    return cube


def PackedImage(name):
    image = bpy.data.images.new(name, 4, 4)
    image.pack()
    return image


def BuildWhatYouSee():
    """The scene of test 4; the folder of its source pictures and the bytes of the Diffuse one."""
    EmptyScene()
    scene = bpy.context.scene
    scene.unit_settings.scale_length = 0.01
    source = os.path.join(WORK, "pictures")
    os.makedirs(source, exist_ok=True)
    diffuse, diffuse_bytes = ImageFile("hull 50%#a.png", (0.2, 0.4, 0.6, 1.0), source)
    Cube("Hull", (0.0, 0.0, 0.0), Material("hull", diffuse, "ShaderNodeBsdfDiffuse", "Color"), size=2.0)
    missing, _ = ImageFile("gone.png", (1.0, 0.0, 0.0, 1.0), source)
    os.remove(os.path.join(source, "gone.png"))
    Cube("Tower", (0.0, 0.0, 2.0), Material("glow", missing, "ShaderNodeEmission", "Color"))
    # Seen by no one: hidden in the viewport, disabled for rendering.
    Cube("Ghost", (3.0, 0.0, 0.0), Material("ghost", PackedImage("ghost_skin")))
    bpy.context.object.hide_set(True)
    Cube("NoRender", (-3.0, 0.0, 0.0), Material("norender", PackedImage("norender_skin")))
    bpy.context.object.hide_render = True
    # An excluded collection, shown once through an instance at (5, 0, 0).
    props = bpy.data.collections.new("Props")
    scene.collection.children.link(props)
    crate = Cube("Crate", (0.0, 0.0, 0.0), Material("crate", PackedImage("Image_0")), size=0.5)
    for collection in list(crate.users_collection):
        collection.objects.unlink(crate)
    props.objects.link(crate)
    bpy.context.view_layer.layer_collection.children["Props"].exclude = True
    instance = bpy.data.objects.new("PropsHere", None)
    instance.instance_type = 'COLLECTION'
    instance.instance_collection = props
    instance.location = (5.0, 0.0, 0.0)
    scene.collection.objects.link(instance)
    # A rigged figure, its only bone turned by 45 degrees about X.
    body = Cube("Body", (0.0, 0.0, 0.0), Material("skin", PackedImage("Image_0")), size=1.0)
    bpy.ops.object.armature_add(location=(0.0, -4.0, 0.0))
    rig = bpy.context.object
    rig.name = "Rig"
    body.parent = rig
    body.modifiers.new("Armature", 'ARMATURE').object = rig
    body.vertex_groups.new(name="Bone").add(list(range(len(body.data.vertices))), 1.0, 'REPLACE')
    rig.pose.bones["Bone"].rotation_mode = 'XYZ'
    rig.pose.bones["Bone"].rotation_euler = (math.radians(45.0), 0.0, 0.0)
    bpy.context.view_layer.update()
    return source, diffuse_bytes


def FileBox(dump, name):
    """The extent of mesh name in the file's model space: (minimum, maximum) per axis."""
    points = [p for path, ps in ModelPositions(dump).items() if path.endswith(name) for p in ps]
    return [min(p[i] for p in points) for i in range(3)], [max(p[i] for p in points) for i in range(3)]


def BlenderBox(obj, scale):
    """The extent of obj as Blender shows it, in the file's axes and units:
    Blender's x, y, z become the file's -x, -z, y; 1 m is 2.577 units."""
    evaluated = obj.evaluated_get(bpy.context.evaluated_depsgraph_get())
    points = []
    for vertex in evaluated.to_mesh().vertices:
        x, y, z = evaluated.matrix_world @ vertex.co
        points.append((-x * scale * 2.577, z * scale * 2.577, -y * scale * 2.577))
    evaluated.to_mesh_clear()
    return [min(p[i] for p in points) for i in range(3)], [max(p[i] for p in points) for i in range(3)]


def Near(a, b, tolerance=1e-4):
    return all(abs(u - v) <= tolerance for pair in zip(a, b) for u, v in zip(*pair))


def TestWhatYouSee():
    source, diffuse_bytes = BuildWhatYouSee()
    folder = os.path.join(WORK, "game")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    path = os.path.join(folder, "figure.y3d")
    result, error = ExportOperator(path)
    Check(result == {'FINISHED'}, "the scene exports through the operator (%s)" % error)
    os.remove(path)
    ok, lines = Lines(path)
    for level, text in lines:
        print("     %-7s %s" % (level, text))
    Check(ok and os.path.exists(path), "the scene exports")
    if not os.path.exists(path):
        return
    dump = Dump(path)
    meshes = sorted(node["name"] for node in dump["nodes"] if node.get("mesh"))
    Check(meshes == ["Body", "Crate", "Hull", "Tower"],
          "the file holds what is visible: no hidden, render-disabled or excluded copy (%s)" % meshes)
    Check(Near(FileBox(dump, "Hull"), BlenderBox(bpy.data.objects["Hull"], 0.01)),
          "the unit scale 0.01 applied, in the game's axes (%s against %s)" % (
              FileBox(dump, "Hull"), BlenderBox(bpy.data.objects["Hull"], 0.01)))
    Check(Near(FileBox(dump, "Body"), BlenderBox(bpy.data.objects["Body"], 0.01)),
          "the figure as posed (%s against %s)" % (FileBox(dump, "Body"), BlenderBox(bpy.data.objects["Body"], 0.01)))
    crate = FileBox(dump, "Crate")
    Check(abs((crate[0][0] + crate[1][0]) / 2 + 5 * 0.01 * 2.577) < 1e-4,
          "the instanced collection where the instance is (%r)" % (crate,))
    textures = sorted(os.listdir(os.path.join(folder, "textures")))
    Check(textures == ["crate.png", "hull 50%#a.png", "skin.png"],
          "the textures beside it under their names, packed ones by their material (%s)" % textures)
    with open(os.path.join(folder, "textures", "hull 50%#a.png"), "rb") as written:
        Check(written.read() == diffuse_bytes, "the Diffuse BSDF's image copied as it is")
    for name in ("crate.png", "skin.png"):
        with open(os.path.join(folder, "textures", name), "rb") as written:
            Check(written.read(8) == b"\x89PNG\r\n\x1a\n", "packed %s written as a PNG" % name)
    named = {node["name"]: node["mesh"]["diffuseTexture"] for node in dump["nodes"] if node.get("mesh")}
    Check(named == {"Hull": "hull 50%#a", "Tower": "gone", "Crate": "crate", "Body": "skin"},
          "the meshes name their textures as the files are named, the missing one too (%s)" % named)
    text = "\n".join(t for _, t in lines)
    Check(any(level == "WARNING" and '"gone"' in t for level, t in lines), "the missing picture is a warning")
    Check('"crate.png"' in text and '"skin.png"' in text, "the report lists the textures written")
    Check('Armature "Rig" exported at the current pose' in text, "one line says the armature is posed")
    Check("unit scale 0.01" in text, "one line says the unit scale is applied")
    Check(not FreeOfCommandLine(lines), "no report line names a command-line option (%s)" % FreeOfCommandLine(lines))

    # Again into the same folder: the same pictures are left as they are.
    ok, lines = Lines(path)
    Check(ok and "Textures already in textures/" in "\n".join(t for _, t in lines),
          "a second export finds its textures in place")
    # A picture changed in Blender: the file in the way is kept unless allowed.
    _, other = ImageFile("other.png", (0.0, 1.0, 0.0, 1.0), source)
    with open(os.path.join(source, "hull 50%#a.png"), "wb") as out:
        out.write(other)
    ok, lines = Lines(path)
    Check(not ok and "Overwrite Textures" in lines[0][1], "another picture in the way stops the export: %s" % lines[:1])
    ok, lines = Lines(path, overwrite_textures=True)
    Check(ok, "Overwrite Textures replaces it")

    ok, lines = Lines(path, include_hidden=True)
    meshes = sorted(node["name"] for node in Dump(path)["nodes"] if node.get("mesh")) if ok else lines
    Check("Ghost" in meshes and "NoRender" in meshes, "Include Hidden exports the hidden ones (%s)" % meshes)
    ok, lines = Lines(path, rest_pose=True)
    rest = FileBox(Dump(path), "Body") if ok else None
    bpy.data.armatures["Armature"].pose_position = 'REST'
    bpy.context.view_layer.update()
    expected = BlenderBox(bpy.data.objects["Body"], 0.01)
    bpy.data.armatures["Armature"].pose_position = 'POSE'
    Check(ok and Near(rest, expected) and "rest pose" in "\n".join(t for _, t in lines),
          "Rest Pose exports the figure unposed, and says so")
    Check(bpy.data.armatures["Armature"].pose_position == 'POSE', "the armature is as it was")

    result = bpy.ops.export_scene.y3d_preview(open_page=False)
    pages = [name for name in os.listdir(os.path.join(tempfile.gettempdir(), "y3d-preview-%d" % os.getpid()))
             if name.endswith(".html")]
    Check(result == {'FINISHED'} and len(pages) == 1, "Preview writes the page of the scene (%s)" % pages)
    # The make target checks that the folder is gone once Blender has quit.
    with open(os.path.join(WORK, "preview-folder.txt"), "w") as f:
        f.write(os.path.join(tempfile.gettempdir(), "y3d-preview-%d" % os.getpid()))

    bpy.ops.object.select_all(action='DESELECT')
    ok, lines = Lines(os.path.join(folder, "nothing.y3d"), use_selection=True)
    Check(not ok and lines[0][1].startswith("Nothing to export") and "incomplete" not in lines[0][1],
          "Selected Objects with nothing selected: %s" % lines[:1])
    EmptyScene()
    ok, lines = Lines(os.path.join(folder, "nothing.y3d"))
    Check(not ok and lines[0][1].startswith("Nothing to export"), "an empty scene: %s" % lines[:1])
    Check(not os.path.exists(os.path.join(folder, "nothing.y3d")), "nothing is written for nothing")


def TestWarningsInBlendersWords():
    """Three scaled mesh nodes (m_ objects): one warning line for the three, with the scale as
    Blender shows it, then each on its own line for the Info editor."""
    EmptyScene()
    image, _ = ImageFile("plate.png", (0.5, 0.5, 0.5, 1.0), WORK)
    for i, scale in enumerate(((1.0, 2.0, 3.0), (2.0, 2.0, 2.0), (1.0, 1.0, 4.0))):
        cube = Cube("m_plate%d" % i, (3.0 * i, 0.0, 0.0), Material("plate", image) if i == 0 else
                    bpy.data.materials["plate"])
        cube.scale = scale
    ok, lines = Lines(os.path.join(WORK, "plates.y3d"), textures_folder=os.path.join(WORK, "plates"))
    for level, text in lines:
        print("     %-7s %s" % (level, text))
    warnings = [text for level, text in lines if level == "WARNING"]
    Check(ok and len(warnings) == 1 and warnings[0].startswith("3 objects with a scale") and
          'object "m_plate0"' in warnings[0] and "Object > Apply > Scale" in warnings[0],
          "one warning for the three scales, with what to do: %s" % warnings)
    details = [text for level, text in lines if level == "INFO" and text.startswith("warning: ")]
    Check(len(details) == 3 and any("(1, 2, 3)" in text for text in details),
          "each in the Info editor, in Blender's axes: %s" % details)

    # A material that shows its back faces in Blender: the game will not.
    EmptyScene()
    image, _ = ImageFile("sheet.png", (0.5, 0.5, 0.5, 1.0), WORK)
    Cube("m_plate", (0.0, 0.0, 0.0), Material("sheet", image, culled=False))
    ok, lines = Lines(os.path.join(WORK, "sheet.y3d"), textures_folder=os.path.join(WORK, "plates"))
    warnings = [text for level, text in lines if level == "WARNING"]
    Check(ok and len(warnings) == 1 and "double-sided" in warnings[0] and "Backface Culling" in warnings[0],
          "a material without Backface Culling is said, with where to tick it: %s" % warnings)


def TestColourImages():
    """The image a material's colour shows, whatever shader shows it; not a normal map's."""
    from io_scene_y3d import exporting
    EmptyScene()
    picture = bpy.data.images.new("picture", 4, 4)
    bump = bpy.data.images.new("bump", 4, 4)
    for shader, socket in (("ShaderNodeBsdfPrincipled", "Base Color"), ("ShaderNodeBsdfDiffuse", "Color"),
                           ("ShaderNodeEmission", "Color")):
        material = Material("m", picture, shader, socket)
        Check(exporting.ColourImage(material) == picture, "an image into %s's %s counts" % (shader, socket))
    # A Mix Shader of a Principled (a normal map only) and an Emission with the picture.
    material = Material("mix", None)
    tree = material.node_tree
    principled = next(n for n in tree.nodes if n.bl_idname == "ShaderNodeBsdfPrincipled")
    mix = tree.nodes.new("ShaderNodeMixShader")
    emission = tree.nodes.new("ShaderNodeEmission")
    tree.links.new(mix.outputs[0], tree.nodes["Material Output"].inputs["Surface"])
    tree.links.new(principled.outputs[0], mix.inputs[1])
    tree.links.new(emission.outputs[0], mix.inputs[2])
    normal = tree.nodes.new("ShaderNodeNormalMap")
    bump_node = tree.nodes.new("ShaderNodeTexImage")
    bump_node.image = bump
    tree.links.new(bump_node.outputs["Color"], normal.inputs["Color"])
    tree.links.new(normal.outputs["Normal"], principled.inputs["Normal"])
    colour = tree.nodes.new("ShaderNodeTexImage")
    colour.image = picture
    tree.links.new(colour.outputs["Color"], emission.inputs["Color"])
    Check(exporting.ColourImage(material) == picture, "through a Mix Shader, past a normal map")
    # A node group whose output gives the colour of an image inside it.
    group = bpy.data.node_groups.new("Painted", "ShaderNodeTree")
    group.outputs.new("NodeSocketColor", "Colour")
    inner_output = group.nodes.new("NodeGroupOutput")
    inner_image = group.nodes.new("ShaderNodeTexImage")
    inner_image.image = picture
    group.links.new(inner_image.outputs["Color"], inner_output.inputs[0])
    material = Material("grouped", None)
    holder = material.node_tree.nodes.new("ShaderNodeGroup")
    holder.node_tree = group
    principled = next(n for n in material.node_tree.nodes if n.bl_idname == "ShaderNodeBsdfPrincipled")
    material.node_tree.links.new(holder.outputs[0], principled.inputs["Base Color"])
    Check(exporting.ColourImage(material) == picture, "from inside a node group")


def TestObjectWithoutMaterial():
    """An object with no material is named as such, with what to do."""
    EmptyScene()
    Cube("Bare", (0.0, 0.0, 0.0))
    ok, lines = Lines(os.path.join(WORK, "bare.y3d"))
    Check(not ok and lines[0][1].startswith('Object "Bare" has no material') and "Material Properties" in lines[0][1]
          and "Default Texture" in lines[0][1],
          "an object without a material: %s" % lines[:1])


def TestOptionsKeptWithTheScene():
    """The export options go into the scene's properties and come back from there."""
    EmptyScene()
    scene = bpy.context.scene
    operator = type("Options", (), {})()
    values = dict(use_selection=True, include_hidden=False, rest_pose=True, tree="game", default_texture="hull",
                  strict=False, textures_folder="tex", overwrite_textures=True, apply_unit_scale=False)
    for name, value in values.items():
        setattr(operator, name, value)
    io_scene_y3d._SaveOptions(operator, scene, "y3d_export", io_scene_y3d.EXPORT_OPTIONS)
    again = type("Options", (), {})()
    io_scene_y3d._LoadOptions(again, scene, "y3d_export", io_scene_y3d.EXPORT_OPTIONS)
    Check(all(getattr(again, name, None) == value for name, value in values.items()),
          "the options kept per scene come back")


def TestDefaultTexture():
    """Default Texture gives untextured materials a texture; a name with an
    extension is refused in the panel's words."""
    BuildShip(textured=False)
    path = os.path.join(WORK, "default.y3d")
    ok, lines = Lines(path, default_texture="paint")
    textures = {n["mesh"]["diffuseTexture"] for n in Dump(path)["nodes"] if n.get("mesh")} if ok else lines
    Check(textures == {"paint"}, "Default Texture fills the materials without an image (%s)" % textures)
    ok, lines = Lines(path, default_texture="paint.png")
    Check(not ok and lines[0][1].startswith('Default Texture "paint.png": write a texture base name'),
          "a Default Texture with an extension: %s" % lines[:1])


def TestHardpointFacing():
    """An empty s_gun at (1, 2, 3) turned by 90 degrees about Z (its -Y along
    Blender's +X): the node at (-1, 3, -2) * 2.577, facing (+Z) the file's -X,
    up (+Y) the file's +Y, as docs/blender.md says."""
    BuildShip()
    gun = bpy.data.objects["s_gun"]
    gun.location = (1.0, 2.0, 3.0)
    gun.rotation_euler = (0.0, 0.0, math.radians(90.0))
    path = os.path.join(WORK, "facing.y3d")
    ok, lines = Lines(path, tree="game", textures_folder=os.path.join(WORK, "facing"))
    node = next((n for n in Dump(path)["nodes"] if n["name"] == "gun"), None) if ok else None
    Check(node is not None and Near([node["position"]], [[-2.577, 3 * 2.577, -2 * 2.577]]),
          "the hardpoint where the empty is (%s)" % (node and node["position"]))
    Check(node is not None and Near([node["rotation"][3:6], node["rotation"][6:9]], [[0, 1, 0], [-1, 0, 0]]),
          "it faces along the empty's -Y, up along its +Z (%s)" % (node and node["rotation"]))


def TestTargetInNoFolder():
    """A target in a folder that is not there: the converter's reason, with the user's path."""
    BuildShip()
    target = os.path.join(WORK, "no-such-folder", "ship.y3d")
    ok, lines = Lines(target)
    Check(not ok and lines[0] == ("ERROR", "%s: no such folder: %s" % (target, os.path.dirname(target))),
          "a target in no folder: %s" % lines[:1])


def TestPicturesThatAreNoFiles():
    """An image whose file is a FIFO is never opened: the export goes on, with a warning."""
    EmptyScene()
    fifo = os.path.join(WORK, "pipe.png")
    if os.path.lexists(fifo):
        os.remove(fifo)
    os.mkfifo(fifo)
    image = bpy.data.images.new("pipe", 4, 4)
    image.source = 'FILE'
    image.filepath = fifo
    Cube("Hull", (0.0, 0.0, 0.0), Material("hull", image))
    path = os.path.join(WORK, "fifo.y3d")
    ok, lines = Lines(path, textures_folder=os.path.join(WORK, "fifo-textures"))
    Check(ok, "a FIFO for a picture does not stop the export")
    Check(any(level == "WARNING" and "not a regular file" in text for level, text in lines),
          "it is named as no regular file: %s" % lines)
    Check(not os.path.exists(os.path.join(WORK, "fifo-textures", "pipe.png")), "and not copied")
    # A Textures Folder that is a file: refused before anything is written.
    image, _ = ImageFile("plain.png", (0.5, 0.5, 0.5, 1.0), WORK)
    bpy.data.objects["Hull"].data.materials[0] = Material("plain", image)
    in_the_way = os.path.join(WORK, "a-file")
    with open(in_the_way, "w") as out:
        out.write("not a folder")
    target = os.path.join(WORK, "in-the-way.y3d")
    ok, lines = Lines(target, textures_folder=in_the_way)
    Check(not ok and "is a file" in lines[0][1] and not os.path.exists(target),
          "a Textures Folder that is a file stops the export first: %s" % lines[:1])


def TestImport():
    from io_scene_y3d import converter
    EmptyScene()
    bogus = os.path.join(WORK, "bogus.y3d")
    with open(bogus, "w") as out:
        out.write("hello")
    ok, messages = converter.ImportFile(Y3D, bogus)
    Check(not ok and messages == [("ERROR", "bogus.y3d: not a .y3d file")], "a file that is no .y3d: %s" % messages)
    ok, messages = converter.ImportFile(Y3D, SHIP_JSON)
    Check(not ok and messages[0][1].endswith("not a .y3d file"), "a description is no .y3d file: %s" % messages)
    # Texture names with URI characters, and one that names a FIFO.
    fifo = os.path.join(WORK, "fifo_texture.tga")
    if os.path.lexists(fifo):
        os.remove(fifo)
    os.mkfifo(fifo)
    with open(SHIP_JSON) as source:
        ship = json.load(source)
    fields = [key for key in ship["materials"][0] if "exture" in key]
    ship["materials"][0][fields[0]] = fifo
    ship["materials"][1][fields[0]] = "odd 50%#1.tga"
    described = os.path.join(WORK, "odd.json")
    with open(described, "w") as out:
        json.dump(ship, out)
    model = os.path.join(WORK, "odd.y3d")
    subprocess.run([Y3D, "export", described, "-o", model, "--force"], check=True, stdout=subprocess.DEVNULL)
    for leftover in list(bpy.data.images):
        bpy.data.images.remove(leftover)
    ok, messages = converter.ImportFile(Y3D, model)
    for level, text in messages:
        print("     %-7s %s" % (level, text))
    Check(ok, "a model whose texture names a FIFO imports (the FIFO is never opened)")
    names = sorted(image.name for image in bpy.data.images)
    Check("odd 50%#1" in names and "fifo_texture" in names, "the textures keep their names (%s)" % names)
    warnings = [text for level, text in messages if level == "WARNING"]
    Check(len(warnings) == 1 and '"fifo_texture"' in warnings[0] and '"odd 50%#1"' in warnings[0],
          "the textures without a picture in one warning: %s" % warnings)
    Check(not [t for _, t in messages if AddonTemporaryPath(t)],
          "no temporary path in the messages")
    EmptyScene()
    pictures = os.path.join(WORK, "import-pictures")
    os.makedirs(pictures, exist_ok=True)
    ImageFile("odd 50%#1.png", (0.1, 0.9, 0.1, 1.0), pictures)
    ok, messages = converter.ImportFile(Y3D, model, textures_folder=pictures)
    odd = bpy.data.images.get("odd 50%#1")
    Check(ok and odd is not None and odd.filepath == os.path.join(pictures, "odd 50%#1.png"),
          "a Textures Folder is where the pictures are found (%s)" % (odd and odd.filepath))
    EmptyScene()
    ok, messages = converter.ImportFile(Y3D, model, fixed_nodes="DROP")
    names = {o.name.split(".")[0] for o in bpy.data.objects}
    Check(ok and "lod0" not in names and "m_hull" in names, "Leave Out drops the fixed nodes (%s)" % sorted(names))
    os.remove(fifo)


io_scene_y3d.register()
try:
    for test in (TestMenusAndPreferences, TestModdersShip, TestUntexturedSceneIsRefused,
                 TestShipRoundTripThroughBlender, TestWhatYouSee, TestWarningsInBlendersWords, TestColourImages, TestObjectWithoutMaterial,
                 TestOptionsKeptWithTheScene, TestDefaultTexture, TestHardpointFacing, TestTargetInNoFolder, TestPicturesThatAreNoFiles, TestImport):
        try:
            test()
        except Exception:
            failures.append(test.__name__)
            traceback.print_exc()
finally:
    io_scene_y3d.unregister()

print("blender add-on: %s" % ("all checks passed" if not failures else "%d failed" % len(failures)))
sys.exit(1 if failures else 0)
