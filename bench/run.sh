#!/usr/bin/env bash
# Benchmark: the same payloads as velpack setups and as NSIS setups, run
# under Wine in one go, alternating; prints medians, ratios and the goals.
#   bench/run.sh            everything
#   bench/run.sh timing     extraction and whole-run times only
#   bench/run.sh memory     peak memory only
#   bench/run.sh size       stub size only (no Wine)
# ROUNDS (default 5) and MEM_ROUNDS (default 3) set the number of rounds.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
what="${1:-all}"
case "$what" in all | timing | memory | size) ;; *) echo "usage: $0 [all|timing|memory|size]" >&2; exit 2 ;; esac
dir="$here/build/bench"
rounds="${ROUNDS:-5}"
mem_rounds="${MEM_ROUNDS:-3}"
code=7 # the fake engine's exit code; both setups must end with it
mkdir -p "$dir"

if [ ! -x out/velpack ] || [ ! -f out/velstub.exe ] || [ ! -f out/veltrace.exe ]; then
  scripts/build.sh >/dev/null
fi

if [ "$what" = size ]; then
  exec python3 bench/stubsize.py --root "$here" --dir "$dir"
fi

command -v makensis >/dev/null || scripts/bootstrap.sh

echo "== preparing setups in build/bench/"
# The fake engine: no C runtime, exits at once with the code of "/exit=N".
if [ ! -f "$dir/engine.exe" ] || [ bench/engine.c -nt "$dir/engine.exe" ]; then
  i686-w64-mingw32-gcc -Os -s -nostdlib -Wall -Wextra -Wl,-e,_entry \
    -o "$dir/engine.exe" bench/engine.c -lkernel32
fi

# Payloads are made again only when the generator changed.
stamp="$(sha1sum bench/gen_payload.py | cut -c1-40)"
for kind in mixed small big tiny; do
  p="$dir/payload-$kind"
  if [ "$(cat "$p.stamp" 2>/dev/null)" != "$stamp" ]; then
    python3 bench/gen_payload.py "$kind" "$p"
    echo "$stamp" >"$p.stamp"
  fi
done

cat >"$dir/package.ini" <<EOF
[Package]
Launch=engine.exe
LaunchArgs=/exit=$code
[Address]
Token=tmrfqbzkalphlbztpfjfuoaavjdnuosuphxl
EOF
# stale TARGET DEPS...: TARGET is missing or older than one of DEPS.
stale() {
  local t="$1"
  shift
  [ -f "$t" ] || return 0
  for d in "$@"; do [ "$d" -nt "$t" ] && return 0; done
  return 1
}
for kind in mixed small big tiny; do
  if stale "$dir/vel-$kind.exe" out/velstub.exe out/velpack "$dir/payload-$kind.stamp" "$dir/engine.exe" bench/run.sh; then
    out/velpack build --def "$dir/package.ini" --stub out/velstub.exe --seed 1 \
      --out "$dir/vel-$kind.exe" "$dir/payload-$kind" "$dir/engine.exe" >/dev/null
  fi
done
for kind in mixed small; do
  if stale "$dir/nsis-$kind.exe" "$dir/payload-$kind.stamp" "$dir/engine.exe" bench/nsis/setup.nsi bench/run.sh; then
    makensis -V1 -DPAYLOAD="$dir/payload-$kind" -DENGINE="$dir/engine.exe" -DCODE=$code \
      -DOUTFILE="$dir/nsis-$kind.exe" bench/nsis/setup.nsi
  fi
done
for kind in mixed small; do
  printf '  %-6s payload %9d bytes: velpack setup %9d bytes, NSIS setup %9d bytes\n' "$kind" \
    "$(cat "$dir/payload-$kind"/* | wc -c)" "$(stat -c %s "$dir/vel-$kind.exe")" "$(stat -c %s "$dir/nsis-$kind.exe")"
done

# A display for Wine's windows (the stub's stay hidden).
started_xvfb=""
export DISPLAY="${DISPLAY:-:99}"
if ! xdpyinfo -display "$DISPLAY" >/dev/null 2>&1; then
  Xvfb :97 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  started_xvfb=$!
  export DISPLAY=:97
  sleep 1
fi

# A prefix of our own: the tests' trace windows live in the shared one.
export VEL_WINEPREFIX="$dir/wineprefix"
export WINEPREFIX="$VEL_WINEPREFIX"
cleanup() {
  # Ends this prefix's server and every Wine process of it: all ours.
  wineserver -k 2>/dev/null || true
  if [ -n "$started_xvfb" ]; then kill "$started_xvfb" 2>/dev/null || true; fi
}
trap cleanup EXIT
scripts/winrun cmd /c exit 0 >/dev/null 2>&1 || true # creates the prefix on first use
# Leftovers of earlier runs (NSIS leaves empty nsXXXX.tmp folders under Wine)
# would make every run's temp folder a little different.
rm -rf "$WINEPREFIX"/drive_c/users/*/Temp/*
# A persistent server keeps Wine's services up between runs, so no run pays
# for starting them. It and the services sit on the setups' CPU: every file
# a setup creates costs server round trips, and a trip to the other CPU
# costs a wake-up there (4.5 s instead of 2.9 s for NSIS's 2,000 files here).
wineserver -k 2>/dev/null || true
taskset -c 1 wineserver -p
taskset -c 1 scripts/winrun cmd /c exit 0 >/dev/null 2>&1 || true

echo "== Wine $(wine --version), $(nproc) CPUs, setups and wineserver pinned to CPU 1, exit code expected: $code"
echo "   load before: $(cut -d' ' -f1-3 /proc/loadavg) (other work on the machine skews every figure)"
case "$what" in
  all) python3 bench/measure.py --root "$here" --dir "$dir" --rounds "$rounds" --mem-rounds "$mem_rounds" --code $code ;;
  *) python3 bench/measure.py --root "$here" --dir "$dir" --rounds "$rounds" --mem-rounds "$mem_rounds" --code $code --only "$what" ;;
esac
echo "   load after: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ "$what" = all ]; then
  python3 bench/stubsize.py --root "$here" --dir "$dir"
fi
