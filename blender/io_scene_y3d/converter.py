"""Running the y3d converter for the add-on's operators.

Export: the scene goes to a temporary folder as glTF through Blender's own
glTF exporter (custom properties such as `comment` become extras, images are
written as files beside it), then `y3d export` turns that into the .y3d
file. The converter writes the file completely or not at all, so a refused
export leaves nothing behind.

Import: `y3d import FILE.y3d -o SCENE.gltf` into a temporary folder, then
Blender's glTF importer; image textures are then looked up by their base
name beside the .y3d file, where the game keeps them.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile

import bpy

NOT_FOUND = ("The y3d converter was not found. Set its path in Edit > Preferences > Add-ons > "
             "Vantoral Y3D format, or the environment variable Y3D, or put y3d on PATH.")

# How long one run of the converter may take, in seconds.
TIMEOUT = 600

# The image files a texture base name may stand for, beside the model file.
IMAGE_EXTENSIONS = (".png", ".tga", ".dds", ".jpg", ".jpeg", ".bmp", ".tif", ".tiff")


def _Executable(path):
    return bool(path) and os.path.isfile(path) and os.access(path, os.X_OK)


def Find(context=None):
    """The converter to run: the add-on's preference, else the environment
    variable Y3D, else y3d on PATH, else the y3d (on Windows y3d.exe) beside
    the add-on.
    None when there is none."""
    if context is not None:
        addon = context.preferences.addons.get(__package__)
        if addon is not None:
            configured = bpy.path.abspath(addon.preferences.converter_path or "")
            if configured:
                return configured if _Executable(configured) else None
    environment = os.environ.get("Y3D", "")
    if environment:
        return environment if _Executable(environment) else None
    on_path = shutil.which("y3d")
    if on_path:
        return on_path
    # The converter inside the add-on's folder: y3d.exe on Windows, y3d
    # elsewhere (a y3d.exe there does not run).
    here = os.path.dirname(os.path.abspath(__file__))
    shipped = os.path.join(here, "y3d.exe" if sys.platform == "win32" else "y3d")
    return shipped if _Executable(shipped) else None


def Messages(completed):
    """The converter's messages as (level, text) pairs for Blender's report.

    The converter writes each message as "y3d: TEXT" on standard error
    ("y3d: warning: TEXT" for a warning); lines that do not start so belong to
    the message above them (the items it names, the remedy). A failed run's
    messages are errors, a successful one's are information; its standard
    output ("wrote ...") is information."""
    failed = completed.returncode != 0
    messages = []
    for line in completed.stderr.splitlines():
        if not line.strip():
            continue
        if line.startswith("y3d: warning: "):
            messages.append(["WARNING", line[len("y3d: warning: "):]])
        elif line.startswith("y3d: "):
            messages.append(["ERROR" if failed else "INFO", line[len("y3d: "):]])
        elif messages:
            messages[-1][1] += "\n" + line.strip()
        else:
            messages.append(["ERROR" if failed else "INFO", line.strip()])
    for line in completed.stdout.splitlines():
        if line.strip():
            messages.append(["INFO", line.strip()])
    if failed and not any(level == "ERROR" for level, _ in messages):
        messages.append(["ERROR", "the y3d converter failed (exit status %d)" % completed.returncode])
    return [tuple(m) for m in messages]


def Run(program, arguments):
    """Runs the converter; (completed process, None) or (None, error text)."""
    try:
        completed = subprocess.run([program] + arguments, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True, encoding="utf-8", errors="replace",
                                   timeout=TIMEOUT)
    except OSError as error:
        return None, "cannot run the y3d converter %s: %s" % (program, error.strerror or error)
    except subprocess.TimeoutExpired:
        return None, "the y3d converter took longer than %d s and was stopped" % TIMEOUT
    return completed, None


def ExportScene(program, filepath, use_selection=False, tree="auto", default_texture="", strict=False):
    """Writes the scene to filepath through the converter; (ok, messages)."""
    with tempfile.TemporaryDirectory(prefix="y3d-export-") as folder:
        # Named after the target: the converter names what it reports after the model file.
        stem = os.path.splitext(os.path.basename(filepath))[0] or "scene"
        scene = os.path.join(folder, stem + ".gltf")
        try:
            bpy.ops.export_scene.gltf(filepath=scene, export_format='GLTF_SEPARATE', use_selection=use_selection,
                                      export_extras=True, export_cameras=False, export_lights=False,
                                      export_animations=False, export_apply=True)
        except RuntimeError as error:
            return False, [("ERROR", "Blender's glTF exporter failed: %s" % error)]
        arguments = ["export", scene, "-o", filepath, "--force", "--tree", tree]
        if default_texture:
            arguments += ["--default-texture", default_texture]
        if strict:
            arguments.append("--strict")
        completed, error = Run(program, arguments)
        if completed is None:
            return False, [("ERROR", error)]
        # The converter names the temporary scene; the modder knows the target.
        messages = [(level, text.replace(scene, filepath)) for level, text in Messages(completed)]
        return completed.returncode == 0, messages


def _FindImageBeside(folder, base):
    for extension in IMAGE_EXTENSIONS:
        for candidate in (base + extension, base + extension.upper()):
            path = os.path.join(folder, candidate)
            if os.path.isfile(path):
                return path
    return None


def _RelinkImages(images, folder):
    """Points every imported image at the file of its base name beside the
    model file. An image with no such file is replaced by a small generated
    one of the same name, so that the material keeps its texture's base name
    (and exports with it again) until the modder provides the picture.
    Returns the base names not found."""
    missing = []
    for image in images:
        base = os.path.splitext(os.path.basename(image.filepath or image.name))[0]
        found = _FindImageBeside(folder, base)
        if found:
            image.filepath = found
            image.name = base
            image.reload()
            continue
        missing.append(base)
        placeholder = bpy.data.images.new(base, 8, 8)
        placeholder.generated_type = 'UV_GRID'
        image.user_remap(placeholder)
        bpy.data.images.remove(image)
        placeholder.name = base
    return missing


SPECULAR_GLOSSINESS = "KHR_materials_pbrSpecularGlossiness"


def _UseMetallicRoughness(scene):
    """The converter's glTF gives each material both the core metallic-
    roughness form and the specular-glossiness extension (which carries the
    specular colour). Blender's importer prefers the extension and builds a
    shader that its own exporter cannot read back, so a later export would
    lose the colours and textures: the extension is dropped from the copy
    that Blender reads, and the core form (base colour, texture) is used."""
    with open(scene, encoding="utf-8") as source:
        document = json.load(source)
    for material in document.get("materials", []):
        extensions = material.get("extensions", {})
        extensions.pop(SPECULAR_GLOSSINESS, None)
        if not extensions:
            material.pop("extensions", None)
    for key in ("extensionsUsed", "extensionsRequired"):
        if key in document:
            document[key] = [name for name in document[key] if name != SPECULAR_GLOSSINESS]
            if not document[key]:
                del document[key]
    with open(scene, "w", encoding="utf-8") as out:
        json.dump(document, out)


class _NumpyBoolAlias:
    """Blender 3.4's glTF importer asks for numpy.bool, which numpy 1.24 (the
    one Debian ships with it) no longer has; for the length of one import the
    name stands for Python's bool again, as it did in older numpy."""

    def __enter__(self):
        try:
            import numpy
        except ImportError:
            self.numpy = None
            return self
        self.numpy = numpy
        self.added = "bool" not in numpy.__dict__
        if self.added:
            numpy.bool = bool
        return self

    def __exit__(self, *exc):
        if self.numpy is not None and self.added:
            del self.numpy.bool
        return False


