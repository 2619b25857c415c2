#!/usr/bin/env bash
# Builds the player and its benchmarks into build-bench/ and prints one
# table: every figure side by side with what it is held against.
#   bash bench/run.sh            the full run (several minutes)
#   bash bench/run.sh --smoke    a few seconds a figure: only proves that
#                                every figure can be measured
# Further arguments go to the benchmark (e.g. --only=start,sound).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
"$root/bench/setup.sh"
cmake -S "$root/bench" -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null

echo "Machine: $(nproc) CPUs, $(sed -n 's/^model name\s*:\s*//p' /proc/cpuinfo | head -n 1)," \
  "$(free -h | awk '/^Mem:/ {print $2}') memory"
exec "$build/svirac_bench" "$@"
