#!/usr/bin/env python3
"""The start of a y3d process against a C++ hello-world with the same flags.

Runs, in interleaved rounds, the hello-world, `y3d version`, `y3d check` of a
.y3d file and `y3d export` of a .json description (none of which loads the
Assimp part), and prints the min and median wall time of each and its ratio
to the hello-world's. --linked Y3D adds `version` of another y3d (one built
when the program linked Assimp's library) beside them.

    startup.py --y3d build/cli/y3d --hello build/bench/y3d_bench_hello --work build/bench-data [--rounds 50]
               [--linked OTHER_Y3D]
"""
import argparse
import os
import statistics
import subprocess
import sys
import time


def run_once(argv):
    start = time.perf_counter_ns()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=[
        (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
        (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)])
    _, status = os.waitpid(pid, 0)
    elapsed = time.perf_counter_ns() - start
    if status != 0:
        sys.exit(f"{' '.join(argv)} failed with status {status}")
    return elapsed / 1e6


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--y3d", required=True)
    parser.add_argument("--hello", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--rounds", type=int, default=50)
    parser.add_argument("--linked", default=None)
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples", "ship.json")
    ship = os.path.join(args.work, "startup-ship.y3d")
    subprocess.run([args.y3d, "export", source, "-o", ship, "--force"], check=True, capture_output=True)
    again = os.path.join(args.work, "startup-again.y3d")
    commands = {
        "hello-world": [args.hello],
        "y3d version": [args.y3d, "version"],
        "y3d check ship.y3d": [args.y3d, "check", ship],
        "y3d export ship.json": [args.y3d, "export", source, "-o", again, "--force"],
    }
    if args.linked:
        commands["linked y3d version"] = [args.linked, "version"]
    times = {name: [] for name in commands}
    for argv in commands.values():  # warm the page cache
        run_once(argv)
    for _ in range(args.rounds):
        for name, argv in commands.items():
            times[name].append(run_once(argv))
    base = statistics.median(times["hello-world"])
    base_min = min(times["hello-world"])
    print(f"{'':24} {'min ms':>8} {'median ms':>10} {'min x':>7} {'median x':>9}   ({args.rounds} rounds)")
    for name, t in times.items():
        print(f"{name:24} {min(t):8.2f} {statistics.median(t):10.2f} {min(t) / base_min:7.2f} "
              f"{statistics.median(t) / base:9.2f}")


if __name__ == "__main__":
    main()
