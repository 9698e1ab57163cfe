"""The converter's findings in Blender's words.

`y3d export --report json` gives one JSON object a line for each finding:
its code, severity, the items it names (in the converter's names: meshes,
nodes, materials of the glTF scene), a remedy code and the converter's own
text. Here each item becomes what the Outliner shows (object, material, bone
of an armature), each remedy what the user does in Blender, and the lines are
ordered for Blender's report: the errors first, then the warnings grouped per
kind with their count, then every finding on its own for the Info editor.
No line names a command-line option.
"""

import json
import re

# What to do in Blender, per remedy code of the converter.
REMEDIES = {
    "add-mesh": "add a mesh object, or make one visible",
    "split-model": "export the scene in parts (Selected Objects)",
    "give-material": "give the object a material with an Image Texture in Material Properties, or fill Default "
                     "Texture in the export panel",
    "default-texture": "connect an Image Texture node to the material's Base Color (or Color), or fill Default "
                       "Texture in the export panel",
    "split-mesh": "separate the mesh into smaller objects (Edit Mode > Mesh > Separate)",
    "name-mesh-node": "name the object m_NAME after its mesh, or set Node Tree to Game in the export panel",
    "reparent-joint-children": "parent such objects to an object or bone whose name lacks \"joint\"",
    "break-parent-cycle": "give the objects of the cycle parents that lead up to one of them",
    "game-tree": "set Node Tree to Game in the export panel, or name the mesh objects m_...",
    "shorten-name": "rename it in the Outliner to at most 29 bytes after its prefix",
    "rename-material": "rename the material where \"in_\" or \"default\" is not meant as the default material "
                       "(\"main-hull\" for \"main_hull\")",
    "reparent-under-pass": "parent it to an object named lod0, hardpoints, lights or damage, or set Node Tree to "
                           "Game in the export panel",
    "lower-case-prefix": "write the prefix in lower case in the Outliner (s_, h_, l_, e_, m_)",
    "shorten-comment": "shorten the object's custom property \"comment\" (Object Properties > Custom Properties)",
    "single-user-mesh": "make the mesh single-user (Object > Relations > Make Single User > Object & Data), unless "
                        "the copies are meant",
    "apply-scale": "apply it (Object > Apply > Scale), or set the object's scale to 1",
    "apply-rotation": "apply it (Object > Apply > Rotation)",
    "unwrap": "unwrap the mesh (Edit Mode > UV > Unwrap)",
    "fix-normals": "recalculate its normals (Edit Mode > Mesh > Normals > Recalculate Outside)",
    "remove-empty-mesh": "give the object faces, or delete it",
    "rename-joint": "rename it where \"joint\" is not meant (a joint is left out of the file)",
    "unique-name": "give the objects names that differ in their first 29 bytes",
    "backface-culling": "tick Backface Culling in Material Properties > Settings to see in Blender what the game "
                        "shows",
    "bake-colours": "bake the colour attribute into the image texture (Render Properties > Bake)",
    "find-image": "find the missing image file (File > External Data > Find Missing Files), or pack it into the "
                  ".blend (File > External Data > Pack Resources)",
    "save-image-png": "save the image as PNG (Image Editor > Image > Save As)",
    "apply-pose": "leave Rest Pose unticked in the export panel, or apply the Armature modifier",
}

# A group of warnings of one kind, as its headline says it.
GROUPS = {
    "scale-left-out": "a scale the file cannot hold (exported without it)",
    "shear-left-out": "a shear the file cannot hold (exported without it)",
    "rotation-left-out": "a rotation the file cannot hold (exported without it)",
    "no-uv": "no UV map",
    "bad-uv": "UV coordinates that are not numbers",
    "bad-normals": "vertices without a usable normal",
    "no-triangles": "no faces (left out)",
    "not-triangles": "faces that are no triangles (left out)",
    "mesh-split": "more vertices than one mesh of the file holds (split)",
    "name-cut": "a name that is cut to fit",
    "name-renamed": "a name that is changed to keep names unique",
    "texture-renamed": "an image name that is no safe file name (its texture file named otherwise)",
    "texture-not-copied": "a texture image that is not copied",
    "unknown-image": "an image of a kind the converter does not know (not written)",
    "comment-cut": "a comment that is cut to fit",
    "outside-passes": "a place outside the game's node tree",
    "upper-case-prefix": "an upper-case prefix (a plain node)",
    "shared-mesh": "a mesh shared with other objects (written once per object)",
    "mesh-outside-tree": "no place in the game's node tree (no geometry written)",
    "joint-node": "\"joint\" in the name (left out)",
    "default-material-name": "a name that makes it the default material",
}

# The converter's words for an item, and the quoted name after them.
_LABEL = re.compile(r"\b(mesh node|mesh name|node name|material name|texture name|mesh|material|bone|node) "
                    r"(\"(?:[^\"\\]|\\.)*\"|'[^']*')")

# A name the converter gives a material that has none in Blender.
_NO_MATERIAL = re.compile(r"^(DefaultMaterial|material\d+)$")


