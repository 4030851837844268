#!/usr/bin/env bash
# A longer fuzzing campaign: every reader's fuzz target at once, each for SECONDS (default 300),
# on a working copy of its seed corpus in build-fuzz/campaign/. Crashes land in build-fuzz/campaign/NAME-crash-*.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-300}"
cd "$here"
scripts/deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" --target fuzzers
mkdir -p build-fuzz/campaign
pids=()
for target in build-fuzz/fuzz/fuzz_*; do
  name="${target##*/fuzz_}"
  work="build-fuzz/campaign/$name"
  mkdir -p "$work"
  cp -rn "fuzz/corpus/$name/." "$work/" 2>/dev/null || true
  "$target" -max_total_time="$seconds" -print_final_stats=1 -rss_limit_mb=2048 -timeout=10 \
    -artifact_prefix="build-fuzz/campaign/$name-" "$work" >"build-fuzz/campaign/$name.log" 2>&1 &
  pids+=("$!:$name")
done
status=0
for entry in "${pids[@]}"; do
  pid="${entry%%:*}" name="${entry#*:}"
  if wait "$pid"; then
    runs="$(grep -o 'stat::number_of_executed_units: [0-9]*' "build-fuzz/campaign/$name.log" | grep -o '[0-9]*$' || echo '?')"
    echo "fuzz $name: ok, $runs runs, corpus $(ls "build-fuzz/campaign/$name" | wc -l) files"
  else
    echo "fuzz $name: FAILED (see build-fuzz/campaign/$name.log)"; status=1
  fi
done
exit "$status"
