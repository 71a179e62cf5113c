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
echo "== running $out under Wine; its trace follows"
set +e
winexe="Z:$(realpath "$out" | tr / '\\\\')"
scripts/winrun out/veltrace.exe --timeout 120 "$winexe"
rc=$?
set -e
echo
echo "== DemoSetup.exe ended with exit code $rc"
