#!/usr/bin/env bash
# Sets up what the player needs, builds the player and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" --player
"$root/scripts/build.sh" --player "$root/build"
exec "$root/build/svirac"
