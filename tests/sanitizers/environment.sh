# shellcheck shell=bash
# Sanitizer options for the tests of a -DSVIRAC_SANITIZE=ON build and for the
# fuzz targets; sourced by scripts/test.sh and fuzz/run.sh. By hand:
#   . tests/sanitizers/environment.sh
#   sanitizer_environment build-sanitize "$(mktemp -d)"
#   (cd build-sanitize && ctest)
#   sanitizer_reports
#
# The options travel in the environment, so they reach every process the tests
# start: the player under the end-to-end tests, the probe and the scenarios
# run as another user.

sanitizer_options_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# sanitizer_common_environment BUILD_DIR [SUPPRESSIONS]
# Reports go to the standard error of the process that finds the fault.
sanitizer_common_environment() {
  local build suppressions=${2:-$sanitizer_options_dir/lsan.supp}
  build=$(cd "$1" && pwd)

  local common="halt_on_error=1:detect_leaks=1:print_stacktrace=1"
  local symbolizer
  symbolizer=$(command -v llvm-symbolizer || true)
  [ -z "$symbolizer" ] || common+=":external_symbolizer_path=$symbolizer"

  # A small quarantine still catches a use after free in our code, which
  # comes soon after the free, but keeps GStreamer's steady churn of large
  # buffers from growing the memory and slowing opens past their deadline.
  export ASAN_OPTIONS="$common:quarantine_size_mb=8:check_initialization_order=1:strict_init_order=1"
  export UBSAN_OPTIONS="$common:report_error_type=1"
  export LSAN_OPTIONS="$common:suppressions=$suppressions:print_suppressions=0"

  # GLib's slice allocator hands out objects from slabs it keeps, which would
  # hide a leaked GObject, GstBuffer or GstEvent from LeakSanitizer.
  export G_SLICE=always-malloc
  # Freed memory is cleared, so that a stale pointer cannot keep a leak alive.
  export G_DEBUG=gc-friendly
  # A plugin registry of this build's own, filled once here rather than by
  # every test that starts at the same time.
  export GST_REGISTRY=$build/gstreamer-registry.bin
  gst-inspect-1.0 >/dev/null 2>&1 || true
}

# sanitizer_environment BUILD_DIR SCRATCH_DIR
# As above, but every process writes its reports into a file of its own in
# SCRATCH_DIR/reports, where sanitizer_reports finds them: a test need not
# show the standard error of the programs it starts. SCRATCH_DIR also gets a
# copy of the suppressions; both are open to every user, since the scenarios
# run as nobody may not enter the source tree.
sanitizer_environment() {
  local scratch=$2
  sanitizer_report_dir=$scratch/reports
  mkdir -p "$sanitizer_report_dir"
  chmod 755 "$scratch"
  chmod 1777 "$sanitizer_report_dir"
  install -m 644 "$sanitizer_options_dir/lsan.supp" "$scratch/lsan.supp"
  sanitizer_common_environment "$1" "$scratch/lsan.supp"
  ASAN_OPTIONS+=":log_path=$sanitizer_report_dir/asan"
  UBSAN_OPTIONS+=":log_path=$sanitizer_report_dir/ubsan"
  LSAN_OPTIONS+=":log_path=$sanitizer_report_dir/lsan"
}

# Prints every report the processes wrote and fails if there is one.
sanitizer_reports() {
  local reports=("$sanitizer_report_dir"/*)
  [ -e "${reports[0]}" ] || return 0
  local report
  for report in "${reports[@]}"; do
    echo "==== $report" >&2
    cat "$report" >&2
  done
  echo "FAIL: the sanitizers reported on ${#reports[@]} process(es), above" >&2
  return 1
}
