"""Vantoral Y3D (.y3d) for Blender: export the scene as a game model file,
import a model file as objects.

The add-on knows nothing of the file format or of the game's naming
conventions: it hands the scene to the y3d converter as glTF (written by
Blender's own glTF exporter, custom properties as extras) and reads a model
file back through the converter's glTF output. Every message of the
converter is shown in Blender's report.
"""

bl_info = {
    "name": "Vantoral Y3D format",
    "author": "y3d developers",
    "version": (1, 0, 0),
    "blender": (3, 4, 0),
    "location": "File > Import-Export",
    "description": "Export and import Vantoral Y3D model files (.y3d) through the y3d converter",
    "category": "Import-Export",
}

import bpy
from bpy.props import BoolProperty, EnumProperty, StringProperty
from bpy.types import AddonPreferences, Operator
from bpy_extras.io_utils import ExportHelper, ImportHelper

from . import converter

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


def Report(operator, messages):
    """Hands the converter's messages to Blender's report, each with its level."""
    for level, text in messages:
        operator.report({level}, text)


class ExportY3D(Operator, ExportHelper):
    """Export the scene as a Vantoral Y3D model file"""
    bl_idname = "export_scene.y3d"
    bl_label = "Export Y3D"
    bl_options = {'PRESET'}

    filename_ext = ".y3d"
    filter_glob: StringProperty(default="*.y3d", options={'HIDDEN'})

    use_selection: BoolProperty(name="Selected Objects", description="Export only the selected objects",
                                default=False)
    tree: EnumProperty(name="Node Tree", items=TREE_MODES, default="auto",
                       description="How the scene's objects become the file's node tree")
    default_texture: StringProperty(name="Default Texture",
                                    description="Texture base name for materials without an image texture "
                                                "(empty: such materials stop the export)")
    strict: BoolProperty(name="Strict", description="Treat every warning of the converter as an error",
                         default=False)

    def execute(self, context):
        program = converter.Find(context)
        if program is None:
            self.report({'ERROR'}, converter.NOT_FOUND)
            return {'CANCELLED'}
        ok, messages = converter.ExportScene(program, self.filepath, use_selection=self.use_selection,
                                             tree=self.tree, default_texture=self.default_texture,
                                             strict=self.strict)
        Report(self, messages)
        return {'FINISHED'} if ok else {'CANCELLED'}


class ImportY3D(Operator, ImportHelper):
    """Import a Vantoral Y3D model file as objects"""
    bl_idname = "import_scene.y3d"
    bl_label = "Import Y3D"
    bl_options = {'UNDO'}

    filename_ext = ".y3d"
    filter_glob: StringProperty(default="*.y3d", options={'HIDDEN'})

    def execute(self, context):
        program = converter.Find(context)
        if program is None:
            self.report({'ERROR'}, converter.NOT_FOUND)
            return {'CANCELLED'}
        ok, messages = converter.ImportFile(program, self.filepath)
        Report(self, messages)
        return {'FINISHED'} if ok else {'CANCELLED'}


def MenuExport(self, context):
    self.layout.operator(ExportY3D.bl_idname, text="Vantoral Y3D (.y3d)")


def MenuImport(self, context):
    self.layout.operator(ImportY3D.bl_idname, text="Vantoral Y3D (.y3d)")


CLASSES = (Y3DPreferences, ExportY3D, ImportY3D)


def register():
    for cls in CLASSES:
        bpy.utils.register_class(cls)
    bpy.types.TOPBAR_MT_file_export.append(MenuExport)
    bpy.types.TOPBAR_MT_file_import.append(MenuImport)


def unregister():
    bpy.types.TOPBAR_MT_file_import.remove(MenuImport)
    bpy.types.TOPBAR_MT_file_export.remove(MenuExport)
    for cls in reversed(CLASSES):
        bpy.utils.unregister_class(cls)
