// The panel of a song that plays on the feeding thread. The song's passes
// call it on that thread; it keeps the latest of every call and publishes
// the whole state after each pass through a triple buffer, which the
// window thread takes and applies to the real panel sink before a frame.
// Neither side locks, waits or allocates: the feeding side copies a few
// hundred bytes into its free buffer and swaps an index; the window side
// swaps an index and replays what changed since it last applied, in the
// order the calls came.
#pragma once

#include "song/display/PanelSink.h"
#include "song/document/PerformanceState.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace tavrin::song {

class CSong;

// What the feeding side last showed, each part with the serial of the
// call that set it (0: never).
struct CPanelSnapshot {
  enum Part {
    kTrack,
    kPan,
    kVolume,
    kPitch,
    kTempo,
    kBeat,
    kMeters,
    kLights,
    kMixingScreen,
    kMixInfo,
    kPreload,
    kExport,
    kPartCount
  };
  // A stored track name or mix line is cut to fit.
  static constexpr size_t kTextBytes = 128;

  std::array<uint64_t, kPartCount> serials{};
  int32_t trackSlot = 0;
  char trackName[kTextBytes] = {};
  int16_t trackPan = 0;
  int16_t trackVolume = 0;
  int16_t trackPitch = 0;
  int16_t pan = 0;
  int16_t volume = 0;
  int16_t pitch = 0;
  int32_t tempo = 0;
  // The serial of the latest tempo call that showed the knob whatever its
  // mode; the latest tempo call may have only stored its value.
  uint64_t tempoShownSerial = 0;
  uint32_t beat = 0;
  // The latest bar shown (a beat call with bar 0 leaves it) and its serial.
  uint32_t bar = 0;
  uint64_t barSerial = 0;
  uint32_t leftPeak = 0;
  uint32_t rightPeak = 0;
  CPerformanceState lights{};
  // The serial of the latest lights call that turned the turntable lights.
  uint64_t animateSerial = 0;
  bool mixingPlaying = false;
  char mixInfo[kTextBytes] = {};
  int32_t mixTempo = 0;
};

class CSnapshotPanel final : public PanelSink {
 public:
  // Feeding side. The song whose tracks ShowTrack reads, and whose state
  // words ShowMixingScreen sends as the lights (on the feeding thread,
  // which owns it); set before the song is handed over.
  void SetSong(const CSong* shown) { song = shown; }

  void ShowTrack(int slot) override;
  void ShowTrackValues(int slot, std::string_view name, int16_t pan, int16_t volume,
                       int16_t pitch) override;
  void ShowPanKnob(int16_t value) override;
  void ShowVolumeKnob(int16_t value) override;
  void ShowPitchKnob(int16_t value) override;
  void ShowTempoKnob(int32_t tempo, bool always) override;
  void ShowBeat(uint32_t beat, uint32_t bar) override;
  void ShowMeters(uint32_t left, uint32_t right) override;
  void ShowTrackLights(const CPerformanceState& record, bool animate) override;
  void ShowMixingScreen(bool playing) override;
  void ShowMixInfo(std::string_view text, int32_t tempo) override;
  void PreloadGraphics() override;
  void ExportStarted() override;

  // Feeding side: makes every call so far visible to Apply. Lock-free and
  // allocation-free.
  void Publish() noexcept;

  // Window side: the calls published since the last Apply, replayed into
  // `real` in the order they came, each with its latest values (a part
  // called several times in between is applied once). Returns whether
  // anything was applied.
  bool Apply(PanelSink& real);

 private:
  uint64_t Next() { return ++serial; }

  const CSong* song = nullptr;
  // Feeding side: the state as the calls left it.
  CPanelSnapshot state;
  uint64_t serial = 0;
  // The triple buffer: the feeding side writes `buffers[back]`, the window
  // side reads `buffers[front]`; `middle` holds the third index, with
  // kFresh set while it holds a publication the window has not taken.
  static constexpr uint32_t kFresh = 4;
  std::array<CPanelSnapshot, 3> buffers{};
  uint32_t back = 0;
  uint32_t front = 2;
  std::atomic<uint32_t> middle{1};
  // Window side: the serials applied so far.
  std::array<uint64_t, CPanelSnapshot::kPartCount> applied{};
  static_assert(std::atomic<uint32_t>::is_always_lock_free);
};

}  // namespace tavrin::song
