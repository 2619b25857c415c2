# shellcheck shell=bash
# Sanitizer options for the tests of a -DSVIRAC_SANITIZE=ON build and for the
# fuzz targets; sourced by scripts/test.sh and fuzz/run.sh. By hand:
#   . tests/sanitizers/environment.sh
#   sanitizer_environment "$(mktemp -d)"
#   (cd build-sanitize && ctest)
#   sanitizer_reports
#
# The options travel in the environment, so they reach every process the tests
# start: the player under the end-to-end tests, the probe and the scenarios
# run as another user.

sanitizer_options_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# sanitizer_common_environment [SUPPRESSIONS]
# Reports go to the standard error of the process that finds the fault.
sanitizer_common_environment() {
  local suppressions=${1:-$sanitizer_options_dir/lsan.supp}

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
}

# sanitizer_environment SCRATCH_DIR
# As above, but every process writes its reports into a file of its own under
# SCRATCH_DIR/reports, named after the sanitizer, the program and its process,
# where sanitizer_reports finds them: a test need not show the standard error
# of the programs it starts. The test programs' wrapper
# (tests/support/with_private_runtime.sh) puts them in a folder named after
# the test. SCRATCH_DIR also gets a copy of the suppressions; both are open to
# every user, since the scenarios run as nobody may not enter the source tree.
sanitizer_environment() {
  local scratch=$1
  sanitizer_report_dir=$scratch/reports
  mkdir -p "$sanitizer_report_dir"
  chmod 755 "$scratch"
  chmod 1777 "$sanitizer_report_dir"
  install -m 644 "$sanitizer_options_dir/lsan.supp" "$scratch/lsan.supp"
  sanitizer_common_environment "$scratch/lsan.supp"
  ASAN_OPTIONS+=":log_exe_name=1:log_path=$sanitizer_report_dir/asan"
  UBSAN_OPTIONS+=":log_exe_name=1:log_path=$sanitizer_report_dir/ubsan"
  LSAN_OPTIONS+=":log_exe_name=1:log_path=$sanitizer_report_dir/lsan"
  export SVIRAC_SANITIZER_REPORTS=$sanitizer_report_dir
}

# The test whose folder holds a report, as its program named it.
sanitizer_test_of() {
  local folder
  folder=$(basename "$(dirname "$1")")
  case $folder in
  *@*) printf '%s' "${folder#*@}" | tr '~' / ;;
  *) printf '(no test of its own)' ;;
  esac
}

# Runs the test whose folder holds a report once more, with whole allocation
# stacks, into that folder's whole-stacks/. The fast unwinder that the
# sanitizer run uses stops at the first library frame without a frame
# pointer; recording whole stacks at every allocation makes the whole run
# several times slower, so only a test that found something pays for it.
sanitizer_rerun_with_whole_stacks() {
  local folder=$1 command=() environment=()
  [ -f "$folder/command" ] && [ -f "$folder/environment" ] || return 1
  mapfile -d '' command <"$folder/command"
  mapfile -d '' environment <"$folder/environment"
  local options=() variable
  for variable in "${environment[@]}"; do
    case $variable in
    ASAN_OPTIONS=*) options+=("$variable:fast_unwind_on_malloc=0:malloc_context_size=64") ;;
    *) options+=("$variable") ;;
    esac
  done
  mkdir -p "$folder/whole-stacks"
  chmod 1777 "$folder/whole-stacks"
  (cd "${command[0]}" &&
    env -i "${options[@]}" SVIRAC_SANITIZER_REPORTS="$folder/whole-stacks" \
      "$sanitizer_options_dir/../support/with_private_runtime.sh" "${command[@]:1}" \
      >"$folder/whole-stacks/output.txt" 2>&1) || true
}

# Prints every report the processes wrote, each under the name of its program
# and its test, and a list of them at the end; fails if there is one. A test
# that found something runs once more with whole stacks, printed beside it.
sanitizer_reports() {
  local reports=()
  mapfile -d '' reports < <(find "$sanitizer_report_dir" -path '*/whole-stacks' -prune -o \
    -type f \( -name 'asan.*' -o -name 'lsan.*' -o -name 'ubsan.*' \) -print0 | sort -z)
  ((${#reports[@]} > 0)) || return 0
  local report name tool program folder summary=() rerun=() seen=" "
  for report in "${reports[@]}"; do
    name=$(basename "$report")
    tool=${name%%.*}
    program=${name#*.}
    program=${program%.*}
    summary+=("  $tool in $program, test $(sanitizer_test_of "$report"): $report")
    folder=$(dirname "$report")
    if [ "$folder" != "$sanitizer_report_dir" ] && [[ $seen != *" $folder "* ]]; then
      seen+="$folder "
      rerun+=("$folder")
    fi
  done
  for folder in "${rerun[@]:0:5}"; do
    echo "== running $(sanitizer_test_of "$folder/x") again with whole allocation stacks" >&2
    sanitizer_rerun_with_whole_stacks "$folder"
  done
  local extra
  for report in "${reports[@]}"; do
    echo "==== $(basename "$report") (test $(sanitizer_test_of "$report")): $report" >&2
    cat "$report" >&2
    name=$(basename "$report")
    for extra in "$(dirname "$report")"/whole-stacks/*/"${name%.*}".*; do
      [ -f "$extra" ] || continue
      echo "==== the same test again, with whole allocation stacks: $extra" >&2
      cat "$extra" >&2
      break
    done
  done
  printf 'FAIL: the sanitizers reported on %d process(es):\n' "${#reports[@]}" >&2
  printf '%s\n' "${summary[@]}" >&2
  printf '%s\n' "${summary[@]}" >"$sanitizer_report_dir/../findings.txt"
  return 1
}
