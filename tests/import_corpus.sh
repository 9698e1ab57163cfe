#!/usr/bin/env bash
# Exports every file of Debian's assimp-testmodels whose extension the
# importer claims with `y3d export`, in parallel, and checks for each that it
# either writes a file that `y3d check` accepts or ends with exit 1 and a
# message naming the file. Nothing may end by a signal or hang, and no
# temporary file may stay behind, neither in TMPDIR nor beside the outputs.
# A file written with exit 0 must hold at least one mesh block, and every
# finding of the export's JSON report has a kind of its own (not "other",
# which a reworded message would give). Runs twice:
# plain, and with --default-texture and --textures (each file's embedded
# textures into a folder of its own); prints for each run the files written
# and the refusals by reason.
#
# usage: import_corpus.sh Y3D [MODELS_DIR]
#   Y3D: the y3d command line
# KEEP=FILE keeps the table of verdicts; JOBS=N runs N exports at a time;
# TREE=nodes|flat exports with that --tree instead of auto.
set -euo pipefail

y3d=$(realpath "${1:?usage: import_corpus.sh Y3D [MODELS_DIR]}")
models=${2:-/usr/share/assimp/models}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
# A smaller limit than the default keeps the run short; the files that loop
# forever then cost 10 s each.
import_timeout=${IMPORT_TIMEOUT:-10}
tree=${TREE:-auto}

if [ ! -d "$models" ]; then
  echo "import corpus: $models not found (package assimp-testmodels); skipped"
  exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/y3d-import-corpus.XXXXXX")
trap '[ -n "${KEEP:-}" ] && cp "$work/results" "$KEEP"; rm -rf "$work"' EXIT
mkdir "$work/tmp" "$work/cwd" "$work/out" "$work/err" "$work/tex"

# y3d refuses a file of a kind the importer does not claim with "not a model
# this tool reads"; those are counted apart. A .json file would be read as a
# model description, so none is given to it.
list="$work/files"
find "$models" -type f ! -iname '*.json' -print0 | sort -z > "$list"

run_one() {
  local file=$1 y3d=$2 work=$3 timeout=$4 tree=$5 textures=$6
  local id
  id=$(printf '%s' "$file" | md5sum | cut -c1-16)
  local err="$work/err/$id" out="$work/out/$id.y3d" status=0
  local extra=()
  if [ "$textures" = yes ]; then
    extra=(--default-texture corpus_default --textures "$work/tex/$id")
  fi
  # The outer timeout only catches a y3d that ignores its own limit.
  (cd "$work/cwd" && TMPDIR="$work/tmp" timeout -s KILL $((timeout + 30)) \
      "$y3d" export --quiet --report json --import-timeout "$timeout" --tree "$tree" "${extra[@]}" -o "$out" "$file" \
      > "$err.report" 2> "$err") || status=$?
  rm -rf "$work/tex/$id"
  local verdict
  if [ $status -eq 0 ]; then
    if [ ! -f "$out" ]; then
      verdict="BAD(exit 0 without a file)"
    elif "$y3d" check "$out" > "$err.check" 2>&1; then
      if grep -qE ', 0 mesh blocks,' "$err.check"; then
        verdict="BAD(exit 0 with a file that holds no mesh block)"
      else
        verdict=exported
      fi
    else
      verdict="BAD(check: $(head -c 300 "$err.check" | tr '\n\t' '  '))"
    fi
    rm -f "$out" "$err.check"
  elif [ $status -eq 1 ] && grep -qF -- "$file" "$err"; then
    if [ -e "$out" ]; then
      verdict="BAD(exit 1 but wrote a file)"
    elif grep -qF "not a model this tool reads" "$err"; then
      verdict=unclaimed
    elif grep -qF "the importer failed on this file" "$err"; then
      verdict=failed
    elif grep -qF "All materials need a texture" "$err"; then
      verdict="refused(no texture)"
    elif grep -qF "so the file would hold none of it" "$err"; then
      verdict="refused(meshes left out)"
    elif grep -qF "Couldn't match a mesh node with a mesh" "$err"; then
      verdict="refused(mesh node without mesh)"
    elif grep -qF "Assimp cannot read it" "$err"; then
      verdict="refused(Assimp cannot read it)"
    elif grep -qF "holds no meshes" "$err"; then
      verdict="refused(no meshes)"
    else
      verdict="refused(other)"
    fi
  else
    verdict="BAD(status $status)"
  fi
  # Every finding of the JSON report has a kind of its own: a text the
  # report does not know (code "other") means a message changed its words.
  if grep -q '"code":"other"' "$err.report"; then
    verdict="BAD(a finding of no known kind: $(grep -m1 '"code":"other"' "$err.report" | head -c 300))"
  fi
  rm -f "$err.report"
  printf '%s\t%s\t%s\n' "$verdict" "$file" "$(head -c 300 "$err" | tr '\n\t' '  ')"
}
export -f run_one

status=0
for textures in no yes; do
  results="$work/results.$textures"
  xargs -0 -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$y3d" "$work" "$import_timeout" "$tree" "$textures" \
      < "$list" > "$results"
  [ "$textures" = no ] && cp "$results" "$work/results"

  count() { grep -c "^$1" "$results" || true; }
  exported=$(count exported)
  refused=$(count refused)
  failed=$(count failed)
  unclaimed=$(count unclaimed)
  bad=$(count BAD)
  total=$((exported + refused + failed + bad))

  if [ "$textures" = yes ]; then
    echo "import corpus, with --default-texture and --textures:"
  else
    echo "import corpus, plain:"
    grep '^failed' "$results" | cut -f2,3 | sed 's/^/  importer failed: /' || true
  fi
  if [ "$bad" -ne 0 ]; then
    echo "  files that did not end cleanly:"
    grep '^BAD' "$results" | sed 's/^/    /'
    status=1
  fi
  echo "  $total claimed files: $exported written, $refused refused, $failed importer failed, $bad bad" \
       "($unclaimed files of other kinds left out)"
  grep '^refused' "$results" | cut -f1 | sort | uniq -c | sort -rn | sed 's/^ */    /' || true
  empty=$(grep -c 'holds no mesh block' "$results" || true)
  echo "  written with exit 0 but holding no mesh block: $empty"
done
left=$(find "$work/tmp" "$work/cwd" "$work/out" "$work/tex" -mindepth 1 | wc -l)
if [ "$left" -ne 0 ]; then
  echo "temporary files left behind:"
  find "$work/tmp" "$work/cwd" "$work/out" "$work/tex" -mindepth 1 | sed 's/^/  /'
  status=1
fi
exit $status
