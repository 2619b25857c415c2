/*
 * Holds the service name, object path and interface name shared by registration and signals.
 */
#pragma once

namespace mpris {

inline constexpr char busName[] = "org.mpris.MediaPlayer2.svirac";
inline constexpr char objectPath[] = "/org/mpris/MediaPlayer2";
inline constexpr char playerInterfaceName[] = "org.mpris.MediaPlayer2.Player";

} // namespace mpris
