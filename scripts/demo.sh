#!/usr/bin/env bash
# The demo: builds everything, packages examples/ into a setup program with
# velpack, runs it under Wine and shows what it did.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

"$here/scripts/bootstrap.sh" >/dev/null
"$here/scripts/build.sh" >/dev/null
echo "== built: $(stat -c %s out/velstub.exe) bytes out/velstub.exe, out/velpack, out/velpack.exe"

started_xvfb=""
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo -display "$DISPLAY" >/dev/null 2>&1; then
  Xvfb :98 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  started_xvfb=$!
  export DISPLAY=:98
  sleep 1
fi
trap '[ -n "$started_xvfb" ] && kill "$started_xvfb" 2>/dev/null || true' EXIT

mkdir -p build/demo
out="build/demo/DemoSetup.exe"
cmd=(out/velpack build --def examples/package.ini --out "$out" examples/payload out/examples/Engine.exe)
echo "== packaging examples/ with: ${cmd[*]}"
"${cmd[@]}"
echo
echo "== what the package holds (out/velpack inspect $out)"
out/velpack inspect "$out"
echo
# Foreground run: the stub shows its window, extracts, starts the sample
# engine (which shows its own window for about two seconds and closes
# itself) and waits for it. "/exit=7" is passed on to the engine, whose
# exit code becomes the setup's.
args=(/exit=7)
echo "== running $out ${args[*]} under Wine; its trace follows"
set +e
winexe="Z:$(realpath "$out" | tr / '\\\\')"
log="build/demo/trace.txt"
# To a file, not a pipe: Wine's server may keep a pipe open after the run.
scripts/winrun out/veltrace.exe --timeout 120 "$winexe" "${args[@]}" >"$log" 2>&1
cat "$log"
set -e
# Wine hands only the low byte of an exit code to Linux; veltrace prints the
# whole Windows code.
rc=$(sed -n 's/^veltrace: exit code \([0-9]*\).*/\1/p' "$log" | tail -n 1)
echo
case $rc in
  7) echo "== DemoSetup.exe ended with exit code 7: the sample engine ran and its exit code was passed on" ;;
  1602) echo "== DemoSetup.exe ended with exit code 1602: the user declined or cancelled" ;;
  1603) echo "== DemoSetup.exe ended with exit code 1603: the package was damaged or had nothing to launch" ;;
  *) echo "== DemoSetup.exe ended with exit code $rc" ;;
esac
