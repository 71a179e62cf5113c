#!/usr/bin/env bash
# The test command: installs what is missing, builds, and runs every test:
# the Windows tree under Wine in parallel lanes, and beside it the native
# tree (unit tests, checks, fuzz targets over their corpora).
#   VEL_TEST_LANES   how many Windows entries run at once (default 4)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

"$here/scripts/bootstrap.sh"
# The Windows tree first: its tests take longest, mostly waiting, so they
# start first and the native tree is built and tested while they run.
"$here/scripts/build.sh" win

lanes="${VEL_TEST_LANES:-4}"
lanedir="$here/build/lanes"
template="${VEL_WINEPREFIX:-$here/build/wineprefix}"
xvfb_pids=()
win_pid=""
cleanup() {
  local p
  [ -n "$win_pid" ] && kill "$win_pid" 2>/dev/null || true
  for p in "$template" "$lanedir"/*/prefix; do
    [ -d "$p" ] && WINEPREFIX="$p" wineserver -k 2>/dev/null || true
  done
  for p in "${xvfb_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  # The lanes are copies (about 600 MB each); an entry run again by hand
  # runs in the prepared prefix.
  for p in "$lanedir"/*/prefix; do
    [ -d "$p" ] && WINEPREFIX="$p" wineserver -w 2>/dev/null || true
  done
  rm -rf "$lanedir"
}
trap cleanup EXIT

# Starts an Xvfb on a display nobody uses (the server picks it and says so
# once it takes connections) and writes ":N" to the file $1.
start_xvfb() {
  local fd_file
  fd_file="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fd_file" >/dev/null 2>&1 </dev/null &
  xvfb_pids+=($!)
  for _ in $(seq 100); do
    [ -s "$fd_file" ] && break
    sleep 0.1
  done
  [ -s "$fd_file" ] || { echo "test.sh: Xvfb did not start" >&2; exit 1; }
  echo ":$(head -n1 "$fd_file")" >"$1"
  rm -f "$fd_file"
}

if [ -z "${DISPLAY:-}" ] || ! xdpyinfo -display "$DISPLAY" >/dev/null 2>&1; then
  start_xvfb "$here/build/display"
  DISPLAY="$(cat "$here/build/display")"
  export DISPLAY
fi

# The Windows entries run in lanes. A lane is a copy of the prepared prefix
# (a copy takes a second, a new prefix 20-30 s) with its own Wine server and
# its own Xvfb display; ctest hands each entry a free lane (the resource
# "lane", scripts/lib/wineenv.sh picks it up). Everything is prepared here,
# outside any test's time limit, and each lane keeps one server with its
# services running for the whole run: services started from inside ctest
# would inherit its output pipe and keep ctest waiting.
export WINEPREFIX="$template"
"$here/scripts/winrun" cmd /c exit 0 >/dev/null 2>&1 </dev/null || true
# A stopped server has written the registry back: only then is a copy whole.
wineserver -k >/dev/null 2>&1 || true
wineserver -w >/dev/null 2>&1 || true
unset WINEPREFIX
rm -rf "$lanedir"
spec=""
preparing=()
for n in $(seq "$lanes"); do
  mkdir -p "$lanedir/$n"
  start_xvfb "$lanedir/$n/display"
  (
    cp -a "$template" "$lanedir/$n/prefix"
    export CTEST_RESOURCE_GROUP_0_LANE="id:$n,slots:1"
    WINEPREFIX="$lanedir/$n/prefix" wineserver -p >/dev/null 2>&1 </dev/null || true
    "$here/scripts/winrun" cmd /c exit 0 >/dev/null 2>&1 </dev/null || true
  ) &
  preparing+=($!)
  spec="$spec${spec:+,}{\"id\":\"$n\",\"slots\":1}"
done
wait "${preparing[@]}"
echo "{\"version\":{\"major\":1,\"minor\":0},\"local\":[{\"lane\":[$spec]}]}" >"$lanedir/resources.json"

# A Windows entry that fails is run once more: one of them hung once in a
# clean run (not reproduced since; the output of a program ended for its
# time limit is kept by winrun). A real fault fails both times, and a rerun
# that passed is listed at the end with its first run's output. Its output
# is shown once the native part is done.
win_log="$here/build/win/ctest.log"
echo "test.sh: Windows tests started in $lanes lanes (output: build/win/ctest.log)"
(cd build/win && exec ctest --output-on-failure -j"$lanes" \
  --resource-spec-file "$lanedir/resources.json" --repeat until-pass:2) >"$win_log" 2>&1 </dev/null &
win_pid=$!

native_rc=0
{
  "$here/scripts/build.sh" native &&
    (cd build/native && ctest --output-on-failure -j2) &&
    # Fuzz targets over their corpora and regression inputs, a few seconds each.
    "$here/scripts/fuzz.sh" check
} || native_rc=$?

win_rc=0
wait "$win_pid" || win_rc=$?
win_pid=""
cat "$win_log"
python3 "$here/scripts/reruns.py" build/win/Testing/Temporary/LastTest.log || true
[ "$native_rc" = 0 ] || echo "test.sh: the native part failed (exit code $native_rc)"
[ "$win_rc" = 0 ] || echo "test.sh: Windows tests failed"
[ "$native_rc" = 0 ] && [ "$win_rc" = 0 ] || exit 1
echo "test.sh: all tests passed"
