#!/bin/sh
# Runs the end-to-end test of an agent installed for the whole machine, in a
# folder its users cannot write, as Program Files is for a standard user:
# the test installs the product into C:\permachine\Product first, then the
# folder becomes mode 0555 and its files 0444, and the test runs again with
# Wine and its own Wine server lacking the capabilities that let root write
# anyway (as noshortnames.sh does). Exit 77 (skipped) without capsh.
#   permachine.sh <scripts/winrun> <e2e_tests.exe> <--gtest_filter=...>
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
"$winrun" cmd /c exit 0 >/dev/null 2>&1 </dev/null 8>&-
root="$WINEPREFIX/drive_c/permachine"
chmod -R u+w "$root" 2>/dev/null
rm -rf "$root"
mkdir -p "$root"
VEL_PERMACHINE=install "$winrun" "$exe" "$filter" 8>&-
rc=$?
if [ $rc -eq 0 ]; then
  for folder in Product Rollback; do
    chmod 0444 "$root/$folder/"*
    chmod 0555 "$root/$folder"
  done
  export VEL_PERMACHINE=run
  vel_with_own_server capsh --drop=cap_dac_override,cap_dac_read_search -- -c "$vel_own_server_run" \
    "$winrun" "$exe" "$filter"
  rc=$?
fi
chmod -R u+w "$root"
rm -rf "$root"
exit $rc
