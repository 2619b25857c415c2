#!/usr/bin/env bash
# The installed AppStream metadata validates and points at what is installed.
# usage: check_metainfo.sh ROOT PROJECT_VERSION
source "$(dirname "$0")/common.sh"
need_tool appstreamcli
root=$1 version=$2
metainfo=$root/usr/share/metainfo/svirac.metainfo.xml

# Warnings (a plain, non reverse-DNS id; an unreachable screenshot address)
# are accepted and shown; errors fail.
status=0
report=$(appstreamcli validate --no-net --explain "$metainfo" 2>&1) || status=$?
echo "$report"
if ((status != 0)) && { ((status != 3)) || grep -q '^E:' <<<"$report"; }; then
  fail "appstreamcli reports errors (exit $status)"
fi

desktop_id=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$metainfo")
[ -f "$root/usr/share/applications/$desktop_id" ] || fail "launchable '$desktop_id' is not installed"

binary=$(sed -n 's:.*<binary>\(.*\)</binary>.*:\1:p' "$metainfo")
[ -x "$root/usr/bin/$binary" ] || fail "provided binary '$binary' is not installed"

# Software centres show the newest release; it must be the one being built.
newest=$(grep -o -m1 '<release version="[^"]*"' "$metainfo" | cut -d'"' -f2)
[ "$newest" = "$version" ] || fail "newest release is '$newest', the project is $version"
finish
