#include "song/document/OldSongData.h"

#include "core/Sample.h"
#include "core/VGlobal.h"

namespace tavrin::song {

COldSongData::~COldSongData() {
  core::CPoolScope scope(*pool);
  for (core::CSample* sample : samples) delete sample;
}

}  // namespace tavrin::song
