#!/usr/bin/env bash
# Installs what the benchmarks need beyond what building and testing need:
# the players they are held against and the X test extension they press
# keys through. Safe to run again: it installs only what is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exec "$root/scripts/setup.sh" mpg123 audacious libxtst-dev libxdamage-dev gstreamer1.0-tools
