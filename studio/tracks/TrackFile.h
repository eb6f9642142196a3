#pragma once

#include "tracks/Trk.h"

#include <memory>
#include <string>
#include <string_view>

namespace tavrin::tracks {

// The title of every message of a failed track-file load.
inline constexpr std::string_view kLoadTrackTitle = "Error Loading Track";

// Reads the track file at path into a new track (without a pool of its own
// when sharedPool is set: it then lives in the current pool). A file that
// cannot be opened gives null without a message. A file that fails to load
// shows one message titled kLoadTrackTitle through the host UI and gives
// null, with nothing of the track left in any pool: "Invalid Track Version
// Number" (bad version, bad class or schema, cut short or malformed), "Out
// of Memory!!!!." (the pool cannot be reserved or hold it), "There is
// something wrong with this file." (the file cannot be read), "An unknown
// problem occurred while reading this file." (anything else). On success
// the names come from the path and loadedFromPath is set. Main thread only.
std::unique_ptr<CTrk> LoadTrackFile(const std::string& path, bool sharedPool);

// Writes the track (its current samples, a track made from a sound file
// included) to path. The file is written beside path and put in its place
// only when all of it is written, so a failure leaves any previous file as
// it was. A failure (the file cannot be made, written or put in place)
// shows "Too many files in this directory!", "Disk is full!" or
// "Unrecoverable error occurred trying to write file." and returns false.
// The wait cursor shows while it writes. Main thread only.
bool WriteTrackFile(CTrk& track, const std::string& path);

// Writes track's settings and blocks with the samples of samplesOf to path,
// like WriteTrackFile. Used to save a track's settings over the samples as
// they are in the file the track came from.
bool WriteTrackFileWithSamplesOf(CTrk& track, const CTrk& samplesOf, const std::string& path);

}  // namespace tavrin::tracks
