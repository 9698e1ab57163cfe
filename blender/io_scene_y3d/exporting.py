"""File > Export > Vantoral Y3D: what the user sees becomes the model file.

1. Blender's glTF exporter writes the scene into a temporary folder: the
   visible objects only (unless hidden ones are asked for), the selection
   when asked, collection instances as the viewport shows them, modifiers
   applied and armatures at the current pose (or the rest pose), no images.
2. The glTF is completed here: the scene's unit scale is applied, and each
   material gets the image that feeds its colour as a texture named by its
   game name (an escaped relative URI, so any name stays one file's name).
3. `y3d export --report json` writes the .y3d file; its findings are put in
   Blender's words (words.py).
4. The images are written beside the .y3d file (in `textures/` unless the
   user picks another folder) under their game names, never over a file
   that holds other pictures unless the user allows it.
"""

import atexit
import json
import os
import shutil
import struct
import tempfile
from dataclasses import dataclass, field

import bpy

from . import files, words


@dataclass
class ExportSettings:
    use_selection: bool = False
    include_hidden: bool = False
    rest_pose: bool = False
    tree: str = "auto"
    default_texture: str = ""
    strict: bool = False
    textures_folder: str = "textures"
    overwrite_textures: bool = False
    apply_unit_scale: bool = True


@dataclass
class Texture:
    """One image the exported materials use, as it goes to the game."""
    image: object
    file_name: str              # NAME.EXT in the textures folder
    materials: list = field(default_factory=list)
    data: bytes = None          # None: nothing to write (missing)
    problem: str = ""           # why the picture is not written


# Shader inputs that carry a colour, in the order an image is looked for.
_COLOUR_INPUTS = ("Base Color", "Color", "Color1", "Color2", "A", "B", "Emission", "Emission Color")


def _ActiveOutput(tree):
    outputs = [node for node in tree.nodes if node.bl_idname == "ShaderNodeOutputMaterial"]
    for node in outputs:
        if node.is_active_output:
            return node
    return outputs[0] if outputs else None


def ColourImage(material):
    """The image whose colour the material shows: the first Image Texture
    node met going up from the material's output through shader and colour
    inputs (Principled, Diffuse, Emission, Mix Shader, MixRGB, ...), the
    colour inputs first. None when there is none."""
    if material is None or not material.use_nodes or material.node_tree is None:
        return None
    output = _ActiveOutput(material.node_tree)
    if output is None:
        return None
    seen = set()
    stack = [output.inputs.get("Surface")]
    while stack:
        socket = stack.pop(0)
        if socket is None or not socket.is_linked:
            continue
        for link in socket.links:
            node = link.from_node
            if node.as_pointer() in seen or not link.is_valid or link.is_muted:
                continue
            seen.add(node.as_pointer())
            if node.bl_idname == "ShaderNodeTexImage" and node.image is not None:
                return node.image
            if node.bl_idname == "ShaderNodeGroup" and node.node_tree is not None:
                # Inside a node group: on from what feeds its output.
                index = list(node.outputs).index(link.from_socket)
                for inner in node.node_tree.nodes:
                    if inner.bl_idname == "NodeGroupOutput" and inner.is_active_output and index < len(inner.inputs):
                        stack.append(inner.inputs[index])
                continue
            if node.bl_idname == "NodeGroupInput":
                continue
            inputs = [s for s in node.inputs if s.type in ("SHADER", "RGBA") and s.enabled]
            inputs.sort(key=lambda s: _COLOUR_INPUTS.index(s.name) if s.name in _COLOUR_INPUTS else len(_COLOUR_INPUTS))
            stack.extend(inputs)
    return None


def _MaterialStem(material_name):
    """A material's name as a texture base name: its shading prefix
    ("!lambert_") and flags ("!b") left out."""
    name = material_name
    if name.startswith("!") and "_" in name:
        name = name.split("_", 1)[1]
    return name.split("!")[0] or material_name


def _ImageFile(image):
    """The image's file on disk (absolute), or "" when it has none."""
    path = image.filepath_raw or image.filepath
    if not path:
        return ""
    return os.path.normpath(bpy.path.abspath(path, library=image.library))


