#!/usr/bin/env python3
"""The batch export of many small models, in one run: workers that live
through the batch against one process per model, -j 1 against -j N.

300 copies of a small model description (make_models.py's ribbon, 63
vertices by default) are exported with `y3d export ... -d OUT -j 1` and
`-j N`, by this y3d and, with --against, by another build (the one with a
process per model), in turn, several rounds after one not counted; the
output folder is emptied before each run. `y3d version` beside them is the
start of a process, which every command pays once. Printed: min and median
of each, and the ratios the speed goals are stated in.

    batch.py --y3d build/cli/y3d [--against OLD_Y3D] [--work /dev/shm/y3d-batch]
             [--models 300] [--vertices 63] [--jobs 15] [--rounds 7]
"""
import argparse
import os
import shutil
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_models  # noqa: E402
from timing import side_by_side  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--y3d", required=True)
    parser.add_argument("--against", help="another y3d, say the build before a change")
    # tmpfs where there is one: the files' flush to a disk would weigh more than the batch
    parser.add_argument("--work", default="/dev/shm/y3d-batch-bench" if os.path.isdir("/dev/shm")
                        else os.path.join("build", "bench-batch"))
    parser.add_argument("--models", type=int, default=300)
    parser.add_argument("--vertices", type=int, default=63)
    parser.add_argument("--jobs", type=int, default=15)
    parser.add_argument("--rounds", type=int, default=7)
    args = parser.parse_args()

    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    _, model = make_models.make(work, args.vertices, "small")
    names = []
    for i in range(args.models):
        name = "m%03d.json" % i
        shutil.copyfile(model, os.path.join(work, name))
        names.append(name)
    out = os.path.join(work, "out")

    programs = {"live": os.path.abspath(args.y3d)}
    if args.against:
        programs["per model"] = os.path.abspath(args.against)
    commands = {}
    for label, program in programs.items():
        for jobs in (1, args.jobs):
            commands["%s -j %d" % (label, jobs)] = [program, "export", *names, "-d", out, "-j", str(jobs)]
    commands["version"] = [programs["live"], "version"]

    # The output folder emptied before each batch.
    times = side_by_side(commands, work, args.rounds,
                         lambda name: None if name == "version" else shutil.rmtree(out, ignore_errors=True))

    with open("/proc/loadavg") as f:
        load = f.read().split()[0]
    print("batch export of %d copies of a %d-vertex description (%d bytes), %d rounds, load %s on %d cores:" %
          (args.models, args.vertices, os.path.getsize(model), args.rounds, load, os.cpu_count()))
    for name, values in times.items():
        print("  %-18s min %7.1f ms  median %7.1f ms" % (name, min(values), statistics.median(values)))

    def ratio(a, b):
        return "%.2fx (min) %.2fx (median)" % (min(times[a]) / min(times[b]),
                                               statistics.median(times[a]) / statistics.median(times[b]))

    j1, jn = "live -j 1", "live -j %d" % args.jobs
    if args.against:
        print("  per model -j 1 / live -j 1:   %s   (goal: 4x)" % ratio("per model -j 1", j1))
        print("  per model -j %d / live -j %d: %s" % (args.jobs, args.jobs, ratio("per model -j %d" % args.jobs, jn)))
        print("  per model: -j 1 / -j %d:      %s" % (args.jobs, ratio("per model -j 1", "per model -j %d" % args.jobs)))
    print("  live: -j 1 / -j %d:           %s   (goal: 12x)" % (args.jobs, ratio(j1, jn)))
    # Without the one process start that every command pays.
    start = statistics.median(times["version"])
    print("  live: -j 1 / -j %d, the process start (version, median) taken off: %.2fx" %
          (args.jobs, (statistics.median(times[j1]) - start) / (statistics.median(times[jn]) - start)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
