#!/usr/bin/env bash
# Drives the velpack program as a user would: build from a definition and a
# folder, inspect, extract and compare, and the error cases.
# Usage: velpack_cli.sh <path-to-velpack> <repo-root>
set -u

velpack="$1"
root="$2"
work="$(mktemp -d "${TMPDIR:-/tmp}/velpack_cli.XXXXXX")"
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# A stub: the real one when it was built, else "MZ" + zeros + "PE\0\0" at 0x100.
stub="$work/velstub.exe"
if [ -f "$root/out/velstub.exe" ]; then
  cp "$root/out/velstub.exe" "$stub"
else
  head -c 8192 /dev/zero >"$stub"
  printf 'MZ' | dd of="$stub" conv=notrunc status=none
  printf 'PE\0\0' | dd of="$stub" bs=1 seek=256 conv=notrunc status=none
fi

mkdir -p "$work/def/payload"
payload="$work/def/payload"
printf 'Read me first.\n' >"$payload/readme.txt"
head -c 300000 /dev/urandom >"$payload/Engine.exe"
: >"$payload/empty.dat"
printf 'spaces in the name\n' >"$payload/release notes.txt"
head -c 5242881 /dev/zero >"$payload/big.bin"
touch -d '2017-03-04 17:22:58' "$payload"/*

token=abcdefghijklmnopqrstuvwxyzabcdefghij
cat >"$work/def/pkg.ini" <<EOF
; test definition
[Package]
Stub=../velstub.exe
Output=../Setup.exe
Folder=payload
Launch=Engine.exe
LaunchArgs=/quiet /log="x y"
ActivityBar=1

[Address]
UpdateLocation=http://127.0.0.1/updates/
InfoFile=Product.info
AgentProgram=AutoUpdate.exe
Token=$token
Hide=0

[Language.English]
Charset=0
FontSize=8
FontName=Tahoma
s0=Velkor Installation Suite
s1=Extracting Files...
EOF

# --- build, determinism, inspect, extract --------------------------------
out="$work/Setup.exe"
if ! "$velpack" build --def "$work/def/pkg.ini" --seed 11 >"$work/build.txt" 2>"$work/err.txt"; then
  fail "build failed: $(cat "$work/err.txt")"
fi
[ -f "$out" ] || fail "no output written"
ls "$work" | grep -q 'velpack-tmp' && fail "temporary file left behind"
grep -q 'big.bin.00002' "$work/build.txt" || fail "large file not split: $(cat "$work/build.txt")"

"$velpack" build --def "$work/def/pkg.ini" --seed 11 --out "$work/Again.exe" >/dev/null 2>&1 ||
  fail "second build failed"
cmp -s "$out" "$work/Again.exe" || fail "same seed gave different bytes"

if ! "$velpack" inspect "$out" >"$work/inspect.txt" 2>"$work/err.txt"; then
  fail "inspect failed: $(cat "$work/err.txt")"
fi
for want in "Magic            0x4A3B2C1D" "Token            $token" "[English]" \
  "s1=Extracting Files..." "FilesCount       6" "ActivityBar" "2017-03-04 17:22:58" \
  'launch target, args: /quiet /log="x y"' "passes"; do
  grep -qF -- "$want" "$work/inspect.txt" || fail "inspect lacks: $want"
done

if ! "$velpack" extract "$out" "$work/x" >"$work/extract.txt" 2>"$work/err.txt"; then
  fail "extract failed: $(cat "$work/err.txt")"
fi
for f in readme.txt Engine.exe empty.dat "release notes.txt"; do
  cmp -s "$payload/$f" "$work/x/$f" || fail "extracted $f differs"
  [ "$(stat -c %Y "$payload/$f")" = "$(stat -c %Y "$work/x/$f")" ] || fail "time of $f differs"
done
# The stub does not join pieces; the setup engine does.
cat "$work/x/big.bin" "$work/x/big.bin.00002" | cmp -s - "$payload/big.bin" ||
  fail "pieces of big.bin do not join up"
grep -qF 'launch: Engine.exe*/quiet /log="x y"' "$work/extract.txt" || fail "launch target missing"

# --set overrides the definition.
"$velpack" build --def "$work/def/pkg.ini" --out "$work/Set.exe" \
  --set Package.Launch=readme.txt --set Package.LaunchArgs= >/dev/null 2>&1 || fail "--set build failed"
"$velpack" inspect "$work/Set.exe" 2>/dev/null | grep -qF 'readme.txt  [launch target' ||
  fail "--set did not change the launch target"

# Files on the command line replace the definition's folder.
"$velpack" build --def "$work/def/pkg.ini" --out "$work/One.exe" --set Package.Launch= \
  --set Package.LaunchArgs= "$payload/readme.txt" >/dev/null 2>&1 || fail "file-list build failed"
"$velpack" inspect "$work/One.exe" 2>/dev/null | grep -Eq $'FilesCount +1\r?$' ||
  fail "command-line files did not replace Folder="