def _ImageData(image, work):
    """The bytes to write for image and their extension, or (None, ext, why)."""
    if image.packed_file is not None:
        data = bytes(image.packed_file.data)
        return data, files.ImageExtension(data), ""
    if image.source == "FILE":
        path = _ImageFile(image)
        extension = os.path.splitext(path)[1].lower() or ".png"
        data, why = files.ReadRegularFile(path) if path else (None, "no file")
        return data, extension, ("" if data is not None else "its file %s: %s" % (words.Quoted(path), why))
    if image.source == "GENERATED" or image.has_data:
        # A picture made or painted in Blender and never saved: a PNG of its pixels.
        copy = bpy.data.images.new(".y3d-save", image.size[0], image.size[1], alpha=True)
        try:
            copy.pixels.foreach_set(tuple(image.pixels))
            path = os.path.join(work, "generated.png")
            copy.filepath_raw = path
            copy.file_format = "PNG"
            copy.save()
            data, why = files.ReadRegularFile(path)
            return data, ".png", why
        finally:
            bpy.data.images.remove(copy)
    return None, ".png", "a %s image cannot be written as one picture" % image.source.lower()


def _GameStem(image, material_name):
    """The image's file name, else its own name, else the material's."""
    path = _ImageFile(image) if image.source == "FILE" else ""
    if path:
        stem = os.path.splitext(os.path.basename(path))[0]
        if stem and not files.IsGenericImageName(stem):
            return stem
    stem = os.path.splitext(image.name)[0] if os.path.splitext(image.name)[1].lower() in (
        ".png", ".jpg", ".jpeg", ".tga", ".dds", ".bmp", ".tif", ".tiff") else image.name
    if stem and not files.IsGenericImageName(stem):
        return stem
    return _MaterialStem(material_name)


def PlanTextures(material_names, work):
    """The textures of the named materials: {material name: Texture}, and
    the Texture objects, one per image, each under a name of its own."""
    by_image, by_material, taken = {}, {}, set()
    for name in material_names:
        material = bpy.data.materials.get(name)
        image = ColourImage(material)
        if image is None:
            continue
        texture = by_image.get(image.name)
        if texture is None:
            data, extension, problem = _ImageData(image, work)
            stem = files.SafeBaseName(_GameStem(image, name))
            unique, number = stem, 1
            while unique.lower() in taken:
                number += 1
                unique = "%s_%d" % (stem, number)
            taken.add(unique.lower())
            texture = Texture(image=image, file_name=unique + extension, data=data, problem=problem)
            by_image[image.name] = texture
        texture.materials.append(name)
        by_material[name] = texture
    return by_material, list(by_image.values())


def _Accessor(document, buffer, index, scale):
    """Multiplies the float VEC3 accessor index of buffer by scale, in place."""
    accessor = document["accessors"][index]
    if accessor.get("componentType") != 5126 or accessor.get("type") != "VEC3" or "bufferView" not in accessor:
        return
    view = document["bufferViews"][accessor["bufferView"]]
    stride = view.get("byteStride", 12)
    start = view.get("byteOffset", 0) + accessor.get("byteOffset", 0)
    count = accessor["count"]
    try:
        import numpy
        points = numpy.ndarray((count, 3), dtype="<f4", buffer=buffer, offset=start, strides=(stride, 4))
        points *= numpy.float32(scale)
    except ImportError:
        for i in range(count):
            at = start + i * stride
            x, y, z = struct.unpack_from("<3f", buffer, at)
            struct.pack_into("<3f", buffer, at, x * scale, y * scale, z * scale)
    for key in ("min", "max"):
        if key in accessor:
            accessor[key] = [v * scale for v in accessor[key]]


def ApplyUnitScale(document, folder, scale):
    """Scales the whole glTF scene by scale: every node's translation and
    every mesh's positions (rotations and scales are unchanged by a uniform
    scale of the world)."""
    for node in document.get("nodes", []):
        if "translation" in node:
            node["translation"] = [v * scale for v in node["translation"]]
        if "matrix" in node:
            node["matrix"][12:15] = [v * scale for v in node["matrix"][12:15]]
    buffers = document.get("buffers", [])
    if not buffers or "uri" not in buffers[0]:
        return
    path = os.path.join(folder, buffers[0]["uri"])
    with open(path, "rb") as source:
        buffer = bytearray(source.read())
    done = set()
    for mesh in document.get("meshes", []):
        for primitive in mesh.get("primitives", []):
            index = primitive.get("attributes", {}).get("POSITION")
            if index is not None and index not in done:
                done.add(index)
                _Accessor(document, buffer, index, scale)
    with open(path, "wb") as out:
        out.write(buffer)


