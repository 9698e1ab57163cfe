"""Running the y3d converter for the add-on's operators, and File > Import.

Export is in exporting.py. Import: `y3d import FILE.y3d -o SCENE.gltf` into
a temporary folder, then Blender's glTF importer; image textures are then
looked up by their base name in the textures folder (beside the .y3d file
and in its textures/ folder unless the user picks one), where the game keeps
them. Only regular files are read: a texture name that names a FIFO or a
device is never opened.
"""

import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import urllib.parse
import zlib

import bpy

from . import files
from . import words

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


def Run(program, arguments, timeout=None):
    """Runs the converter; (completed process, None) or (None, error text)."""
    try:
        completed = subprocess.run([program] + arguments, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True, encoding="utf-8", errors="replace",
                                   timeout=timeout or TIMEOUT)
    except OSError as error:
        return None, "cannot run the y3d converter %s: %s" % (program, error.strerror or error)
    except subprocess.TimeoutExpired:
        return None, "the y3d converter took longer than %d s and was stopped" % (timeout or TIMEOUT)
    return completed, None


def Version(program):
    """The converter's version line ("y3d 1.0.0"), or why there is none."""
    completed, error = Run(program, ["--version"], timeout=10)
    if completed is None:
        return error
    return completed.stdout.strip() or completed.stderr.strip() or "no version"


def _FindImage(folders, base):
    """The regular file of the texture base name in the first folder that has one."""
    for folder in folders:
        for extension in IMAGE_EXTENSIONS:
            for candidate in (base + extension, base + extension.upper()):
                path = os.path.join(folder, candidate)
                if files.IsRegularFile(path):
                    return path
    return None


def _RelinkImages(images, folders):
    """Points every imported image at the file of its base name in the
    textures folders. An image with no such file is replaced by a small
    generated one of the same name, so that the material keeps its texture's
    base name (and exports with it again) until the modder provides the
    picture. Returns the base names not found."""
    missing = []
    for image in images:
        base = image.get("y3d_texture") or os.path.splitext(image.name)[0]
        found = _FindImage(folders, base)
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


def _Png(width=1, height=1):
    """A small grey PNG, for the importer to read in place of a texture."""
    def Chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    rows = b"".join(b"\x00" + b"\x80\x80\x80" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + Chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            Chunk(b"IDAT", zlib.compress(rows)) + Chunk(b"IEND", b""))


def _TextureBase(texture_field):
    """The base name the game looks a texture up by: no folder (either
    separator), no extension."""
    name = texture_field.replace("\\", "/").rsplit("/", 1)[-1]
    return os.path.splitext(name)[0] or name


def _PlaceholderImages(document, folder):
    """Points every image of the converter's glTF at a small picture of our
    own in folder, named by us, so that Blender's importer opens nothing but
    that (the texture field of a model file may name any path, a FIFO or a
    device among them); the texture's base name goes with the image."""
    bases = []
    for index, image in enumerate(document.get("images", [])):
        uri = urllib.parse.unquote(image.get("uri", "")) if "uri" in image else image.get("name", "")
        base = _TextureBase(uri) or "texture%d" % index
        file_name = "placeholder-%d.png" % index
        with open(os.path.join(folder, file_name), "wb") as out:
            out.write(_Png())
        image.pop("bufferView", None)
        image.pop("mimeType", None)
        image["uri"] = files.RelativeUri(file_name)
        image["name"] = base
        image.setdefault("extras", {})["y3d_texture"] = base
        bases.append(base)
    return bases


SPECULAR_GLOSSINESS = "KHR_materials_pbrSpecularGlossiness"


def _UseMetallicRoughness(document):
    """The converter's glTF gives each material both the core metallic-
    roughness form and the specular-glossiness extension (which carries the
    specular colour). Blender's importer prefers the extension and builds a
    shader that its own exporter cannot read back, so a later export would
    lose the colours and textures: the extension is dropped from the copy
    that Blender reads, and the core form (base colour, texture) is used."""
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


# The fixed nodes of the game's node tree, which every model file holds.
FIXED_NODES = ("scene root", "root", "geometry", "lod0", "hull0", "damage", "vesk", "sheild", "sensors", "target",
               "engines", "crew", "hardpoints", "lights")


