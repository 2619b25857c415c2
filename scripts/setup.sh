#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, and
# any further packages named as arguments. Safe to run again: it installs
# only what is missing, and says nothing when nothing is.
#   scripts/setup.sh [--player] [PACKAGE...]
# --player installs only what building and running the player needs.
set -euo pipefail

only_player=false
if [ "${1:-}" = --player ]; then
  only_player=true
  shift
fi

player_packages=(
  # Building
  build-essential
  ccache
  cmake
  git
  libgl-dev
  libgstreamer-plugins-base1.0-dev
  libgstreamer1.0-dev
  libmount-dev
  libxcb1-dev
  pkg-config
  qt6-base-dev

  # Playing: the decoders, the sound outputs, the desktop's look and Wayland
  gstreamer1.0-alsa
  gstreamer1.0-libav
  gstreamer1.0-pipewire
  gstreamer1.0-plugins-bad
  gstreamer1.0-plugins-base
  gstreamer1.0-plugins-good
  gstreamer1.0-plugins-ugly
  gstreamer1.0-pulseaudio
  libqt6svg6
  qt6-gtk-platformtheme
  qt6-wayland
)

test_packages=(
  # Testing: GoogleTest, private X and Wayland servers and what drives and
  # reads them, private sound servers (PulseAudio, PipeWire), a session bus
  # and the media controls, GNOME's settings portal, a screen reader's view,
  # the desktops' fonts, a slow file system (FUSE), and switching user or
  # mounts (util-linux)
  at-spi2-core
  dbus
  dbus-daemon
  fonts-cantarell
  fonts-dejavu-core
  fonts-liberation2
  fonts-noto-core
  fuse3
  gstreamer1.0-tools
  imagemagick
  libfuse3-dev
  libgmock-dev
  libgtest-dev
  libx11-dev
  pipewire
  pipewire-bin
  pipewire-pulse
  playerctl
  pulseaudio
  pulseaudio-utils
  python3
  python3-pyatspi
  sway
  util-linux
  weston
  wireplumber
  x11-utils
  xdg-desktop-portal
  xdg-desktop-portal-gtk
  xauth
  xclip
  xdotool
  xvfb

  # Checking the desktop files, the icons and the Debian package (cpack's
  # DEB generator needs file; lintian is Debian's own checker of packages)
  appstream
  desktop-file-utils
  file
  librsvg2-bin
  lintian

  # Lint, sanitizers and fuzzing
  clang
  clang-format
  clang-tidy
  libclang-rt-14-dev
  llvm
)

packages=("${player_packages[@]}")
$only_player || packages+=("${test_packages[@]}")
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "scripts/setup.sh: installing ${missing[*]} needs root; install sudo and join the sudo group, or run this as root" >&2
    exit 1
  fi
  as_root=(sudo)
  # Asks for the password, if sudo wants one, before apt's output goes to the log.
  sudo true
fi

# sudo passes on no variable it is not told to, so the setting goes on env's
# command line; without it debconf tries dialogs that no one can answer here.
apt_get() {
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -q -y -o Dpkg::Use-Pty=0 "$@"
}

echo "Installing ${#missing[@]} Debian packages (a few minutes the first time): ${missing[*]}"
log=$(mktemp "${TMPDIR:-/tmp}/svirac-setup-XXXXXX.log")

# apt's own output goes to the log; meanwhile a line every fifteen seconds
# says how far it is, so that a long first install is not mistaken for a hang.
say_progress() {
  local started=$SECONDS
  while sleep 15; do
    printf '  ... %d s: %d packages fetched, %d unpacked, %d set up\n' "$((SECONDS - started))" \
      "$(grep -c '^Get:' "$log" || true)" "$(grep -c '^Unpacking ' "$log" || true)" \
      "$(grep -c '^Setting up ' "$log" || true)"
  done
}
say_progress &
progress=$!
status=0
{ apt_get update && apt_get install --no-install-recommends "${missing[@]}"; } >"$log" 2>&1 ||
  status=$?
kill "$progress" 2>/dev/null || true
wait "$progress" 2>/dev/null || true
if [ "$status" -ne 0 ]; then
  tail -n 30 "$log" >&2
  echo "scripts/setup.sh: apt-get failed; all it said is in $log" >&2
  exit 1
fi
echo "  installed $(grep -c '^Setting up ' "$log" || true) packages"
rm -f "$log"
