#!/usr/bin/env bash
# Sets everything up, builds, and runs every test. The tests start their own
# X servers and sound servers, so no display or sound card is needed.
#
# Root reads every file and may mount anywhere, so a test can pass for root
# alone. Run as root (as CI runs it), the tests therefore run a second time as
# an ordinary user, SVIRAC_TEST_USER (svirac-test, made if missing), on a copy
# of the sources that user owns: root's folder may be closed to others.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
test_user=${SVIRAC_TEST_USER:-svirac-test}

step_started=$SECONDS
step_done() {
  echo "---- $1 took $((SECONDS - step_started)) s"
  step_started=$SECONDS
}

# test_step NAME COMMAND...: a failing run of tests is reported at the end,
# after the other runs, so that one run shows every failure there is.
failed_steps=()
test_step() {
  "${@:2}" || failed_steps+=("$1")
  step_done "$1"
}

# CTest names the tests it skipped, but not why; their own output says it.
say_why_skipped() {
  awk '
    /^[0-9]+\/[0-9]+ Test: / { sub(/^[0-9]+\/[0-9]+ Test: /, ""); test = $0; next }
    reason { print "  " test ": " $0; reason = 0 }
    /: Skipped$/ { reason = 1 }
  ' "$1/Testing/Temporary/LastTest.log" | sed '1i Skipped, and why:'
}

# ctest_in BUILD_DIR [CTEST_OPTION...]: every test of that build, in
# parallel, run by "${run_as[@]}" (nothing: whoever runs this script).
run_as=()
ctest_in() {
  local status=0
  "${run_as[@]}" env -C "$1" ctest --output-on-failure -j "$(nproc)" "${@:2}" || status=$?
  say_why_skipped "$1"
  return "$status"
}

# Runs a command as the ordinary user, with that user's own environment.
as_test_user() {
  setpriv --reuid="$test_user" --regid="$(id -g "$test_user")" --init-groups --reset-env \
    env LANG=C.UTF-8 "$@"
}

# A copy of the sources that the ordinary user owns, in its home. It keeps
# its build folder, so that the next run only builds what changed.
copy_for_test_user() {
  local copy=$1
  install -d -o "$test_user" -g "$(id -g "$test_user")" -m 0755 "$copy"
  find "$copy" -mindepth 1 -maxdepth 1 ! -name build -exec rm -rf {} +
  tar -C "$root" --exclude=./.git --exclude='./build*' --exclude=./.cache -cf - . |
    as_test_user tar -C "$copy" -xf -
}

"$root/scripts/setup.sh"
step_done "setup"
"$root/scripts/build.sh" "$root/build"
step_done "build"
test_step "tests" ctest_in "$root/build" --timeout 600

if [ "$(id -u)" -eq 0 ]; then
  id -u "$test_user" >/dev/null 2>&1 ||
    useradd --system --user-group --create-home --shell /usr/sbin/nologin "$test_user"
  copy=$(getent passwd "$test_user" | cut -d: -f6)/svirac
  copy_for_test_user "$copy"
  as_test_user bash "$copy/scripts/build.sh" "$copy/build"
  step_done "build as the ordinary user $test_user"
  # The lint checks read the sources, not the program: they have answered.
  run_as=(as_test_user)
  test_step "tests as the ordinary user $test_user" ctest_in "$copy/build" --timeout 600 -LE lint
  run_as=()
fi

# Then the same tests again on a build with AddressSanitizer, LeakSanitizer and
# UBSan, and the fuzz targets for a while (SVIRAC_FUZZ_SECONDS each, 60 s by
# default).
"$root/scripts/build.sh" "$root/build-sanitize" -DSVIRAC_SANITIZE=ON
step_done "sanitizer build"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/svirac-sanitizers-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# shellcheck source=SCRIPTDIR/../tests/sanitizers/environment.sh
. "$root/tests/sanitizers/environment.sh"
sanitized_tests() (
  sanitizer_environment "$root/build-sanitize" "$scratch"
  status=0
  # The lint checks read the sources, not the program: they gave their answer
  # above already and would only take minutes to give it again.
  # Playing to PipeWire alone, a program under AddressSanitizer now and then
  # starts its stream too late for the tests' wait; those cases have run
  # without the sanitizers above.
  ctest_in "$root/build-sanitize" --timeout 900 -LE lint -E PipeWireAlone || status=$?
  # Also the reports of programs whose test passed or never saw them fail.
  sanitizer_reports || status=1
  exit "$status"
)
test_step "tests under the sanitizers" sanitized_tests

test_step "fuzzing" "$root/fuzz/run.sh" "${SVIRAC_FUZZ_SECONDS:-60}" "$root/build-fuzz"

if ((${#failed_steps[@]} > 0)); then
  printf 'FAILED: %s\n' "${failed_steps[@]}" >&2
  exit 1
fi
