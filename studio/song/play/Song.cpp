#include "song/play/Song.h"

#include "core/Exceptions.h"
#include "platform/HostUi.h"
#include "platform/Paths.h"
#include "platform/Timer.h"
#include "song/files/MixFile.h"
#include "song/files/OldSongFile.h"
#include "song/play/KnobRanges.h"
#include "song/play/Synth.h"
#include "song/settings/ProcessSettings.h"
#include "song/settings/WarningMessage.h"
#include "tracks/TrackAdapt.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

namespace tavrin::song {

const core::CRuntimeClass CSong::runtimeClass = {"CSong", 9, nullptr};

namespace {

uint32_t memoryLimit = 31;
bool memoryWarningShown = false;

constexpr uint32_t kMegabyte = 1048576;

// Shows a progress bar for the mix read and removes it however the read
// ends.
class CMixProgress {
 public:
  CMixProgress() {
    platform::ProgressBarSpec spec;
    spec.x = 48;
    spec.y = 62;
    spec.width = 88;
    spec.height = 8;
    spec.steps = 19;
    id = platform::Host().CreateProgressBar(spec);
  }
  ~CMixProgress() { platform::Host().RemoveProgressBar(id); }
  CMixProgress(const CMixProgress&) = delete;
  CMixProgress& operator=(const CMixProgress&) = delete;
  void Step() { platform::Host().StepProgressBar(id); }