# A setup that leaves itself for the agent carries the agent's settings file.
printf '[OriginalSetup]\nVersionOriginal=1\n' >"$work/Product.original"
"$velpack" build --def "$work/def/pkg.ini" --out "$work/Leave.exe" --set Package.LeaveSetupForAgent=1 \
  "$payload/Engine.exe" "$work/Product.original" >/dev/null 2>"$work/err.txt" ||
  fail "LeaveSetupForAgent build failed: $(cat "$work/err.txt")"
"$velpack" inspect "$work/Leave.exe" 2>/dev/null | grep -q '^ *Flags .*LeaveSetupForAgent' ||
  fail "inspect does not show LeaveSetupForAgent"
"$velpack" build --def "$work/def/pkg.ini" --out "$work/NoSettings.exe" \
  --set Package.LeaveSetupForAgent=1 >/dev/null 2>"$work/err.txt" &&
  fail "LeaveSetupForAgent without the settings file was built"
grep -qF 'needs the agent'"'"'s settings file among the files (Product.original)' "$work/err.txt" ||
  fail "no reason for the missing settings file: $(cat "$work/err.txt")"

# A small package carries a real checksum; a flipped byte is caught.
"$velpack" build --def "$work/def/pkg.ini" --out "$work/Small.exe" --set Package.Launch= \
  --set Package.LaunchArgs= "$payload/readme.txt" >/dev/null 2>&1
size=$(stat -c %s "$work/Small.exe")
if [ "$size" -le 51200 ]; then
  cp "$work/Small.exe" "$work/Damaged.exe"
  printf '\x55' | dd of="$work/Damaged.exe" bs=1 seek=1000 conv=notrunc status=none
  "$velpack" extract "$work/Damaged.exe" "$work/d" >/dev/null 2>"$work/err.txt"
  [ $? -eq 2 ] && grep -q 'checksum' "$work/err.txt" || fail "damaged package not refused"
fi

# --- CRC tag: caught where the checksum is not compared --------------------
grep -Eq 'CRC tag: VCRC 0x[0-9A-F]{8}, computed 0x[0-9A-F]{8}: passes' "$work/inspect.txt" ||
  fail "inspect shows no CRC verdict"
size=$(stat -c %s "$out")
cp "$out" "$work/Flipped.exe"
printf '\x55' | dd of="$work/Flipped.exe" bs=1 seek=$((size - 2000)) conv=notrunc status=none
"$velpack" extract "$work/Flipped.exe" "$work/f" >/dev/null 2>"$work/err.txt"
[ $? -eq 2 ] && grep -q 'damaged' "$work/err.txt" || fail "bad CRC not refused: $(cat "$work/err.txt")"
"$velpack" inspect "$work/Flipped.exe" >"$work/inspect2.txt" 2>/dev/null &&
  fail "inspect passed a bad CRC"
grep -q 'CRC tag: .*FAILS' "$work/inspect2.txt" || fail "inspect does not show the bad CRC"

# --- spanned: Engine.exe (300 KB) is larger than a disk and gets its own ----
# A small stub of known size, so the layout does not depend on the real one.
small="$work/smallstub.exe"
head -c 8192 /dev/zero >"$small"
printf 'MZ' | dd of="$small" conv=notrunc status=none
printf 'PE\0\0' | dd of="$small" bs=1 seek=256 conv=notrunc status=none
disksize=208192
mkdir -p "$work/span"
"$velpack" build --def "$work/def/pkg.ini" --out "$work/span/Setup.exe" --stub "$small" \
  --set Package.DiskSize=$disksize >"$work/build.txt" 2>"$work/err.txt" ||
  fail "spanned build failed: $(cat "$work/err.txt")"
for f in Setup.exe Setup.exe.002 Setup.exe.003; do
  [ -f "$work/span/$f" ] || fail "spanned build lacks $f"
done
[ -e "$work/span/Setup.exe.004" ] && fail "spanned build wrote a fourth disk"
"$velpack" inspect "$work/span/Setup.exe" >"$work/inspect.txt" 2>"$work/err.txt" ||
  fail "inspect of a spanned package failed: $(cat "$work/err.txt")"
grep -A3 '^Disk files' "$work/inspect.txt" | grep -c 'CRC passes' | grep -q '^3$' ||
  fail "inspect does not list three sound disk files: $(grep -A3 '^Disk files' "$work/inspect.txt")"
"$velpack" extract "$work/span/Setup.exe" "$work/sx" >/dev/null 2>"$work/err.txt" ||
  fail "extract of a spanned package failed: $(cat "$work/err.txt")"
for f in readme.txt Engine.exe empty.dat "release notes.txt"; do
  cmp -s "$payload/$f" "$work/sx/$f" || fail "spanned: extracted $f differs"
