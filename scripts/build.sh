#!/usr/bin/env bash
# Configures and builds both trees, or the ones named; the programs land in out/.
#   build/native : velpack, native unit tests (ASan + UBSan)
#   build/win    : velstub.exe, velpack.exe, Windows tests (run under Wine)
#   scripts/build.sh [native] [win]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
gen=()
command -v ninja >/dev/null && gen=(-G Ninja)

trees=("$@")
[ ${#trees[@]} -gt 0 ] || trees=(native win)
for tree in "${trees[@]}"; do
  case "$tree" in
    native)
      [ -f build/native/CMakeCache.txt ] ||
        cmake -S . -B build/native "${gen[@]}" -DCMAKE_BUILD_TYPE=Release
      cmake --build build/native
      ;;
    win)
      [ -f build/win/CMakeCache.txt ] || cmake -S . -B build/win "${gen[@]}" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-i686.cmake"
      cmake --build build/win
      ;;
    *)
      echo "usage: scripts/build.sh [native] [win]" >&2
      exit 2
      ;;
  esac
done
ls -l out/
