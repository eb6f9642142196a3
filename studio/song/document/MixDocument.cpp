/*
 * Keeps each slot as a pair: a placeholder the constructor makes, and a loaded track that may be
 * null. SlotTrack falls back on the placeholder, so callers get a real object either way, and the
 * null track is what marks a slot as empty. The rest derives the mix's name and directory from a
 * path and stores what the next read is to use.
 */
#include "song/document/MixDocument.h"

#include "platform/Paths.h"
#include "tracks/DirectionTrack.h"
#include "tracks/Track.h"

namespace tavrin::song {

namespace {

// The placeholder gets new track objects of its own, so code that reaches through an empty slot's
// CTrk finds both pointers set.
std::unique_ptr<tracks::CTrk> MakePlaceholder() {
  auto placeholder = std::make_unique<tracks::CTrk>();
  placeholder->ClearOwnsPool();
  placeholder->name = std::string(kEmptyTrackName);
  placeholder->fileName.clear();
  placeholder->path.clear();
  placeholder->track = std::make_unique<tracks::CTrack>();
  placeholder->directionTrack = std::make_unique<tracks::CDirectionTrack>();
  return placeholder;
}

}  // namespace

// The index is not checked: callers pass 0 to 15 or kBasicTrack, and a negative value would become
// a huge size_t.
CMixDocument::CSlot& CMixDocument::SlotAt(int slot) { return slots[static_cast<size_t>(slot)]; }
const CMixDocument::CSlot& CMixDocument::SlotAt(int slot) const { return slots[static_cast<size_t>(slot)]; }

tracks::CTrk& CMixDocument::SlotTrack(int slot) {
  CSlot& s = SlotAt(slot);
  return s.track != nullptr ? *s.track : *s.placeholder;
}

const tracks::CTrk& CMixDocument::SlotTrack(int slot) const {
  const CSlot& s = SlotAt(slot);
  return s.track != nullptr ? *s.track : *s.placeholder;
}

tracks::CTrk& CMixDocument::Placeholder(int slot) { return *SlotAt(slot).placeholder; }

bool CMixDocument::IsPlaceholder(int slot) const { return SlotAt(slot).track == nullptr; }

bool CMixDocument::AllSlotsEmpty() const {
  for (int s = 0; s <= kBasicTrack; ++s) {
    if (!IsPlaceholder(s)) return false;
  }
  return true;
}

CMixDocument::CMixDocument(const CPreferences& globalPreferences)
    : homePool(*core::CurrentPool), preferences(globalPreferences) {
  for (CSlot& slot : slots) slot.placeholder = MakePlaceholder();
  parameterBlock.ApplySongDefaults();
}

CMixDocument::~CMixDocument() {
  for (CSlot& slot : slots) {
    slot.track.reset();
    slot.placeholder.reset();
  }
}

void CMixDocument::SetMixDirectoryFrom(const std::string& path) {
  mixDirectory = platform::PathFolder(path);
}

void CMixDocument::SetNameFromPath(const std::string& path) {
  const std::string fileName = platform::PathFileName(path);
  // Only the last full stop counts: "Night.v2.mix" gives "Night.v2".
  size_t stop = fileName.find_last_of('.');
  mixName = stop == std::string::npos ? fileName : fileName.substr(0, stop);
}

void CMixDocument::RenameTracks() {
  Placeholder(kBasicTrack).SetName(mixName + "B");
  for (int s = 0; s < kSlotCount; ++s) {
    // With mixName "Jam" the track in slot 3 becomes "Jam3"; an empty slot is passed over.
    if (!IsPlaceholder(s)) SlotTrack(s).SetName(mixName + std::to_string(s));
  }
}

void CMixDocument::PrepareRead(const std::string& directory, std::optional<float> readTempo,
                               std::optional<int16_t> readKey) {
  openDirectory = directory;
  loadTempo = readTempo;
  loadKey = readKey;
  loaded = 0;
}

}  // namespace tavrin::song
