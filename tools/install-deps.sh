#!/usr/bin/env bash
# Installs the Debian packages of one or more purposes that are missing, and
# nothing else. Uses sudo when not run as root.
#
#   tools/install-deps.sh converter          what building y3d needs (make demo, make install)
#   tools/install-deps.sh converter test     ... and the test suite (make, make test)
#   tools/install-deps.sh                    every list
#
# The Makefile's targets call it with the lists they need.
set -euo pipefail

# Each purpose's packages; a name may stand in several lists.
declare -A lists
# Building the converter `y3d`: compiler and build tools, and its libraries
# (three.js goes into the viewer page that `y3d view` writes).
lists[converter]="cmake ninja-build g++ make pkg-config
  nlohmann-json3-dev libsimdjson-dev libcli11-dev
  libassimp-dev zlib1g-dev libmeshoptimizer-dev
  libjs-three"
# The test suite: GoogleTest, the scripts' Python, and the sample models that
# the import corpus test reads.
lists[test]="libgtest-dev libgmock-dev python3 assimp-testmodels"
# The Windows builds (the plug-in DLL, y3d.exe) and Wine to test them; 32-bit
# Wine comes from the i386 half of the archive. Debian has no MinGW build of
# simdjson, meshoptimizer, Assimp or zlib: y3d.exe compiles them from
# Debian's source packages (fetched below), and takes the header-only
# utf8cpp and stb that Assimp's build needs from their Debian packages.
lists[windows]="g++-mingw-w64-i686 binutils-mingw-w64-i686 g++-mingw-w64-x86-64
  binutils-mingw-w64-x86-64 wine wine32:i386 wine64 curl libutfcpp-dev libstb-dev"
# Fuzzing: clang with its libFuzzer and sanitizer runtimes.
lists[fuzz]="clang-14 libclang-rt-14-dev"
# The benchmarks: Google Benchmark, Assimp's converter to compare with, GNU
# time for peak memory.
lists[bench]="libbenchmark-dev assimp-utils time"
# The Blender add-on's tests.
lists[blender]="blender python3-numpy xvfb"
# The viewer page's browser tests (part of make test).
lists[browser]="chromium"
order=(converter test windows fuzz bench blender browser)

purposes=("$@")
[ ${#purposes[@]} -eq 0 ] && purposes=("${order[@]}")
packages=()
for purpose in "${purposes[@]}"; do
  if [ -z "${lists[$purpose]+set}" ]; then
    echo "install-deps.sh: unknown purpose '$purpose' (known: ${order[*]})" >&2
    exit 2
  fi
  # shellcheck disable=SC2206  # a list is split at white space
  packages+=(${lists[$purpose]})
done

# Source packages from Debian's archive, checksum verified, kept outside the
# project in Y3D_SOURCE_CACHE (the build reads them there, never fetches).
# The versions are those of Debian 12's packages (libsimdjson-dev,
# libmeshoptimizer-dev, libassimp-dev, zlib1g-dev), so that y3d.exe reads and
# writes as the native y3d does.
sources_windows="http://deb.debian.org/debian/pool/main/s/simdjson/simdjson_3.0.1.orig.tar.gz
  156b1bc5eb0561b2bd166b46d191fd3d95a3e709cc63761477d3b7aec2b6e9ed
  http://deb.debian.org/debian/pool/main/m/meshoptimizer/meshoptimizer_0.18+dfsg.orig.tar.xz
  881ea2cc687f1fef5ce70484e0ca6504e13856dd856677749f3763bc685956d3
  http://deb.debian.org/debian/pool/main/a/assimp/assimp_5.2.5~ds0.orig.tar.xz
  ee20da341210d15296e74304ebaf88563734048401f71f008d7d6ae1da373e1d
  http://deb.debian.org/debian/pool/main/z/zlib/zlib_1.2.13.dfsg.orig.tar.bz2
  71feb7947e3c00ef125f83b79a4e529bde31171e5babe48b391f06758d1ab0a1"
fetch_sources() {
  local cache="${Y3D_SOURCE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/y3d}" url sum file
  # shellcheck disable=SC2086  # pairs of URL and checksum
  set -- $1
  while [ $# -ge 2 ]; do
    url=$1 sum=$2 file="$cache/$(basename "$1")"
    shift 2
    if [ -f "$file" ] && echo "$sum  $file" | sha256sum -c --status; then continue; fi
    mkdir -p "$cache"
    echo "fetching $url"
    curl -fsSL --retry 3 -o "$file.part" "$url"
    if ! echo "$sum  $file.part" | sha256sum -c --status; then
      rm -f "$file.part"
      echo "install-deps.sh: $url does not have the expected checksum" >&2
      exit 1
    fi
    mv "$file.part" "$file"
  done
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
after_install() {
  for purpose in "${purposes[@]}"; do
    [ "$purpose" = windows ] && fetch_sources "$sources_windows"
  done
  return 0
}
[ ${#missing[@]} -eq 0 ] && { after_install; exit 0; }

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "installing (${purposes[*]}): ${missing[*]}"
if printf '%s\n' "${missing[@]}" | grep -q ':i386$' && ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
after_install
