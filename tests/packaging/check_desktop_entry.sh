#!/usr/bin/env bash
# The installed launcher entry is valid and starts the installed program with
# the installed icon.
# usage: check_desktop_entry.sh ROOT
source "$(dirname "$0")/common.sh"
need_tool desktop-file-validate
root=$1
entry=$root/usr/share/applications/$desktop_id.desktop

# desktop-file-validate exits non-zero on errors only; hints are printed.
desktop-file-validate "$entry" || fail "desktop-file-validate rejects $entry"

key() { sed -n "s/^$1=//p" "$entry"; }

exec_line=$(key Exec)
# The program takes no file arguments, so a field code would hand it ones.
[[ $exec_line == *%* ]] && fail "Exec '$exec_line' passes field codes"
program=${exec_line%% *}
[ -x "$root/usr/bin/$program" ] || fail "Exec names '$program', not an installed program"

icon=$(key Icon)
[ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon '$icon'"
for size in "${icon_sizes[@]}"; do
  [ -f "$root/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png" ] ||
    fail "no ${size}x${size} icon '$icon'"
done
finish
