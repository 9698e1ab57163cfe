#!/usr/bin/env python3
"""The whole road: `y3d export` of an OBJ and a glTF file against Assimp's converter.

Writes the same grid of quads (positions, normals, texture coordinates) as
grid_S.obj and grid_S.glb for each size S (about 4k, 65k and 1M triangles),
then runs, in turn, several rounds after one not counted:

    y3d export grid_S.EXT -o out.y3d --force --default-texture grid
    assimp export grid_S.EXT out.ply -fplyb

and beside them the start of each program (`y3d version`, `assimp version`),
the fixed part of every command. Prints the min and median of each and the
ratio of y3d's time to Assimp's, the figure the goal is stated in (at most
0.5).

With --against OTHER_Y3D (say a build of the commit before a change), that
y3d's export runs in the same rounds too.

    road.py --y3d build/cli/y3d --work build/bench-road [--rounds 7] [--sizes 45,181,708] [--against OTHER_Y3D]
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from handover import write_glb  # noqa: E402
from timing import low_mid, side_by_side  # noqa: E402


def write_obj(path, quads):
    """The grid of write_glb as OBJ text: one normal, a v/vt pair per point."""
    n = quads + 1
    lines = ["o grid"]
    lines += ["v %.9g 0 %.9g" % (i / quads, j / quads) for j in range(n) for i in range(n)]
    lines += ["vt %.9g %.9g" % (i / quads, j / quads) for j in range(n) for i in range(n)]
    lines.append("vn 0 1 0")
    for j in range(quads):
        for i in range(quads):
            a = j * n + i + 1
            b, c, d = a + n, a + 1, a + n + 1
            lines.append("f %d/%d/1 %d/%d/1 %d/%d/1" % (a, a, b, b, c, c))
            lines.append("f %d/%d/1 %d/%d/1 %d/%d/1" % (c, c, b, b, d, d))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--y3d", required=True)
    parser.add_argument("--assimp", default="assimp")
    parser.add_argument("--work", required=True)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--sizes", default="45,181,708", help="quads per side of each grid")
    parser.add_argument("--against", help="another y3d, timed in the same rounds")
    args = parser.parse_args()
    y3d = os.path.abspath(args.y3d)
    os.makedirs(args.work, exist_ok=True)

    start = side_by_side({"y3d version": [y3d, "version"], "assimp version": [args.assimp, "version"]},
                         args.work, args.rounds * 3)
    print("process start (min / median):")
    for name, times in start.items():
        print("  %-16s %8.1f / %8.1f ms" % ((name,) + low_mid(times)))

    print("%-14s %19s %19s %15s" % ("file", "y3d export", "assimp export", "y3d / assimp"))
    for quads in (int(q) for q in args.sizes.split(",")):
        stem = "grid_%d" % quads
        triangles = write_glb(os.path.join(args.work, stem + ".glb"), quads)
        write_obj(os.path.join(args.work, stem + ".obj"), quads)
        for extension in ("obj", "glb"):
            name = "%s.%s" % (stem, extension)
            commands = {
                "y3d": [y3d, "export", name, "-o", "out.y3d", "--force", "--default-texture", "grid"],
                "assimp": [args.assimp, "export", name, "out.ply", "-fplyb"],
            }
            if args.against:
                commands["against"] = [os.path.abspath(args.against), "export", name, "-o", "against.y3d",
                                       "--force", "--default-texture", "grid"]
            result = {name: low_mid(times) for name, times in side_by_side(commands, args.work, args.rounds).items()}
            (y_low, y_mid), (a_low, a_mid) = result["y3d"], result["assimp"]
            print("%-14s %8.1f / %8.1f %8.1f / %8.1f %6.2f / %5.2fx   (%d triangles)" %
                  (name, y_low, y_mid, a_low, a_mid, y_low / a_low, y_mid / a_mid, triangles))
            if args.against:
                o_low, o_mid = result["against"]
                print("%-14s %8.1f / %8.1f %19s %6.2f / %5.2fx   (--against)" %
                      ("", o_low, o_mid, "", o_low / a_low, o_mid / a_mid))


if __name__ == "__main__":
    main()
