// Saving a mix: its track files first (by the copy mode of the mix's
// preferences), then the mix file itself.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::song {

class CSong;

// The caption of a failed mix write.
inline constexpr std::string_view kSaveErrorTitle = "Error";

// Saves song as the mix file at path: savePath := path and mixDirectory :=
// its folder (so that copied track files lie beside the mix), then
// SaveTrackFiles, then the mix itself, written beside path and put in its
// place only when complete. A failure (the track files, or the mix file
// cannot be made, written or put in place) shows the write failure's text
// captioned kSaveErrorTitle (the track writer shows its own), leaves any
// previous file at path as it was and modified as it was; success clears
// modified. Returns whether the mix was written. The wait cursor shows
// while it writes. Main thread only.
bool SaveMixFile(CSong& song, const std::string& path);

// Copies the file at from to to, overwriting: the copy is written beside
// to and takes its place only when complete, so a failure leaves a
// previous file at to as it was. Returns false on any failure.
bool CopyFileReplacing(const std::string& from, const std::string& to);

}  // namespace tavrin::song
