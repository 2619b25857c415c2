#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each, starting from its seeds in
# fuzz/corpus/ (and what it found before, in fuzz/findings/), for a bounded
# time. Fails if any target crashes, hangs, leaks, runs out of memory or
# breaks one of its rules; the input that did it is kept in the build
# folder's artifacts/, and findings.txt there names each target that failed,
# what it found, its log and the input.
#   fuzz/run.sh [SECONDS_PER_TARGET] [BUILD_DIR]    (60 s, build-fuzz/)
# A long campaign of one target, on demand, goes on from the corpus the last
# one kept in the build folder, and keeps its own:
#   fuzz/run.sh --campaign SECONDS [TARGET] [BUILD_DIR]   (fuzz_file_content)
# with SVIRAC_FUZZ_JOBS=N it runs N fuzzing processes side by side.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = "--campaign" ]; then
  seconds=${2:?"how many seconds the campaign runs"}
  targets=("${3:-fuzz_file_content}")
  build=${4:-$root/build-fuzz}
else
  seconds=${1:-60}
  build=${2:-$root/build-fuzz}
  targets=(fuzz_command_parser fuzz_send_string fuzz_error_string fuzz_id3v2_tag
    fuzz_file_content)
fi

build=$(realpath -m "$build")
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=true
fi
cmake -S "$root/fuzz" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)"

# shellcheck source=SCRIPTDIR/../tests/sanitizers/environment.sh
. "$root/tests/sanitizers/environment.sh"
sanitizer_common_environment

# Longest inputs worth trying: a command line, a few commands, two numbers, a
# tag's header and the headers of its first frames, a small sound file (with
# metadata just large enough to be taken out).
declare -A max_len=([fuzz_command_parser]=1024 [fuzz_send_string]=512 [fuzz_error_string]=32
  [fuzz_id3v2_tag]=4096 [fuzz_file_content]=131072)
# The longest an input may take: the file's is played, stopped and played
# again, each command within the engine's own bounds.
declare -A timeout=([fuzz_command_parser]=10 [fuzz_send_string]=10 [fuzz_error_string]=10
  [fuzz_id3v2_tag]=10 [fuzz_file_content]=60)

declare -A own_leak_check=([fuzz_file_content]=yes)

failed=()
: >"$build/findings.txt"
for target in "${targets[@]}"; do
  # New inputs go into the build folder; the committed seeds stay as they are.
  work=$build/corpus/$target
  mkdir -p "$work" "$build/artifacts"
  seeds=("$root/fuzz/corpus/$target")
  if [ -d "$root/fuzz/findings/$target" ]; then
    seeds+=("$root/fuzz/findings/$target")
  fi
  options=(-max_total_time="$seconds" -timeout="${timeout[$target]}" -rss_limit_mb=2048
    -detect_leaks=1 -max_len="${max_len[$target]}" -artifact_prefix="$build/artifacts/$target-"
    -print_final_stats=1)
  if [ -f "$root/fuzz/$target.dict" ]; then
    options+=(-dict="$root/fuzz/$target.dict")
  fi
  runner=()
  if [ -n "${SVIRAC_FUZZ_JOBS:-}" ]; then
    # Each finding is kept in artifacts/, and the campaign goes on: a process
    # that found something ends with its whole report in jobs-TARGET/fuzz-N.log
    # (which forked fuzzing would throw away), and another takes its place
    # until the time is up. Then the processes are interrupted, and a minute
    # later ended with those that libFuzzer started meanwhile.
    options+=(-jobs=$((SVIRAC_FUZZ_JOBS * 1000)) -workers="$SVIRAC_FUZZ_JOBS")
    # What the engine made keeps the stack of every reference taken, so that
    # an object left over names who holds it (fuzz_file_content).
    export SVIRAC_FUZZ_TRACE_REFERENCES=1
    runner=(timeout --signal=INT --kill-after=60 "$((seconds + 60))")
    mkdir -p "$build/jobs-$target"
    rm -f "$build/jobs-$target"/fuzz-*.log
  fi
  # The engine on hostile content counts what it made itself (see the
  # target): GStreamer's plugins lose memory of their own on such content.
  if [ "${own_leak_check[$target]:-}" = yes ]; then
    options+=(-detect_leaks=0)
  fi
  echo "== $target for ${seconds} s"
  status=0
  (cd "$build/jobs-$target" 2>/dev/null || cd "$build"
    "${runner[@]}" "$build/$target" "$work" "${seeds[@]}" "${options[@]}") >"$build/$target.log" 2>&1 ||
    status=$?
  # A campaign's processes go on until the time is up (124), and those that
  # libFuzzer started after it are killed a minute later (137): what they
  # found is in artifacts/ either way.
  if ((${#runner[@]} > 0 && (status == 124 || status == 137))); then
    status=0
  fi
  if ((status != 0)); then
    failed+=("$target")
    tail -n 60 "$build/$target.log" >&2
    finding=$(grep -m1 -E 'ERROR: |broken rule|SUMMARY: |timeout after|out-of-memory' \
      "$build/$target.log" || echo "see the log")
    input=$(sed -n "s/.*Test unit written to \(.*\)$/\1/p" "$build/$target.log" | tail -n 1)
    echo "$target: $finding; log $build/$target.log${input:+; input $input}" >>"$build/findings.txt"
    # The fuzzing itself unwinds only as far as frame pointers go; the input
    # once more, alone, shows the whole allocation stacks of what it finds.
    if [ -n "$input" ] && [ -s "$input" ]; then
      ASAN_OPTIONS="$ASAN_OPTIONS:fast_unwind_on_malloc=0:malloc_context_size=64" \
        "$build/$target" -detect_leaks=1 -runs=3 "$input" >"$build/$target.whole-stacks.log" 2>&1 || true
      echo "== $target on $input again, with whole allocation stacks:" >&2
      grep -v '^INFO:\|^Running:\|^Executed ' "$build/$target.whole-stacks.log" >&2 || true
    fi
  fi
  grep -E '^(stat::number_of_executed_units|stat::new_units_added|stat::peak_rss_mb)' \
    "$build/$target.log" || true
  grep -E '(DONE|INITED) +cov|^#[0-9]+: cov' "$build/$target.log" | tail -n 2 || true
  if compgen -G "$build/artifacts/$target-*" >/dev/null && [ -n "${SVIRAC_FUZZ_JOBS:-}" ]; then
    ((status != 0)) || failed+=("$target")
    ls "$build/artifacts/$target-"* >&2
  fi
done

if ((${#failed[@]} > 0)); then
  echo "FAIL: ${failed[*]} (logs in $build, inputs in $build/artifacts)" >&2
  exit 1
fi
echo "every fuzz target ran ${seconds} s without a finding"