def Quoted(name):
    return '"%s"' % name


def _Unquote(text):
    if text.startswith("'"):
        return text[1:-1]
    out, i, body = [], 0, text[1:-1]
    while i < len(body):
        if body[i] == "\\" and i + 1 < len(body):
            if body[i + 1] == "x" and i + 3 < len(body):
                try:
                    out.append(chr(int(body[i + 2:i + 4], 16)))
                    i += 4
                    continue
                except ValueError:
                    pass
            out.append(body[i + 1])
            i += 2
        else:
            out.append(body[i])
            i += 1
    return "".join(out)


def NoCommandLine(text):
    """text without what only a command line means: a part in parentheses or
    after a semicolon that names an option (--...) or a y3d verb."""
    def Shell(part):
        return "--" in part or re.search(r"(^|\s)`?y3d [a-z]", part)
    text = re.sub(r"\s*\([^()]*(--|\by3d )[^()]*\)", "", text)
    parts = []
    for part in re.split(r";\s+", text):
        choices = [choice for choice in re.split(r",? or ", part) if not Shell(choice)]
        if choices and len(choices) < len(re.split(r",? or ", part)):
            part = " or ".join(choices)
        if choices and not Shell(part):
            parts.append(part)
    return "; ".join(parts)


class Names:
    """The Outliner's names for the converter's items.

    objects: the names of the exported objects; meshes: glTF mesh name ->
    the objects that carry it; bones: bone name -> armature object name;
    materials: the names of Blender's materials."""

    def __init__(self, objects=(), meshes=None, bones=None, materials=(), scales=None):
        self.objects = set(objects)
        # Object name -> its scale in Blender's axes, for what the converter
        # says in the glTF scene's axes.
        self.scales = dict(scales or {})
        self.meshes = dict(meshes or {})
        self.bones = dict(bones or {})
        self.materials = set(materials)

    def _Object(self, name):
        # A name the converter made unique, split or cut: "Hull_2",
        # "Hull.001", "Engine-1" (a part of a mesh with several materials),
        # "Lifter_123-923_0_Parts_1.00" (cut to fit): each shorter form in
        # turn, and last the one object whose name begins with it.
        candidates = [name]
        while re.search(r"[_.\-]\d+$", candidates[-1]):
            candidates.append(re.sub(r"[_.\-]\d+$", "", candidates[-1]))
        for candidate in candidates:
            if candidate in self.objects:
                return candidate
            for prefix in ("m_", "s_", "h_", "l_", "e_"):
                if prefix + candidate in self.objects:
                    return prefix + candidate
            carriers = self.meshes.get(candidate)
            if carriers:
                return carriers[0]
        for candidate in candidates:
            if len(candidate) >= 8:
                starting = sorted(o for o in self.objects if o.startswith(candidate))
                if starting:
                    return starting[0]
        return None

    def Label(self, kind, name):
        """The item as the Outliner names it: 'object "Hull"', 'material "paint"'."""
        if kind in ("mesh", "mesh name", "node", "mesh node", "bone", "node name"):
            found = self._Object(name)
            if found is not None:
                return "object " + Quoted(found)
            if name in self.bones:
                return "bone %s of armature %s" % (Quoted(name), Quoted(self.bones[name]))
            return ("mesh " if kind.startswith("mesh") else "node ") + Quoted(name)
        if kind in ("material", "material name"):
            if name in self.materials:
                return "material " + Quoted(name)
            if _NO_MATERIAL.match(name):
                return "the objects without a material"
            return "material " + Quoted(name)
        return "texture " + Quoted(name)

    def Reword(self, text):
        """The converter's text with every item named as the Outliner does."""
        return _LABEL.sub(lambda m: self.Label(m.group(1), _Unquote(m.group(2))), text)


def ParseReport(stdout):
    """The JSON lines of `--report json`: (findings, end or None)."""
    findings, end = [], None
    for line in stdout.splitlines():
        line = line.strip()
        if not line.startswith("{"):
            continue
        try:
            entry = json.loads(line)
        except ValueError:
            continue
        if not isinstance(entry, dict):
            continue
        if entry.get("end"):
            end = entry
            continue
        findings.append(entry)
    return findings, end


def _Items(entry):
    items = entry.get("items") or ([entry["item"]] if entry.get("item", {}).get("kind") else [])
    return [(item.get("kind", ""), item.get("name", "")) for item in items]


