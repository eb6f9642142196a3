// Saving a mix: its track files first (by the copy mode of the mix's
// preferences), then the mix file itself.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::song {

class CMixDocument;

// The caption of a failed mix write.
inline constexpr std::string_view kSaveErrorTitle = "Error";

// Saves song as the mix file at path: savePath := path and mixDirectory :=
// its folder (so that copied track files lie beside the mix), then the
// track files by the copy mode (as SaveTrackFiles) and the mix itself.
// Tracks whose files share a name get distinct ones beside the mix
// ("Kick.trk", "Kick-2.trk"), which the saved mix names; a track with no
// file of its own (one made from an older song file) is written beside
// the mix in every mode but 2. The room on the disk is checked first;
// every file is then written in full beside its final name, and all take
// their names only once all are complete. A failure (no room, a source
// that cannot be read, a file that cannot be made, written or put in
// place) shows what failed captioned kSaveErrorTitle, leaves the folders,
// any previous file at path, the tracks' names and modified as they were;
// success clears modified. Returns whether the mix was written. The wait
// cursor shows while it writes. Main thread only.
bool SaveMixFile(CMixDocument& song, const std::string& path);

// Writes or copies the mix's track files by the preferences' copy mode
// before the mix itself is saved, as SaveMixFile does; 0, or -1 after a
// message, with nothing written (also when the mix has no save path).
int SaveTrackFiles(CMixDocument& mix);

// Whether path names a file the song plays: the track file or sound file
// of a slot's track or of the basic track (the file it was read from, and
// the one it is now kept at), the same file under another name included.
bool IsFileOfMix(const CMixDocument& song, const std::string& path);

// Copies the file at from to to, overwriting: the copy is written beside
// to and takes its place only when complete, so a failure leaves a
// previous file at to as it was. Returns false on any failure.
bool CopyFileReplacing(const std::string& from, const std::string& to);

}  // namespace tavrin::song
