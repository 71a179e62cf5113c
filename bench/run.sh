#!/usr/bin/env bash
# Benchmark: the same payloads as velpack setups and as NSIS setups, run
# under Wine in one go, alternating; prints medians, ratios and the goals.
#   bench/run.sh            everything
#   bench/run.sh timing     extraction and whole-run times only
#   bench/run.sh memory     peak memory only
#   bench/run.sh size       stub size only (no Wine), against its budget and
#                           bench/stubsize-baseline.txt; --record rewrites that file
#   bench/run.sh download   a download stub against curl, and its peak memory
#   bench/run.sh agent      the update agent: a probe's requests and bytes,
#                           and the idle cost of its X_ copy (not part of "all")
#   bench/run.sh fleet      the agent's schedule for a million installs over a
#                           fake clock (native, seconds; not part of "all")
#   bench/run.sh delta      deltas of three pairs of setups beside bsdiff and
#                           xdelta3: sizes, the time to make one, and the time
#                           and peak memory of applying it under Wine against
#                           extracting the full setup (pair (a) builds the
#                           stub and examples of main~30, or DELTA_OLD_COMMIT,
#                           in build/bench/delta-old; not part of "all")
#   bench/run.sh huge       a package above 4 GiB: built, inspected and
#                           extracted natively, then run by the stub under
#                           Wine (needs ~9.5 GB of disk, deletes what it
#                           wrote; not part of "all")
# ROUNDS (default 5) and MEM_ROUNDS (default 3) set the number of rounds;
# AGENT_SECONDS (default 600) the length of the agent's idle run,
# AGENT_PROBES (default 3) the probes per HTTP case and AGENT_BASELINE
# (default 60, 0 = none) the seconds the prefix is watched without the agent,
# AGENT_LOG_SECONDS (default 180) the length of the agent log's run and
# AGENT_PARTS (default http,hostile,idle,quiet,log) what of the agent's part
# runs (quiet: normal mode, nothing due, CPU per hour; AGENT_SECONDS long).
# VEL_OUT_DIR (default out/) holds the programs, VEL_BENCH_DIR (default
# build/bench/) everything the benchmark makes.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
what="${1:-all}"
case "$what" in all | timing | memory | size | download | agent | huge | fleet | delta) ;; *) echo "usage: $0 [all|timing|memory|size [--record]|download|agent|huge|fleet|delta]" >&2; exit 2 ;; esac
record=()
[ "$what" = size ] && [ "${2:-}" = --record ] && record=(--record)
out="$(realpath -m "${VEL_OUT_DIR:-$here/out}")"
dir="$(realpath -m "${VEL_BENCH_DIR:-$here/build/bench}")"
if [ "$what" = fleet ]; then
  cmake --build build/native --target fleet >/dev/null
  mkdir -p "$dir"
  exec build/native/fleet --out "$dir"
fi
rounds="${ROUNDS:-5}"
mem_rounds="${MEM_ROUNDS:-3}"
code=7 # the fake engine's exit code; both setups must end with it
mkdir -p "$dir"

if [ ! -x "$out/velpack" ] || [ ! -f "$out/velstub.exe" ] || [ ! -f "$out/veltrace.exe" ]; then
  if [ -n "${VEL_OUT_DIR:-}" ]; then
    # scripts/build.sh only fills out/: a tree of one's own is built by hand.
    echo "velpack, velstub.exe or veltrace.exe missing in $out" >&2
    exit 2
  fi
  scripts/build.sh >/dev/null
fi

if [ "$what" = delta ]; then
  command -v bsdiff >/dev/null && command -v xdelta3 >/dev/null || scripts/bootstrap.sh
  new="$(git rev-parse --short HEAD)"
  old="$(git rev-parse --short "${DELTA_OLD_COMMIT:-HEAD~30}")"
  src="$dir/delta-old"
  # The older release of ours: its stub and examples, built as a release
  # would be (the mingw tree only).
  if [ "$(git -C "$src" rev-parse --short HEAD 2>/dev/null)" != "$old" ]; then
    rm -rf "$src" && git worktree prune
    git worktree add --detach "$src" "$old" >/dev/null
  fi
  if [ ! -f "$src/out/velstub.exe" ]; then
    gen=()
    command -v ninja >/dev/null && gen=(-G Ninja)
    cmake -S "$src" -B "$src/build/win" "${gen[@]}" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-i686.cmake" >/dev/null
    cmake --build "$src/build/win" --target velstub sample_engine sample_product >/dev/null
  fi
  exec python3 bench/delta.py --root "$here" --out "$out" --old-out "$src/out" \
    --old-commit "$old" --new-commit "$new" --dir "$dir" --rounds "${ROUNDS:-3}"
fi

if [ "$what" = size ]; then
  exec python3 bench/stubsize.py --root "$here" --dir "$dir" "${record[@]}"
fi

