"""Vantoral Y3D (.y3d) for Blender: export the scene as a game model file,
import a model file as objects.

The add-on knows nothing of the file format: it hands what the user sees to
the y3d converter as glTF (written by Blender's own glTF exporter, custom
properties as extras, see exporting.py) with the textures beside the model,
and reads a model file back through the converter's glTF output. The
converter's findings are shown in Blender's words (words.py).
"""

bl_info = {
    "name": "Vantoral Y3D format",
    "author": "y3d developers",
    "version": (1, 0, 0),
    "blender": (3, 4, 0),
    "location": "File > Import-Export",
    "description": "Export and import Vantoral Y3D model files (.y3d) through the y3d converter",
    # Set by register() to the add-on's own copy of docs/blender.md.
    "doc_url": "",
    "category": "Import-Export",
}

import json
import pathlib

import bpy
from bpy.props import BoolProperty, EnumProperty, StringProperty
from bpy.types import AddonPreferences, Operator
from bpy_extras.io_utils import ExportHelper, ImportHelper

from . import converter, exporting

TREE_MODES = (
    ("auto", "Auto", "The game's tree when the names ask for it, the scene's own when it has m_ objects"),
    ("game", "Game", "The game's node tree, with every mesh, hardpoint, light and effect in its place"),
    ("nodes", "Nodes", "Every object becomes a node of the file, as the scene's tree has it"),
    ("flat", "Flat", "Meshes only, in model space, in the default node tree"),
)


class Y3DPreferences(AddonPreferences):
    bl_idname = __package__

    converter_path: StringProperty(
        name="y3d converter",
        description="The y3d program; empty: the Y3D environment variable, y3d on PATH, "
                    "or the one shipped with the add-on",
        subtype='FILE_PATH',
    )

    def draw(self, context):
        self.layout.prop(self, "converter_path")
        program = converter.Find(context)
        if program is None:
            self.layout.label(text="No converter found", icon='ERROR')
            return
        if _VERSION.get("program") != program:
            _VERSION.update(program=program, version=converter.Version(program))
        self.layout.label(text="Using %s (%s)" % (program, _VERSION["version"]), icon='CHECKMARK')


# The version of the converter last shown, so that drawing does not run it each time.
_VERSION = {}


def Report(operator, messages):
    """Hands the converter's messages to Blender's report, each with its level."""
    for level, text in messages:
        operator.report({level}, text)


# The export options kept in the .blend, per scene.
EXPORT_OPTIONS = ("use_selection", "include_hidden", "rest_pose", "tree", "default_texture", "strict",
                  "textures_folder", "overwrite_textures", "apply_unit_scale")
IMPORT_OPTIONS = ("textures_folder", "fixed_nodes")


def _LoadOptions(operator, scene, key, names):
    saved = scene.get(key)
    if saved is None:
        return
    given = getattr(operator, "properties", None)
    for name in names:
        # What the caller gave explicitly stays as given.
        if name in saved and not (given is not None and given.is_property_set(name)):
            try:
                setattr(operator, name, saved[name])
            except (TypeError, ValueError):
                pass


def _SaveOptions(operator, scene, key, names):
    scene[key] = {name: getattr(operator, name) for name in names}


class ExportY3D(Operator, ExportHelper):
    """Export what is visible in the scene as a Vantoral Y3D model file, with its textures"""
    bl_idname = "export_scene.y3d"
    bl_label = "Export Y3D"
    bl_options = {'PRESET'}

    filename_ext = ".y3d"
    filter_glob: StringProperty(default="*.y3d", options={'HIDDEN'})

    use_selection: BoolProperty(name="Selected Objects", description="Export only the selected objects",
                                default=False)
    include_hidden: BoolProperty(name="Include Hidden",
                                 description="Export hidden objects too: those hidden in the viewport, disabled "
                                             "in viewport or render, and those of excluded collections",
                                 default=False)
    rest_pose: BoolProperty(name="Rest Pose",
                            description="Export armatures' meshes at the rest pose instead of the current pose",
                            default=False)
    apply_unit_scale: BoolProperty(name="Apply Unit Scale",
                                   description="Scale by the scene's Unit Scale (Scene Properties > Units), so that "
                                               "1 m in Blender is 1 m in the game",
                                   default=True)
    tree: EnumProperty(name="Node Tree", items=TREE_MODES, default="auto",
                       description="How the scene's objects become the file's node tree")
    default_texture: StringProperty(name="Default Texture",
                                    description="Texture base name for materials without an image texture "
                                                "(empty: such materials stop the export)")
    textures_folder: StringProperty(name="Textures Folder", default="textures",
                                    description="Where the images of the materials are written, under their game "
                                                "names; relative to the .y3d file's folder")
    overwrite_textures: BoolProperty(name="Overwrite Textures",
                                     description="Replace texture files in the textures folder that hold other "
                                                 "pictures", default=False)
    strict: BoolProperty(name="Strict", description="Treat every warning of the converter as an error",
                         default=False)

    def invoke(self, context, event):
        _LoadOptions(self, context.scene, "y3d_export", EXPORT_OPTIONS)
        return ExportHelper.invoke(self, context, event)

    def draw(self, context):
        layout = self.layout
        layout.use_property_split = True
        layout.use_property_decorate = False
        box = layout.box()
        box.label(text="Include")
        box.prop(self, "use_selection")
        box.prop(self, "include_hidden")
        box.prop(self, "rest_pose")
        box = layout.box()
        box.label(text="Model")
        box.prop(self, "tree")
        box.prop(self, "apply_unit_scale")
        box.prop(self, "strict")
        box = layout.box()
        box.label(text="Textures")
        box.prop(self, "textures_folder")
        box.prop(self, "overwrite_textures")
        box.prop(self, "default_texture")
        preview = layout.operator(PreviewY3D.bl_idname, text="Preview", icon='HIDE_OFF')
        preview.settings = json.dumps({name: getattr(self, name) for name in EXPORT_OPTIONS})
        if bl_info["doc_url"]:
            layout.operator("wm.url_open", text="Help", icon='HELP').url = bl_info["doc_url"]

    def execute(self, context):
        _SaveOptions(self, context.scene, "y3d_export", EXPORT_OPTIONS)
        program = converter.Find(context)
        if program is None:
            self.report({'ERROR'}, converter.NOT_FOUND)
            return {'CANCELLED'}
        settings = exporting.ExportSettings(**{name: getattr(self, name) for name in EXPORT_OPTIONS})
        window_manager = context.window_manager
        window_manager.progress_begin(0, 4)
        try:
            ok, messages = exporting.ExportScene(context, program, converter.Run, self.filepath, settings,
                                                 progress=window_manager.progress_update)
        finally:
            window_manager.progress_end()
        Report(self, messages)
        return {'FINISHED'} if ok else {'CANCELLED'}


