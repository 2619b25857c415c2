#!/usr/bin/env bash
# Installs the build into ROOT as the package would lay it out, or removes it.
# usage: install_tree.sh install|remove BUILD_DIR ROOT
source "$(dirname "$0")/common.sh"
mode=$1 build=$2 root=$3
rm -rf "$root"
[ "$mode" = remove ] && exit 0
DESTDIR=$root cmake --install "$build" --prefix /usr