def ImportFile(program, filepath):
    """Reads the .y3d file at filepath into the scene; (ok, messages)."""
    with tempfile.TemporaryDirectory(prefix="y3d-import-") as folder:
        stem = os.path.splitext(os.path.basename(filepath))[0] or "model"
        scene = os.path.join(folder, stem + ".gltf")
        completed, error = Run(program, ["import", filepath, "-o", scene, "--force"])
        if completed is None:
            return False, [("ERROR", error)]
        messages = Messages(completed)
        if completed.returncode != 0:
            return False, messages
        images_before = set(bpy.data.images)
        try:
            _UseMetallicRoughness(scene)
        except (OSError, ValueError) as error:
            return False, messages + [("ERROR", "cannot read the converter's glTF: %s" % error)]
        try:
            # A model file keeps one normal per vertex. Blender stores custom
            # normals per face corner in a packed form that changes their
            # last digits, and its exporter would then split every vertex
            # whose corners disagree; smooth shading gives each vertex one
            # normal again, so an unedited model exports with its own vertices.
            with _NumpyBoolAlias():
                bpy.ops.import_scene.gltf(filepath=scene, import_shading='SMOOTH')
        except RuntimeError as error:
            return False, messages + [("ERROR", "Blender's glTF importer failed: %s" % error)]
        new_images = [image for image in bpy.data.images if image not in images_before]
        missing = _RelinkImages(new_images, os.path.dirname(os.path.abspath(filepath)))
        for base in missing:
            messages.append(("WARNING", "no image for the texture \"%s\" beside %s" % (base, filepath)))
        return True, messages
