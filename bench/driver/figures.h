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
// From the Play key to the first sound at the sink, first and warm, against
// mpg123's start to sound.
std::vector<Row> soundFigure(Session& session);
// CPU and memory while playing the song, against mpg123 and Audacious.
std::vector<Row> playingFigure(Session& session);
// The file list showing large folders, against readdir and a natural sort.
std::vector<Row> folderFigure(Session& session);
// Many Play presses on one running player, last ones against first ones.
std::vector<Row> repeatFigure(Session& session);
// The window's first frame in the largest folder against a one-button
// window's, the longest it leaves pings unanswered while such a folder
// fills, and how soon a file made in the folder shown appears.
std::vector<Row> listsFigure(Session& session);
// Start and folder changes with a FUSE share mounted whose statfs, or whose
// listing, takes seconds (needs root or an open /dev/fuse).
std::vector<Row> sharesFigure(Session& session);

// Progress for the person watching, on standard error.
void progress(const std::string& text);

} // namespace bench
