#pragma once

#include "tracks/Trk.h"

#include <ostream>
#include <string>

namespace tavrin::shell {

// What a track holds, as one JSON object: the file's version and estimate,
// the track's settings, the adaptation settings, both tracks' settings
// with their sequences as event lists ([ticks, status, data 1, data 2]),
// the direction settings with the cancel table, and every sample's fields
// with its PCM length in bytes. Rewinds both sequences.
void WriteTrackJson(tracks::CTrk& track, std::ostream& out);

// What a sound file is, as one JSON object: its type, rate, channels,
// bytes per sample, frames and duration in seconds. False (nothing
// written) when the sound-file layer cannot open it.
bool WriteSoundJson(const std::string& path, std::ostream& out);

// What a performance data file (.pfm) or a preferences file (.prf) holds:
// every field of its record as one JSON object. False, with the record's
// corrupt-file text shown through the host, when the file does not read.
bool WritePerformanceJson(const std::string& path, std::ostream& out);
bool WritePreferencesJson(const std::string& path, std::ostream& out);

// What a mix file holds without loading its tracks: its settings, each
// slot's stored names and mixing settings, the recorded performance (its
// events with their playing time) and the ending preferences. False, with
// the mix reader's message shown through the host, when it does not read.
bool WriteMixJson(const std::string& path, std::ostream& out);

// What an older song file (.sng) turns into when it is opened: the mix's
// name, tempo and key and, per converted slot, the track's name, samples
// and sequence sizes. False, with the reader's message shown through the
// host, when it does not read.
bool WriteSongJson(const std::string& path, std::ostream& out);

// What a graphics data file (.mdf) holds: the header (magic, table
// offset, entry count) and every entry's number, name, position, size in
// bytes and its bitmap's width, height and depth (null when the entry's
// bytes do not read as a bitmap). False, with the archive reader's message
// shown through the host, when the directory does not read.
bool WriteGraphicsJson(const std::string& path, std::ostream& out);

}  // namespace tavrin::shell
