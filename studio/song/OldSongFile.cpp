// Reading older song files (versions 1 and 9) and converting them into
// tracks.
#include "song/OldSongFile.h"

#include "core/Exceptions.h"
#include "song/Song.h"

#include <string>

namespace tavrin::song {

COldSongData::~COldSongData() = default;

void CSong::LoadOldSong(core::CArchive&, uint16_t fileVersion) {
  throw core::CArchiveException(core::CArchiveException::badSchema,
                                "song file version " + std::to_string(fileVersion));
}

void CSong::SetNameFromPath(const std::string&) {}
void CSong::RenameTracks() {}

}  // namespace tavrin::song
