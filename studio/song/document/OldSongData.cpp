/*
 * Deletes each sample left in the list; deleting a null hole does nothing.
 */
#include "song/document/OldSongData.h"

#include "core/Sample.h"
#include "core/VGlobal.h"

namespace tavrin::song {

COldSongData::~COldSongData() {
  for (core::CSample* sample : samples) delete sample;
}

}  // namespace tavrin::song