done
cp "$work/span/Setup.exe.002" "$work/disk2.bak"
printf '\x55' | dd of="$work/span/Setup.exe.002" bs=1 seek=1000 conv=notrunc status=none
"$velpack" extract "$work/span/Setup.exe" "$work/sy" >/dev/null 2>"$work/err.txt"
[ $? -eq 2 ] && grep -q 'Setup.exe.002 is damaged' "$work/err.txt" ||
  fail "bad CRC on disk 2 not refused: $(cat "$work/err.txt")"
mv "$work/disk2.bak" "$work/span/Setup.exe.002"
rm "$work/span/Setup.exe.003"
"$velpack" extract "$work/span/Setup.exe" "$work/sz" >/dev/null 2>"$work/err.txt"
[ $? -eq 2 ] && grep -q 'Setup.exe.003 is missing' "$work/err.txt" || fail "missing disk 3 not reported"

# --- relaunch layout: the stub file, then Setup.exe.001, .002, ... ---------
mkdir -p "$work/cd"
"$velpack" build --def "$work/def/pkg.ini" --out "$work/cd/Setup.exe" --stub "$small" --set Package.DiskSize=$disksize \
  --set Package.SpannedCdRelaunch=1 --set Package.MakeAgentCopy=1 \
  --set Address.AllowUnsignedUpdates=1 \
  --set Package.AlwaysShowTempDrive=1 >/dev/null 2>"$work/err.txt" ||
  fail "relaunch build failed: $(cat "$work/err.txt")"
[ "$(ls "$work/cd" | tr '\n' ' ')" = "Setup.exe Setup.exe.001 Setup.exe.002 Setup.exe.003 " ] ||
  fail "relaunch files: $(ls "$work/cd" | tr '\n' ' ')"
"$velpack" inspect "$work/cd/Setup.exe" >"$work/inspect.txt" 2>"$work/err.txt" ||
  fail "inspect of the relaunch layout failed: $(cat "$work/err.txt")"
grep -q "^  stub  .*Setup.exe  records 0, checksum" "$work/inspect.txt" || fail "stub file not listed"
grep -q "^  3  .*Setup.exe.003  records" "$work/inspect.txt" || fail "disk 3 not listed"
# Bits 0, 2, 3 and MakeAgentCopy on every file; bit 1 on .001 and .002 only.
for want in "Flags +0x0D AlwaysShowTempDrive SpannedCdRelaunch ActivityBar$" \
  "Flags +0x0F AlwaysShowTempDrive NextDisk SpannedCdRelaunch ActivityBar$" "MakeAgentCopy +1$"; do
  count=$(tr -d '\r' <"$work/inspect.txt" | grep -Ec -- "$want")
  case "$want" in MakeAgentCopy*) n=4 ;; *) n=2 ;; esac
  [ "$count" -eq $n ] || fail "$count times, not $n: $want"
done
"$velpack" extract "$work/cd/Setup.exe" "$work/cx" >/dev/null 2>"$work/err.txt" ||
  fail "extract of the relaunch layout failed: $(cat "$work/err.txt")"
cmp -s "$payload/Engine.exe" "$work/cx/Engine.exe" || fail "relaunch: Engine.exe differs"

# --- errors: exit 2, one "velpack: error:" line, no output left -------------
expect_error() {
  local name="$1" target="$2"
  shift 2
  "$velpack" "$@" >/dev/null 2>"$work/err.txt"
  local rc=$?
  [ $rc -eq 2 ] || fail "$name: exit code $rc"
  [ "$(wc -l <"$work/err.txt")" -eq 1 ] || fail "$name: stderr is not one line: $(cat "$work/err.txt")"
  grep -q '^velpack: error: ' "$work/err.txt" || fail "$name: no error line: $(cat "$work/err.txt")"
  if [ -n "$target" ] && [ -e "$target" ] && [ ! -d "$target" ]; then fail "$name: output left behind"; fi
  ls "$work" | grep -q 'velpack-tmp' && fail "$name: temporary file left behind"
}

"$velpack" --version | grep -Eq '^velpack [0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$' || fail "no version"

# A build above 50 MB shows its progress on a terminal, and only there.
mkdir -p "$work/large"
head -c 55000000 /dev/zero >"$work/large/zeros.bin"
printf '[Package]\nLaunch=zeros.bin\n' >"$work/large/pkg.ini"
large=("$velpack" build --def "$work/large/pkg.ini" --stub "$small" --out "$work/large/L.exe"
       "$work/large/zeros.bin")
"${large[@]}" >/dev/null 2>"$work/large/err.txt" || fail "large build failed"
[ -s "$work/large/err.txt" ] && fail "progress written where no terminal reads it"
if command -v script >/dev/null; then
  script -qec "$(printf '%q ' "${large[@]}") >/dev/null" /dev/null | tr '\r' '\n' >"$work/large/tty.txt"
  grep -q '^velpack: packing 100% (52 of 52 MB)' "$work/large/tty.txt" ||
    fail "no progress on a terminal: $(cat "$work/large/tty.txt")"
fi

