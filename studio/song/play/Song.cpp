/*
 * Keeps the shared parts of a mix in step as tracks enter and leave its slots. A leaving track
 * first has its samples taken out of `songSamples` and, if the knobs act on it, `currentTrack`
 * moved to the slot's placeholder. An entering one may set the mix's key and tempo, and the total
 * size is then checked against the memory limit. That limit and its warning mark are process-wide,
 * so songs share them.
 */
#include "song/play/Song.h"

#include "core/Exceptions.h"
#include "platform/Paths.h"
#include "platform/Timer.h"
#include "song/document/KnobRanges.h"
#include "song/play/Synth.h"
#include "song/settings/ProcessSettings.h"
#include "song/settings/WarningMessage.h"
#include "tracks/DirectionTrack.h"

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

}  // namespace

uint32_t MemoryLimit() { return memoryLimit; }
void SetMemoryLimit(uint32_t megabytes) { memoryLimit = megabytes; }
bool MemoryWarningShown() { return memoryWarningShown; }
void ClearMemoryWarning() { memoryWarningShown = false; }

CSong::CSong(const CPreferences& global)
    : CMixDocument(global),
      globalPreferences(global),
      events(*this, *this, snapshots),
      recorder(performance) {
  for (core::PoolPtr<tracks::CTrack>& track : scratch) track = std::make_unique<tracks::CTrack>();
  currentTrack = &SlotTrack(0);
  for (int k = 0; k < kSnapshotCount; ++k) events.InitSnapshot(Snapshot(k));
}

CSong::~CSong() {
}

void CSong::Attach(PanelSink* sink, CSynth* songSynth) {
  // Falling back to `nullPanel` keeps `panel` from being null, which Panel() relies on when it
  // dereferences it; `synth` may stay null.
  panel = sink != nullptr ? sink : &nullPanel;
  synth = songSynth;
}

void CSong::EmptySlot(int slot) {
  CSlot& s = SlotAt(slot);
  if (s.track == nullptr) return;
  s.track->RemoveSamplesFrom(songSamples);
  // Must come before the reset, or `currentTrack` would point at a destroyed track.
  if (currentTrack == s.track.get()) currentTrack = s.placeholder.get();
  s.track.reset();
}

// When the slot is out of range or holds only its placeholder, `taken` is left as the caller
// passed it.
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
  // Whatever the caller's pointer still held is destroyed here; a call refused above leaves it
  // alone.
  if (previous != nullptr) previous->reset();
  if (previous != nullptr && s.track != nullptr) {
    s.track->RemoveSamplesFrom(songSamples);
    if (currentTrack == s.track.get()) currentTrack = s.placeholder.get();
    *previous = std::move(s.track);
  }
  // Does nothing when the track was just moved to `previous`.
  EmptySlot(slot);

  const auto& directory = preferences.directories[static_cast<size_t>(slot)];
  track->SetPan(preferences.autoPanning != 0 ? directory.pan : track->Pan());

  if (keySet == 0 && track->key != 0) {
    songKey = track->key;
    keySet = 1;
  }
  if (tempoSet == 0 && tempoChanged == 0 && track->tempo > 0.0f) {
    SetTempo(track->tempo, 1);
    // Reads the tempo back after SetTempo's clamp, so a track at 1200 stores 999.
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
  // Whole megabytes, rounded down: with a limit of 31, a total of 29.9 counts as 29 and stays
  // quiet, while 30 warns, once until ClearMemoryWarning.
  uint64_t megabytes = bytes / kMegabyte;
  if (megabytes + 1 < memoryLimit || memoryWarningShown) return;
  char text[256];
  // A string_view need not end in a terminator, so a temporary string supplies one for snprintf.
  std::snprintf(text, sizeof text, std::string(kMemoryWarningFormat).c_str(),
                static_cast<int>(memoryLimit));
  ShowWarning(kWarningLevel1, text);
  memoryWarningShown = true;
}

tracks::CDirectionTrack& CSong::DirectionTrack(int slot) { return *SlotTrack(slot).directionTrack; }
tracks::CTrack& CSong::MainTrack(int slot) { return *SlotTrack(slot).track; }
tracks::CTrack& CSong::ScratchTrack(int slot) {
  return *scratch[static_cast<size_t>(slot == kBasicTrack ? 0 : slot)];
}

int16_t CSong::KeyOffset(int slot) const { return SlotTrack(slot).Pitch(); }
int16_t CSong::Volume(int slot) const { return SlotTrack(slot).Volume(); }
void CSong::SetVolume(int slot, int16_t value) {
  // Clamped before the narrowing cast, which would turn 300 into 44 and -1 into 255.
  SlotTrack(slot).SetVolume(static_cast<uint8_t>(std::clamp<int16_t>(value, 0, kMaxVolume)));
}
int16_t CSong::Pan(int slot) const { return SlotTrack(slot).Pan(); }
void CSong::SetPan(int slot, int16_t value) {
  SlotTrack(slot).SetPan(static_cast<uint8_t>(std::clamp<int16_t>(value, 0, kMaxPan)));
}
int16_t CSong::Pitch(int slot) const { return SlotTrack(slot).Pitch(); }
void CSong::SetPitch(int slot, int16_t semitones) {
  // Pitch keeps its sign, so the range runs both ways from 0.
  SlotTrack(slot).SetPitch(std::clamp<int16_t>(semitones, -kMaxPitch, kMaxPitch));
}

}  // namespace tavrin::song