# What each part needs: velpack payloads, NSIS setups, the download setup.
case "$what" in
  all) kinds="mixed small big tiny" nsis_kinds="mixed small" download=1 ;;
  timing) kinds="mixed small" nsis_kinds="mixed small" download="" ;;
  memory) kinds="big tiny" nsis_kinds="" download="" ;;
  download) kinds="big tiny" nsis_kinds="" download=1 ;;
  agent | huge) kinds="" nsis_kinds="" download="" ;;
esac

if [ -n "$nsis_kinds" ]; then command -v makensis >/dev/null || scripts/bootstrap.sh; fi

# The agent's part needs none of the setups (the block is not indented for
# the sake of its here-documents).
if [ "$what" != agent ]; then
echo "== preparing setups in $dir/"
# The fake engine: no C runtime, exits at once with the code of "/exit=N".
if [ ! -f "$dir/engine.exe" ] || [ bench/engine.c -nt "$dir/engine.exe" ]; then
  i686-w64-mingw32-gcc -Os -s -nostdlib -Wall -Wextra -Wl,-e,_entry \
    -o "$dir/engine.exe" bench/engine.c -lkernel32
fi

# The floor for the many-files case: Wine's own cost of the four calls per
# file (bench/floor.c), run like the setups.
if [ ! -f "$dir/floor.exe" ] || [ bench/floor.c -nt "$dir/floor.exe" ]; then
  i686-w64-mingw32-gcc -Os -s -nostdlib -Wall -Wextra -Wl,-e,_entry \
    -o "$dir/floor.exe" bench/floor.c -lkernel32 -luser32
fi

# Payloads are made again only when the generator changed.
stamp="$(sha1sum bench/gen_payload.py | cut -c1-40)"
for kind in $kinds; do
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
for kind in $kinds; do
  if stale "$dir/vel-$kind.exe" "$out/velstub.exe" "$out/velpack" "$dir/payload-$kind.stamp" "$dir/engine.exe" bench/run.sh; then
    "$out/velpack" build --def "$dir/package.ini" --stub "$out/velstub.exe" --seed 1 \
      --out "$dir/vel-$kind.exe" "$dir/payload-$kind" "$dir/engine.exe" >/dev/null
  fi
done
for kind in $nsis_kinds; do
  if stale "$dir/nsis-$kind.exe" "$dir/payload-$kind.stamp" "$dir/engine.exe" bench/nsis/setup.nsi bench/run.sh; then
    makensis -V1 -DPAYLOAD="$dir/payload-$kind" -DENGINE="$dir/engine.exe" -DCODE=$code \
      -DOUTFILE="$dir/nsis-$kind.exe" bench/nsis/setup.nsi
  fi
done
for kind in $nsis_kinds; do
  printf '  %-6s payload %9d bytes: velpack setup %9d bytes, NSIS setup %9d bytes\n' "$kind" \
    "$(cat "$dir/payload-$kind"/* | wc -c)" "$(stat -c %s "$dir/vel-$kind.exe")" "$(stat -c %s "$dir/nsis-$kind.exe")"
done

# The download part: the big payload as a full setup that carries a download
# token, served over loopback, and a download stub with the same token.
dl_token=wkdmpqhzrtaxbnvcelyfsgoiujwkdmpqhzrt
if [ -n "$download" ]; then
  mkdir -p "$dir/www"
  cat "$dir/package.ini" - >"$dir/package-dl-setup.ini" <<EOF
[Download]
Token=$dl_token
EOF
  if stale "$dir/www/BigSetup.exe" "$out/velstub.exe" "$out/velpack" "$dir/payload-big.stamp" "$dir/engine.exe" bench/run.sh; then
    "$out/velpack" build --def "$dir/package-dl-setup.ini" --stub "$out/velstub.exe" --seed 1 \
      --out "$dir/www/BigSetup.exe" "$dir/payload-big" "$dir/engine.exe" >/dev/null
  fi
  # Source= is set once the server has its port.
  cat >"$dir/package-dl-stub.ini" <<EOF
[Package]
DownloadMode=1
[Address]
Token=tmrfqbzkalphlbztpfjfuoaavjdnuosuphxl
[Download]
Source=http://127.0.0.1/
SetupFile=BigSetup.exe
AlwaysDownload=1
Token=$dl_token
Size=$(stat -c %s "$dir/www/BigSetup.exe")
EOF
fi
fi # not agent

started_xvfb=""
server_pid=""
own_prefix=""
cleanup() {
  # Ends this prefix's server and every Wine process of it: all ours.
  if [ -n "$own_prefix" ]; then wineserver -k 2>/dev/null || true; fi
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
  if [ -n "$started_xvfb" ]; then kill "$started_xvfb" 2>/dev/null || true; fi
}
trap cleanup EXIT

