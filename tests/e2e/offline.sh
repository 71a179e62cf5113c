#!/bin/sh
# Runs the end-to-end tests that need a machine on which the system reports
# no internet connection: in a network namespace of their own that has only
# the loopback interface, under a Wine server started inside it (Wine's
# network services answer for the namespace they run in). Exit 77 (skipped)
# where network namespaces are not allowed.
#   offline.sh <scripts/winrun> <e2e_tests.exe> <--gtest_filter=...>
set -u
winrun="$1"
exe="$2"
filter="$3"
if ! command -v ip >/dev/null || ! unshare -n true 2>/dev/null; then
  echo "network namespaces are not available here: skipped"
  exit 77
fi
vel_root="$(cd "$(dirname "$winrun")/.." && pwd)"
. "$vel_root/scripts/lib/wineenv.sh"
vel_take_turn
# The running Wine server and its services belong to the outer namespace.
export VEL_EXPECT_OFFLINE=1
vel_with_own_server unshare -n sh -c "ip link set lo up || exit 1
  $vel_own_server_run" "$winrun" "$exe" "$filter"
