#!/usr/bin/env bash
# Sets everything up, builds, and runs every test. The tests start their own
# X servers and sound servers, so no display or sound card is needed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build"
cd "$root/build"
ctest --output-on-failure -j "$(nproc)" --timeout 600

# Then the same tests again on a build with AddressSanitizer, LeakSanitizer and
# UBSan, and the fuzz targets for a while (SVIRAC_FUZZ_SECONDS each, 60 s by
# default).
step_started=0
step_done() {
  echo "---- $1 took $((SECONDS - step_started)) s"
  step_started=$SECONDS
}
step_done "setup, build and tests"

"$root/scripts/build.sh" "$root/build-sanitize" -DSVIRAC_SANITIZE=ON
step_done "sanitizer build"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/svirac-sanitizers-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# shellcheck source=SCRIPTDIR/../tests/sanitizers/environment.sh
. "$root/tests/sanitizers/environment.sh"
(
  sanitizer_environment "$root/build-sanitize" "$scratch"
  cd "$root/build-sanitize"
  # The lint checks read the sources, not the program: they gave their answer
  # above already and would only take minutes to give it again.
  status=0
  ctest --output-on-failure -j "$(nproc)" --timeout 900 -LE lint || status=$?
  # Also the reports of programs whose test passed or never saw them fail.
  sanitizer_reports || status=1
  exit "$status"
)
step_done "tests under the sanitizers"

"$root/fuzz/run.sh" "${SVIRAC_FUZZ_SECONDS:-60}" "$root/build-fuzz"
step_done "fuzzing"