head -c 8192 /dev/zero >"$work/notstub.exe"
mkdir -p "$work/adir" "$work/def2/payload/sub"
cp "$work/def/pkg.ini" "$work/def2/pkg.ini"
e="$work/E.exe"
expect_error "missing input" "$e" build --def "$work/def/pkg.ini" --out "$e" "$work/nothere.txt"
expect_error "missing definition" "$e" build --def "$work/nothere.ini" --out "$e"
expect_error "stub without layout" "$e" build --def "$work/def/pkg.ini" --out "$e" --stub "$work/notstub.exe"
expect_error "stub with a package" "$e" build --def "$work/def/pkg.ini" --out "$e" --stub "$out"
expect_error "missing stub" "$e" build --def "$work/def/pkg.ini" --out "$e" --stub "$work/nostub.exe"
expect_error "short token" "$e" build --def "$work/def/pkg.ini" --out "$e" --set Address.Token=abc
expect_error "upper-case token" "$e" build --def "$work/def/pkg.ini" --out "$e" \
  --set Address.Token=ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJ
expect_error "output is a folder" "" build --def "$work/def/pkg.ini" --out "$work/adir"
expect_error "unknown switch" "$e" build --def "$work/def/pkg.ini" --out "$e" --bogus
expect_error "bad seed" "$e" build --def "$work/def/pkg.ini" --out "$e" --seed x1
expect_error "subfolder" "$work/Setup2.exe" build --def "$work/def2/pkg.ini" --out "$work/Setup2.exe"
expect_error "unknown command" "" pack "$out"
expect_error "no command" ""
expect_error "inspect a non-package" "" inspect "$work/notstub.exe"
expect_error "extract a non-package" "" extract "$work/notstub.exe" "$work/y"
expect_error "extract usage" "" extract "$out"
expect_error "disk size below the stub" "$e" build --def "$work/def/pkg.ini" --out "$e" \
  --set Package.DiskSize=100
[ -e "$e.002" ] && fail "disk size below the stub: disk file left behind"

# --- an INFORM file: the content whole after the scrambled token
printf '{\\rtf1 News | {\\b bold}}' >"$work/news.rtf"
"$velpack" inform --token "$token" --out "$work/News.txt" --seed 5 "$work/news.rtf" >/dev/null ||
  fail "inform failed"
news="$(cat "$work/News.txt")"
[[ "$news" == "Velkor INFORM|"*"|||{\rtf1 News | {\b bold}}" ]] || fail "inform wrote: $news"
[[ "$news" != *"$token"* ]] || fail "inform left the token in clear"
expect_error "inform with a short token" "" inform --token abc --out "$work/N.txt" "$work/news.rtf"
expect_error "inform without content" "" inform --token "$token" --out "$work/N.txt"

# --- file names: converted into the package's code page, shown decoded ----
names="$work/names"
mkdir -p "$names"
for n in résumé.txt Größe.txt naïve.txt; do printf 'content\n' >"$names/$n"; done
"$velpack" build --def "$work/def/pkg.ini" --out "$work/Names.exe" --set Package.Launch= \
  --set Package.LaunchArgs= "$names" >/dev/null 2>"$work/err.txt" ||
  fail "build with accented names failed: $(cat "$work/err.txt")"
# Stored as Windows-1252 bytes (the default), not as the UTF-8 they came in.
LC_ALL=C grep -q $'r\xe9sum\xe9.txt' "$work/Names.exe" || fail "résumé.txt not stored in 1252"
LC_ALL=C grep -q $'r\xc3\xa9sum' "$work/Names.exe" && fail "résumé.txt stored as UTF-8"
"$velpack" inspect "$work/Names.exe" >"$work/inspect-names.txt" 2>&1 || fail "inspect failed"
grep -Eq 'NameCodePage +1252' "$work/inspect-names.txt" || fail "inspect shows no code page"
"$velpack" extract "$work/Names.exe" "$work/xn" >/dev/null 2>&1 || fail "extract failed"
for n in résumé.txt Größe.txt naïve.txt; do
  grep -qF "$n" "$work/inspect-names.txt" || fail "inspect does not show $n"
  cmp -s "$names/$n" "$work/xn/$n" || fail "extract did not write $n"
done
# A name outside the chosen code page is refused by its name.
"$velpack" build --def "$work/def/pkg.ini" --out "$work/No.exe" --set Package.Launch= \
  --set Package.LaunchArgs= --set Package.FileNameCodePage=1251 "$names" >/dev/null 2>"$work/err.txt"
[ $? -eq 2 ] && grep -qF 'Größe.txt cannot be written in code page 1251' "$work/err.txt" ||
  fail "a name outside 1251 not refused by name: $(cat "$work/err.txt")"
[ -e "$work/No.exe" ] && fail "a refused build left its output"
expect_error "an unknown code page" "$work/No.exe" build --def "$work/def/pkg.ini" \
  --out "$work/No.exe" --set Package.FileNameCodePage=65001
