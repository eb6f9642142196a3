// What an older song file (".sng", versions 1 and 9) brings into a song
// beyond its tracks: the song's own samples.
#pragma once

#include <vector>

namespace tavrin::core {
class CSample;
}

namespace tavrin::song {

// Owned by the song that read the file.
struct COldSongData {
  COldSongData() = default;
  ~COldSongData();
  COldSongData(const COldSongData&) = delete;
  COldSongData& operator=(const COldSongData&) = delete;

  // The song's samples, from the pool current when the file was read.
  std::vector<core::CSample*> samples;
};

}  // namespace tavrin::song
