#!/usr/bin/env bash
# Sets everything up, builds, and runs every test. The tests start their own
# X servers and sound servers, so no display or sound card is needed.
#   scripts/test.sh              the whole suite, once
#   scripts/test.sh --stress N   the whole suite N times in a row, beside a CPU
#                                load on most of the cores, and a table of runs
#
# Root reads every file and may mount anywhere, so a test can pass for root
# alone. Run as root (as CI runs it), the tests therefore run a second time as
# an ordinary user, SVIRAC_TEST_USER (svirac-test, made if missing), on a copy
# of the sources that user owns: root's folder may be closed to others. The
# copy is the run's own and goes when the run ends.
#
# Every run keeps its logs in a folder of its own, build-logs/<date>-<pid>/
# (or SVIRAC_TEST_LOGS): each stage's output and CTest's whole log of it. A
# run that fails ends with every failing test of every stage, by name, with
# the line that says why and the log that says the rest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
test_user=${SVIRAC_TEST_USER:-svirac-test}

usage() {
  sed -n '2,7s/^# \{0,1\}//p' "$0" >&2
  exit 2
}

stress_runs=0
case ${1:-} in
"") ;;
--stress) stress_runs=${2:-} ;;
--stress=*) stress_runs=${1#--stress=} ;;
*) usage ;;
esac
[[ $stress_runs =~ ^[0-9]+$ ]] || usage

# ---- Stress: the whole suite again and again, under load ----------------------

