#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz (clang, ASan + UBSan, in
# build/fuzz) and runs them one at a time.
#   scripts/fuzz.sh [TARGET|all] [SECONDS]   campaign, default all, 60 s each
#   scripts/fuzz.sh check                    each target a few seconds over its
#                                            corpus and regression inputs
#   scripts/fuzz.sh seeds                    rewrite the committed seeds
# New inputs go to build/fuzz/corpus/TARGET; crashes, hangs and leaks are kept
# as build/fuzz/crashes/TARGET/{crash,timeout,leak,oom}-<sha1>. FUZZ_JOBS=N runs
# N workers of one target; extra libFuzzer flags can follow in FUZZ_ARGS.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
src="$here/tests/fuzz"
bld="$here/build/fuzz"

if [ ! -f "$bld/CMakeCache.txt" ]; then
  gen=()
  command -v ninja >/dev/null && gen=(-G Ninja)
  CXX=clang++ cmake -S "$src" -B "$bld" "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
# The build's output is shown only when it fails.
if ! cmake --build "$bld" >"$bld/build.log" 2>&1; then
  cat "$bld/build.log" >&2
  echo "fuzz.sh: the fuzz targets do not build" >&2
  exit 1
fi

targets() { (cd "$bld" && ls fuzz_* | grep -v '^fuzz_seeds$'); }

# run TARGET SECONDS WORKDIR: corpus dirs after the first are only read.
run() {
  local t="$1" secs="$2" work="$3"
  local dirs=("$work") opts=() len=4096 regs=()
  for d in "$src/corpus/$t" "$src/regressions/$t"; do [ -d "$d" ] && dirs+=("$d"); done
  [ -f "$src/dict/$t.dict" ] && opts+=("-dict=$src/dict/$t.dict")
  mkdir -p "$work" "$bld/crashes/$t"
  # -timeout: a hang is a finding; 10 s is far above any input's honest time.
  opts+=(-timeout=10 -rss_limit_mb=2048 -artifact_prefix="$bld/crashes/$t/")
  # Each regression input once, whole; the mutations stay as short as the
  # corpus (a 33 KB regression input made every mutant of it 40 ms slow).
  [ -d "$src/regressions/$t" ] && regs=("$src/regressions/$t"/*)
  if [ ${#regs[@]} -gt 0 ]; then "$bld/$t" "${opts[@]}" "${regs[@]}" || return 1; fi
  if [ -d "$src/corpus/$t" ]; then
    local big
    big="$(find "$src/corpus/$t" -type f -printf '%s\n' | sort -n | tail -1)"
    [ "${big:-0}" -gt "$len" ] && len="$big"
  fi
  "$bld/$t" -max_total_time="$secs" -max_len="$len" -print_final_stats=1 "${opts[@]}" \
    ${FUZZ_ARGS:-} "${dirs[@]}"
}

case "${1:-all}" in
  seeds)
    "$bld/fuzz_seeds" "$src"
    ;;
  check)
    # Every corpus and regression input runs once, then a few seconds of
    # mutation; any crash, hang or leak fails.
    for t in $(targets); do
      work="$(mktemp -d)"
      if ! run "$t" "${2:-3}" "$work" >"$work.log" 2>&1; then
        tail -40 "$work.log"
        echo "fuzz.sh: $t failed (input kept in $bld/crashes/$t)" >&2
        rm -rf "$work" "$work.log"
        exit 1
      fi
      echo "fuzz.sh: $t ok ($(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work.log" | grep -o '[0-9]*$') runs)"
      rm -rf "$work" "$work.log"
    done
    ;;
  *)
    list="$1"
    [ "$list" = all ] && list="$(targets)"
    for t in $list; do
      echo "== $t: ${2:-60} s"
      run "$t" "${2:-60}" "$bld/corpus/$t"
    done
    ;;
esac
