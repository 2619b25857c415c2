# The Debian package, built with `cpack -G DEB` in the build folder.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME svirac)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Svirac developers")
set(CPACK_PACKAGE_CONTACT "Svirac developers <dev@svirac.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small music player with one window")
set(CPACK_PACKAGE_DESCRIPTION
    "Svirac plays a sound file picked from a drive, a folder and a file list.\n"
    "It plays MP3, WAV, FLAC, Ogg Vorbis, Opus, AAC/M4A, WMA and AIFF files\n"
    "through GStreamer.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Svirac developers <dev@svirac.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://svirac.invalid/")

# dpkg-shlibdeps finds the libraries that the program and its sound engine
# module (lib/svirac, opened at the first command) link: Qt, GStreamer, GLib,
# libmount and the C++ runtime. What it cannot see is loaded at run time as
# plugins: the SVG icon engine, and the GStreamer demuxers, decoders and sound
# output.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(svirac_runtime_plugin_packages
    # The SVG image and icon engine plugins (Debian 12 ships them in the library package).
    libqt6svg6
    # Ogg, Vorbis, Opus, content detection, format conversion and resampling.
    gstreamer1.0-plugins-base
    # MP3 (mpg123), FLAC, WAV, the MP4 container, ID3 tags.
    gstreamer1.0-plugins-good)
string(JOIN ", " CPACK_DEBIAN_PACKAGE_DEPENDS ${svirac_runtime_plugin_packages})
# Qt's Wayland platform plugin: without it the window opens only where an X
# server runs (XWayland on a Wayland desktop), and on a Wayland session
# without one the program can only say that it has no display. And the sound
# outputs, tried in this order: PulseAudio (which PipeWire's bridge also
# serves), PipeWire itself, the sound card through ALSA. Any one will do.
#
# The decoders of the formats that Debian keeps apart, as its own players
# recommend them (the README's table says which brings which): without them
# those files say that their decoder is not installed.
set(svirac_recommended_packages
    qt6-wayland
    gstreamer1.0-pulseaudio
    gstreamer1.0-pipewire
    gstreamer1.0-alsa
    # AIFF.
    gstreamer1.0-plugins-bad
    # WMA's ASF container.
    gstreamer1.0-plugins-ugly
    # The AAC and WMA decoders.
    gstreamer1.0-libav)
string(JOIN ", " CPACK_DEBIAN_PACKAGE_RECOMMENDS ${svirac_recommended_packages})

# CPack calls ldconfig after installing and removing any library under
# /usr/lib, but the sound engine is a module in a folder of the program's own
# (/usr/lib/svirac), which the dynamic loader's cache never holds. Naming the
# two scripts as ones of the package's own, which it does not have, leaves
# them out.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_BINARY_DIR}/no-maintainer-scripts/postinst
    ${CMAKE_CURRENT_BINARY_DIR}/no-maintainer-scripts/postrm)

set(CPACK_SOURCE_GENERATOR TXZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/\\\\.cache/")

include(CPack)
