#!/usr/bin/env bash
# Installs the build tree into a fresh prefix, as `cmake --install` and
# `make install` do, and uses the installed y3d from a folder of its own with
# nothing of the sources or the build tree on its path: it exports the
# installed example ship (the same bytes as the build tree's y3d writes) and
# an OBJ model through the importer's child process. Checks that exactly y3d
# and the docs were installed.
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

# y3d and the docs, nothing else.
[ -x "$prefix/bin/y3d" ] || fail "bin/y3d not installed"
doc=$prefix/share/doc/y3d
for f in README.md docs/model-description.md docs/importing.md examples/ship.json; do
  [ -f "$doc/$f" ] || fail "share/doc/y3d/$f not installed"
done
others=$(cd "$prefix" && find . -type f ! -path ./bin/y3d ! -path './share/doc/y3d/*')
[ -z "$others" ] || fail "installed beyond y3d and the docs: $others"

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
echo "install tree: y3d and the docs installed; the installed y3d exported ship.json and two_groups.obj"