# The load: busy loops on three cores in four, so that what the tests wait
# for comes late and in another order, as on a busy desktop or CI machine.
load_pids=()
start_load() {
  local cores busy i
  cores=$(nproc)
  busy=$(((cores * 3 + 3) / 4))
  for ((i = 0; i < busy; i++)); do
    (while :; do :; done) &
    load_pids+=($!)
  done
  echo "CPU load: $busy busy loops on $cores cores"
}
stop_load() {
  ((${#load_pids[@]} == 0)) || kill "${load_pids[@]}" 2>/dev/null || true
  load_pids=()
}

stress() {
  local runs=$1 stamp logs
  stamp=$(date +%Y%m%d-%H%M%S)-$$
  logs=${SVIRAC_TEST_LOGS:-$root/build-logs/stress-$stamp}
  mkdir -p "$logs"
  "$root/scripts/setup.sh"
  trap stop_load EXIT
  start_load
  local run status started table=() failures=()
  for ((run = 1; run <= runs; run++)); do
    echo "==== stress run $run of $runs (log $logs/run-$run.txt)"
    started=$SECONDS
    status=0
    SVIRAC_SKIP_SETUP=1 SVIRAC_TEST_LOGS=$logs/run-$run \
      bash "$0" >"$logs/run-$run.txt" 2>&1 || status=$?
    local result=passed times=""
    ((status == 0)) || result=FAILED
    if [ -f "$logs/run-$run/stages.tsv" ]; then
      times=$(awk -F'\t' '{printf " %s %s s,", $1, $2}' "$logs/run-$run/stages.tsv")
    fi
    table+=("$(printf 'run %2d  %-6s  %5.1f min %s' "$run" "$result" \
      "$(echo "($SECONDS - $started) / 60" | bc -l)" "${times%,}")")
    echo "${table[-1]}"
    if [ -f "$logs/run-$run/failures.txt" ]; then
      while IFS= read -r line; do
        failures+=("run $run: $line")
      done <"$logs/run-$run/failures.txt"
    fi
  done
  stop_load
  echo
  echo "Stress runs ($runs, logs in $logs):"
  printf '%s\n' "${table[@]}"
  if ((${#failures[@]} > 0)); then
    echo "Failures:"
    printf '  %s\n' "${failures[@]}"
    return 1
  fi
  echo "no failure in $runs runs"
}

if ((stress_runs > 0)); then
  stress "$stress_runs"
  exit
fi

# ---- One run ------------------------------------------------------------------

logs=${SVIRAC_TEST_LOGS:-$root/build-logs/$(date +%Y%m%d-%H%M%S)-$$}
mkdir -p "$logs"
: >"$logs/stages.tsv"
: >"$logs/failures.txt"
echo "Logs of this run: $logs"

# What the run made for itself alone, removed when it ends: the ordinary
# user's copy of the sources, the sanitizers' report folder.
cleanups=()
cleanup() {
  local item
  for item in "${cleanups[@]}"; do
    rm -rf "$item"
  done
}
trap cleanup EXIT

stage_started=$SECONDS
stage_done() {
  local took=$((SECONDS - stage_started))
  echo "---- $1 took $took s"
  printf '%s\t%s\n' "$1" "$took" >>"$logs/stages.tsv"
  stage_started=$SECONDS
}

failed_stages=()
# fail STAGE LINE...: the lines go to the end of the run, and to failures.txt.
fail() {
  failed_stages+=("$1")
  local line
  for line in "${@:2}"; do
    printf '%s: %s\n' "$1" "$line" >>"$logs/failures.txt"
  done
}

# The failing tests of a CTest run, one line each: the test, its program,
# the first line of its output that says why, and the log.
failing_tests() {
  local log=$1
  awk -v logfile="$log" '
    function flush() {
      if (name != "" && failed) {
        if (reason == "") reason = "(no failure line in its output)"
        printf "%s (%s): %s; log %s\n", name, program, substr(reason, 1, 300), logfile
      }
      name = ""
    }
    /^[0-9]+\/[0-9]+ Test: / { flush(); name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name)
                               program = "?"; reason = ""; more = 0; failed = 0; next }
    name == "" { next }
    /^Command: / { n = split($0, part, "\"")
                   program = part[2]
                   if (program ~ /with_private_runtime\.sh$/ && n > 4) program = part[4]
                   sub(/.*\//, "", program); next }
    more > 0 { reason = reason " " $0; more--; next }
    reason == "" && /: Failure$|^FAIL|[Ee]rror:|runtime error|Sanitizer|Timeout|timed out|Aborted|Segmentation/ {
      reason = $0; more = ($0 ~ /Failure$/) ? 3 : 0; next }
    /^Test Failed\./ { failed = 1; flush() }
    /^Test Passed\./ { name = "" }
  ' "$log"
}

# CTest names the tests it skipped, but not why; their own output says it.
say_why_skipped() {
  awk '
    /^[0-9]+\/[0-9]+ Test: / { sub(/^[0-9]+\/[0-9]+ Test: /, ""); test = $0; next }
    reason { print "  " test ": " $0; reason = 0 }
    /: Skipped$/ { reason = 1 }
  ' "$1" | sed '1i Skipped, and why:'
}

# ctest_stage STAGE BUILD_DIR [CTEST_OPTION...]: the tests of that build, in
# parallel, run by "${run_as[@]}" (nothing: whoever runs this script); a
# failure is reported at the end, after the other stages, so that one run
# shows every failure there is. The log keeps the stage's output and CTest's
# whole log.
run_as=()
ctest_stage() {
  local stage=$1 build=$2 slug status=0
  slug=$(printf '%s' "$stage" | tr -c 'A-Za-z0-9' -)
  "${run_as[@]}" env -C "$build" ctest --output-on-failure -j "$(nproc)" "${@:3}" 2>&1 |
    tee "$logs/$slug.txt" || status=$?
  local whole=$logs/$slug.LastTest.log
  cp "$build/Testing/Temporary/LastTest.log" "$whole" 2>/dev/null || true
  [ -f "$whole" ] && say_why_skipped "$whole"
  if ((status != 0)); then
    local lines=()
    mapfile -t lines < <(failing_tests "$whole")
    ((${#lines[@]} > 0)) || lines=("ctest failed; see $logs/$slug.txt")
    fail "$stage" "${lines[@]}"
  fi
  return 0
}

# Runs a command as the ordinary user, with that user's own environment.
as_test_user() {
  setpriv --reuid="$test_user" --regid="$(id -g "$test_user")" --init-groups --reset-env \
    env LANG=C.UTF-8 "$@"
}

if [ -z "${SVIRAC_SKIP_SETUP:-}" ]; then
  "$root/scripts/setup.sh"
fi
stage_done "setup"

# Root's builds go through a compiler cache that stays between runs and that
# the ordinary user's build of its copy reads (root alone writes there, so
# nobody else's objects reach root's programs).
shared_cache=""
if [ "$(id -u)" -eq 0 ] && command -v ccache >/dev/null; then
  shared_cache=/var/cache/svirac-ccache
  install -d -m 755 "$shared_cache"
  if [ -L "$shared_cache" ] || [ "$(stat -c '%u %a' "$shared_cache")" != "0 755" ]; then
    echo "not using $shared_cache: it is not root's alone" >&2
    shared_cache=""
  else
    export CCACHE_DIR=$shared_cache
  fi
fi
"$root/scripts/build.sh" "$root/build"
stage_done "build"

# Formatting and clang-tidy, with what they are doing as they go.
ctest_stage "lint" "$root/build" -L lint -V
stage_done "lint"

ctest_stage "tests" "$root/build" --timeout 600 -LE lint
stage_done "tests"

if [ "$(id -u)" -eq 0 ]; then
  id -u "$test_user" >/dev/null 2>&1 ||
    useradd --system --user-group --create-home --shell /usr/sbin/nologin "$test_user"
  home=$(getent passwd "$test_user" | cut -d: -f6)
  copy=$(as_test_user mktemp -d "$home/svirac-run-XXXXXX")
  cleanups+=("$copy")
  tar -C "$root" --exclude=./.git --exclude='./build*' --exclude=./.cache -cf - . |
    as_test_user tar -C "$copy" -xf -
  as_test_user ${shared_cache:+CCACHE_DIR=$shared_cache CCACHE_READONLY=true} \
    ${shared_cache:+CCACHE_TEMPDIR=$copy/.ccache-tmp} bash "$copy/scripts/build.sh" "$copy/build"
  stage_done "build as the ordinary user $test_user"
  # The lint checks read the sources, not the program: they have answered.
  run_as=(as_test_user)
  ctest_stage "tests as the ordinary user $test_user" "$copy/build" --timeout 600 -LE lint
  stage_done "tests as the ordinary user $test_user"
  run_as=()
fi

# Then the same tests again on a build with AddressSanitizer, LeakSanitizer and
# UBSan, and the fuzz targets for a while (SVIRAC_FUZZ_SECONDS each, 45 s by
# default).
"$root/scripts/build.sh" "$root/build-sanitize" -DSVIRAC_SANITIZE=ON
stage_done "sanitizer build"

# Open to every user: the scenarios run as nobody write their reports here.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/svirac-sanitizers-XXXXXX")
cleanups+=("$scratch")
# shellcheck source=SCRIPTDIR/../tests/sanitizers/environment.sh
. "$root/tests/sanitizers/environment.sh"
sanitized_tests() (
  sanitizer_environment "$scratch"
  # The lint checks read the sources, not the program: they gave their answer
  # above already and would only take minutes to give it again.
  ctest_stage "tests under the sanitizers" "$root/build-sanitize" --timeout 900 -LE lint
  # Also the reports of programs whose test passed or never saw them fail.
  if ! sanitizer_reports 2>"$logs/sanitizer-reports.txt"; then
    cat "$logs/sanitizer-reports.txt" >&2
    cp -r "$scratch/reports" "$logs/sanitizer-reports"
    sed "s|$scratch/reports|$logs/sanitizer-reports|; s/^ *//; s/^/tests under the sanitizers: /" \
      "$scratch/findings.txt" >>"$logs/failures.txt"
  fi
)
sanitized_tests
if grep -q '^tests under the sanitizers: ' "$logs/failures.txt"; then
  failed_stages+=("tests under the sanitizers")
fi
stage_done "tests under the sanitizers"

if ! "$root/fuzz/run.sh" "${SVIRAC_FUZZ_SECONDS:-45}" "$root/build-fuzz"; then
  lines=()
  [ -f "$root/build-fuzz/findings.txt" ] && mapfile -t lines <"$root/build-fuzz/findings.txt"
  fail "fuzzing" "${lines[@]}"
fi
stage_done "fuzzing"

echo
echo "Where the time went:"
awk -F'\t' '{printf "  %-40s %5d s\n", $1, $2; total += $2} END {printf "  %-40s %5d s\n", "all", total}' \
  "$logs/stages.tsv"
if ((${#failed_stages[@]} > 0)); then
  echo
  echo "FAILED (logs in $logs):" >&2
  sed 's/^/  /' "$logs/failures.txt" >&2
  printf 'FAILED: %s\n' "$(printf '%s\n' "${failed_stages[@]}" | awk '!seen[$0]++' | paste -sd, -)" >&2
  exit 1
fi
echo "All passed (logs in $logs)"