# A Cyrillic name in a 1251 package.
mkdir -p "$work/cyr"
printf 'Привет\n' >"$work/cyr/Пример.txt"
"$velpack" build --def "$work/def/pkg.ini" --out "$work/Cyr.exe" --set Package.Launch= \
  --set Package.LaunchArgs= --set Package.FileNameCodePage=1251 "$work/cyr" >/dev/null 2>&1 ||
  fail "1251 build failed"
LC_ALL=C grep -q $'\xcf\xf0\xe8\xec\xe5\xf0.txt' "$work/Cyr.exe" || fail "Пример.txt not in 1251"
"$velpack" inspect "$work/Cyr.exe" 2>&1 | grep -qF 'Пример.txt' || fail "inspect does not show Пример.txt"
"$velpack" extract "$work/Cyr.exe" "$work/xc" >/dev/null 2>&1 &&
  cmp -s "$work/cyr/Пример.txt" "$work/xc/Пример.txt" || fail "extract did not write Пример.txt"

# In a double-byte code page a second byte may be a backslash (0x5C), which the
# stub would take for a folder: refused at build time, not as a damaged package.
mkdir -p "$work/sjis"
printf 'x\n' >"$work/sjis/表.txt"
"$velpack" build --def "$work/def/pkg.ini" --out "$work/Sjis.exe" --set Package.Launch= \
  --set Package.LaunchArgs= --set Package.FileNameCodePage=932 "$work/sjis" >/dev/null 2>"$work/err.txt"
[ $? -eq 2 ] && grep -qF 'in code page 932' "$work/err.txt" ||
  fail "a 932 name with a backslash byte not refused: $(cat "$work/err.txt")"
# --- signing keys: made once, never overwritten; a package carries the public half
key="$work/publisher.key"
pub="$("$velpack" keygen "$key" 2>"$work/err.txt")" || fail "keygen failed: $(cat "$work/err.txt")"
[[ "$pub" =~ ^PublicKey=[0-9a-f]{128}$ ]] || fail "keygen printed: $pub"
[ "$(stat -c %a "$key")" = 600 ] || fail "the key file can be read by others"
sig="$("$velpack" sign --key "$key" --version 7 "$payload/readme.txt")" || fail "sign failed"
[[ "$sig" =~ ^[0-9a-f]{128}$ ]] || fail "sign printed: $sig"
"$velpack" build --def "$work/def/pkg.ini" --out "$work/Signed.exe" --set "Address.${pub}" \
  >/dev/null 2>"$work/err.txt" || fail "build with a public key failed: $(cat "$work/err.txt")"
"$velpack" inspect "$work/Signed.exe" | grep -q "PublicKey        ${pub#PublicKey=}" ||
  fail "inspect does not show the public key"
cp "$key" "$work/keep.key"
expect_error "keygen over a key" "" keygen "$key"
cmp -s "$key" "$work/keep.key" || fail "keygen changed an existing key"
printf 'private=%s\npublic=%s\n' "$(printf '%064d' 0)" "${pub#PublicKey=}" >"$work/bad.key"
expect_error "sign with a malformed key" "" sign --key "$work/bad.key" --version 7 "$payload/readme.txt"
expect_error "sign with a non-key" "" sign --key "$payload/readme.txt" --version 7 "$payload/readme.txt"
expect_error "sign without version" "" sign --key "$key" "$payload/readme.txt"
expect_error "sign a missing file" "" sign --key "$key" --version 7 "$work/nothere.txt"
expect_error "short public key" "$e" build --def "$work/def/pkg.ini" --out "$e" --set Address.PublicKey=abc
expect_error "public key off the curve" "$e" build --def "$work/def/pkg.ini" --out "$e" \
  --set "Address.PublicKey=$(printf '%0128d' 1)"

# --- an agent named as many publishers name theirs: built, with a warning
"$velpack" build --def "$work/def/pkg.ini" --out "$work/Plain.exe" >/dev/null 2>"$work/err.txt"
[ -s "$work/err.txt" ] && fail "a setup without an agent was warned: $(cat "$work/err.txt")"
for name in AutoUpdate.exe agent.EXE Updater.exe SampleProductAgent.exe; do
  "$velpack" build --def "$work/def/pkg.ini" --out "$work/Agent.exe" --set Package.AutoUpdateProg=1 \
  --set Address.AllowUnsignedUpdates=1 \
    --set "Address.AgentProgram=$name" >/dev/null 2>"$work/err.txt" || fail "agent $name not built"
  grep -q "^velpack: warning: AgentProgram=$name is a name many publishers use" "$work/err.txt" ||
    fail "no warning for $name: $(cat "$work/err.txt")"
done
"$velpack" build --def "$work/def/pkg.ini" --out "$work/Agent.exe" --set Package.MakeAgentCopy=1 \
  --set Address.AllowUnsignedUpdates=1 >/dev/null 2>"$work/err.txt" && grep -q 'warning: AgentProgram=AutoUpdate.exe' "$work/err.txt" ||
  fail "a setup that writes an agent copy was not warned: $(cat "$work/err.txt")"
