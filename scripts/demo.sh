#!/usr/bin/env bash
# The demo: builds everything, packages examples/ into a setup program with
# velpack, runs it under Wine and shows what it did; then the update agent
# updates a sample product (scripts/lib/demo-agent.sh).
#
#   scripts/demo.sh         the whole demo
#   scripts/demo.sh agent   only the update agent's part
set -euo pipefail
part="${1:-all}"
case "$part" in
all | agent) ;;
*)
  echo "usage: scripts/demo.sh [agent]" >&2
  exit 2
  ;;
esac
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

mkdir -p build/demo
buildlog="build/demo/build-log.txt"
: >"$buildlog"
# step TEXT COMMAND...: one line for the phase; its output goes to the log,
# which is shown when the step fails.
step() {
  local what="$1"
  shift
  echo "== $what"
  if ! "$@" >>"$buildlog" 2>&1; then
    tail -n 60 "$buildlog"
    echo "== failed: $what (the whole log is in $buildlog)" >&2
    exit 1
  fi
}
step "installing what is missing (the first run on a fresh machine installs Wine and the compilers; a few minutes)" \
  "$here/scripts/bootstrap.sh"
gen=()
command -v ninja >/dev/null && gen=(-G Ninja)
if [ ! -f build/native/CMakeCache.txt ]; then
  step "configuring the Linux build" cmake -S . -B build/native "${gen[@]}" -DCMAKE_BUILD_TYPE=Release
fi
if [ ! -f build/win/CMakeCache.txt ]; then
  step "configuring the Windows build" cmake -S . -B build/win "${gen[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-i686.cmake"
fi
# Only the programs the demo runs; scripts/build.sh builds everything.
step "building velpack (Linux)" cmake --build build/native --target velpack
step "building velstub.exe, veltrace.exe and the sample engine (Windows)" \
  cmake --build build/win --target demo_programs
echo "== built: $(stat -c %s out/velstub.exe) bytes out/velstub.exe, out/velpack (log: $buildlog)"

started_xvfb=""
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo -display "$DISPLAY" >/dev/null 2>&1; then
  Xvfb :98 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  started_xvfb=$!
  export DISPLAY=:98
  sleep 1
fi
server=""
server2=""
cleanup() {
  local p
  for p in "$server" "$server2" "$started_xvfb"; do
    [ -z "$p" ] || kill "$p" 2>/dev/null || true
  done
}
trap cleanup EXIT

# shellcheck source=lib/snap.sh
. "$here/scripts/lib/snap.sh"
# shellcheck source=lib/demo-agent.sh
. "$here/scripts/lib/demo-agent.sh"
rm -f build/demo/*.png build/demo/pictures.txt

setups_demo() {
  mkdir -p build/demo
  out="build/demo/DemoSetup.exe"
  # The download token lets the same setup serve the download demo below.
  token=qwertyuiopasdfghjklzxcvbnmqwertyuiop
  # AlwaysShowTempDrive: the setup asks before it extracts, as a user would see
  # it; the demo answers Yes itself. A file of random text (96 MB, 75 MB
  # packed) makes the extraction last long enough to be seen.
  mkdir -p build/demo/bulk
  [ -s build/demo/bulk/Manual.txt ] ||
    head -c 72000000 /dev/urandom | base64 -w 76 >build/demo/bulk/Manual.txt
  cmd=(out/velpack build --def examples/package.ini --out "$out" --set "Download.Token=$token"
       --set Package.AlwaysShowTempDrive=1 examples/payload out/examples/Engine.exe
       build/demo/bulk/Manual.txt)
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
  # Pictures of what a user sees, taken while a run goes on (scripts/lib/snap.sh).
  shots=()
  # run_traced EXE LOG: runs EXE with args under veltrace and shows its trace.
  run_traced() {
    set +e
    local winexe stop="build/demo/run.done"
    winexe="Z:$(realpath "$1" | tr / '\\\\')"
    rm -f "$stop"
    snap "$stop" build/demo build/demo/pictures.txt "${shots[@]}" &
    local snapper=$!
    # To a file, not a pipe: Wine's server may keep a pipe open after the run.
    scripts/winrun out/veltrace.exe --timeout 120 "$winexe" "${args[@]}" >"$2" 2>&1
    touch "$stop"
    wait "$snapper"
    cat "$2"
    set -e
  }
  echo "== running $out ${args[*]} under Wine; its trace follows"
  log="build/demo/trace.txt"
  shots=("Confirm=temp-drive-question.png" "Velkor Installation Suite=stub-window.png+progress"
         "Sample Setup Engine=sample-engine.png")
  run_traced "$out" "$log"
  verdict() {
    # Wine hands only the low byte of an exit code to Linux; veltrace prints
    # the whole Windows code.
    local rc
    rc=$(sed -n 's/^veltrace: exit code \([0-9]*\).*/\1/p' "$2" | tail -n 1)
    echo
    case $rc in
      7) echo "== $1 ended with exit code 7: the sample engine ran and its exit code was passed on" ;;
      1602) echo "== $1 ended with exit code 1602: the user declined or cancelled" ;;
      1603) echo "== $1 ended with exit code 1603: the package was damaged, had nothing to launch or could not be downloaded" ;;
      *) echo "== $1 ended with exit code $rc" ;;
    esac
  }
  verdict DemoSetup.exe "$log"

  # The same setup as a download: a small stub fetches DemoSetup.exe from a
  # web server on 127.0.0.1, checks its token and SHA-256, and runs it.
  www="build/demo/www"
  rm -rf "$www" && mkdir -p "$www"
  cp "$out" "$www/DemoSetup.exe"
  # Slowed down to about 40 MB a second, so the download's progress shows.
  python3 bench/serve.py "$www" --port-file build/demo/serve.port --rate 40000000 >/dev/null 2>&1 &
  server=$!
  for _ in $(seq 50); do [ -s build/demo/serve.port ] && break; sleep 0.1; done
  port="$(cat build/demo/serve.port)"
  rm -f build/demo/serve.port
  cat >build/demo/download.ini <<INI
[Package]
DownloadMode=1
[Download]
Source=http://127.0.0.1:$port/
SetupFile=DemoSetup.exe
Token=$token
SetupPath=www/DemoSetup.exe
[Language.English]
s0=Velkor Demo Setup (download)
INI
  # In a folder of its own: a DemoSetup.exe beside it would be used as it is.
  mkdir -p build/demo/dl
  dl="build/demo/dl/DemoDownload.exe"
  echo
  echo "== a download setup: out/velpack build --def build/demo/download.ini --out $dl"
  out/velpack build --def build/demo/download.ini --out "$dl"
  echo "== running $dl ${args[*]} under Wine (DemoSetup.exe is served at http://127.0.0.1:$port/); its trace follows"
  log="build/demo/trace-download.txt"
  shots=("Velkor Demo Setup (download)=download-progress.png+progress" "Confirm=-")
  run_traced "$dl" "$log"
  verdict DemoDownload.exe "$log"
}

[ "$part" = all ] && setups_demo
agent_demo
echo
echo "== pictures of what the user saw (build/demo/):"
if [ -s build/demo/pictures.txt ]; then
  sed 's/^/   /' build/demo/pictures.txt
else
  echo "   (none taken)"
fi
