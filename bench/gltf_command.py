#!/usr/bin/env python3
"""The whole command on .glb grids: `y3d export F -o o.y3d --force
--default-texture grid` against Assimp's own converter `assimp export F
o.ply -fplyb`, on the grids of handover.py's write_glb with 45, 181 and 708
quads a side (4k, 65k and 1M triangles: positions, normals, texture
coordinates, u32 indices), all commands in turn in each round; with
--against OTHER_Y3D (the build before a change) that y3d too. Prints the
fastest and the median wall time of each and the ratios to Assimp's.

    gltf_command.py --y3d build/cli/y3d --work build/bench-data [--rounds 7] [--against OTHER_Y3D]
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from handover import write_glb  # noqa: E402


def wall(command, cwd):
    start = time.perf_counter()
    subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return (time.perf_counter() - start) * 1e3


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--y3d", required=True)
    parser.add_argument("--against", default=None)
    parser.add_argument("--assimp", default="assimp")
    parser.add_argument("--work", required=True)
    parser.add_argument("--rounds", type=int, default=7)
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    programs = {"y3d": os.path.abspath(args.y3d)}
    if args.against:
        programs["y3d before"] = os.path.abspath(args.against)
    for quads in (45, 181, 708):
        name = f"grid{quads}.glb"
        triangles = write_glb(os.path.join(args.work, name), quads)
        commands = {label: [program, "export", name, "-o", "o.y3d", "--force", "--default-texture", "grid"]
                    for label, program in programs.items()}
        commands["assimp"] = [args.assimp, "export", name, "o.ply", "-fplyb"]
        times = {label: [] for label in commands}
        for label, command in commands.items():  # a first round unmeasured, to warm the caches
            wall(command, args.work)
        for _ in range(args.rounds):
            for label, command in commands.items():
                times[label].append(wall(command, args.work))
        print(f"{name}: {triangles:,} triangles, {args.rounds} rounds (min / median ms)")
        base_min, base_mid = min(times["assimp"]), statistics.median(times["assimp"])
        for label, values in times.items():
            low, mid = min(values), statistics.median(values)
            print(f"  {label:12} {low:8.1f} {mid:8.1f}   {low / base_min:5.2f}x / {mid / base_mid:5.2f}x of assimp's")


if __name__ == "__main__":
    main()