"$velpack" build --def "$work/def/pkg.ini" --out "$work/Agent.exe" --set Package.AutoUpdateProg=1 \
  --set Address.AllowUnsignedUpdates=1 \
  --set Address.AgentProgram=FabrikamNotesUpdate.exe >/dev/null 2>"$work/err.txt" ||
  fail "agent with its own name not built"
[ -s "$work/err.txt" ] && fail "warned about a product's own agent name: $(cat "$work/err.txt")"

# --- agent packages and setups that write an agent: a key, or unsigned
# updates said out loud
for kind in AutoUpdateProg MakeAgentCopy; do
  expect_error "an agent without a key ($kind)" "$e" build --def "$work/def/pkg.ini" --out "$e" \
    --set "Package.$kind=1"
  grep -q "($kind=1) needs \[Address\] PublicKey .* or AllowUnsignedUpdates=1" "$work/err.txt" ||
    fail "keyless agent ($kind): $(cat "$work/err.txt")"
done
"$velpack" build --def "$work/def/pkg.ini" --out "$work/Unsigned.exe" --set Package.AutoUpdateProg=1 \
  --set Address.AllowUnsignedUpdates=1 >/dev/null 2>"$work/err.txt" ||
  fail "AllowUnsignedUpdates=1 build failed: $(cat "$work/err.txt")"
"$velpack" inspect "$work/Unsigned.exe" | grep -q 'WARNING: this agent has no public key' ||
  fail "inspect does not warn about an unsigned agent"
next="$work/next.key"
npub="$("$velpack" keygen "$next")" || fail "keygen of the next key failed"
"$velpack" build --def "$work/def/pkg.ini" --out "$work/Agent.exe" --set Package.AutoUpdateProg=1 \
  --set "Address.${pub}" --set "Address.Next${npub}" >/dev/null 2>"$work/err.txt" ||
  fail "agent with two keys: $(cat "$work/err.txt")"
"$velpack" inspect "$work/Agent.exe" >"$work/inspect.txt"
[ "$(grep -c '^  key id           [0-9a-f]\{16\} (\(Next\)\?PublicKey)$' "$work/inspect.txt")" = 2 ] ||
  fail "inspect does not show both key ids: $(grep -i key "$work/inspect.txt")"
grep -q WARNING "$work/inspect.txt" && fail "inspect warns about a keyed agent"
expect_error "a next key alone" "$e" build --def "$work/def/pkg.ini" --out "$e" \
  --set "Address.Next${npub}" --set Address.AllowUnsignedUpdates=1

# --- the INFO file's signature line, and verify
info="$work/Product.info"
printf '[NewSetup]\r\nVersionNew=7\r\nSignatureOfUpdateFile=%s\r\n' "$sig" >"$info"
"$velpack" sign-info --key "$key" --serial 3 --package "$work/Agent.exe" "$info" >/dev/null \
  2>"$work/err.txt" || fail "sign-info failed: $(cat "$work/err.txt")"
[ -s "$work/err.txt" ] && fail "sign-info warned about a key of the agent: $(cat "$work/err.txt")"
"$velpack" sign-info --key "$key" --serial 4 --expires 2 "$info" >/dev/null || fail "sign-info again"
[ "$(grep -c '^; VELSIG2 [0-9a-f]\{16\} 4 ' "$info")" = 1 ] && [ "$(grep -c VELSIG2 "$info")" = 1 ] ||
  fail "sign-info did not replace the line: $(cat "$info")"
tail -c 2 "$info" | od -c | grep -q '\\r  \\n' || fail "sign-info did not keep CR LF"
"$velpack" verify --pub "${npub#PublicKey=}" --key "$key" "$info" | grep -q 'good: signed with key' ||
  fail "verify of a signed INFO file"
"$velpack" verify --key "$key" --info "$info" "$payload/readme.txt" | grep -q 'for version 7' ||
  fail "verify of an UPDATE file by its INFO file"
"$velpack" sign-info --key "$next" --serial 5 --package "$work/Signed.exe" "$info" >/dev/null \
  2>"$work/err.txt" || fail "sign-info with a foreign key must still sign"
grep -q '^velpack: warning: key [0-9a-f]\{16\} is not in ' "$work/err.txt" ||
  fail "sign-info with a key not in the agent: no warning"
expect_error "verify: another key" "" verify --key "$key" "$info"
grep -q 'which this agent does not hold' "$work/err.txt" || fail "verify's reason: $(cat "$work/err.txt")"
sed -i 's/VersionNew=7/VersionNew=8/' "$info"
expect_error "verify: a changed INFO file" "" verify --key "$next" "$info"
grep -q 'does not match the INFO file' "$work/err.txt" || fail "verify's reason: $(cat "$work/err.txt")"
expect_error "verify: an unsigned file" "" verify --key "$key" "$payload/readme.txt"
grep -q 'not signed' "$work/err.txt" || fail "verify's reason: $(cat "$work/err.txt")"
expect_error "verify: an UPDATE file for another version" "" verify --key "$key" --version 8 \
  --signature "$sig" "$payload/readme.txt"
