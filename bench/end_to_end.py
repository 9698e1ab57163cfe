#!/usr/bin/env python3
"""Whole-command benchmarks of the y3d command line, in one run.

1. The 65,535-vertex ribbon of make_models.py as OBJ and as a model
   description: `y3d export big.obj`, `y3d export big.json` and Assimp's own
   converter `assimp export big.obj big.ply -fplyb`, in turn, several rounds,
   each with its wall time and peak memory (the largest single process of the
   command, children included, as the kernel accounts it).
2. How fast `y3d export big.json` gets through its description, in MB/s of
   JSON text per second of the whole command.
3. Batch export of 64 copies of a mid-size model with -j 8 against -j 1.
4. With --against OTHER_Y3D (another build, say the one before a change):
   `y3d info big.json` of both, in turn, process start included.

Medians are printed, and the ratios the speed goals are stated in.

    end_to_end.py --y3d build/cli/y3d --work build/bench-data [--rounds 7] [--against OTHER_Y3D]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_models  # noqa: E402

GNU_TIME = "/usr/bin/time"


def run(command, cwd):
    """Wall seconds and peak resident memory in MiB of one run of command.

    GNU time starts the command and reports its peak: the kernel counts the
    memory of the process a command was started from into the command's
    peak, and this script is far larger than GNU time.
    """
    peak_file = os.path.join(cwd, ".peak")
    start = time.perf_counter()
    done = subprocess.run([GNU_TIME, "-q", "-f", "%M", "-o", peak_file, *command], cwd=cwd,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wall = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit("benchmark command failed (%d): %s\n%s" %
                 (done.returncode, " ".join(command), done.stderr.decode(errors="replace")))
    with open(peak_file) as f:
        peak_kib = int(f.read().split()[-1])
    os.remove(peak_file)
    return wall, peak_kib / 1024.0


def side_by_side(commands, cwd, rounds, fastest=None):
    """Every command once per round, in turn, after one round not counted;
    with fastest given, each command's fastest wall time goes there too."""
    results = {name: ([], []) for name in commands}
    for round_number in range(rounds + 1):
        for name, command in commands.items():
            wall, peak = run(command, cwd)
            if round_number > 0:
                results[name][0].append(wall)
                results[name][1].append(peak)
    if fastest is not None:
        fastest.update({name: min(w) for name, (w, p) in results.items()})
    return {name: (statistics.median(w), statistics.median(p)) for name, (w, p) in results.items()}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--y3d", required=True)
    parser.add_argument("--assimp", default="assimp")
    parser.add_argument("--work", required=True)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--batch-vertices", type=int, default=16383)
    parser.add_argument("--against", help="another y3d binary to time `y3d info big.json` against")
    args = parser.parse_args()
    y3d = os.path.abspath(args.y3d)
    work = os.path.abspath(args.work)
    if shutil.which(args.assimp) is None:
        sys.exit("%s not found: Debian's assimp-utils has it" % args.assimp)
    if not os.access(GNU_TIME, os.X_OK):
        sys.exit("%s not found: Debian's time has it" % GNU_TIME)

    print("machine: %d processors" % os.cpu_count())
    obj, description = make_models.make(work, 65535, "big")
    print("big.obj %d bytes, big.json %d bytes: 65,535 vertices, 32,767 triangles" %
          (os.path.getsize(obj), os.path.getsize(description)))
    # The same file with one indented comment line, which Assimp reads past and
    # y3d's own OBJ reader leaves to Assimp: y3d export with Assimp's reading.
    with open(obj) as f:
        lines = f.readlines()
    with open(os.path.join(work, "big_assimp.obj"), "w") as f:
        f.writelines(lines[:1] + ["  # read by Assimp\n"] + lines[1:])
    commands = {
        "y3d export big.obj": [y3d, "export", "big.obj", "-o", "big-obj.y3d", "--force"],
        "y3d export big_assimp.obj (Assimp reads)": [y3d, "export", "big_assimp.obj", "-o", "big-assimp.y3d",
                                                     "--force"],
        "y3d export big.json": [y3d, "export", "big.json", "-o", "big-json.y3d", "--force"],
        "assimp export big.obj big.ply -fplyb": [args.assimp, "export", "big.obj", "big.ply", "-fplyb"],
    }
    fastest = {}
    medians = side_by_side(commands, work, args.rounds, fastest)
    print("\n%d rounds, the commands in turn (fastest, median; median peak memory):" % args.rounds)
    for name, (wall, peak) in medians.items():
        print("  %-44s %8.1f ms %8.1f ms %8.1f MiB peak" % (name, 1e3 * fastest[name], 1e3 * wall, peak))
    with open(os.path.join(work, "big-obj.y3d"), "rb") as a, open(os.path.join(work, "big-assimp.y3d"), "rb") as b:
        same = a.read() == b.read()
    print("  the two .y3d files of big.obj: %s" % ("the same bytes" if same else "DIFFERENT"))
    mine, assimps = "y3d export big.obj", "y3d export big_assimp.obj (Assimp reads)"
    print("y3d's own OBJ reader against Assimp's in y3d export: %.2fx (fastest), %.2fx (median) of the time" %
          (fastest[mine] / fastest[assimps], medians[mine][0] / medians[assimps][0]))

    ours, theirs = medians["y3d export big.obj"], medians["assimp export big.obj big.ply -fplyb"]
    print("\nGoal: y3d export big.obj no slower than assimp export, and no more peak memory")
    print("  time %.2fx, peak memory %.2fx of assimp's" % (ours[0] / theirs[0], ours[1] / theirs[1]))
    json_wall = medians["y3d export big.json"][0]
    print("Goal: y3d export big.json loads its description at 100 MB/s or more")
    print("  the whole command: %.0f MB/s (%d bytes in %.1f ms, export and process start included)" %
          (os.path.getsize(description) / json_wall / 1e6, os.path.getsize(description), 1e3 * json_wall))

    if args.against:
        other = os.path.abspath(args.against)
        info = side_by_side({"this": [y3d, "info", "big.json"], "other": [other, "info", "big.json"]},
                            work, max(args.rounds, 15))
        print("\ny3d info big.json, process start included (medians of %d rounds, in turn):" % max(args.rounds, 15))
        for name, (wall, peak) in info.items():
            print("  %-6s %8.1f ms %8.1f MiB peak" % (name, 1e3 * wall, peak))
        print("Goal: at least 4x faster than the other build")
        print("  %.2fx" % (info["other"][0] / info["this"][0]))

    # Batch: 64 copies of a mid-size model.
    batch = os.path.join(work, "batch")
    shutil.rmtree(batch, ignore_errors=True)
    _, mid = make_models.make(batch, args.batch_vertices, "mid")
    for path in ("mid.obj", "mid.mtl"):
        os.remove(os.path.join(batch, path))
    models = []
    for i in range(64):
        name = "copy%02d.json" % i
        shutil.copyfile(mid, os.path.join(batch, name))
        models.append(name)
    os.remove(mid)
    jobs = {}
    for n in (1, 8):
        jobs["-j %d" % n] = [y3d, "export", *models, "-d", "out-j%d" % n, "-j", str(n), "--force"]
    batch_medians = side_by_side(jobs, batch, max(3, args.rounds // 2))
    print("\nbatch export of 64 copies of a %d-vertex model (%d bytes each):" %
          (args.batch_vertices, os.path.getsize(os.path.join(batch, models[0]))))
    for name, (wall, peak) in batch_medians.items():
        print("  %-6s %8.1f ms %8.1f MiB peak" % (name, 1e3 * wall, peak))
    print("Goal: -j 8 at least 5x faster than -j 1")
    print("  %.2fx" % (batch_medians["-j 1"][0] / batch_medians["-j 8"][0]))

    # What the machine gives at the moment: the same 64 exports as separate
    # commands, 8 at a time against one at a time. On a shared machine other
    # work takes cores; the batch cannot scale past this.
    singles = [[y3d, "export", m, "-o", os.path.join("single", m[:-5] + ".y3d"), "--force"] for m in models]
    os.makedirs(os.path.join(batch, "single"), exist_ok=True)
    pooled = {}
    for width in (1, 8, 1, 8, 1, 8):
        start = time.perf_counter()
        running = []
        for command in singles:
            while len(running) >= width:
                running.pop(0).wait()
            running.append(subprocess.Popen(command, cwd=batch, stdout=subprocess.DEVNULL))
        for process in running:
            process.wait()
        pooled.setdefault(width, []).append(time.perf_counter() - start)
    print("  for comparison, 64 separate y3d export commands, 8 at a time against one at a time: %.2fx" %
          (statistics.median(pooled[1]) / statistics.median(pooled[8])))


if __name__ == "__main__":
    main()