def Sentence(entry, names):
    """One finding in Blender's words, without its remedy."""
    code = entry.get("code", "")
    items = _Items(entry)
    materials = [name for kind, name in items if kind == "material"]
    meshes = [name for kind, name in items if kind == "mesh"]
    if code == "no-texture" and materials:
        where = (" (" + names.Label("mesh", meshes[0]) + ")") if meshes else ""
        label = names.Label("material", materials[0])
        if label == "the objects without a material":
            return "%s has no material, so no texture" % (names.Label("mesh", meshes[0]) if meshes else "an object")
        return "%s%s has no image texture" % (label, where)
    if code == "no-material" and meshes:
        return "%s has no material" % names.Label("mesh", meshes[0])
    if code in ("scale-left-out", "shear-left-out") and items:
        label = names.Label(*items[0])
        found = names._Object(items[0][1])
        if found in names.scales:
            return "%s has a scale of (%s) that the file cannot hold; it is exported as if it were 1" % (
                label, ", ".join("%g" % v for v in names.scales[found]))
        return "%s has a %s that the file cannot hold; it is exported without it" % (
            label, "scale" if code == "scale-left-out" else "shear")
    if code == "nothing-to-export":
        return "nothing to export: the scene holds no visible mesh object with faces"
    if code == "meshes-left-out" and meshes:
        return "%s has no place in the file's node tree, so the file would hold none of it" % names.Label(
            "mesh", meshes[0])
    return NoCommandLine(names.Reword(entry.get("text") or entry.get("message") or code))


def Remedy(entry):
    code = entry.get("remedy", "")
    if code in REMEDIES:
        return REMEDIES[code]
    text = NoCommandLine(entry.get("remedyText", ""))
    return text


def _Labels(entries, names):
    """The items the entries are about, each once, in order."""
    labels = []
    for entry in entries:
        items = _Items(entry)
        label = names.Label(*items[0]) if items else Sentence(entry, names)
        if label not in labels:
            labels.append(label)
    return labels


def _Summary(entries, names, limit=5):
    labels = _Labels(entries, names)
    shown = ", ".join(labels[:limit])
    if len(labels) > limit:
        shown += " and %d more" % (len(labels) - limit)
    return shown


def _Groups(entries):
    groups = {}
    for entry in entries:
        groups.setdefault(entry.get("code", ""), []).append(entry)
    return groups


def ReportLines(findings, names, nothing_to_export_text=None):
    """The findings as (level, text) for Blender's report: every error group
    (with its remedy), every warning group with its count, then each finding
    on its own as information for the Info editor."""
    errors = [f for f in findings if f.get("severity") == "error"]
    warnings = [f for f in findings if f.get("severity") == "warning"]
    lines = []
    for code, group in _Groups(errors).items():
        first = group[0]
        if code == "nothing-to-export" and nothing_to_export_text:
            text = nothing_to_export_text
        elif code == "no-texture" and len(group) > 1:
            text = _WithoutTexture(group, names)
        elif len(group) == 1:
            text = Sentence(first, names)
        else:
            text = "%d like this: %s (%s)" % (len(group), Sentence(first, names), _Summary(group, names))
        remedy = Remedy(first)
        if code == "no-texture" and all(names.Label(k, n) == "the objects without a material"
                                        for e in group for k, n in _Items(e) if k == "material"):
            remedy = REMEDIES["give-material"]
        lines.append(("ERROR", _Capital(text) + (": " + remedy if remedy else "")))
    for code, group in _Groups(warnings).items():
        first = group[0]
        remedy = Remedy(first)
        if len(group) == 1:
            text = Sentence(first, names)
        elif code in GROUPS:
            labels = _Labels(group, names)
            noun = "objects" if all(label.startswith("object ") for label in labels) else "items"
            text = "%d %s with %s: %s" % (len(labels), noun, GROUPS[code], _Summary(group, names))
        else:
            text = "%d warnings like: %s" % (len(group), Sentence(first, names))
        lines.append(("WARNING", _Capital(text) + (": " + remedy if remedy else "")))
    for entry in findings:
        if entry.get("code") == "converted":
            lines.append(("INFO", _Capital(entry.get("text", ""))))
    if len(findings) > 1:
        for entry in errors + warnings:
            level = "error" if entry.get("severity") == "error" else "warning"
            lines.append(("INFO", "%s: %s" % (level, Sentence(entry, names))))
    return [(level, NoCommandLine(text)) for level, text in lines]


def _WithoutTexture(group, names, limit=3):
    """Materials without an image, each with the objects that show it:
    'material "paint" (objects "Hull", "Tower") has no image texture'."""
    objects = {}
    for entry in group:
        items = _Items(entry)
        material = next((names.Label(k, n) for k, n in items if k == "material"), "a material")
        mesh = next((names.Label(k, n) for k, n in items if k == "mesh"), None)
        objects.setdefault(material, [])
        if mesh and mesh not in objects[material]:
            objects[material].append(mesh)
    parts = []
    for material, carriers in list(objects.items())[:limit]:
        shown = []
        for carrier in carriers:
            carrier = carrier[len("object "):] if carrier.startswith("object ") else carrier
            if carrier not in shown:
                shown.append(carrier)
        more = " and %d more" % (len(shown) - 3) if len(shown) > 3 else ""
        where = " (%s %s%s)" % ("object" if len(shown) == 1 else "objects", ", ".join(shown[:3]), more) if shown else ""
        parts.append(material + where)
    if len(objects) > limit:
        parts.append("%d more materials" % (len(objects) - limit))
    return "%s %s no image texture" % ("; ".join(parts), "has" if len(parts) == 1 else "have")


def _Capital(text):
    return text[:1].upper() + text[1:]
