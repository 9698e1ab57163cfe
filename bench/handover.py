#!/usr/bin/env python3
"""The importer's hand-over against the whole export of a 1M-triangle .glb.

Writes a grid of 708 x 708 quads (1,002,528 triangles, positions, normals
and texture coordinates) as big.glb, times `y3d export big.glb` over several
rounds, then runs y3d_bench_handover on the same file: the hand-over of its
answer through the pipe, through sealed shared memory, and through shared
memory readied while the child works (as an export does), in turn. Prints
the min and median of each and the hand-over's share of the export.

    handover.py --y3d build/cli/y3d --bench build/bench/y3d_bench_handover --work build/bench-data [--rounds 11]
"""
import argparse
import array
import json
import os
import re
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from timing import low_mid, side_by_side  # noqa: E402


def write_glb(path, quads=708):
    n = quads + 1
    positions = array.array("f")
    normals = array.array("f")
    uvs = array.array("f")
    for j in range(n):
        for i in range(n):
            positions.extend((i / quads, 0.0, j / quads))
            normals.extend((0.0, 1.0, 0.0))
            uvs.extend((i / quads, j / quads))
    indices = array.array("I")
    for j in range(quads):
        for i in range(quads):
            a = j * n + i
            indices.extend((a, a + n, a + 1, a + 1, a + n, a + n + 1))
    chunks = [positions.tobytes(), normals.tobytes(), uvs.tobytes(), indices.tobytes()]
    views, offset = [], 0
    for chunk in chunks:
        views.append({"buffer": 0, "byteOffset": offset, "byteLength": len(chunk)})
        offset += len(chunk)
    count = n * n
    gltf = {
        "asset": {"version": "2.0"},
        "scene": 0,
        "scenes": [{"nodes": [0]}],
        "nodes": [{"mesh": 0, "name": "grid"}],
        "meshes": [{"name": "grid", "primitives": [{
            "attributes": {"POSITION": 0, "NORMAL": 1, "TEXCOORD_0": 2}, "indices": 3}]}],
        "buffers": [{"byteLength": offset}],
        "bufferViews": views,
        "accessors": [
            {"bufferView": 0, "componentType": 5126, "count": count, "type": "VEC3",
             "min": [0.0, 0.0, 0.0], "max": [1.0, 0.0, 1.0]},
            {"bufferView": 1, "componentType": 5126, "count": count, "type": "VEC3"},
            {"bufferView": 2, "componentType": 5126, "count": count, "type": "VEC2"},
            {"bufferView": 3, "componentType": 5125, "count": len(indices), "type": "SCALAR"},
        ],
    }
    text = json.dumps(gltf).encode()
    text += b" " * (-len(text) % 4)
    binary = b"".join(chunks)
    binary += b"\0" * (-len(binary) % 4)
    with open(path, "wb") as f:
        f.write(struct.pack("<III", 0x46546C67, 2, 12 + 8 + len(text) + 8 + len(binary)))
        f.write(struct.pack("<II", len(text), 0x4E4F534A) + text)
        f.write(struct.pack("<II", len(binary), 0x004E4942) + binary)
    return len(indices) // 3


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--y3d", required=True)
    parser.add_argument("--bench", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--rounds", type=int, default=11)
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    model = os.path.join(args.work, "big.glb")
    triangles = write_glb(model)
    output = os.path.join(args.work, "big.y3d")
    export = [os.path.abspath(args.y3d), "export", model, "-o", output, "--force", "--default-texture", "grid"]
    export_min, export_median = low_mid(side_by_side({"export": export}, rounds=args.rounds)["export"])
    print("y3d export of a %d-triangle .glb: min %.2f ms  median %.2f ms" % (triangles, export_min, export_median))
    bench = subprocess.run([os.path.abspath(args.bench), model, str(args.rounds)], check=True,
                           stdout=subprocess.PIPE, text=True).stdout
    print(bench, end="")
    for way in ("pipe", "memfd", "ready"):
        m = re.search(r"^%s\s+hand-over\s+min\s+([\d.]+) ms\s+median\s+([\d.]+) ms" % way, bench, re.M)
        print("%-6s hand-over / export: %.1f%% (min)  %.1f%% (median)" %
              (way, 100 * float(m.group(1)) / export_min, 100 * float(m.group(2)) / export_median))


if __name__ == "__main__":
    main()
