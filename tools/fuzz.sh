#!/usr/bin/env bash
# Runs the fuzz targets of a fuzz build tree (made by `make fuzz-build`).
#
#   tools/fuzz.sh BUILD replay          every seed of fuzz/seeds/ once (-runs=0)
#   tools/fuzz.sh BUILD run SECONDS     each target SECONDS long
#
# FUZZ_TARGETS="obj rows" runs only those targets.
# A run starts from the seeds and the target's work corpus in
# BUILD/fuzz/corpus/NAME (new inputs go there); findings are written as
# BUILD/fuzz/artifacts/NAME-crash-... and the run fails. FUZZ_WORKERS (default
# 1) runs that many processes per target in libFuzzer's fork mode.
# A target whose library has not been built is skipped with a note.
set -euo pipefail
build=$1
mode=$2
seconds=${3:-60}
workers=${FUZZ_WORKERS:-1}
root=$(cd "$(dirname "$0")/.." && pwd)

# Leaks are findings too; every single allocation over 512 MiB is one.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
common=(-rss_limit_mb=2048 -malloc_limit_mb=512 -timeout=20 -print_final_stats=1)

status=0
for name in ${FUZZ_TARGETS:-export model reader recover obj gltf rows}; do
  bin=$build/fuzz/fuzz_$name
  if [ ! -x "$bin" ]; then
    echo "fuzz_$name: not built, skipped"
    continue
  fi
  seeds=$root/fuzz/seeds/$name
  args=("${common[@]}")
  [ -f "$root/fuzz/$name.dict" ] && args+=(-dict="$root/fuzz/$name.dict")
  case $name in
    export) args+=(-max_len=4096) ;;
    *) args+=(-max_len=16384) ;;
  esac
  mkdir -p "$build/fuzz/corpus/$name" "$build/fuzz/artifacts"
  args+=(-artifact_prefix="$build/fuzz/artifacts/$name-")
  case $mode in
    replay)
      echo "fuzz_$name: replaying $(ls "$seeds" | wc -l) seeds"
      "$bin" "${args[@]}" -runs=0 "$seeds" > "$build/fuzz/$name-replay.log" 2>&1 || {
        tail -n 40 "$build/fuzz/$name-replay.log"; status=1; }
      ;;
    run)
      echo "fuzz_$name: ${seconds} s, $workers worker(s)"
      [ "$workers" -gt 1 ] && args+=(-fork="$workers" -ignore_crashes=0)
      "$bin" "${args[@]}" -max_total_time="$seconds" "$build/fuzz/corpus/$name" "$seeds" \
        > "$build/fuzz/$name-run.log" 2>&1 || { tail -n 60 "$build/fuzz/$name-run.log"; status=1; }
      # The totals: libFuzzer's final stats, or in fork mode its last progress line.
      { grep -E '^stat::' "$build/fuzz/$name-run.log" || grep -E '^#[0-9]+' "$build/fuzz/$name-run.log" | tail -n 1; } |
        sed "s/^/  /" || true
      ;;
    *)
      echo "usage: $0 BUILD replay|run [SECONDS]" >&2
      exit 2
      ;;
  esac
done
exit $status
