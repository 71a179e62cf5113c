#!/usr/bin/env bash
# The test command: installs what is missing, builds, and runs every test
# (native tree first, then the Windows tree under Wine with Xvfb).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

"$here/scripts/bootstrap.sh"
"$here/scripts/build.sh"

xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  WINEPREFIX="${VEL_WINEPREFIX:-$here/build/wineprefix}" wineserver -k 2>/dev/null || true
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo -display "$DISPLAY" >/dev/null 2>&1; then
  for n in 99 98 97 96 95; do
    if [ ! -e "/tmp/.X11-unix/X$n" ]; then
      Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
      xvfb_pid=$!
      export DISPLAY=":$n"
      sleep 1
      break
    fi
  done
fi

(cd build/native && ctest --output-on-failure -j2)
# Fuzz targets over their corpora and regression inputs, a few seconds each.
"$here/scripts/fuzz.sh" check
# Prepare the Wine prefix once, outside any test's time limit, and keep one
# server with its services running for the whole run: services started from
# inside ctest would inherit its output pipe and keep ctest waiting.
export WINEPREFIX="${VEL_WINEPREFIX:-$here/build/wineprefix}"
"$here/scripts/winrun" cmd /c exit 0 >/dev/null 2>&1 </dev/null || true
wineserver -k >/dev/null 2>&1 || true
wineserver -w >/dev/null 2>&1 || true
wineserver -p >/dev/null 2>&1 </dev/null || true
"$here/scripts/winrun" cmd /c exit 0 >/dev/null 2>&1 </dev/null || true
# A Windows test program that fails is run once more: one of them hung once
# in a clean run (not reproduced since; the output of a program ended for
# its time limit is kept by winrun). A real fault fails both times, and a
# rerun that passed is listed below with its first run's output.
rc=0
(cd build/win && ctest --output-on-failure --repeat until-pass:2) || rc=$?
python3 "$here/scripts/reruns.py" build/win/Testing/Temporary/LastTest.log || true
[ "$rc" = 0 ] && echo "test.sh: all tests passed"
exit "$rc"