def _DropFixedNodes(objects):
    """Removes the empties of the fixed nodes, their children kept where they are."""
    fixed = [o for o in objects if o.type == 'EMPTY' and o.name.split(".")[0] in FIXED_NODES]
    for empty in fixed:
        for child in list(empty.children):
            world = child.matrix_world.copy()
            child.parent = empty.parent
            child.matrix_world = world
    for empty in fixed:
        bpy.data.objects.remove(empty)
    return len(fixed)


def _Shown(text, work, filepath):
    """A converter message with the temporary folder's paths named as the user knows them."""
    return text.replace(work + os.sep, "").replace(work, os.path.dirname(filepath))


def ImportFile(program, filepath, textures_folder="", fixed_nodes="KEEP"):
    """Reads the .y3d file at filepath into the scene; (ok, messages).

    textures_folder: where the pictures are (empty: beside the file and in
    its textures/ folder); fixed_nodes: KEEP the fixed nodes of the game's
    tree as empties, or DROP them."""
    name = os.path.basename(filepath)
    if os.path.splitext(filepath)[1].lower() != ".y3d":
        return False, [("ERROR", "%s: not a .y3d file" % name)]
    if not files.IsRegularFile(filepath):
        return False, [("ERROR", "%s: %s" % (name, "no such file" if not os.path.lexists(filepath)
                                             else "not a regular file"))]
    with tempfile.TemporaryDirectory(prefix="y3d-import-") as folder:
        stem = os.path.splitext(name)[0] or "model"
        scene = os.path.join(folder, stem + ".gltf")
        completed, error = Run(program, ["import", filepath, "-o", scene, "--force"])
        if completed is None:
            return False, [("ERROR", error)]
        # Its "wrote" lines name the temporary files: not the user's business.
        messages = [(level, words.NoCommandLine(_Shown(text, folder, filepath)))
                    for level, text in Messages(completed) if not text.startswith("wrote ")]
        if completed.returncode != 0:
            if any("bad header at byte 0" in text for _, text in messages):
                return False, [("ERROR", "%s: not a .y3d file" % name)]
            return False, messages
        images_before = set(bpy.data.images)
        objects_before = set(bpy.data.objects)
        try:
            with open(scene, encoding="utf-8") as source:
                document = json.load(source)
            _UseMetallicRoughness(document)
            _PlaceholderImages(document, folder)
            with open(scene, "w", encoding="utf-8") as out:
                json.dump(document, out)
        except (OSError, ValueError) as error:
            return False, messages + [("ERROR", "cannot read the converter's glTF: %s" % error)]
        try:
            # A model file keeps one normal per vertex. Blender stores custom
            # normals per face corner in a packed form that changes their
            # last digits, and its exporter would then split every vertex
            # whose corners disagree; smooth shading gives each vertex one
            # normal again, so an unedited model exports with its own vertices.
            with _NumpyBoolAlias():
                bpy.ops.import_scene.gltf(filepath=scene, import_shading='SMOOTH', import_pack_images=False)
        except RuntimeError as error:
            return False, messages + [("ERROR", "Blender's glTF importer failed: %s" % _Shown(str(error), folder,
                                                                                             filepath))]
        new_images = [image for image in bpy.data.images if image not in images_before]
        here = os.path.dirname(os.path.abspath(filepath))
        if textures_folder:
            folder_given = bpy.path.abspath(textures_folder)
            folders = [folder_given if os.path.isabs(folder_given) else os.path.join(here, folder_given)]
        else:
            folders = [here, os.path.join(here, "textures")]
        missing = _RelinkImages(new_images, folders)
        if missing:
            shown = folders[0] if len(folders) == 1 else "%s or its textures folder" % "the .y3d file's folder"
            messages.append(("WARNING", "No picture in %s for %d %s: %s; %s a grid image of %s name" % (
                shown, len(missing), "texture" if len(missing) == 1 else "textures",
                ", ".join('"%s"' % base for base in sorted(set(missing))),
                "it shows" if len(missing) == 1 else "they show", "its" if len(missing) == 1 else "their")))
        if fixed_nodes == "DROP":
            dropped = _DropFixedNodes([o for o in bpy.data.objects if o not in objects_before])
            if dropped:
                messages.append(("INFO", "The %d fixed nodes of the game's tree are left out; export with Node "
                                         "Tree Game to have them again" % dropped))
        messages.append(("INFO", "Imported %s" % name))
        return True, messages
