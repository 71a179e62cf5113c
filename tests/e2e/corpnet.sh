#!/bin/sh
# Runs the end-to-end tests of a company network: HTTPS with a test CA and
# a proxy that wants a sign-in, all on 127.0.0.1 (tests/e2e/corpnet.py makes
# the certificates with the openssl CLI and serves). The tests find the
# servers' ports and the CA in the environment (VEL_CORP_*). Exit 77
# (skipped) where openssl or python3 is missing.
#   corpnet.sh <scripts/winrun> <e2e_tests.exe> <--gtest_filter=...>
set -u
winrun="$1"
exe="$2"
filter="$3"
if ! command -v openssl >/dev/null || ! command -v python3 >/dev/null; then
  echo "openssl or python3 is missing: skipped"
  exit 77
fi
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
python3 "$here/corpnet.py" "$work" &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null; rm -rf "$work"' EXIT
tries=0
while [ ! -f "$work/ports" ]; do
  tries=$((tries + 1))
  if [ $tries -gt 600 ] || ! kill -0 $server 2>/dev/null; then
    echo "the test servers did not start"
    exit 1
  fi
  sleep 0.1
done
set -a
. "$work/ports"
set +a
export VEL_CORP_DIR="$work"
# Wine takes a proxy from these when the prefix names none: the tests'
# requests go where the tests say, or nowhere.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY no_proxy NO_PROXY
"$winrun" "$exe" "$filter"
