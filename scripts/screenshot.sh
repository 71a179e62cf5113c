#!/usr/bin/env bash
# Saves pictures of the stub's main window, of a message box and of the
# agent's inform dialog, as Wine draws them under Xvfb, into
# build/screenshots/ (main-window.png, msgbox.png, inform.png, and the whole
# screen for each). Needs the Windows tree built (scripts/build.sh).
# Without a window manager Wine leaves captions and frames to one, so the
# window pictures show the client areas.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tests="$here/build/win/win_tests.exe"
out="$here/build/screenshots"
hold_ms="${VEL_SCREENSHOT_HOLD_MS:-4000}"

[ -f "$tests" ] || { echo "screenshot: $tests missing; run scripts/build.sh" >&2; exit 1; }
command -v import >/dev/null || { echo "screenshot: imagemagick missing; run scripts/bootstrap.sh" >&2; exit 1; }

export DISPLAY="${DISPLAY:-:99}"
xvfb_pid=""
if ! xdpyinfo >/dev/null 2>&1; then
  Xvfb "$DISPLAY" -screen 0 1280x1024x24 >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
fi

mkdir -p "$out"
log="$(mktemp)"
cleanup() {
  [ -n "${run_pid:-}" ] && kill "$run_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -f "$log"
}
trap cleanup EXIT

# Waits until the test program prints the marker, then gives Wine a moment to
# paint.
wait_for() {
  for _ in $(seq 600); do
    grep -q "SCREENSHOT $1" "$log" && { sleep 1; return 0; }
    kill -0 "$run_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "screenshot: the test program never showed '$1'" >&2
  cat "$log" >&2
  return 1
}

# The X window of a top-level window with this title; the whole screen when
# Wine gave it none of its own.
grab() {
  local title="$1" file="$2"
  import -window root "$out/$file-screen.png"
  local id
  id="$(xwininfo -root -tree 2>/dev/null | grep -F "\"$title\"" | awk '{print $1}' | head -n1 || true)"
  if [ -n "$id" ] && import -window "$id" "$out/$file.png" 2>/dev/null; then
    echo "screenshot: $out/$file.png"
  else
    cp "$out/$file-screen.png" "$out/$file.png"
    echo "screenshot: $out/$file.png (whole screen)"
  fi
}

VEL_SCREENSHOT_HOLD_MS="$hold_ms" "$here/scripts/winrun" "$tests" \
  --gtest_filter=StubWin.HoldForScreenshot >"$log" 2>&1 &
run_pid=$!

wait_for main
grab "Main Window Title" main-window
wait_for box
grab "Confirm" msgbox
wait "$run_pid"

: >"$log"
VEL_SCREENSHOT_HOLD_MS="$hold_ms" "$here/scripts/winrun" "$tests" \
  --gtest_filter=InformDlg.HoldForScreenshot >"$log" 2>&1 &
run_pid=$!
wait_for inform
grab "New Version" inform
wait "$run_pid"
run_pid=""
