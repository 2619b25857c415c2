#!/usr/bin/env bash
# The installed AppStream metadata validates and points at what is installed.
# usage: check_metainfo.sh ROOT PROJECT_VERSION
source "$(dirname "$0")/common.sh"
need_tool appstreamcli
root=$1 version=$2
metainfo=$root/usr/share/metainfo/$desktop_id.metainfo.xml

# Software centres take what passes validation: no error and no warning (a
# component id that is not in reverse-DNS form is one). Pedantic hints are
# shown only.
appstreamcli validate --no-net --explain "$metainfo" || fail "appstreamcli does not pass $metainfo"

id=$(sed -n 's:.*<id>\(.*\)</id>.*:\1:p' "$metainfo")
[ "$id" = "$desktop_id" ] || fail "the component id is '$id', not '$desktop_id'"

desktop_id=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$metainfo")
[ -f "$root/usr/share/applications/$desktop_id" ] || fail "launchable '$desktop_id' is not installed"

binary=$(sed -n 's:.*<binary>\(.*\)</binary>.*:\1:p' "$metainfo")
[ -x "$root/usr/bin/$binary" ] || fail "provided binary '$binary' is not installed"

# Software centres show the newest release; it must be the one being built.
newest=$(grep -o -m1 '<release version="[^"]*"' "$metainfo" | cut -d'"' -f2)
[ "$newest" = "$version" ] || fail "newest release is '$newest', the project is $version"
finish
