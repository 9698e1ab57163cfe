#!/usr/bin/env python3
"""Writes model descriptions (JSON) for comparing the Windows plug-in with the
native converter: models without bones (the default hierarchy) and bone trees
that use every pass, prefix and mirror rule, over materials of all three mesh
formats (plain, bump through "!b", spec and glow through "!s" and "!g").

The models are made from a fixed seed, so every run writes the same files.
Half of them hold only multiples of 1/4096, the others any doubles. Angles
stay within a few turns, or within a thousand radians; one last model holds
the angles where system libraries' sines go wrong (huge, tiny, denormal,
negative zero), which every build must turn into the same rotations.

    generate_models.py OUT_DIR [COUNT]
"""
import json
import os
import random
import sys

SHADING_PREFIXES = ["", "", "!phong_", "!lambert_", "!constant_", "!PHONG_", "!Lambert_"]
MODE_KEYS = ["", "", "", "trans_", "anim_", "trans_anim_"]
BASE_NAMES = ["hull", "deck", "panel", "glass", "wing", "tower", "engine", "cargo", "bridge", "armor"]
# The three mesh formats: plain (16), bump (18), and plain with spec or glow textures.
FORMAT_FLAGS = {
    "plain": [""],
    "bump": ["!b", "!b!s", "!b!g", "!s!b!g"],
    "specglow": ["!s", "!g", "!s!g", "!g!s"],
}


class cNumbers(random.Random):
    """Random choices, and numbers in one of two kinds: multiples of 1/4096,
    which every decimal reader turns into the same float, or any double,
    written in the shortest form that names it exactly."""

    def __init__(self, seed):
        super().__init__(seed)
        self.dyadic = True

    def Number(self, low, high):
        if self.dyadic:
            return self.randint(int(low * 4096), int(high * 4096)) / 4096.0
        return self.uniform(low, high)


def Fixed(rng, low, high):
    return rng.Number(low, high)


def Colour(rng):
    return [Fixed(rng, 0.0, 1.0) for _ in range(4)]


def Material(rng, index, kind):
    base = BASE_NAMES[index % len(BASE_NAMES)] + str(index)
    prefix, key, flags = rng.choice(SHADING_PREFIXES), rng.choice(MODE_KEYS), rng.choice(FORMAT_FLAGS[kind])
    # within the host's 31 bytes, and within the 29 of the written name
    if len(prefix + key + base + flags) > 31 or len(key + base + flags) > 29:
        key = ""
    name = prefix + key + base + flags
    texture = rng.choice(["C:\\art\\%s.tga", "maps/%s.dds", "%s.bmp", "D:\\a.b\\%s.hull.tga"]) % base
    return {"name": name, "ambient": Colour(rng), "diffuse": Colour(rng), "specular": Colour(rng),
            "diffuseTexture": texture}


def Mesh(rng, name, material):
    vertexCount = rng.randint(3, 40)
    normalCount = rng.randint(1, vertexCount)
    vertices = [[Fixed(rng, -60, 60), Fixed(rng, -60, 60), Fixed(rng, -60, 60), Fixed(rng, 0, 1), Fixed(rng, 0, 1)]
                for _ in range(vertexCount)]
    # Some coordinates exactly zero, where the sign rules show.
    for v in vertices:
        if rng.random() < 0.15:
            v[rng.randint(0, 2)] = 0.0
    normals = [[Fixed(rng, -1, 1) for _ in range(3)] for _ in range(normalCount)]
    if normalCount > 1:
        normals[0] = [0.0, 0.0, 1.0]
    # Leave some vertices out of every triangle.
    used = max(3, vertexCount - rng.randint(0, 3))
    triangles = [[rng.randrange(used) for _ in range(3)] + [rng.randrange(normalCount) for _ in range(3)]
                 for _ in range(rng.randint(1, 50))]
    return {"name": name, "material": material, "vertices": vertices, "normals": normals, "triangles": triangles}


def Materials(rng, kind, count):
    return [Material(rng, i, kind) for i in range(count)]


def Bone(rng, name, parent, comment=None, far=False):
    turn = 6.3 if not far else 1000.0
    bone = {"name": name, "parent": parent,
            "position": [Fixed(rng, -40, 40) for _ in range(3)],
            "rotation": [Fixed(rng, -turn, turn) for _ in range(3)]}
    if rng.random() < 0.2:
        bone["rotation"] = [0.0, 0.0, 0.0]
    if comment is not None:
        bone["comment"] = comment
    return bone


def DefaultHierarchyModel(rng, kind):
    materials = Materials(rng, kind, rng.randint(1, 4))
    meshes = [Mesh(rng, "mesh%d" % j, rng.randrange(len(materials))) for j in range(rng.randint(1, 4))]
    return {"materials": materials, "meshes": meshes}


