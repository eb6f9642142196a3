// What an older song file (".sng", versions 1 and 9) brings into a mix
// beyond its tracks: the samples no converted track plays.
#pragma once

#include "core/SampleList.h"

namespace tavrin::song {

// The samples live in the pool the song read the file in and go back there
// with this holder. Owned by the song that read the file. Main thread only.
struct COldSongData {
  // Null entries are holes.
  core::SampleList samples;
};

}  // namespace tavrin::song
