#!/bin/sh
# Runs the end-to-end tests that need folders without short names. Wine
# makes up a short name for every folder it can list, so the folders are
# put into C:\noshort, a folder whose listing the test's processes may not
# read (mode 0311); its subfolders still open by their full names. Root
# reads any folder, so Wine runs without the capabilities that allow it,
# under a Wine server started that way. Exit 77 (skipped) without capsh.
#   noshortnames.sh <scripts/winrun> <e2e_tests.exe> <--gtest_filter=...>
set -u
winrun="$1"
exe="$2"
filter="$3"
if ! command -v capsh >/dev/null; then
  echo "capsh is not available here: skipped"
  exit 77
fi
vel_root="$(cd "$(dirname "$winrun")/.." && pwd)"
. "$vel_root/scripts/lib/wineenv.sh"
vel_take_turn
# Make sure the prefix exists before its drive is used.
"$winrun" cmd /c exit 0 >/dev/null 2>&1 </dev/null 8>&-
noshort="$WINEPREFIX/drive_c/noshort"
rm -rf "$noshort"
mkdir -p "$noshort/Загрузки" "$noshort/下载" "$noshort/Пример"
chmod 0311 "$noshort"
# The running Wine server reads folders with every capability.
vel_with_own_server capsh --drop=cap_dac_override,cap_dac_read_search -- -c "$vel_own_server_run" \
  "$winrun" "$exe" "$filter"
rc=$?
chmod 0755 "$noshort"
rm -rf "$noshort"
exit $rc
