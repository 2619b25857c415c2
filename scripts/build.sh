#!/usr/bin/env bash
# Configures and builds into build/ (or the folder given), everything or, with
# --player, only the player and its sound engine.
#   scripts/build.sh [--player] [BUILD_DIR] [CMAKE_ARGUMENT...]
# With ccache installed (scripts/setup.sh installs it) compiles go through it;
# paths are taken relative to the source and build folders, so that another
# copy of the sources (the ordinary user's, in scripts/test.sh) reuses them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
player_only=false
if [ "${1:-}" = --player ]; then
  player_only=true
  shift
fi
build=${1:-$root/build}
shift || true

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=true
else
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER=)
fi

if $player_only; then
  # The tests need packages that running the player does not.
  cmake -S "$root" -B "$build" -DSVIRAC_WERROR=ON -DBUILD_TESTING=OFF "${launcher[@]}" "$@" >/dev/null
  cmake --build "$build" -j "$(nproc)" --target svirac
else
  cmake -S "$root" -B "$build" -DSVIRAC_WERROR=ON -DBUILD_TESTING=ON "${launcher[@]}" "$@" >/dev/null
  cmake --build "$build" -j "$(nproc)"
fi
