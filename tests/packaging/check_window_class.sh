#!/usr/bin/env bash
# Starts the installed program on a private X server and checks that its
# window is the one the launcher entry announces (StartupWMClass), so docks
# group it under the launcher and show its icon, and that it has a window icon.
# usage: check_window_class.sh ROOT SCRATCH
source "$(dirname "$0")/common.sh"
need_tool Xvfb
need_tool xdotool
need_tool xprop
root=$1
make_scratch "$2"

pids=()
stop_started() {
  local pid i
  # The program first, so it does not see its display vanish.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap stop_started EXIT

# Bounded poll: up to 60 s in steps of 0.2 s.
poll() {
  local tries=300
  until "$@"; do
    ((--tries > 0)) || return 1
    sleep 0.2
  done
}

# -displayfd picks a free display number, so parallel tests never share one.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
pids+=($!)
display_chosen() { [ -s "$scratch/display" ]; }
poll display_chosen || {
  cat "$scratch/xvfb.log"
  fail "Xvfb did not start"
  finish
}
DISPLAY=:$(head -n1 "$scratch/display")
export DISPLAY

mkdir -m 700 "$scratch/runtime" "$scratch/home"
env -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$scratch/runtime" HOME="$scratch/home" \
  XDG_CONFIG_HOME="$scratch/home/.config" PULSE_SERVER="unix:$scratch/runtime/no-sound-server" \
  "$root/usr/bin/svirac" >"$scratch/svirac.log" 2>&1 &
pids+=($!)

window_shown() { window=$(xdotool search --onlyvisible --classname '^svirac$' 2>/dev/null | head -n1) && [ -n "$window" ]; }
window=
poll window_shown || {
  cat "$scratch/svirac.log"
  xwininfo -root -tree 2>/dev/null | head -n 40 || true
  fail "no visible window of the program appeared"
  finish
}

wm_class=$(xprop -id "$window" WM_CLASS)
echo "$wm_class"
wm_class_entry=$(sed -n 's/^StartupWMClass=//p' "$root/usr/share/applications/$desktop_id.desktop")
# Docks match StartupWMClass against the instance or the class part. On X11
# it is what ties the window to the entry, whose reverse-DNS name no window
# class spells (on Wayland the app id is the entry's name).
grep -qF "\"$wm_class_entry\"" <<<"$wm_class" ||
  fail "StartupWMClass '$wm_class_entry' matches neither part of the window's $wm_class"

# The icon follows the window's first frame.
window_has_icon() { icon=$(xprop -id "$window" -notype -len 8 _NET_WM_ICON) && grep -q '=' <<<"$icon"; }
icon=
poll window_has_icon || fail "the window has no icon: $icon"
finish
