// Each figure measures the player and its other side in alternating runs
// and returns its rows of the table.
#pragma once

#include "bench/driver/session.h"
#include "bench/driver/table.h"

#include <vector>

namespace bench {

// Start to window, and resident memory at idle, against a one-button Qt
// window.
std::vector<Row> startFigure(Session& session);
// From the Play key (Enter or Alt+P) to the first sound at the sink, first
// and warm, on PulseAudio and on PipeWire, against mpg123's start to sound.
std::vector<Row> soundFigure(Session& session);
// Play while the sound server is stopped: how soon the player says there is
// no sound output, against the sound client's own wait.
std::vector<Row> stallFigure(Session& session);
// CPU and memory while playing the song, against mpg123, Audacious (with its
// window and without) and Qmmp where it is installed; memory at idle beside
// the other players' windows.
std::vector<Row> playingFigure(Session& session);
// The file list showing large folders, against readdir and a natural sort.
std::vector<Row> folderFigure(Session& session);
// Many Play presses on one running player, last ones against first ones.
std::vector<Row> repeatFigure(Session& session);
// Play on a slow or hung share (against the open's bound, with the window's
// answers to pings), large files under another name (against their own
// name), zeros, and Play to sound and the memory of a large cover picture in
// each container (against none).
std::vector<Row> boundsFigure(Session& session);
// The window's first frame in the largest folder against a one-button
// window's, the longest it leaves pings unanswered while such a folder
// fills, and how soon a file made in the folder shown appears.
std::vector<Row> listsFigure(Session& session);
// The idle player's CPU and memory in big folders (10,000 and 100,000 files)
// where a file is made and removed every 250 ms, against the same folders
// quiet.
std::vector<Row> busyFigure(Session& session);
// Start and folder changes with a FUSE share mounted whose statfs, or whose
// listing, takes seconds (needs root or an open /dev/fuse).
std::vector<Row> sharesFigure(Session& session);

// Progress for the person watching, on standard error.
void progress(const std::string& text);

} // namespace bench
