#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS (default 30), starting
# from the seed corpora in fuzz/corpus/<target>. New inputs go to a scratch folder, so the
# committed seeds stay small. Any crash, leak or sanitizer report fails the script.
# BUILD (optional) is a folder already configured with clang and -DTSURF_FUZZ=ON, as
# ./tsurf.sh test does so that its sanitizer suite and the fuzzing share one build folder;
# without it the targets are built in build-fuzz.
# The targets run side by side, one a core, each for its whole SECONDS.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
build="${2:-}"
if [ -z "$build" ]; then
  build=build-fuzz
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTSURF_FUZZ=ON -DTSURF_GUI=OFF -DTSURF_BENCH=OFF >/dev/null
fi
cmake --build "$build" --target tsurf_fuzzers

fuzz_one() {
  local name="$1"
  local work="$build/corpus-work/$name"
  mkdir -p "$work"
  local status=0
  "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$work" "fuzz/corpus/$name" >"$build/$name.log" 2>&1 || status=$?
  echo "$status" >"$build/$name.status"
}

names=()
for target in "$build"/fuzz/fuzz_*; do
  [ -f "$target" ] && [ -x "$target" ] || continue
  name="$(basename "$target")"
  names+=("${name#fuzz_}")
done
cores="$(nproc)"
echo "fuzzing ${names[*]} for ${seconds}s each, $cores at a time"
for name in "${names[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$cores" ]; do wait -n || true; done
  fuzz_one "$name" &
done
wait

failed=0
for name in "${names[@]}"; do
  log="$build/$name.log"
  echo "$name:"
  grep -E '^stat::number_of_executed_units|^SUMMARY|ERROR' "$log" || true
  status="$(cat "$build/$name.status")"
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$log"
    echo "fuzz target $name failed (status $status); the input is in the log above" >&2
    failed=1
  fi
done
exit "$failed"
