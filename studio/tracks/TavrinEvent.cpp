#include "tracks/TavrinEvent.h"

#include "core/Archive.h"

namespace tavrin::tracks {

namespace {
core::CObject* CreateTavrinEvent() { return new CTavrinEvent; }
}  // namespace

const core::CRuntimeClass CTavrinEvent::runtimeClass = {"CTavrinEvent", 1, &CreateTavrinEvent};

void CTavrinEvent::Serialize(core::CArchive& archive) {
  if (archive.IsStoring()) {
    version = kVersion;
    archive << version << time << kind << slot << state << realValue;
    return;
  }
  loaded = 0;
  int16_t storedVersion = 0;
  archive >> storedVersion;
  if (storedVersion != version) return;
  // The rest is read in full before any field changes, so a record cut
  // short leaves the fields as they were.
  archive.RequireBytes(kStoredBytes - 2);
  archive >> time >> kind >> slot >> state >> realValue;
  loaded = 1;
}

}  // namespace tavrin::tracks
