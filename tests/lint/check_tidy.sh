#!/usr/bin/env bash
# Runs clang-tidy, with the project's .clang-tidy, over every project source
# file the build compiles, several at a time, and fails on any diagnostic.
#   check_tidy.sh SOURCE_DIR BUILD_DIR CLANG_TIDY
set -euo pipefail
root=$1
build=$2
clang_tidy=${3:-clang-tidy}
database=$build/compile_commands.json

command -v "$clang_tidy" >/dev/null || {
  echo "FAIL: $clang_tidy is not installed (scripts/setup.sh installs it)" >&2
  exit 1
}
[ -f "$database" ] || {
  echo "FAIL: $database is missing (CMAKE_EXPORT_COMPILE_COMMANDS makes it)" >&2
  exit 1
}

# Project sources only: not what the build generates (moc, resources), and
# not the fuzz targets, which their own build compiles with other flags.
is_project_source() {
  case $1 in
  "$build"/* | "$root"/fuzz/* | */*_autogen/*) return 1 ;;
  "$root"/*.cpp) return 0 ;;
  *) return 1 ;;
  esac
}

files=()
while IFS= read -r file; do
  is_project_source "$file" && files+=("$file")
done < <(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$database" | sort -u)

if ((${#files[@]} == 0)); then
  echo "FAIL: no project sources in $database" >&2
  exit 1
fi

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

# One log per file keeps the reports of parallel runs apart. A file fails on
# any warning or error, whatever .clang-tidy's WarningsAsErrors says.
tidy_one() {
  local file=$1 log
  log=$logs/$(printf '%s' "$file" | tr '/' '_').log
  if "$clang_tidy" -p "$build" --quiet "$file" >"$log" 2>&1 &&
    ! grep -qE ': (warning|error):' "$log"; then
    rm -f "$log"
  fi
}
export -f tidy_one
export build clang_tidy logs

# shellcheck disable=SC2016 # "$1" is the inner shell's: the file it is given.
printf '%s\0' "${files[@]}" | xargs -0 -n 1 -P "$(nproc)" bash -c 'tidy_one "$1"' tidy_one

failed=("$logs"/*.log)
if [ -e "${failed[0]}" ]; then
  # Not the counts of suppressed system-header warnings, only what matters.
  grep -vhE '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' "${failed[@]}" >&2
  echo "FAIL: clang-tidy reports ${#failed[@]} of ${#files[@]} files" >&2
  exit 1
fi
echo "${#files[@]} files clean under clang-tidy"