expect_error "sign-info without serial" "" sign-info --key "$key" "$info"

# --- deltas: make, inspect, sign, verify, apply
mkdir -p "$work/v1" && printf 'Read me first.\n' >"$work/v1/readme.txt"
head -c 300000 /dev/urandom >"$work/v1/Engine.exe" && head -c 5242881 /dev/zero >"$work/v1/big.bin"
cp -r "$work/v1" "$work/v2" && printf 'Read me second.\n' >"$work/v2/readme.txt"
printf 'new\n' >"$work/v2/new.txt"
for v in 1 2; do
  "$velpack" build --def "$work/def/pkg.ini" --out "$work/V$v.exe" "$work/v$v" >/dev/null \
    2>"$work/err.txt" || fail "build of version $v: $(cat "$work/err.txt")"
done
d="$work/Product-7-8.vdelta"
"$velpack" delta --from 7 --to 8 --out "$d" "$work/V1.exe" "$work/V2.exe" >"$work/delta.txt" \
  2>"$work/err.txt" || fail "delta failed: $(cat "$work/err.txt")"
grep -q ': 3 records as they stand, 0 patched, 2 whole;' "$work/delta.txt" ||
  fail "delta: $(cat "$work/delta.txt")"
"$velpack" inspect "$d" >"$work/inspect.txt" || fail "inspect of a delta"
for want in "from version 7 (a setup of 4 records) to version 8" "records 0..2 of the source" "whole  new.txt"; do
  grep -qF "$want" "$work/inspect.txt" || fail "inspect of a delta lacks: $want"
done
expect_error "sign a delta for another version" "" sign --key "$key" --version 9 "$d"
dsig="$("$velpack" sign --key "$key" --version 8 "$d")" || fail "sign of a delta"
printf '[NewSetup]\nVersionNew=8\nDelta1=|7|%s|%s|%s|\n' "$(basename "$d")" "$(stat -c %s "$d")" \
  "$dsig" >"$work/Delta.info"
"$velpack" verify --key "$key" --info "$work/Delta.info" "$d" | grep -q 'for version 8 (a delta from version 7)' ||
  fail "verify of a delta by its INFO file"
sed -i 's/Delta1=|7|/Delta1=|6|/' "$work/Delta.info"
expect_error "verify: a delta offered from another version" "" verify --key "$key" --info "$work/Delta.info" "$d"
"$velpack" apply --from 7 --to 8 --out "$work/Rebuilt.exe" "$work/V1.exe" "$d" >/dev/null ||
  fail "apply of a delta"
rm -rf "$work/x" "$work/y" && "$velpack" extract "$work/Rebuilt.exe" "$work/x" >/dev/null &&
  "$velpack" extract "$work/V2.exe" "$work/y" >/dev/null && diff -r "$work/x" "$work/y" >/dev/null ||
  fail "the rebuilt setup does not hold version 2's files"
cp "$d" "$work/bad.vdelta" && printf 'x' | dd of="$work/bad.vdelta" bs=1 seek=100 conv=notrunc status=none
expect_error "apply a damaged delta" "$work/R2.exe" apply --from 7 --to 8 --out "$work/R2.exe" "$work/V1.exe" "$work/bad.vdelta"
expect_error "apply to another source" "$work/R2.exe" apply --from 7 --to 8 --out "$work/R2.exe" "$work/V2.exe" "$d"
expect_error "a delta backwards" "" delta --from 8 --to 7 --out "$work/back" "$work/V1.exe" "$work/V2.exe"

# --- the execution level in the manifest, the agent's level, the engine's
expect_error "an unknown level" "$e" build --def "$work/def/pkg.ini" --out "$e" \
  --set Package.ExecutionLevel=admin
for kind in AutoUpdateProg MakeAgentCopy; do
  expect_error "an agent at highestAvailable ($kind)" "$e" build --def "$work/def/pkg.ini" \
    --out "$e" --set "Package.$kind=1" --set Address.AllowUnsignedUpdates=1 \
    --set Package.ExecutionLevel=highestAvailable
  grep -q 'must never ask for rights' "$work/err.txt" || fail "agent level ($kind): $(cat "$work/err.txt")"
