#!/usr/bin/env bash
# Saves pictures of the stub's main window, of a message box and of the
# agent's inform dialog, as Wine draws them under Xvfb, into
# build/screenshots/ (main-window.png, msgbox.png, inform.png, and the whole
# screen for each), and the README's two pictures into docs/: a setup built
# from examples/ asking its temp-drive question (docs/msgbox.png) and
# extracting (docs/stub-window.png). Needs both trees built (scripts/build.sh).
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

# The README's pictures, from the real stub. A file of random text makes the
# extraction last long enough to be seen.
# shellcheck source=lib/snap.sh
. "$here/scripts/lib/snap.sh"
pkg="$out/readme"
rm -rf "$pkg" && mkdir -p "$pkg" "$here/docs"
head -c 72000000 /dev/urandom | base64 -w 76 >"$pkg/Manual.txt"
"$here/out/velpack" build --def "$here/examples/package.ini" --out "$pkg/Setup.exe" \
  --set Package.AlwaysShowTempDrive=1 "$here/examples/payload" "$here/out/examples/Engine.exe" \
  "$pkg/Manual.txt" >/dev/null
: >"$pkg/taken.txt"
snap "$pkg/done" "$here/docs" "$pkg/taken.txt" "Confirm=msgbox.png" \
  "Velkor Installation Suite=stub-window.png+progress" &
snapper=$!
"$here/scripts/winrun" "$pkg/Setup.exe" /exit=7 >/dev/null 2>&1 || true
touch "$pkg/done"
wait "$snapper"
# A few KB each: 64 colours are plenty for these windows.
while read -r picture; do
  convert "$picture" -colors 64 "PNG8:$picture"
  echo "screenshot: $picture"
done <"$pkg/taken.txt"
rm -rf "$pkg"
