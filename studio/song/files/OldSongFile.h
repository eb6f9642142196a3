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
  explicit COldSongData(core::CVGlobal& samplePool) : pool(&samplePool) {}
  ~COldSongData();
  COldSongData(const COldSongData&) = delete;
  COldSongData& operator=(const COldSongData&) = delete;

  core::CVGlobal* pool;
  // Owned; null entries are holes.
  std::vector<core::CSample*> samples;
};

// Steps over one stored picture of an older song file (2 bytes x, 2 bytes
// y, a bitmap file of the size its 14-byte file header gives). Returns
// whether the picture would build: the type "BM", a size of at least 14
// bytes that the file holds, an info header (40 bytes or more) or core
// header (12 bytes), a colour table (the colours-used count, else 2, 16 or
// 256 by depth; none for other depths) that fits the bitmap, a width above
// 0, a height other than 0 and, uncompressed, the pixel rows inside the
// bitmap. On false the stream is left where the check stopped and the
// reader must stop. Raises endOfFile only when the position itself is cut.
bool SkipStoredGraphic(core::CArchive& archive);

}  // namespace tavrin::song
