// The media control service: plays sound files, driven by text commands that
// name each open device by an alias of the caller's choosing.
//
//   open <file> alias <name>    open a local sound file under <name>
//   play <name>                 start or resume; returns at once
//   stop <name>                 halt, keeping the device open at its position
//   close <name>                release everything behind <name>
//   status <name> mode          "playing", "paused" or "stopped"
//   status <name> position|length
//                               milliseconds
//   status <name> title|artist|album
//                               the sound's own tag (ID3, Vorbis comments,
//                               MP4, WAV and AIFF tags) in UTF-8, at most
//                               1023 bytes; empty when it has none
//   close all                   release every alias
//
// A sound that plays to its end is "stopped" at its end, and play starts it
// again from the beginning; meanwhile its sound output lets the sound server
// idle, as after a stop. While the sound server asks for a sound to be held
// (during a call, say), it is "paused": the sound goes on when the server
// lets it, and play then only holds it again.
//
// An alias whose open failed keeps the reason: play, stop and status on it
// answer with the code the open failed with, until "close <name>", which
// succeeds and frees the alias (opening it again also replaces the failure).
// An empty file is reported as damagedFile; so is a file whose extension
// names a sound format but whose content no decoder can read, and one whose
// stream ends or fails before any sound format reached the output. A file
// that decodes to no sound at all (a header without samples) or declares a
// format nothing can play (an impossible sample rate) answers noSound. An open takes
// at most a few seconds, however slow the disk or network share: then it
// answers openTimedOut. A device whose file or sound output stops answering
// (a hung share, a stopped sound server) is given up after a few seconds:
// its alias answers deviceNotAnswering until it is closed.
//
// Every call returns a result code: 0 for success, otherwise one of the codes
// below, whose text mciGetErrorStringA gives. The sound engine is loaded with
// the first command; if it cannot be, that command and every later one answer
// engineUnavailable.
#pragma once

#include <cstdint>

using MCIERROR = std::uint32_t;

namespace mci {

enum Error : MCIERROR {
    ok = 0,
    unrecognizedCommand = 257,
    missingArgument = 258,
    unknownDevice = 259,
    aliasInUse = 260,
    fileNotFound = 261,
    notAFile = 262,
    accessDenied = 263,
    unrecognizedType = 264,
    missingDecoder = 265,
    damagedFile = 266,
    noAudioOutput = 267,
    openTimedOut = 268,
    returnBufferTooSmall = 269,
    internalError = 270,
    engineUnavailable = 271,
    symlinkLoop = 272,
    deviceNotAnswering = 273,
    noSound = 274,
};

} // namespace mci

// Sends one command. The reply of a status command is written NUL-terminated
// into returnString, at most returnLength bytes with the terminator; other
// commands leave it untouched. callbackWindow is ignored: a command notifies
// nobody (see mciSetModeListener for what changes by itself).
MCIERROR mciSendStringA(const char* command, char* returnString, unsigned returnLength,
                        void* callbackWindow);

// Called with its context whenever what "status <name> mode" answers for some
// alias may have changed without a command: a sound played to its end, its
// file or its sound output failed while it played, or the sound server had
// it held or let it go on. It runs on a thread of the service's and should
// only take note; what changed is for the caller to ask, from a thread of its
// own, never from inside the listener.
using MCIMODELISTENER = void (*)(void* context);

// Makes listener the one that is told, or none for nullptr. Once this
// returns, the listener it replaced is no longer running and will not be
// called again. Setting it does not load the sound engine.
void mciSetModeListener(MCIMODELISTENER listener, void* context);

// Writes the text of a result code, NUL-terminated, into buffer, never more
// than length bytes including the terminator. Returns false and writes nothing
// for a code the service does not know.
bool mciGetErrorStringA(MCIERROR code, char* buffer, unsigned length);
