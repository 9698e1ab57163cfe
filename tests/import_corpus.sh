#!/usr/bin/env bash
# Runs every file of Debian's assimp-testmodels whose extension Assimp claims
# through the isolated import, in parallel, and checks for each that it either
# imports or ends with exit 1 and a message naming the file. Nothing may end
# by a signal or hang, and no temporary file may stay behind. Prints the counts.
#
# usage: import_corpus.sh PROBE [MODELS_DIR]
#   PROBE: the y3d_import_probe binary (imports one file, exit 0 or 1)
set -euo pipefail

probe=$(realpath "${1:?usage: import_corpus.sh PROBE [MODELS_DIR]}")
models=${2:-/usr/share/assimp/models}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
# A smaller limit than the default keeps the run short; the files that loop
# forever then cost 10 s each.
import_timeout=${IMPORT_TIMEOUT:-10}

if [ ! -d "$models" ]; then
  echo "import corpus: $models not found (package assimp-testmodels); skipped"
  exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/y3d-import-corpus.XXXXXX")
trap '[ -n "${KEEP:-}" ] && cp "$work/results" "$KEEP"; rm -rf "$work"' EXIT
mkdir "$work/tmp" "$work/cwd" "$work/out"

list="$work/files"
find "$models" -type f -print0 | sort -z | "$probe" --claimed > "$list"

run_one() {
  local file=$1 probe=$2 work=$3 timeout=$4
  local id
  id=$(printf '%s' "$file" | md5sum | cut -c1-16)
  local err="$work/out/$id.err" status=0
  # The outer timeout only catches a probe that ignores its own limit.
  (cd "$work/cwd" && TMPDIR="$work/tmp" timeout -s KILL $((timeout + 30)) \
      "$probe" --import-timeout "$timeout" "$file" > /dev/null 2> "$err") || status=$?
  local verdict
  if [ $status -eq 0 ]; then
    verdict=imported
  elif [ $status -eq 1 ] && grep -qF -- "y3d: $file: " "$err"; then
    if grep -qF "the importer failed on this file" "$err"; then verdict=failed; else verdict=refused; fi
  else
    verdict="BAD(status $status)"
  fi
  printf '%s\t%s\t%s\n' "$verdict" "$file" "$(head -c 300 "$err" | tr '\n\t' '  ')"
}
export -f run_one

results="$work/results"
xargs -0 -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$probe" "$work" "$import_timeout" < "$list" > "$results"

total=$(wc -l < "$results")
imported=$(grep -c '^imported' "$results" || true)
refused=$(grep -c '^refused' "$results" || true)
failed=$(grep -c '^failed' "$results" || true)
bad=$(grep -c '^BAD' "$results" || true)

grep '^failed' "$results" | cut -f2,3 | sed 's/^/  importer failed: /' || true
status=0
if [ "$bad" -ne 0 ]; then
  echo "files that did not end cleanly:"
  grep '^BAD' "$results" | sed 's/^/  /'
  status=1
fi
left=$(find "$work/tmp" "$work/cwd" -mindepth 1 | wc -l)
if [ "$left" -ne 0 ]; then
  echo "temporary files left behind:"
  find "$work/tmp" "$work/cwd" -mindepth 1 | sed 's/^/  /'
  status=1
fi
echo "import corpus: $total files: $imported imported, $refused refused, $failed importer failed, $bad bad"
exit $status
