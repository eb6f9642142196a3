// What an older song file (".sng", versions 1 and 9) brings into a song
// beyond its tracks, and the reader's access to the song's slots.
#pragma once

#include "core/Archive.h"

#include <cstdint>
#include <vector>

namespace tavrin::core {
class CSample;
class CVGlobal;
}  // namespace tavrin::core

namespace tavrin::song {

class CSong;

// The samples of an older song file that no converted track plays. They
// live in the pool the song read the file in and go back there with this
// holder. Owned by the song that read the file. Main thread only.
struct COldSongData {
  COldSongData() = default;
  ~COldSongData();
  COldSongData(const COldSongData&) = delete;
  COldSongData& operator=(const COldSongData&) = delete;

  // Owned; null entries are holes.
  std::vector<core::CSample*> samples;
};

}  // namespace tavrin::song
