#!/usr/bin/env bash
# Builds the Debian package from the build folder and checks its control
# fields, its dependencies and its files.
# usage: check_deb.sh BUILD_DIR SCRATCH PROJECT_VERSION release|sanitized
source "$(dirname "$0")/common.sh"
need_tool cpack
need_tool dpkg-deb
need_tool readelf
need_tool lintian
build=$1 version=$3 kind=$4
make_scratch "$2"

# Packaging into the scratch folder keeps a parallel or manual cpack run in
# the build folder from sharing files with this one.
# Like any cpack run it first brings the build up to date (its "preinstall"
# step); after the full build that precedes the tests there is nothing to do.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 || {
  cat "$scratch/cpack.log"
  fail "cpack failed"
  finish
}
debs=("$scratch"/out/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  fail "cpack made ${#debs[@]} packages: ${debs[*]}"
  finish
fi
deb=${debs[0]}
dpkg-deb --info "$deb"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = svirac ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', the project is $version"
[ "$(field Section)" = sound ] || fail "Section is '$(field Section)'"

# One alternative per line, without version constraints.
dependency_names() { field Depends | tr ',|' '\n' | sed 's/([^)]*)//; s/[[:space:]]//g' | sed '/^$/d'; }
names=$(dependency_names)
required=(
  libqt6core6 libqt6gui6 libqt6widgets6 libqt6svg6
  libgstreamer1.0-0 libmount1
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  libc6 libstdc++6
)
for package in "${required[@]}"; do
  grep -qxF "$package" <<<"$names" || fail "Depends does not name $package"
done
# The decoders Debian keeps apart are recommended, as its own players do.
kept_apart=(gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly gstreamer1.0-libav)
for package in "${kept_apart[@]}"; do
  grep -qxF "$package" <<<"$names" && fail "Depends names $package, which is only recommended"
done

# Wayland sessions without XWayland need Qt's Wayland plugin, and the engine
# tries the sound outputs in this order; each is a recommendation, since
# X users can do without Wayland's and any one output plays.
recommended=$(field Recommends | tr ',' '\n' | sed 's/[[:space:]]//g')
for package in qt6-wayland gstreamer1.0-pulseaudio gstreamer1.0-pipewire gstreamer1.0-alsa \
  "${kept_apart[@]}"; do
  grep -qxF "$package" <<<"$recommended" || fail "Recommends does not name $package (it says '$(field Recommends)')"
done

# A misspelt or non-Debian-12 name would leave the package uninstallable;
# this machine has every runtime dependency installed by scripts/setup.sh.
installed() { dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null | grep -qx installed; }
while read -r group; do
  satisfied=false
  for alternative in $(tr '|' ' ' <<<"$group"); do
    installed "$alternative" && satisfied=true
  done
  $satisfied || fail "no installed package satisfies '$group'"
done < <(field Depends | tr ',' '\n' | sed 's/([^)]*)//g')

# Nothing for developers (headers, archives) or outside the prefix.
while read -r path; do
  case $path in
  ./usr/bin/* | ./usr/lib/svirac/* | ./usr/share/*) ;;
  *) fail "unexpected file $path" ;;
  esac
  case $path in
  *.h | *.a | *.cmake | *.pc) fail "development file $path" ;;
  esac
done < <(dpkg-deb --contents "$deb" | grep -v '^d' | awk '{print $6}')

dpkg-deb -x "$deb" "$scratch/root"
check_expected_files "$scratch/root/usr"
check_program_runpath "$scratch/root/usr"

# What Debian's checker says of the package: nothing, at the level it shows
# by default (errors and warnings) nor below, where the hardening tags are.
# (As root it says that root need not run it.) A build with the sanitizers
# is built without Debian's hardening, and is no package for anybody.
if [ "$kind" = release ]; then
  lintian_report=$(lintian --info --display-info --fail-on error,warning,info "$deb" 2>&1) ||
    fail "lintian: $(grep -v '^running with root' <<<"$lintian_report")"
  echo "$lintian_report"
fi
# The library is the program's own, which the loader's cache never holds.
dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -qE '(postinst|postrm|triggers)$' &&
  fail "the package runs scripts or triggers for the dynamic loader"
finish
