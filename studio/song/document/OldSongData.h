// What an older song file (".sng", versions 1 and 9) brings into a mix
// beyond its tracks: the samples no converted track plays.
#pragma once

#include <vector>

namespace tavrin::core {
class CSample;
class CVGlobal;
}  // namespace tavrin::core

namespace tavrin::song {

// The samples live in the pool the song read the file in and go back there
// with this holder. Owned by the song that read the file. Main thread only.
struct COldSongData {
  COldSongData() = default;
  ~COldSongData();
  COldSongData(const COldSongData&) = delete;
  COldSongData& operator=(const COldSongData&) = delete;

  // Owned; null entries are holes.
  std::vector<core::CSample*> samples;
};

}  // namespace tavrin::song
