#!/usr/bin/env bash
# A publisher's signed release under Wine: the agent built on its own and
# signed, a setup at requireAdministrator that carries it, signed too. The
# setup runs and installs that very agent, which still verifies; the agent
# runs and stops. The certificate is made here (self-signed, thrown away).
# Exit 77 (skipped) without osslsigncode or openssl.
#   signed.sh <scripts/winrun> <velpack.exe> <velstub.exe> <fakeengine.exe> <check_stub.py>
set -u
winrun="$(realpath "$1")"
velpack="$(realpath "$2")"
stub="$(realpath "$3")"
engine="$(realpath "$4")"
checkstub="$(realpath "$5")"
for tool in osslsigncode openssl python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is not available here: skipped"
    exit 77
  fi
done
vel_root="$(cd "$(dirname "$winrun")/.." && pwd)"
. "$vel_root/scripts/lib/wineenv.sh"
"$winrun" cmd /c exit 0 >/dev/null 2>&1 </dev/null
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# Wine's C: is the prefix's drive_c.
work="$WINEPREFIX/drive_c/velsigned"
win='C:\velsigned'
rm -rf "$work"
mkdir -p "$work/payload" "$work/installed"
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
cp "$stub" velstub.exe
cp "$engine" payload/Engine.exe

openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
  -subj "/CN=Velkor Test Publisher" -addext "extendedKeyUsage=codeSigning" 2>/dev/null ||
  fail "openssl could not make the test certificate"
sign() {
  osslsigncode sign -certs cert.pem -key key.pem -n "Velkor test" -h sha256 -in "$1" -out "$2" \
    >/dev/null || fail "osslsigncode could not sign $1"
}
verifies() {
  osslsigncode verify -CAfile cert.pem -in "$1" >"$work/verify.txt" 2>&1
}
velpack() {
  "$winrun" "$velpack" "$@" </dev/null
}

address='[Address]
UpdateLocation=http://127.0.0.1:9/updates/
InfoFile=Product.info
AgentProgram=VelSignedAgent.exe
Token=qwertyuiopasdfghjklzxcvbnmqwertyuiop
AllowUnsignedUpdates=1'
printf '[Package]\nStub=velstub.exe\nOutput=Agent.exe\nAutoUpdateProg=1\nAgentLog=1\n\n%s\n' "$address" \
  >agent.ini
printf '[Package]\nStub=velstub.exe\nOutput=Setup.exe\nFolder=payload\nLaunch=Engine.exe\nMakeAgentCopy=1\nExecutionLevel=requireAdministrator\n\n%s\n' \
  "$address" >setup.ini

# The agent on its own, signed, in the payload under the agent's name.
velpack build --def "$win\\agent.ini" >build.txt 2>&1 || fail "agent build: $(cat build.txt)"
sign Agent.exe payload/VelSignedAgent.exe
velpack inspect "$win\\payload\\VelSignedAgent.exe" >inspect.txt 2>&1 ||
  fail "inspect of the signed agent: $(cat inspect.txt)"
grep -q 'Signature        Authenticode certificate table' inspect.txt ||
  fail "inspect does not see the agent's signature: $(grep Signature inspect.txt)"
grep -q 'ExecutionLevel   asInvoker' inspect.txt || fail "agent level: $(grep Level inspect.txt)"

# The setup installs it as it is.
velpack build --def "$win\\setup.ini" >build.txt 2>&1 || fail "setup build: $(cat build.txt)"
grep -q 'installs the agent .*VelSignedAgent.exe as it is (signed)' build.txt ||
  fail "the build does not name the signed agent: $(cat build.txt)"
velpack inspect "$win\\Setup.exe" >inspect.txt 2>&1 || fail "inspect of the setup: $(cat inspect.txt)"
grep -q 'ExecutionLevel   requireAdministrator' inspect.txt ||
  fail "setup level: $(grep Level inspect.txt)"
grep -q 'Signature        none' inspect.txt || fail "unsigned setup: $(grep Signature inspect.txt)"
python3 "$checkstub" --manifest Setup.exe >manifest.txt 2>&1 ||
  fail "the setup's manifest is not well-formed XML: $(cat manifest.txt)"
