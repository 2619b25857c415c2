#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, and
# any further packages named as arguments. Safe to run again: it installs
# only what is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  qt6-base-dev libgl-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly
  gstreamer1.0-plugins-bad gstreamer1.0-libav gstreamer1.0-pulseaudio gstreamer1.0-alsa
  libgtest-dev libgmock-dev
  xvfb xauth xdotool x11-utils xclip imagemagick fonts-dejavu-core
  pulseaudio pulseaudio-utils
  pipewire pipewire-bin pipewire-pulse wireplumber gstreamer1.0-pipewire dbus-daemon
  clang-format clang-tidy
  util-linux fuse3 libfuse3-dev
  desktop-file-utils appstream librsvg2-bin libqt6svg6
  clang libclang-rt-14-dev llvm gstreamer1.0-tools
  libxcb1-dev dbus playerctl
  fonts-cantarell fonts-noto-core fonts-liberation2 qt6-gtk-platformtheme
  qt6-wayland weston sway dbus-daemon at-spi2-core python3-pyatspi
  fuse3 libfuse3-dev libx11-dev
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update
"${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