def GiveTextures(document, by_material):
    """Each glTF material whose Blender material shows an image gets it as
    its base colour texture, by its file name as an escaped relative URI."""
    images, textures = document.setdefault("images", []), document.setdefault("textures", [])
    image_index = {}
    for material in document.get("materials", []):
        texture = by_material.get(material.get("name"))
        if texture is None:
            continue
        if texture.file_name not in image_index:
            images.append({"uri": files.RelativeUri(texture.file_name), "name": texture.file_name})
            textures.append({"source": len(images) - 1})
            image_index[texture.file_name] = len(textures) - 1
        pbr = material.setdefault("pbrMetallicRoughness", {})
        pbr["baseColorTexture"] = {"index": image_index[texture.file_name]}
    if not images:
        document.pop("images")
    if not textures:
        document.pop("textures")


def SceneNames(document):
    """The Outliner's names of what the glTF holds, for words.Names."""
    objects, meshes, bones = [], {}, {}
    gltf_meshes = document.get("meshes", [])
    for node in document.get("nodes", []):
        name = node.get("name", "")
        objects.append(name)
        if "mesh" in node and node["mesh"] < len(gltf_meshes):
            meshes.setdefault(gltf_meshes[node["mesh"]].get("name", ""), []).append(name)
    exported = set(objects)
    for armature in bpy.data.objects:
        if armature.type == "ARMATURE" and armature.name in exported:
            for bone in armature.data.bones:
                bones[bone.name] = armature.name
    objects = [name for name in objects if bpy.data.objects.get(name) is not None]
    scales = {name: tuple(bpy.data.objects[name].scale) for name in objects}
    return words.Names(objects=objects, meshes=meshes, bones=bones, materials=[m.name for m in bpy.data.materials],
                       scales=scales)


class _Poses:
    """Puts the armatures at their rest pose for the export when asked, and
    back as they were after it."""

    def __init__(self, rest):
        self.rest, self.saved = rest, []

    def __enter__(self):
        if self.rest:
            for armature in bpy.data.armatures:
                if armature.pose_position != "REST":
                    self.saved.append((armature, armature.pose_position))
                    armature.pose_position = "REST"
            bpy.context.view_layer.update()
        return self

    def __exit__(self, *exc):
        for armature, position in self.saved:
            armature.pose_position = position
        if self.saved:
            bpy.context.view_layer.update()
        return False


def _WriteGltf(path, settings):
    visible_only = not settings.include_hidden
    bpy.ops.export_scene.gltf(filepath=path, export_format="GLTF_SEPARATE", use_selection=settings.use_selection,
                              use_visible=visible_only, use_renderable=visible_only, export_extras=True,
                              export_cameras=False, export_lights=False, export_animations=False,
                              export_apply=True, export_skins=False, export_morph=False,
                              export_image_format="NONE")


def _TexturesFolder(filepath, settings):
    folder = bpy.path.abspath(settings.textures_folder or "")
    if not os.path.isabs(folder):
        folder = os.path.join(os.path.dirname(os.path.abspath(filepath)), folder)
    return os.path.normpath(folder)


def _Shown(folder, filepath):
    """A folder as the user would name it: relative to the .y3d file's when inside it."""
    base = os.path.dirname(os.path.abspath(filepath))
    relative = os.path.relpath(folder, base)
    if relative.startswith(".."):
        return folder
    return relative + "/" if relative != "." else "the .y3d file's folder"


