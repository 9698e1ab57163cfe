#!/usr/bin/env python3
"""Writes the benchmark models: one mesh as an OBJ file and as a model description.

The mesh is a ribbon of V vertices and (V - 1) // 2 triangles (V // 2 for
an odd V: 32,767 for 65,535); triangle t has the corners 2t, 2t + 1 and
2t + 2, so every vertex of an odd V is used, and every vertex has a
position, texture coordinates and a normal of its own (an importer that joins
identical vertices keeps all V). The OBJ file and the description hold the
same numbers, written the same way, and the same textured material.

    make_models.py OUTDIR [--vertices V] [--name NAME]
writes OUTDIR/NAME.obj, OUTDIR/NAME.mtl and OUTDIR/NAME.json.
"""
import argparse
import math
import os
import struct


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def shortest(x):
    """The shortest decimal text that reads back as the same f32."""
    x = f32(x)
    if x == 0.0:
        return "0.0"
    for digits in range(1, 10):
        text = "%.*g" % (digits, x)
        if f32(float(text)) == x:
            break
    if "e" not in text and "." not in text:
        text += ".0"
    return text


def ribbon(vertex_count):
    vertices, normals = [], []
    for i in range(vertex_count):
        x = f32((i // 2) * 0.01)
        y = float(i % 2)
        vertices.append((x, y, math.sin(x), x / 400.0, y))
        length = math.sqrt(1.0 + math.cos(x) ** 2)
        normals.append((-math.cos(x) / length, 0.0, 1.0 / length))
    triangles = [(2 * t, 2 * t + 1, 2 * t + 2) for t in range((vertex_count - 1) // 2)]
    return vertices, normals, triangles


def write_obj(path, name, vertices, normals, triangles):
    mtl = name + ".mtl"
    with open(os.path.join(os.path.dirname(path), mtl), "w") as f:
        f.write("newmtl hull\nKa 0.2 0.2 0.2\nKd 0.8 0.8 0.8\nKs 0.0 0.0 0.0\nmap_Kd hull.tga\n")
    lines = ["mtllib %s\n" % mtl, "o %s\n" % name]
    lines += ["v %s %s %s\n" % tuple(shortest(c) for c in v[:3]) for v in vertices]
    # The importer counts v from the bottom of the texture, the file from the top.
    lines += ["vt %s %s\n" % (shortest(v[3]), shortest(1.0 - f32(v[4]))) for v in vertices]
    lines += ["vn %s %s %s\n" % tuple(shortest(c) for c in n) for n in normals]
    lines.append("usemtl hull\n")
    lines += ["f %d/%d/%d %d/%d/%d %d/%d/%d\n" % tuple(k + 1 for k in t for _ in range(3)) for t in triangles]
    with open(path, "w") as f:
        f.writelines(lines)


def write_json(path, name, vertices, normals, triangles):
    lines = ['{\n  "materials": [\n',
             '    {"name": "hull", "ambient": [0.2, 0.2, 0.2, 1.0], "diffuse": [0.8, 0.8, 0.8, 1.0], '
             '"specular": [0.0, 0.0, 0.0, 1.0], "diffuseTexture": "hull.tga"}\n  ],\n',
             '  "meshes": [\n    {"name": "%s", "material": 0,\n      "vertices": [\n' % name]
    lines.append(",\n".join("        [%s, %s, %s, %s, %s]" % tuple(shortest(c) for c in v) for v in vertices))
    lines.append('\n      ],\n      "normals": [\n')
    lines.append(",\n".join("        [%s, %s, %s]" % tuple(shortest(c) for c in n) for n in normals))
    lines.append('\n      ],\n      "triangles": [\n')
    lines.append(",\n".join("        [%d, %d, %d, %d, %d, %d]" % (t + t) for t in triangles))
    lines.append("\n      ]\n    }\n  ]\n}\n")
    with open(path, "w") as f:
        f.writelines(lines)


def make(directory, vertex_count=65535, name="big"):
    os.makedirs(directory, exist_ok=True)
    vertices, normals, triangles = ribbon(vertex_count)
    obj = os.path.join(directory, name + ".obj")
    description = os.path.join(directory, name + ".json")
    write_obj(obj, name, vertices, normals, triangles)
    write_json(description, name, vertices, normals, triangles)
    return obj, description


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("directory")
    parser.add_argument("--vertices", type=int, default=65535)
    parser.add_argument("--name", default="big")
    args = parser.parse_args()
    for path in make(args.directory, args.vertices, args.name):
        print("wrote %s (%d bytes)" % (path, os.path.getsize(path)))


if __name__ == "__main__":
    main()
