#!/usr/bin/env bash
# The installed tree holds the program and all its desktop integration files.
# usage: check_installed_files.sh ROOT
source "$(dirname "$0")/common.sh"
need_tool identify
root=$1
check_expected_files "$root/usr"
check_png_sizes "$root/usr"
finish
