/*
 * Stores a mix in its file layout and reads it back. WriteMix and CMixImage::Read walk the same
 * fields in the same order, with WriteSlotEntry and ReadSlotEntry doing so for each slot, so a
 * change to one side needs the same change to the other. Loading fills a CMixImage, not the
 * document; ApplySlotEntry then carries a slot's entry over to a track. The file version decides
 * which slot fields are present, and ReadFile turns whatever goes wrong into a message and false.
 */
#include "song/files/MixFile.h"

#include "core/DiskFile.h"
#include "core/Exceptions.h"
#include "platform/HostUi.h"
#include "song/document/MixDocument.h"

#include <new>

namespace tavrin::song {

namespace {

// The thirteen values from pitch to timeShift, 58 bytes in all, present in every version read
// here.
constexpr uint32_t kBaseSettingsBytes = 2 + 4 * 8 + 4 * 4 + 1 + 1 + 2 + 4;
constexpr uint32_t kExtrasBytes = tracks::kExtraValues * 8 + tracks::kExtraWords * 2;

}  // namespace

// The text depends on the exception's type alone, so an unknown version and a bar without beats
// both show the invalid mix text.
std::string_view MixReadFailureText(const std::exception& failure) {
  if (dynamic_cast<const core::CArchiveException*>(&failure) != nullptr) return kInvalidMixText;
  if (dynamic_cast<const core::CFileException*>(&failure) != nullptr) return kBadFileText;
  if (dynamic_cast<const core::CMemoryException*>(&failure) != nullptr ||
      dynamic_cast<const std::bad_alloc*>(&failure) != nullptr) {
    return kMixNoMemoryText;
  }
  return kUnknownProblemText;
}

void RequireBeatsInBar(uint16_t beatsPerBar) {
  if (beatsPerBar == 0) {
    throw core::CArchiveException(core::CArchiveException::generic, "a mix whose bar holds no beats");
  }
}

// Gives 1 for 0.5 and 999 for 1,200. A value that is not a number fails both comparisons and also
// becomes 1.
float TempoInRange(float tempo) {
  if (tempo > 999.0f) return 999.0f;
  return tempo >= 1.0f ? tempo : 1.0f;
}

// Must add up to exactly what ReadSlotEntry reads after the two strings. Version 27 needs 58
// bytes, version 28 the extras as well, and versions 29 and 30 each 4 more.
uint32_t SlotSettingsBytes(uint16_t fileVersion) {
  uint32_t bytes = kBaseSettingsBytes;
  if (fileVersion >= 29) bytes += 4;
  if (fileVersion >= 30) bytes += 4;
  if (fileVersion >= 28) bytes += kExtrasBytes;
  return bytes;
}

// An empty slot loses only its names; its settings are written all the same. A track without a
// direction track writes zeros, so the numbers take the same room in each entry.
void WriteSlotEntry(core::CArchive& archive, const tracks::CTrk& track, bool empty) {
  archive.WriteString(empty ? std::string() : track.fileName);
  archive.WriteString(empty ? std::string() : track.path);
  archive << track.pitch << track.targetKey << track.keyCompensation << track.pitchRatio
          << track.timeRatio << track.matchKey << track.compensateKeyShift << track.autoPitch
          << track.autoTimeScale << track.pan << track.volume << track.swing << track.timeShift;
  const tracks::CDirectionTrack* direction = track.directionTrack.get();
  archive << (direction != nullptr ? direction->longRelease : int32_t{0});
  archive << (direction != nullptr ? direction->LoopTicks() : uint32_t{0});
  for (double value : track.extraValues) archive << value;
  for (int16_t word : track.extraWords) archive << word;
}

void WriteMix(CMixDocument& mix, core::CArchive& archive) {
  // Comes before the version is written, because the slot entries below are written with all their
  // fields, whichever version the mix was read from.
  mix.MarkCurrentVersion();
  const CMixSettings& settings = mix.Settings();
  archive << mix.Version();
  archive.WriteString(settings.mixName);
  archive.WriteString(settings.extraName);
  archive << settings.tempo << settings.reservedAfterTempo1 << settings.reservedAfterTempo2
          << settings.sixteenBit << settings.reservedAfterSixteenBit << settings.beatsPerBar
          << settings.loopBars << settings.trackGainStep << settings.reservedAfterGainStep1
          << settings.reservedAfterGainStep2 << settings.songKey;
  archive.WriteString(settings.mixDirectory);
  const bool basicEmpty = mix.IsPlaceholder(kBasicTrack);
  archive.WriteString(basicEmpty ? std::string() : mix.SlotTrack(kBasicTrack).fileName);
  archive.WriteString(basicEmpty ? std::string() : mix.SlotTrack(kBasicTrack).path);
  archive << settings.tracksRelative;
  for (int s = 0; s < kSlotCount; ++s) WriteSlotEntry(archive, mix.SlotTrack(s), mix.IsPlaceholder(s));
  mix.Performance().Serialize(archive);
  mix.EditParameterBlock().Serialize(archive);
  // Snapshots are interleaved: word 0 of each snapshot, then word 1 of each, and so on. Swapping
  // the loops would change the file.
  for (int w = 0; w < CPerformanceState::kWords; ++w) {
    for (int k = 0; k < kSnapshotCount; ++k) archive << mix.Snapshot(k).words[static_cast<size_t>(w)];
  }
  mix.EditPreferences().Serialize(archive);
  archive << settings.reservedTrailer1 << settings.reservedTrailer2 << uint32_t{0}
          << settings.reservedTrailer4;
}

CMixSlotEntry ReadSlotEntry(core::CArchive& archive, uint16_t fileVersion) {
  CMixSlotEntry entry;
  entry.fileName = archive.ReadString();
  entry.path = archive.ReadString();
  archive.RequireBytes(SlotSettingsBytes(fileVersion));
  archive >> entry.pitch >> entry.targetKey >> entry.keyCompensation >> entry.pitchRatio >>
      entry.timeRatio >> entry.matchKey >> entry.compensateKeyShift >> entry.autoPitch >>
      entry.autoTimeScale >> entry.pan >> entry.volume >> entry.swing >> entry.timeShift;
  // The order in the file is not the order of the versions: the fields of 29 and 30 stand before
  // the extras of 28. In a version 28 file the extras follow timeShift directly, and the two
  // skipped fields keep the entry's defaults.
  if (fileVersion >= 29) archive >> entry.longRelease;
  if (fileVersion >= 30) archive >> entry.loopTicks;
  if (fileVersion >= 28) {
    for (double& value : entry.extraValues) archive >> value;
    for (int16_t& word : entry.extraWords) archive >> word;
  }
  return entry;
}

// Sets only part of the entry: the keys, ratios and automatic matching values are not applied
// here. The version tests keep defaults of fields an older file lacks from overwriting the track's
// own values.
void ApplySlotEntry(tracks::CTrk& track, const CMixSlotEntry& entry, uint16_t fileVersion) {
  track.SetVolume(entry.volume);
  track.SetPan(entry.pan);
  track.SetPitch(entry.pitch);
  track.SetSwing(entry.swing);
  track.SetTimeShift(entry.timeShift);
  if (track.directionTrack != nullptr) {
    if (fileVersion >= 29) track.directionTrack->longRelease = entry.longRelease;
    if (fileVersion >= 30) track.directionTrack->SetLoopTicks(entry.loopTicks);
  }
  if (fileVersion >= 28) {
    std::copy(entry.extraValues.begin(), entry.extraValues.end(), std::begin(track.extraValues));
    std::copy(entry.extraWords.begin(), entry.extraWords.end(), std::begin(track.extraWords));
  }
}

// Expects the archive just past the version number, which ReadFile has taken. Fields are filled as
// they are read, so an exception halfway leaves a partly filled image that must not be used.
void CMixImage::Read(core::CArchive& archive, uint16_t fileVersion) {
  if (fileVersion < 27 || fileVersion > 30) {
    throw core::CArchiveException(core::CArchiveException::badSchema,
                                  "mix file version " + std::to_string(fileVersion));
  }
  version = fileVersion;
  mixName = archive.ReadString();
  extraName = archive.ReadString();
  archive >> tempo >> reservedAfterTempo1 >> reservedAfterTempo2 >> sixteenBit >>
      reservedAfterSixteenBit >> beatsPerBar >> loopBars >> trackGainStep >>
      reservedAfterGainStep1 >> reservedAfterGainStep2 >> songKey;
  RequireBeatsInBar(beatsPerBar);
  tempo = TempoInRange(tempo);
  mixDirectory = archive.ReadString();
  basicFileName = archive.ReadString();
  basicPath = archive.ReadString();
  archive >> tracksRelative;
  for (CMixSlotEntry& entry : entries) entry = ReadSlotEntry(archive, fileVersion);
  performance->Serialize(archive);
  parameterBlock.Serialize(archive);
  archive.RequireBytes(CPerformanceState::kWords * snapshots.size() * 2);
  for (int w = 0; w < CPerformanceState::kWords; ++w) {
    for (CPerformanceState& snapshot : snapshots) archive >> snapshot.words[static_cast<size_t>(w)];
  }
  preferences.Serialize(archive);
  // Read only to step over the zero WriteMix puts before the last trailer word.
  int32_t reservedWord;
  archive >> reservedTrailer1 >> reservedTrailer2 >> reservedWord >> reservedTrailer4;
}

bool CMixImage::ReadFile(const std::string& path) {
  try {
    core::CDiskFile file(path, core::CDiskFile::Mode::Read);
    core::CArchive archive(file, core::CArchive::load, core::CArchive::kSongBufferSize);
    uint16_t fileVersion = 0;
    archive >> fileVersion;
    Read(archive, fileVersion);
  } catch (const std::exception& failure) {
    platform::Host().ShowMessage(MixReadFailureText(failure));
    return false;
  }
  return true;
}

}  // namespace tavrin::song