 private:
  platform::ProgressId id = 0;
};

}  // namespace

uint32_t MemoryLimit() { return memoryLimit; }
void SetMemoryLimit(uint32_t megabytes) { memoryLimit = megabytes; }
bool MemoryWarningShown() { return memoryWarningShown; }
void ClearMemoryWarning() { memoryWarningShown = false; }

CSong::CSong(const CPreferences& global)
    : preferences(global),
      globalPreferences(global),
      homePool(*core::CurrentPool),
      events(*this, *this),
      oldSong() {
  for (CSlot& slot : slots) slot.placeholder = MakePlaceholder();
  for (core::PoolPtr<tracks::CTrack>& track : scratch) track = std::make_unique<tracks::CTrack>();
  parameterBlock.ApplySongDefaults();
  currentTrack = &SlotTrack(0);
  for (int k = 0; k < kSnapshotCount; ++k) events.InitSnapshot(events.Snapshot(k));
}

CSong::~CSong() {
  for (CSlot& slot : slots) {
    slot.track.reset();
    slot.placeholder.reset();
  }
}

std::unique_ptr<tracks::CTrk> CSong::MakePlaceholder() {
  auto placeholder = std::make_unique<tracks::CTrk>();
  placeholder->ClearOwnsPool();
  placeholder->name = std::string(kEmptyTrackName);
  placeholder->fileName.clear();
  placeholder->path.clear();
  placeholder->track = std::make_unique<tracks::CTrack>();
  placeholder->directionTrack = std::make_unique<tracks::CDirectionTrack>();
  return placeholder;
}

CSong::CSlot& CSong::SlotAt(int slot) { return slots[static_cast<size_t>(slot)]; }
const CSong::CSlot& CSong::SlotAt(int slot) const { return slots[static_cast<size_t>(slot)]; }

tracks::CTrk& CSong::SlotTrack(int slot) {
  CSlot& s = SlotAt(slot);
  return s.track != nullptr ? *s.track : *s.placeholder;
}

const tracks::CTrk& CSong::SlotTrack(int slot) const {
  const CSlot& s = SlotAt(slot);
  return s.track != nullptr ? *s.track : *s.placeholder;
}

tracks::CTrk& CSong::Placeholder(int slot) { return *SlotAt(slot).placeholder; }

bool CSong::IsPlaceholder(int slot) const { return SlotAt(slot).track == nullptr; }

bool CSong::AllSlotsEmpty() const {
  for (int s = 0; s <= kBasicTrack; ++s) {
    if (!IsPlaceholder(s)) return false;
  }
  return true;
}

void CSong::SetMixDirectoryFrom(const std::string& path) {
  mixDirectory = platform::PathFolder(path);
}

void CSong::Attach(PanelSink* sink, CSynth* songSynth) {
  panel = sink != nullptr ? sink : &nullPanel;
  synth = songSynth;
}

void CSong::EmptySlot(int slot) {
  CSlot& s = SlotAt(slot);
  if (s.track == nullptr) return;
  s.track->RemoveSamplesFrom(songSamples);
  if (currentTrack == s.track.get()) currentTrack = s.placeholder.get();
  s.track.reset();
}

void CSong::RemoveTrack(int slot, std::unique_ptr<tracks::CTrk>* taken) {
  if (slot < 0 || slot >= kSlotCount) return;
  CSlot& s = SlotAt(slot);
  if (s.track == nullptr) return;
  modified = 1;
  fresh = 0;
  if (taken == nullptr) {
    EmptySlot(slot);
    return;
  }
  s.track->RemoveSamplesFrom(songSamples);
  if (currentTrack == s.track.get()) currentTrack = s.placeholder.get();
  *taken = std::move(s.track);
}

void CSong::DestroyTrack(std::unique_ptr<tracks::CTrk> track) { track.reset(); }

int CSong::InstallTrack(std::unique_ptr<tracks::CTrk> track, int slot,
                        std::unique_ptr<tracks::CTrk>* previous) {
  if (track == nullptr || slot < 0 || slot >= kSlotCount) return -1;
  CSlot& s = SlotAt(slot);
  if (previous != nullptr) previous->reset();
  if (previous != nullptr && s.track != nullptr) {
    s.track->RemoveSamplesFrom(songSamples);
    if (currentTrack == s.track.get()) currentTrack = s.placeholder.get();
    *previous = std::move(s.track);
  }
  EmptySlot(slot);

  const auto& directory = preferences.directories[static_cast<size_t>(slot)];
  track->SetPan(preferences.autoPanning != 0 ? directory.pan : track->Pan());

  if (keySet == 0 && track->key != 0) {
    songKey = track->key;
    keySet = 1;
  }
  if (tempoSet == 0 && tempoChanged == 0 && track->tempo > 0.0f) {
    SetTempo(track->tempo, 1);
    loadedTempo = tempo;
    tempoSet = 1;
  }

  modified = 1;
  fresh = 0;
  track->AddSamplesTo(songSamples);
  track->SetChannel(static_cast<uint8_t>(slot));
  s.track = std::move(track);
  CheckMemory();
  return 0;
}

void CSong::CheckMemory() {
  uint64_t bytes = 0;
  for (int s = 0; s < kSlotCount; ++s) {
    if (!IsPlaceholder(s)) bytes += SlotTrack(s).MemorySize(1.0);
  }
  uint64_t megabytes = bytes / kMegabyte;
  if (megabytes + 1 < memoryLimit || memoryWarningShown) return;
  char text[256];
  std::snprintf(text, sizeof text, std::string(kMemoryWarningFormat).c_str(),
                static_cast<int>(memoryLimit));
  ShowWarning(kWarningLevel1, text);
  memoryWarningShown = true;
}

void CSong::Serialize(core::CArchive& archive) {
  if (archive.IsStoring()) {
    StoreMix(archive);
    return;
  }
  uint16_t fileVersion;
  archive >> fileVersion;
  if (fileVersion == 1 || fileVersion == 9) {
    LoadOldSong(archive, fileVersion);
    return;
  }
  LoadMix(archive, fileVersion);
}

void CSong::StoreMix(core::CArchive& archive) {
  version = kMixVersion;
  archive << version;
  archive.WriteString(mixName);
  archive.WriteString(extraName);
  archive << tempo << storedByte1 << storedByte2 << sixteenBit << storedByte4 << beatsPerBar
          << loopBars << trackGainStep << storedByte5 << storedByte6 << songKey;
  archive.WriteString(mixDirectory);
  const bool basicEmpty = IsPlaceholder(kBasicTrack);
  archive.WriteString(basicEmpty ? std::string() : SlotTrack(kBasicTrack).fileName);
  archive.WriteString(basicEmpty ? std::string() : SlotTrack(kBasicTrack).path);
  archive << tracksRelative;
  for (int s = 0; s < kSlotCount; ++s) WriteSlotEntry(archive, SlotTrack(s), IsPlaceholder(s));
  recorder.performance.Serialize(archive);
  parameterBlock.Serialize(archive);
  for (int w = 0; w < CPerformanceState::kWords; ++w) {
    for (int k = 0; k < kSnapshotCount; ++k) {
      archive << events.Snapshot(k).words[static_cast<size_t>(w)];
    }
  }
  preferences.Serialize(archive);
  archive << trailerValue1 << trailerValue2 << uint32_t{0} << trailerValue4;
}

void CSong::LoadMix(core::CArchive& archive, uint16_t fileVersion) {
  CMixProgress progress;
  loaded = 0;

  // Every byte first: a bad file leaves the song as it was.
  CMixImage image(preferences);
  image.Read(archive, fileVersion);
  if (loadTempo.has_value()) {
    if (image.tempo > 0.0f) image.performance->ScaleTempos(static_cast<double>(*loadTempo) / image.tempo);
    image.tempo = *loadTempo;
  }
  if (loadKey.has_value()) image.songKey = *loadKey;

  // Then the tracks it names, before the song changes.
  tracks::SongFit fit;
  fit.key = image.songKey;
  fit.tempo = image.tempo;
  fit.tempoSet = 1;
  fit.wavFolder = globalPreferences.directories[CPreferences::kExportDirectory].path;
  const bool useMixPool = sharedPool != 0;
  auto trouble = [] {
    platform::Host().ShowMessage(kTroubleLoadingText, kTroubleLoadingTitle);
  };
  auto relative = [&](const std::string& fileName, const std::string& path) {
    return image.tracksRelative == 1 && !fileName.empty() ? openDirectory + fileName : path;
  };

  std::vector<CFileRead> read;
  std::string basicPath = relative(image.basicFileName, image.basicPath);
  if (!basicPath.empty()) {
    std::string found;
    std::unique_ptr<tracks::CTrk> basic;
    if (FindTrackFile(basicPath, found)) {
      read.push_back(CFileRead{kBasicTrack, found});
      tracks::SongFit plainFit = fit;
      basic = tracks::LoadTrackForSong(found, useMixPool, tracks::TrackLoadParameters{}, true,
                                       plainFit, false);
    }
    // A basic track that loads is not used: the basic track stays its
    // placeholder, as the mix plays without one.
    if (basic == nullptr) trouble();
  }
  progress.Step();

  enum class Outcome { keep, empty, install };
  std::array<Outcome, kSlotCount> outcome{};
  std::array<std::unique_ptr<tracks::CTrk>, kSlotCount> loadedTracks;
  for (int s = 0; s < kSlotCount; ++s) {
    const CMixSlotEntry& entry = image.entries[static_cast<size_t>(s)];
    outcome[static_cast<size_t>(s)] = Outcome::keep;
    std::string path = relative(entry.fileName, entry.path);
    std::string found;
    if (!path.empty() && FindTrackFile(path, found)) {
      read.push_back(CFileRead{s, found});
      tracks::TrackLoadParameters parameters;
      parameters.targetKey = entry.targetKey;
      parameters.keyCompensation = entry.keyCompensation;
      parameters.pitchRatio = entry.pitchRatio;
      parameters.timeRatio = entry.timeRatio;
      parameters.autoPitch = entry.autoPitch;
      parameters.autoTimeScale = entry.autoTimeScale;
      parameters.compensateKeyShift = entry.compensateKeyShift;
      parameters.matchKey = entry.matchKey;
      auto track = tracks::LoadTrackForSong(found, useMixPool, parameters, true, fit, false);
      if (track == nullptr) {
        trouble();
        outcome[static_cast<size_t>(s)] = Outcome::empty;
      } else {
        ApplySlotEntry(*track, entry, fileVersion);
        loadedTracks[static_cast<size_t>(s)] = std::move(track);
        outcome[static_cast<size_t>(s)] = Outcome::install;
      }
    }
    progress.Step();
  }

  // Now the whole mix goes in.
  version = fileVersion;
  fresh = 0;
  static_cast<CMixSettings&>(*this) = image;
  loadedTempo = image.tempo;
  mixDirectory = openDirectory;
  filesRead = std::move(read);
  tempoSet = 1;
  keySet = 1;
  for (int s = 0; s < kSlotCount; ++s) {
    switch (outcome[static_cast<size_t>(s)]) {
      case Outcome::keep:
        break;
      case Outcome::empty:
        EmptySlot(s);
        break;
      case Outcome::install:
        EmptySlot(s);
        InstallTrack(std::move(loadedTracks[static_cast<size_t>(s)]), s);
        break;
    }
  }
  recorder.performance.Clear();
  recorder.performance.Swap(*image.performance);
  parameterBlock = image.parameterBlock;
  for (int k = 0; k < kSnapshotCount; ++k) events.Snapshot(k) = image.snapshots[static_cast<size_t>(k)];
  preferences.CopyPreferences(image.preferences);
  preferences.version = image.preferences.version;
  for (size_t d = 0; d < CPreferences::kDirectoryCount; ++d) {
    preferences.directories[d].path = globalPreferences.directories[d].path;
  }
  loaded = 1;
  modified = 0;
}

tracks::CDirectionTrack& CSong::DirectionTrack(int slot) { return *SlotTrack(slot).directionTrack; }
tracks::CTrack& CSong::MainTrack(int slot) { return *SlotTrack(slot).track; }
tracks::CTrack& CSong::ScratchTrack(int slot) {
  return *scratch[static_cast<size_t>(slot == kBasicTrack ? 0 : slot)];
}

int16_t CSong::KeyOffset(int slot) const { return SlotTrack(slot).Pitch(); }
int16_t CSong::Volume(int slot) const { return SlotTrack(slot).Volume(); }
void CSong::SetVolume(int slot, int16_t value) {
  SlotTrack(slot).SetVolume(static_cast<uint8_t>(std::clamp<int16_t>(value, 0, kMaxVolume)));
}
int16_t CSong::Pan(int slot) const { return SlotTrack(slot).Pan(); }
void CSong::SetPan(int slot, int16_t value) {
  SlotTrack(slot).SetPan(static_cast<uint8_t>(std::clamp<int16_t>(value, 0, kMaxPan)));
}
int16_t CSong::Pitch(int slot) const { return SlotTrack(slot).Pitch(); }
void CSong::SetPitch(int slot, int16_t semitones) {
  SlotTrack(slot).SetPitch(std::clamp<int16_t>(semitones, -kMaxPitch, kMaxPitch));
}

}  // namespace tavrin::song