done
if [ -f "$root/out/velstub.exe" ]; then
  for level in asInvoker highestAvailable requireAdministrator; do
    lv="$work/Level-$level.exe"
    "$velpack" build --def "$work/def/pkg.ini" --out "$lv" --set "Package.ExecutionLevel=$level" \
      >/dev/null 2>"$work/err.txt" || fail "build at $level: $(cat "$work/err.txt")"
    "$velpack" inspect "$lv" | grep -q "^  ExecutionLevel   $level\$" ||
      fail "inspect does not read $level back: $("$velpack" inspect "$lv" | grep Level)"
    # Read back by a reader of its own, which also parses the XML.
    python3 "$root/tests/check_stub.py" --manifest "$lv" >"$work/manifest.txt" 2>&1 ||
      fail "manifest at $level: $(cat "$work/manifest.txt")"
    grep -q "level=\"$level\" \+uiAccess=\"false\"" "$work/manifest.txt" ||
      fail "manifest at $level: $(cat "$work/manifest.txt")"
    # Written in place: the headers are the stub's, bar the package-end pointer.
    cmp -s <(head -c 248 "$stub") <(head -c 248 "$lv") &&
      cmp -s <(tail -c +257 "$stub" | head -c 1024) <(tail -c +257 "$lv" | head -c 1024) ||
      fail "the level at $level changed the headers"
  done
  # An engine that requires administrator rights in an asInvoker package:
  # any program of that level serves as the engine.
  cp "$work/Level-requireAdministrator.exe" "$payload/Engine.exe"
  "$velpack" build --def "$work/def/pkg.ini" --out "$work/Warned.exe" >/dev/null 2>"$work/err.txt" ||
    fail "asInvoker around an elevated engine: $(cat "$work/err.txt")"
  grep -q '^velpack: warning: the launch target Engine.exe requires administrator rights.*folder the user can write' \
    "$work/err.txt" || fail "no warning about the elevated engine: $(cat "$work/err.txt")"
  "$velpack" build --def "$work/def/pkg.ini" --out "$work/Warned.exe" \
    --set Package.ExecutionLevel=requireAdministrator >/dev/null 2>"$work/err.txt" ||
    fail "requireAdministrator around an elevated engine: $(cat "$work/err.txt")"
  [ -s "$work/err.txt" ] && fail "warned though the package asks for the rights: $(cat "$work/err.txt")"
else
  echo "no out/velstub.exe: the levels in a real manifest are not checked"
fi

# --- a pre-built agent in the payload: installed as it is, if it is this
# setup's agent
agentdef="$work/def/agent.ini"
grep -v '^\(Folder\|Launch\|LaunchArgs\|Output\)=' "$work/def/pkg.ini" >"$agentdef"
sed -i 's/^\[Package\]$/[Package]\nAutoUpdateProg=1/' "$agentdef"
mkdir -p "$work/def/agentpayload"
printf 'engine\n' >"$work/def/agentpayload/Engine.exe"
"$velpack" build --def "$agentdef" --out "$work/def/agentpayload/AutoUpdate.exe" \
  --set Address.AllowUnsignedUpdates=1 >/dev/null 2>"$work/err.txt" ||
  fail "an agent package without files: $(cat "$work/err.txt")"
setupwith() {
  "$velpack" build --def "$work/def/pkg.ini" --out "$work/WithAgent.exe" --set Package.MakeAgentCopy=1 \
    --set Address.AllowUnsignedUpdates=1 --set Package.Folder=agentpayload "$@"
}
setupwith --set Package.ExecutionLevel=requireAdministrator >"$work/build.txt" 2>"$work/err.txt" ||
  fail "a setup with its pre-built agent: $(cat "$work/err.txt")"
grep -q 'installs the agent .*AutoUpdate.exe as it is (not signed)' "$work/build.txt" ||
  fail "the build does not name the pre-built agent: $(cat "$work/build.txt")"
"$velpack" inspect "$work/WithAgent.exe" | grep -q '^  MakeAgentCopy    0$' ||
  fail "the setup would still write an agent of its own"
rm -rf "$work/x" && "$velpack" extract "$work/WithAgent.exe" "$work/x" >/dev/null &&
  cmp -s "$work/x/AutoUpdate.exe" "$work/def/agentpayload/AutoUpdate.exe" ||
  fail "the pre-built agent is not carried byte for byte"
for bad in "Address.Token=zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz:Token" \
  "Address.UpdateLocation=http://127.0.0.1/other/:UpdateLocation" "Address.Hide=1:Hide"; do
  expect_error "a pre-built agent of another ${bad##*:}" "$e" build \
    --def "$work/def/pkg.ini" --out "$e" --set Package.MakeAgentCopy=1 \
    --set Address.AllowUnsignedUpdates=1 --set Package.Folder=agentpayload --set "${bad%:*}"
  grep -q "has another \[Address\] ${bad##*:} " "$work/err.txt" || fail "$bad: $(cat "$work/err.txt")"
done
cp "$payload/readme.txt" "$work/def/agentpayload/AutoUpdate.exe"
expect_error "a pre-built agent that is no agent" "$e" build --def "$work/def/pkg.ini" \
  --out "$e" --set Package.MakeAgentCopy=1 --set Address.AllowUnsignedUpdates=1 \
  --set Package.Folder=agentpayload
grep -q 'no agent package' "$work/err.txt" || fail "not an agent: $(cat "$work/err.txt")"

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "velpack CLI: all checks passed"
