#!/usr/bin/env bash
# Checks that every C and C++ file in the repository is formatted the way
# .clang-format says; prints the offending lines and fails otherwise.
#   check_format.sh SOURCE_DIR CLANG_FORMAT
set -euo pipefail
root=$1
clang_format=${2:-clang-format}

command -v "$clang_format" >/dev/null || {
  echo "FAIL: $clang_format is not installed (scripts/setup.sh installs it)" >&2
  exit 1
}
# The checked files are the repository's: an unpacked source archive has no
# list of them, and is skipped rather than failed.
if [ ! -e "$root/.git" ]; then
  echo "not a git checkout: $root" >&2
  exit 77
fi
# Root may check a checkout that another user owns, which git refuses to read
# unless told it is safe: it is, since the build runs that checkout's code.
tracked=$(git -c safe.directory="$root" -C "$root" ls-files -z -- '*.cpp' '*.h' | tr '\0' '\n') || {
  echo "FAIL: git cannot list the files of $root" >&2
  exit 1
}

files=()
while IFS= read -r file; do
  # A file deleted but not yet committed is still listed.
  [ -f "$root/$file" ] && files+=("$root/$file")
done <<<"$tracked"

if ((${#files[@]} == 0)); then
  echo "FAIL: no C or C++ files found in $root" >&2
  exit 1
fi
if ! printf '%s\0' "${files[@]}" |
  xargs -0 -n 20 -P "$(nproc)" "$clang_format" --dry-run -Werror; then
  echo "FAIL: not formatted as .clang-format says; fix with: clang-format -i FILE" >&2
  exit 1
fi
echo "${#files[@]} files formatted as .clang-format says"
