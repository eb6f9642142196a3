// Writing and copying a mix's track files before the mix is saved.
#include "song/Song.h"

namespace tavrin::song {

int CSong::SaveTrackFiles() { return -1; }

}  // namespace tavrin::song