def BoneTreeModel(rng, kind):
    materials = Materials(rng, kind, rng.randint(1, 4))
    meshNames = ["hull", "tower", "wing_l", "wing_r"][: rng.randint(1, 4)]
    meshes = [Mesh(rng, name, rng.randrange(len(materials))) for name in meshNames]
    far = rng.random() < 0.3
    bones = [Bone(rng, "scene root", ""), Bone(rng, "root", "scene root"), Bone(rng, "geometry", "root"),
             Bone(rng, "lod0", "geometry"), Bone(rng, "hull0", "lod0")]
    for name in meshNames:
        bones.append(Bone(rng, "m_" + name, "hull0", far=far))
    # a child of a mesh bone (pass 4), and a joint that is skipped yet found as a parent
    if rng.random() < 0.6:
        bones.append(Bone(rng, "h_detail%d" % rng.randint(0, 9), "m_" + meshNames[0]))
    if rng.random() < 0.5:
        bones.append(Bone(rng, "mast_joint", "hull0"))
        bones.append(Bone(rng, "h_flap", "mast_joint"))
    bones.append(Bone(rng, "damage", "root"))
    for i in range(rng.randint(0, 3)):
        bones.append(Bone(rng, rng.choice(["e_flare%d", "h_dent%d", "x_burn%d", "smoke%d"]) % i, "damage"))
    bones.append(Bone(rng, "lights", "root"))
    for i in range(rng.randint(0, 3)):
        bones.append(Bone(rng, "l_lamp%d" % i, "lights"))
    bones.append(Bone(rng, "hardpoints", "root"))
    for i in range(rng.randint(0, 3)):
        comment = rng.choice([None, "", "gun %d" % i, "turret=%d;arc=90" % i])
        bones.append(Bone(rng, "s_gun%d" % i, "hardpoints", comment=comment))
    # Host order is not file order: shuffle all but the first bone, which is node 1.
    rest = bones[1:]
    rng.shuffle(rest)
    return {"materials": materials, "meshes": meshes, "bones": [bones[0]] + rest}


# Angles whose sine and cosine need an exact reduction, or that sit at the
# ends of the f32 range: beyond 2^63 the x87 instruction gives up.
HARD_ANGLES = [1e20, -1e20, 3e38, -3e38, 3.4028234663852886e38, 2.0 ** 63, -(2.0 ** 63), 2.0 ** 64,
               1e-45, -1e-45, 1e-40, 1.1754943508222875e-38, -0.0, 0.0, 1e10, 16777217.0,
               3.1415927410125732, 1.5707963705062866, 103993.0, 1e5, 6.3e7]


def AngleTableModel(rng):
    """A bone tree whose mesh bones turn by the hard angles, three at a time."""
    materials = Materials(rng, "plain", 1)
    meshes = [Mesh(rng, "hull", 0)]
    bones = [Bone(rng, "scene root", ""), Bone(rng, "root", "scene root"), Bone(rng, "geometry", "root"),
             Bone(rng, "lod0", "geometry"), Bone(rng, "hull0", "lod0"), Bone(rng, "m_hull", "hull0")]
    for i in range(len(HARD_ANGLES)):
        bone = Bone(rng, "h_turn%d" % i, "m_hull")
        bone["rotation"] = [HARD_ANGLES[i], HARD_ANGLES[(i + 7) % len(HARD_ANGLES)],
                            HARD_ANGLES[(i + 13) % len(HARD_ANGLES)]]
        bones.append(bone)
    return {"materials": materials, "meshes": meshes, "bones": bones}


def Generate(directory, count=60, seed=20240605):
    """Writes COUNT models into directory and returns their paths."""
    rng = cNumbers(seed)
    os.makedirs(directory, exist_ok=True)
    kinds = ["plain", "bump", "specglow"]
    paths = []
    for i in range(count):
        kind = kinds[i % 3]
        rng.dyadic = i % 2 == 0
        hierarchy = "bones" if i % 5 >= 2 else "default"
        model = BoneTreeModel(rng, kind) if hierarchy == "bones" else DefaultHierarchyModel(rng, kind)
        path = os.path.join(directory, "gen%02d-%s-%s.json" % (i, hierarchy, kind))
        with open(path, "w") as out:
            json.dump(model, out, indent=1)
        paths.append(path)
    path = os.path.join(directory, "angles-bones-plain.json")
    with open(path, "w") as out:
        json.dump(AngleTableModel(rng), out, indent=1)
    paths.append(path)
    return paths


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    for p in Generate(sys.argv[1], int(sys.argv[2]) if len(sys.argv) == 3 else 60):
        print(p)
