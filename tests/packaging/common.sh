# shellcheck shell=bash
# Helpers shared by the packaging checks; sourced, not run.
set -euo pipefail

failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Reports every failed check of a test at once rather than only the first.
finish() {
  if ((failures > 0)); then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
}

need_tool() {
  command -v "$1" >/dev/null || {
    echo "FAIL: $1 is not installed (scripts/setup.sh installs it)" >&2
    exit 1
  }
}

# The desktop's name for the program: its entry, its AppStream component, its
# Wayland app id and the media controls' DesktopEntry.
desktop_id=org.svirac.Svirac

icon_sizes=(16 22 24 32 48 64 128 256)

# What a user's system must hold after installing, relative to the prefix.
expected_files() {
  echo bin/svirac
  echo lib/svirac/libsvirac-mci-engine.so
  echo "share/applications/$desktop_id.desktop"
  echo "share/metainfo/$desktop_id.metainfo.xml"
  echo share/icons/hicolor/scalable/apps/svirac.svg
  local size
  for size in "${icon_sizes[@]}"; do
    echo "share/icons/hicolor/${size}x${size}/apps/svirac.png"
  done
  echo share/doc/svirac/copyright
  echo share/doc/svirac/changelog.gz
  echo share/man/man1/svirac.1.gz
}

check_expected_files() {
  local prefix=$1 file
  while read -r file; do
    [ -f "$prefix/$file" ] || fail "$prefix/$file is missing"
  done < <(expected_files)
  [ -x "$prefix/bin/svirac" ] || fail "$prefix/bin/svirac is not executable"
}

# The program opens its sound engine by name and finds it through its own
# RUNPATH, relative to where it is installed; a path of the build machine
# there would load another module, or none on the user's system.
check_program_runpath() {
  local prefix=$1 runpath
  runpath=$(readelf --dynamic "$prefix/bin/svirac" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]$/\1/p')
  # shellcheck disable=SC2016 # $ORIGIN is for the dynamic loader, not the shell.
  [ "$runpath" = '$ORIGIN/../lib/svirac' ] ||
    fail "$prefix/bin/svirac has RUNPATH '$runpath', not '\$ORIGIN/../lib/svirac'"
}

# A PNG whose pixel size differs from its folder's is ignored or scaled
# badly by icon themes.
check_png_sizes() {
  local prefix=$1 size png actual
  for size in "${icon_sizes[@]}"; do
    png=$prefix/share/icons/hicolor/${size}x${size}/apps/svirac.png
    [ -f "$png" ] || continue
    actual=$(identify -format '%wx%h' "$png")
    [ "$actual" = "${size}x${size}" ] || fail "$png is $actual, not ${size}x${size}"
  done
}

# Fresh per-test scratch folder, removed when the test ends.
make_scratch() {
  scratch=$1
  rm -rf "$scratch"
  mkdir -p "$scratch"
  trap 'rm -rf "$scratch"' EXIT
}