class PreviewY3D(Operator):
    """Export the scene with these options to a page of its own and open it in the browser, as the game lays it out"""
    bl_idname = "export_scene.y3d_preview"
    bl_label = "Preview Y3D"

    settings: StringProperty(options={'HIDDEN'}, description="The export options, as JSON")
    open_page: BoolProperty(default=True, options={'HIDDEN'}, description="Open the page in the browser")

    def execute(self, context):
        program = converter.Find(context)
        if program is None:
            self.report({'ERROR'}, converter.NOT_FOUND)
            return {'CANCELLED'}
        try:
            chosen = json.loads(self.settings) if self.settings else dict(context.scene.get("y3d_export", {}))
        except ValueError:
            chosen = {}
        settings = exporting.ExportSettings(**{name: chosen[name] for name in EXPORT_OPTIONS if name in chosen})
        ok, messages, page = exporting.Preview(context, program, converter.Run, settings)
        Report(self, messages)
        if not ok:
            return {'CANCELLED'}
        if self.open_page:
            import webbrowser
            webbrowser.open(pathlib.Path(page).as_uri())
        return {'FINISHED'}


FIXED_NODE_MODES = (
    ("KEEP", "Keep as Empties", "The fixed nodes of the game's tree (root, lod0, hardpoints, ...) become empties, "
                                "so that an export gives the same tree"),
    ("DROP", "Leave Out", "Only the meshes, hardpoints, lights and effects, where they are; export with Node Tree "
                          "Game to build the tree again"),
)


class ImportY3D(Operator, ImportHelper):
    """Import a Vantoral Y3D model file as objects"""
    bl_idname = "import_scene.y3d"
    bl_label = "Import Y3D"
    bl_options = {'UNDO'}

    filename_ext = ".y3d"
    filter_glob: StringProperty(default="*.y3d", options={'HIDDEN'})

    textures_folder: StringProperty(name="Textures Folder", default="",
                                    description="Where the pictures of the textures are; empty: beside the .y3d "
                                                "file and in its textures folder")
    fixed_nodes: EnumProperty(name="Fixed Nodes", items=FIXED_NODE_MODES, default="KEEP",
                              description="What becomes of the fixed nodes of the game's tree")

    def invoke(self, context, event):
        _LoadOptions(self, context.scene, "y3d_import", IMPORT_OPTIONS)
        return ImportHelper.invoke(self, context, event)

    def execute(self, context):
        _SaveOptions(self, context.scene, "y3d_import", IMPORT_OPTIONS)
        program = converter.Find(context)
        if program is None:
            self.report({'ERROR'}, converter.NOT_FOUND)
            return {'CANCELLED'}
        ok, messages = converter.ImportFile(program, self.filepath, textures_folder=self.textures_folder,
                                            fixed_nodes=self.fixed_nodes)
        Report(self, messages)
        return {'FINISHED'} if ok else {'CANCELLED'}


def MenuExport(self, context):
    self.layout.operator(ExportY3D.bl_idname, text="Vantoral Y3D (.y3d)")


def MenuImport(self, context):
    self.layout.operator(ImportY3D.bl_idname, text="Vantoral Y3D (.y3d)")


CLASSES = (Y3DPreferences, ExportY3D, PreviewY3D, ImportY3D)


def _DocUrl():
    """The add-on's guide, as a file URL: the copy packed beside the code, or
    docs/blender.md of the source tree the add-on is run from."""
    here = pathlib.Path(__file__).resolve().parent
    for candidate in (here / "docs" / "blender.md", here.parent.parent / "docs" / "blender.md"):
        if candidate.is_file():
            return candidate.as_uri()
    return ""


def register():
    bl_info["doc_url"] = _DocUrl()
    for cls in CLASSES:
        bpy.utils.register_class(cls)
    bpy.types.TOPBAR_MT_file_export.append(MenuExport)
    bpy.types.TOPBAR_MT_file_import.append(MenuImport)


def unregister():
    bpy.types.TOPBAR_MT_file_import.remove(MenuImport)
    bpy.types.TOPBAR_MT_file_export.remove(MenuExport)
    for cls in reversed(CLASSES):
        bpy.utils.unregister_class(cls)
