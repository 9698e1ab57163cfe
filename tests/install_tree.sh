#!/usr/bin/env bash
# Installs the build tree into a fresh prefix, as `cmake --install` and
# `make install` do, and uses the installed y3d from a folder of its own with
# nothing of the sources or the build tree on its path: it exports the
# installed example ship (the same bytes as the build tree's y3d writes) and
# an OBJ model through the importer's child process, and writes a scene of a
# .y3d file. Checks that exactly y3d, its Assimp part and the docs were
# installed, and that y3d itself does not link Assimp's library (the Assimp
# part, a module, is loaded only when a foreign file is read or written).
#
# usage: install_tree.sh CMAKE BUILD_DIR SOURCE_DIR
set -euo pipefail
cmake=$1
build=$2
source=$3

work=$(mktemp -d "${TMPDIR:-/tmp}/y3d-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" > "$work/install.log"

fail() { echo "install tree: $*" >&2; exit 1; }

# y3d, its Assimp and readers parts and the docs, nothing else.
[ -x "$prefix/bin/y3d" ] || fail "bin/y3d not installed"
part=$(cd "$prefix" && find . -type f -path './lib*/y3d/y3d-assimp.so')
[ -n "$part" ] || fail "the Assimp part (lib/y3d/y3d-assimp.so) not installed"
readers=$(cd "$prefix" && find . -type f -path './lib*/y3d/y3d-readers.so')
[ -n "$readers" ] || fail "the readers part (lib/y3d/y3d-readers.so) not installed"
if readelf -d "$prefix/$readers" | grep -i 'NEEDED.*assimp'; then fail "the readers part links Assimp's library"; fi
doc=$prefix/share/doc/y3d
for f in README.md docs/model-description.md docs/importing.md examples/ship.json; do
  [ -f "$doc/$f" ] || fail "share/doc/y3d/$f not installed"
done
others=$(cd "$prefix" && find . -type f ! -path ./bin/y3d ! -path "$part" ! -path "$readers" ! -path './share/doc/y3d/*')
[ -z "$others" ] || fail "installed beyond y3d, its parts and the docs: $others"

# Neither the installed nor the build tree's y3d links Assimp's library, and
# a command that reads no foreign file does not load it.
for y3d in "$prefix/bin/y3d" "$build/cli/y3d"; do
  if ldd "$y3d" | grep -i assimp; then fail "$y3d links Assimp's library"; fi
  if LD_DEBUG=files "$y3d" version 2>&1 >/dev/null | grep -i assimp; then fail "$y3d version loads Assimp"; fi
done

# The installed y3d, run from elsewhere with a bare environment.
mkdir "$work/elsewhere"
cp "$source/tests/fixtures/import/two_groups.obj" "$source/tests/fixtures/import/two_groups.mtl" "$work/elsewhere/"
cd "$work/elsewhere"
run() { env -i PATH="$prefix/bin:/usr/bin:/bin" HOME="$work" ${ASAN_OPTIONS:+ASAN_OPTIONS=$ASAN_OPTIONS} \
  ${UBSAN_OPTIONS:+UBSAN_OPTIONS=$UBSAN_OPTIONS} "$@"; }

[ "$(run sh -c 'command -v y3d')" = "$prefix/bin/y3d" ] || fail "y3d is not the installed one"
run y3d export "$doc/examples/ship.json" -o ship.y3d || fail "export of the installed example failed"
run y3d check ship.y3d > /dev/null || fail "the installed y3d's ship.y3d does not check"
"$build/cli/y3d" export "$source/examples/ship.json" -o "$work/ship-build.y3d" > /dev/null
cmp ship.y3d "$work/ship-build.y3d" || fail "the installed and the build tree's y3d write different bytes"

# A foreign format: the importer's child process is found without the build tree.
run y3d export two_groups.obj -o two_groups.y3d || fail "export of an OBJ model failed"
run y3d check two_groups.y3d > /dev/null || fail "the OBJ model's two_groups.y3d does not check"
# An OBJ file that our reader takes is imported without Assimp's library
# (the importer's child keeps its standard error only with Y3D_DEBUG set).
printf '# one triangle\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nf 1//1 2//1 3//1\n' > triangle.obj
run env LD_DEBUG=files Y3D_DEBUG=1 y3d export triangle.obj -o triangle.y3d --default-texture hull 2> loaded.txt > /dev/null ||
  fail "export of triangle.obj failed: $(grep -v '^ *[0-9]*:' loaded.txt)"
grep -q 'y3d-readers.so' loaded.txt || fail "the OBJ import did not load the readers part"
if grep -i 'assimp' loaded.txt; then fail "the OBJ import loads Assimp: $(grep -v '^ *[0-9]*:' loaded.txt)"; fi
# Commands that read and write no foreign file never load Assimp.
for command in "check ship.y3d" "dump ship.y3d" "info ship.y3d" "info $doc/examples/ship.json" \
    "export $doc/examples/ship.json -o ship.y3d --force" "view ship.y3d -o ship.html --force" \
    "import ship.y3d -o ship.json --force"; do
  run env LD_DEBUG=files y3d $command > /dev/null 2> loaded.txt || fail "y3d $command failed: $(grep -v '^ *[0-9]*:' loaded.txt)"
  if grep -i assimp loaded.txt; then fail "y3d $command loads Assimp"; fi
done

# A scene written by Assimp's exporter through the Assimp part.
run y3d import two_groups.y3d -o two_groups.glb > /dev/null || fail "import of two_groups.y3d into a .glb failed"
[ "$(head -c 4 two_groups.glb)" = glTF ] || fail "two_groups.glb is not a binary glTF file"

# Without its Assimp part, y3d says so for a foreign file and still reads its own.
rm "$prefix/$part"
if run y3d export two_groups.obj -o again.y3d 2> missing.txt; then fail "export of an OBJ model without the Assimp part succeeded"; fi
grep -q '^y3d: two_groups.obj: the Assimp part of y3d is missing (' missing.txt ||
  fail "without the Assimp part: $(cat missing.txt)"
for command in "formats" "import two_groups.y3d -o again.glb"; do
  if run y3d $command > /dev/null 2> missing.txt; then fail "y3d $command without the Assimp part succeeded"; fi
  grep -q 'the Assimp part of y3d is missing (' missing.txt || fail "y3d $command without the Assimp part: $(cat missing.txt)"
done
run y3d check two_groups.y3d > /dev/null || fail "y3d check needs the Assimp part"

# Without its readers part, y3d says so for an OBJ file.
rm "$prefix/$readers"
if run y3d export two_groups.obj -o again.y3d --force 2> missing.txt; then fail "export of an OBJ model without the readers part succeeded"; fi
grep -q '^y3d: two_groups.obj: the readers part of y3d is missing (' missing.txt ||
  fail "without the readers part: $(cat missing.txt)"
echo "install tree: y3d, its Assimp and readers parts and the docs installed; the installed y3d exported ship.json and two_groups.obj and wrote two_groups.glb"