def ExportScene(context, program, run, filepath, settings, progress=lambda step: None):
    """Writes what the user sees to filepath; (ok, [(level, text)])."""
    lines = []
    scene = context.scene
    name = settings.default_texture
    if name and (len(name.encode("utf-8")) > 127 or any(c in name for c in "/\\.\0")):
        return False, [("ERROR", "Default Texture %s: write a texture base name without folder or extension, such "
                                 "as hull" % words.Quoted(name))]
    with tempfile.TemporaryDirectory(prefix="y3d-export-") as work:
        stem = os.path.splitext(os.path.basename(filepath))[0] or "scene"
        gltf = os.path.join(work, stem + ".gltf")
        progress(1)
        try:
            with _Poses(settings.rest_pose):
                _WriteGltf(gltf, settings)
        except RuntimeError as error:
            return False, [("ERROR", "Blender's glTF exporter failed: %s" % error)]
        progress(2)
        try:
            with open(gltf, encoding="utf-8") as source:
                document = json.load(source)
        except (OSError, ValueError) as error:
            return False, [("ERROR", "Blender's glTF exporter wrote no readable scene: %s" % error)]
        if not any(mesh.get("primitives") for mesh in document.get("meshes", [])):
            if settings.use_selection:
                text = ("Nothing to export: no visible mesh object is selected: select the objects in the 3D "
                        "Viewport or the Outliner, or untick Selected Objects")
            elif settings.include_hidden:
                text = "Nothing to export: the scene holds no mesh object: add one"
            else:
                text = ("Nothing to export: the scene holds no visible mesh object: show the objects (the eye in "
                        "the Outliner), or tick Include Hidden")
            return False, [("ERROR", text)]
        names = SceneNames(document)

        exported = {node.get("name") for node in document.get("nodes", [])}
        armatures = sorted(o.name for o in bpy.data.objects if o.type == "ARMATURE" and o.name in exported)
        if armatures:
            lines.append(("INFO", "%s %s exported %s" % (
                "Armature" if len(armatures) == 1 else "Armatures", ", ".join(map(words.Quoted, armatures)),
                "at the rest pose" if settings.rest_pose else
                "at the current pose (frame %d); tick Rest Pose for the rest pose" % scene.frame_current)))

        scale = scene.unit_settings.scale_length if settings.apply_unit_scale else 1.0
        if scale != 1.0 and scale > 0.0:
            ApplyUnitScale(document, work, scale)
            lines.append(("INFO", "The scene's unit scale %g is applied: 1 Blender unit is %g m, %g game units" % (
                scale, scale, scale * 2.577)))

        by_material, textures = PlanTextures([m.get("name", "") for m in document.get("materials", [])], work)
        GiveTextures(document, by_material)
        with open(gltf, "w", encoding="utf-8") as out:
            json.dump(document, out)

        folder = _TexturesFolder(filepath, settings)
        if textures and os.path.lexists(folder) and not os.path.isdir(folder):
            return False, [("ERROR", "The Textures Folder %s is a file: pick another folder in the export panel" %
                            words.Quoted(settings.textures_folder))]
        # Before a byte is written: a texture file that holds another picture stops the export.
        for texture in textures:
            target = os.path.join(folder, texture.file_name)
            if texture.data is None or not os.path.lexists(target):
                continue
            if os.path.islink(target) or not files.IsRegularFile(target):
                return False, [("ERROR", "%s in %s is no regular file: remove it, or pick another Textures Folder" % (
                    words.Quoted(texture.file_name), _Shown(folder, filepath)))]
            if not settings.overwrite_textures and not files.Same(target, texture.data):
                return False, [("ERROR", "%s in %s already holds another picture: tick Overwrite Textures, rename "
                                         "the image, or pick another Textures Folder" % (
                                             words.Quoted(texture.file_name), _Shown(folder, filepath)))]

        progress(3)
        arguments = ["export", gltf, "-o", filepath, "--force", "--tree", settings.tree, "--report", "json"]
        if settings.default_texture:
            arguments += ["--default-texture", settings.default_texture]
        if settings.strict:
            arguments.append("--strict")
        completed, error = run(program, arguments)
        if completed is None:
            return False, [("ERROR", error)]
        if completed.returncode == 2 and "--report" in completed.stderr:
            # A usage error about the report: a converter older than the add-on.
            return False, [("ERROR", "The y3d converter %s is older than the add-on: set a newer one in the add-on's "
                                     "preferences" % program)]
        findings, end = words.ParseReport(completed.stdout)
        ok = completed.returncode == 0 and end is not None and end.get("code") == "written"
        lines = words.ReportLines(findings, names) + lines
        if end is not None and end.get("code") == "nothing-to-export":
            lines.insert(0, ("ERROR", "Nothing to export: the visible objects hold no faces: add a mesh with faces"))
        elif not ok and not any(level == "ERROR" for level, _ in lines):
            # A failure the report does not describe: the converter's own words.
            # The first of the converter's own lines says why; the end line only that it stopped.
            said = [line for line in completed.stderr.splitlines()
                    if line.startswith("y3d: ") and not line.startswith(("y3d: warning: ", "y3d: converted: "))]
            text = said[0] if said else (end or {}).get("text") or "the converter failed"
            text = words.NoCommandLine(text.replace(gltf, filepath).replace(work, os.path.dirname(filepath)))
            text = text[len("y3d: "):] if text.startswith("y3d: ") else text
            lines.insert(0, ("ERROR", text or "The y3d converter stopped the export (exit status %d)" %
                             completed.returncode))
        if not ok:
            headline = next(text for level, text in lines if level == "ERROR")
            lines.append(("INFO", "Not exported: " + headline))
            return False, lines

        progress(4)
        written, kept, missing = [], [], []
        for texture in textures:
            if texture.data is None:
                missing.append(texture)
                continue
            try:
                os.makedirs(folder, exist_ok=True)
            except OSError as error:
                lines.insert(0, ("ERROR", "The Textures Folder %s cannot be made (%s); the model file is written: "
                                          "pick another folder in the export panel" % (
                                              words.Quoted(settings.textures_folder), error.strerror or error)))
                return False, lines
            target = os.path.join(folder, texture.file_name)
            if os.path.lexists(target) and files.Same(target, texture.data):
                kept.append(texture.file_name)
                continue
            why = files.WriteNew(target, texture.data, settings.overwrite_textures)
            if why:
                lines.insert(0, ("ERROR", "%s in %s %s; the model file is written: tick Overwrite Textures, or pick "
                                          "another Textures Folder" % (words.Quoted(texture.file_name),
                                                                       _Shown(folder, filepath), why)))
                return False, lines
            written.append(texture.file_name)
        for texture in missing:
            lines.insert(0, ("WARNING", "Image %s of %s: %s; the material keeps the texture name %s: put the picture "
                                        "into %s" % (words.Quoted(texture.image.name),
                                                     ", ".join("material " + words.Quoted(m) for m in texture.materials),
                                                     texture.problem, words.Quoted(os.path.splitext(
                                                         texture.file_name)[0]), _Shown(folder, filepath))))
        if written:
            lines.append(("INFO", "Textures written to %s: %s" % (_Shown(folder, filepath), ", ".join(
                map(words.Quoted, written)))))
        if kept:
            lines.append(("INFO", "Textures already in %s: %s" % (_Shown(folder, filepath), ", ".join(
                map(words.Quoted, kept)))))
        size = os.path.getsize(filepath) if os.path.exists(filepath) else 0
        warned = sum(1 for level, _ in lines if level == "WARNING")
        count = len(written) + len(kept)
        lines.append(("INFO", "Exported %s (%d bytes)%s%s" % (
            os.path.basename(filepath), size,
            ", %d %s" % (count, "texture" if count == 1 else "textures") if count else "",
            ", %d %s" % (warned, "warning" if warned == 1 else "warnings") if warned else "")))
        return True, lines