# A display for Wine's windows (the stub's stay hidden). The agent's run is
# long: it gets a display of its own, as one borrowed from a test run may go
# away with it, and every Wine process with it.
export DISPLAY="${DISPLAY:-:99}"
if [ "$what" = agent ]; then
  for n in 97 96 95 94 93; do
    if [ ! -e "/tmp/.X11-unix/X$n" ]; then
      Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
      started_xvfb=$!
      export DISPLAY=":$n"
      sleep 1
      break
    fi
  done
elif ! xdpyinfo -display "$DISPLAY" >/dev/null 2>&1; then
  Xvfb :97 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  started_xvfb=$!
  export DISPLAY=:97
  sleep 1
fi

# A prefix of our own: the tests' trace windows live in the shared one.
export VEL_WINEPREFIX="$dir/wineprefix"
export WINEPREFIX="$VEL_WINEPREFIX"
own_prefix=1
scripts/winrun cmd /c exit 0 >/dev/null 2>&1 || true # creates the prefix on first use
# Leftovers of earlier runs (NSIS leaves empty nsXXXX.tmp folders under Wine)
# would make every run's temp folder a little different.
rm -rf "$WINEPREFIX"/drive_c/users/*/Temp/*
# WinINet keeps a copy of every download in its cache; the port, and with it
# the address, changes with every run, so copies would pile up.
rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Local/Microsoft/Windows/INetCache
# A persistent server keeps Wine's services up between runs, so no run pays
# for starting them. It and the services sit on the setups' CPU: every file
# a setup creates costs server round trips, and a trip to the other CPU
# costs a wake-up there (4.5 s instead of 2.9 s for NSIS's 2,000 files here).
wineserver -k 2>/dev/null || true
taskset -c 1 wineserver -p
taskset -c 1 scripts/winrun cmd /c exit 0 >/dev/null 2>&1 || true

url=""
if [ -n "$download" ]; then
  # The file server sits on the other CPU: it is not what is measured.
  rm -f "$dir/serve.port" "$dir/serve.log"
  taskset -c 0 python3 bench/serve.py "$dir/www" --port-file "$dir/serve.port" --log "$dir/serve.log" >/dev/null &
  server_pid=$!
  for _ in $(seq 100); do
    [ -s "$dir/serve.port" ] && break
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -s "$dir/serve.port" ]; then
    echo "the file server did not start" >&2
    exit 1
  fi
  port="$(cat "$dir/serve.port")"
  "$out/velpack" build --def "$dir/package-dl-stub.ini" --stub "$out/velstub.exe" --seed 1 \
    --out "$dir/vel-download.exe" --set "Download.Source=http://127.0.0.1:$port/" >/dev/null
  url="http://127.0.0.1:$port/BigSetup.exe"
  printf '  download: BigSetup.exe %d bytes served at %s (server on CPU 0), stub %d bytes\n' \
    "$(stat -c %s "$dir/www/BigSetup.exe")" "$url" "$(stat -c %s "$dir/vel-download.exe")"
fi

if [ "$what" = huge ]; then
  echo "== $(nproc) CPUs, $(df -h --output=avail "$dir" | tail -1 | tr -d ' ') free in $dir; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
  rc=0
  python3 bench/huge.py --root "$here" --out "$out" --dir "$dir" --code $code ${HUGE_RANDOM:+--random "$HUGE_RANDOM"} || rc=$?
  echo "   load after: $(cut -d' ' -f1-3 /proc/loadavg)"
  exit $rc
fi
if [ "$what" = agent ]; then
  echo "== Wine $(wine --version), $(nproc) CPUs, the agent and wineserver pinned to CPU 1"
  echo "   load before: $(cut -d' ' -f1-3 /proc/loadavg) (other work on the machine skews every figure)"
  # The script's own server and its polling sit on the other CPU.
  taskset -c 0 python3 bench/agent.py --root "$here" --out "$out" --dir "$dir" \
    --seconds "${AGENT_SECONDS:-600}" --probes "${AGENT_PROBES:-3}" --baseline "${AGENT_BASELINE:-60}" \
    --log-seconds "${AGENT_LOG_SECONDS:-180}" --parts "${AGENT_PARTS:-http,hostile,idle,quiet,log}"
  echo "   load after: $(cut -d' ' -f1-3 /proc/loadavg)"
  exit 0
fi
echo "== Wine $(wine --version), $(nproc) CPUs, setups and wineserver pinned to CPU 1, exit code expected: $code"
echo "   load before: $(cut -d' ' -f1-3 /proc/loadavg) (other work on the machine skews every figure)"
args=(--root "$here" --out "$out" --dir "$dir" --rounds "$rounds" --mem-rounds "$mem_rounds" --code $code)
if [ -n "$url" ]; then args+=(--url "$url" --server-log "$dir/serve.log"); fi
case "$what" in
  all) python3 bench/measure.py "${args[@]}" ;;
  *) python3 bench/measure.py "${args[@]}" --only "$what" ;;
esac
echo "   load after: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ "$what" = all ]; then
  python3 bench/stubsize.py --root "$here" --dir "$dir"
fi
