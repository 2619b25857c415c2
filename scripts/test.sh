#!/usr/bin/env bash
# Sets everything up, builds, and runs every test. The tests start their own
# X servers and sound servers, so no display or sound card is needed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build"
cd "$root/build"
ctest --output-on-failure -j "$(nproc)" --timeout 600
