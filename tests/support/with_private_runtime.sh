#!/bin/sh
# Starts a test program as a desktop session starts a program: with a runtime
# folder (XDG_RUNTIME_DIR) of its own, open to this user alone, removed
# afterwards. Without one Qt warns at every start, and all tests would share
# the one folder it falls back to.
#
# Under the sanitizers (SVIRAC_SANITIZER_REPORTS set, see
# tests/sanitizers/environment.sh) the reports of the program, and of every
# program it starts, go to a folder named after the test, beside the command
# and environment that ran it, so that a finding names its test and the test
# can be run again exactly.
#
# usage: with_private_runtime.sh PROGRAM [ARGUMENT...]
runtime=$(mktemp -d "${TMPDIR:-/tmp}/svirac-runtime-XXXXXX") || exit

# A test that matches a report on the standard error keeps it there.
case "${ASAN_OPTIONS:-}:${LSAN_OPTIONS:-}:${UBSAN_OPTIONS:-}" in
*log_path=stderr*) SVIRAC_SANITIZER_REPORTS= ;;
esac
if [ -n "${SVIRAC_SANITIZER_REPORTS:-}" ]; then
  test_name=${SVIRAC_TEST_NAME:-}
  for argument in "$@"; do
    case $argument in
    --gtest_filter=*) test_name=${argument#--gtest_filter=} ;;
    esac
  done
  program=$(basename "$1")
  # One folder a test, PROGRAM@TEST with / as ~: the sanitizers take a blank,
  # comma or colon in a path for the end of their option.
  folder=$SVIRAC_SANITIZER_REPORTS/$(printf '%s' "$program${test_name:+@$test_name}" |
    tr / '~' | tr -c 'A-Za-z0-9_.@~-' _)
  if mkdir -p "$folder" 2>/dev/null; then
    chmod 1777 "$folder" 2>/dev/null
    printf '%s\0' "$PWD" "$@" >"$folder/command" 2>/dev/null
    env -0 >"$folder/environment" 2>/dev/null
    ASAN_OPTIONS="$ASAN_OPTIONS:log_path=$folder/asan"
    UBSAN_OPTIONS="$UBSAN_OPTIONS:log_path=$folder/ubsan"
    LSAN_OPTIONS="$LSAN_OPTIONS:log_path=$folder/lsan"
    export ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS
  fi
fi

XDG_RUNTIME_DIR=$runtime "$@"
status=$?
rm -rf "$runtime"
# A program that a signal ended is reported so, not as one that failed.
if [ "$status" -gt 128 ] && [ "$status" -le 192 ]; then
  trap - "$((status - 128))"
  kill -"$((status - 128))" "$$"
fi
exit "$status"
