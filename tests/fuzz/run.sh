#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets with clang in BUILD_DIR and runs each for SECONDS seconds,
# starting from its seed corpus in tests/fuzz/corpus/<target>. Fails on the first crash,
# hang (one input running past 10 s), memory blow-up or sanitizer report.
#   tests/fuzz/run.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/fuzz}
build=$(mkdir -p "$build" && cd "$build" && pwd)
seconds=${2:-10}
targets=(decode_servers discovery parse_status utf8 editor_ports module_file command_words)

jobs=${JOBS:-$(nproc)}
log=$build/build.log
echo "Building the fuzz targets (clang) in $build with $jobs jobs (output in $log)…"
# The options are the fuzz preset's (CMakePresets.json); the folder is BUILD_DIR.
if ! { (cd "$root" && cmake --preset fuzz -B "$build") &&
       cmake --build "$build" --target vireo_fuzz --parallel "$jobs"; } >"$log" 2>&1; then
  echo "The fuzz build failed; the end of $log:" >&2
  tail -n 60 "$log" >&2
  exit 1
fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for target in "${targets[@]}"; do
  work="$build/fuzz-runs/$target"
  rm -rf "$work" && mkdir -p "$work/corpus"
  echo "fuzz_$target: ${seconds}s"
  # New inputs go to the scratch corpus; the seeds in the tree stay as they are.
  if ! (cd "$work" && "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 \
          -rss_limit_mb=2048 -print_final_stats=0 corpus "$root/tests/fuzz/corpus/$target" >log.txt 2>&1); then
    echo "fuzz_$target FAILED; the input is in $work, the report:" >&2
    tail -n 60 "$work/log.txt" >&2
    status=1
  else
    tail -n 1 "$work/log.txt"
  fi
done
exit $status