def PreviewFolder():
    """The folder of this Blender's previews, among the system's temporary files."""
    return os.path.join(tempfile.gettempdir(), "y3d-preview-%d" % os.getpid())


def _RemovePreviewFolder():
    folder = PreviewFolder()
    if os.path.isdir(folder) and not os.path.islink(folder):
        shutil.rmtree(folder, ignore_errors=True)


def Preview(context, program, run, settings):
    """Exports to a page of its own: the .y3d file and its textures side by
    side in a folder of the system's temporary files (kept for the browser
    while Blender runs, replaced by the next preview, removed when Blender
    quits), then `y3d view`. (ok, lines, page path)."""
    folder = PreviewFolder()
    atexit.unregister(_RemovePreviewFolder)
    atexit.register(_RemovePreviewFolder)
    if os.path.isdir(folder):
        for name in os.listdir(folder):
            path = os.path.join(folder, name)
            if os.path.isfile(path) and not os.path.islink(path):
                os.remove(path)
    os.makedirs(folder, exist_ok=True)
    stem = files.SafeBaseName(os.path.splitext(os.path.basename(bpy.data.filepath))[0] or "scene", "scene")
    model = os.path.join(folder, stem + ".y3d")
    settings.textures_folder = folder
    settings.overwrite_textures = True
    ok, lines = ExportScene(context, program, run, model, settings)
    if not ok:
        return False, lines, None
    page = os.path.join(folder, stem + ".html")
    completed, error = run(program, ["view", model, "-o", page, "--force"])
    if completed is None or completed.returncode != 0:
        reason = error or words.NoCommandLine(completed.stderr.strip().splitlines()[-1] if completed.stderr.strip()
                                              else "the page was not written")
        return False, [("ERROR", "No preview: %s" % reason.replace("y3d: ", "", 1))], None
    return True, [(level, text) for level, text in lines if level != "INFO"] + [
        ("INFO", "Preview of %s opened in the browser" % stem)], page