grep -q 'level="requireAdministrator" uiAccess' manifest.txt || fail "manifest: $(cat manifest.txt)"
sign Setup.exe SignedSetup.exe
verifies SignedSetup.exe || fail "the signed setup does not verify: $(cat verify.txt)"
velpack inspect "$win\\SignedSetup.exe" >inspect.txt 2>&1 ||
  fail "the signed setup's package: $(cat inspect.txt)"

# Wine has no UAC: the requireAdministrator setup simply runs. The engine
# installs the agent and ends with 7, which the setup passes on.
VEL_ENGINE_COPY_FILE=VelSignedAgent.exe VEL_ENGINE_COPY_TO="$win\\installed\\VelSignedAgent.exe" \
  VEL_ENGINE_EXIT=7 VEL_ENGINE_LOG="$win\\engine.log" \
  "$winrun" "$work/SignedSetup.exe" /hide </dev/null >run.txt 2>&1
rc=$?
[ "$rc" = 7 ] || fail "the signed setup ended with $rc, not the engine's 7: $(cat run.txt)"
grep -q '^exit=7' engine.log 2>/dev/null || fail "the engine did not run: $(cat engine.log 2>&1)"
installed="$work/installed/VelSignedAgent.exe"
cmp -s "$installed" payload/VelSignedAgent.exe || fail "the installed agent is not the signed file"
verifies "$installed" || fail "the installed agent does not verify: $(cat verify.txt)"

# The signed agent runs: it starts its X_ copy (a whole copy, signature
# and all) and stops it on /STOP=.
"$winrun" "$installed" </dev/null >run.txt 2>&1
xcopy="$work/installed/X_VelSignedAgent.exe"
for _ in $(seq 1 50); do
  [ -f "$xcopy" ] && break
  sleep 0.2
done
if [ -f "$xcopy" ]; then
  verifies "$xcopy" || fail "the agent's X_ copy does not verify: $(cat verify.txt)"
  "$winrun" "$installed" /STOP=0 </dev/null >run.txt 2>&1
  for _ in $(seq 1 100); do
    [ -f "$xcopy" ] || break
    sleep 0.3
  done
  # Right after the start, as an uninstaller may: the copy may still be
  # starting, and a second one must not be left running.
  [ -f "$xcopy" ] && fail "the agent's X_ copy did not stop: $(cat installed/X_VelSignedAgent.log)"
else
  fail "the signed agent started no X_ copy: $(cat run.txt)"
fi

# A signed setup that writes its agent itself: the copy ends before the
# setup's certificate, and its header points to none.
mkdir -p payload2
cp payload/Engine.exe payload2/Engine.exe
sed -e 's/^Output=Setup.exe/Output=Setup2.exe/' -e 's/^Folder=payload/Folder=payload2/' \
  -e 's/^ExecutionLevel=.*/ExecutionLevel=asInvoker/' setup.ini >setup2.ini
velpack build --def "$win\\setup2.ini" >build.txt 2>&1 || fail "setup2 build: $(cat build.txt)"
sign Setup2.exe SignedSetup2.exe
VEL_ENGINE_COPY_FILE=VelSignedAgent.exe VEL_ENGINE_COPY_TO="$win\\installed\\Written.exe" \
  "$winrun" "$work/SignedSetup2.exe" /hide </dev/null >run.txt 2>&1
if [ -f installed/Written.exe ]; then
  # The certificate entry of its PE32 header (data directory 4).
  entry="$(python3 -c 'import struct,sys; b=open(sys.argv[1],"rb").read(); pe=struct.unpack_from("<I",b,0x3C)[0]; print(struct.unpack_from("<II",b,pe+24+96+32))' installed/Written.exe)"
  [ "$entry" = "(0, 0)" ] || fail "the written agent points to a certificate: $entry"
else
  fail "the signed setup wrote no agent: $(cat run.txt)"
fi

[ "$failures" = 0 ] || exit 1
echo "signed setup and agent: OK"
