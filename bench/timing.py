"""Timing whole commands for the benchmark scripts: each command run in turn,
one round not counted, its wall time in milliseconds; a command that fails
stops the benchmark with what it said."""
import statistics
import subprocess
import sys
import time


def timed(command, cwd=None, before=None):
    """Wall milliseconds of one run of command; before() runs first, untimed."""
    if before is not None:
        before()
    start = time.perf_counter()
    done = subprocess.run(command, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wall = (time.perf_counter() - start) * 1000.0
    if done.returncode != 0:
        sys.exit("benchmark command failed (%d): %s\n%s" %
                 (done.returncode, " ".join(command[:6]), done.stderr.decode(errors="replace")))
    return wall


def side_by_side(commands, cwd=None, rounds=7, before=None):
    """{name: [ms, ...]}: every command of {name: argv} once per round, in
    turn, after one round not counted; before(name), if given, runs ahead of
    each run, untimed."""
    times = {name: [] for name in commands}
    for round_number in range(rounds + 1):
        for name, command in commands.items():
            wall = timed(command, cwd, (lambda: before(name)) if before is not None else None)
            if round_number > 0:
                times[name].append(wall)
    return times


def low_mid(times):
    """The fastest and the median of a list of times."""
    return min(times), statistics.median(times)
