#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS (default 30), starting
# from the seed corpora in fuzz/corpus/<target>. New inputs go to a scratch folder, so the
# committed seeds stay small. Any crash, leak or sanitizer report fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTSURF_FUZZ=ON -DTSURF_GUI=OFF -DTSURF_BENCH=OFF >/dev/null
cmake --build build-fuzz --target tsurf_fuzzers
for target in build-fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name="$(basename "$target")"
  name="${name#fuzz_}"
  work="build-fuzz/corpus-work/$name"
  mkdir -p "$work"
  echo "fuzzing $name for ${seconds}s"
  log="build-fuzz/$name.log"
  status=0
  "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    "$work" "fuzz/corpus/$name" >"$log" 2>&1 || status=$?
  grep -E '^stat::number_of_executed_units|^SUMMARY|ERROR' "$log" || true
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$log"
    echo "fuzz target $name failed (status $status); the input is in the log above" >&2
    exit 1
  fi
done
