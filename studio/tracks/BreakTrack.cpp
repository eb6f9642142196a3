/*
 * Saves and loads a CBreakTrack as the base track block followed by 19 bytes of its own.
 */
#include "tracks/BreakTrack.h"

#include "core/Archive.h"

namespace tavrin::tracks {

namespace {
core::CObject* CreateBreakTrack() { return new CBreakTrack; }
}  // namespace

const core::CRuntimeClass CBreakTrack::runtimeClass = {"CBreakTrack", 9, &CreateBreakTrack};

void CBreakTrack::Serialize(core::CArchive& archive) {
  CTrack::Serialize(archive);
  if (archive.IsStoring()) {
    archive << breakValue1 << breakValue3 << breakValue2;
    archive.Write(breakBlock, sizeof breakBlock);
    return;
  }
  if (hasSequence != 1) return;
  // 3 + 16 = 19 bytes are asked for before the first field is overwritten; without a loaded
  // sequence all fields keep their values.
  archive.RequireBytes(3 + sizeof breakBlock);
  archive >> breakValue1 >> breakValue3 >> breakValue2;
  archive.Read(breakBlock, sizeof breakBlock);
}

}  // namespace tavrin::tracks
