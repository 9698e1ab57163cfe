#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need and that are
# missing. Uses sudo when not run as root.
set -euo pipefail

packages=(
  cmake ninja-build g++ make pkg-config
  libgtest-dev libgmock-dev
  nlohmann-json3-dev
  python3
  # the import of foreign 3-D formats, and the sample models its corpus test reads
  libassimp-dev zlib1g-dev assimp-testmodels
  # the benchmarks (make bench): Google Benchmark, Assimp's converter to compare
  # with, GNU time for peak memory
  libbenchmark-dev assimp-utils time
  # the Windows plug-in: cross compiler, and Wine to test it
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  wine wine32:i386
  # fuzzing: clang and its libFuzzer and sanitizer runtimes
  clang-14 libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "installing: ${missing[*]}"
# 32-bit Wine comes from the i386 half of the archive.
if printf '%s\n' "${missing[@]}" | grep -q ':i386$' && ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
