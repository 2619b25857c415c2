#!/usr/bin/env bash
# The installed tree holds the program, its sound engine and all its desktop
# integration files.
# usage: check_installed_files.sh ROOT
source "$(dirname "$0")/common.sh"
need_tool identify
need_tool readelf
root=$1
check_expected_files "$root/usr"
check_program_runpath "$root/usr"
check_png_sizes "$root/usr"
finish
