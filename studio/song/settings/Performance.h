// The performance data: the machine-tuning settings (sound-card queue
// lengths, voices, sample rate, the interpolating path, the panel's graphic
// effects, recording gain and silence), their four presets and the .pfm
// file that holds them.
#pragma once

#include "core/Object.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrin::core {
class CArchive;
}

namespace tavrin::song {

class CPreferences;
struct CProcessSettings;

// One set of performance settings. The flags are 0 or 1, stored as 32 bits.
// Constructed with the "High Performance" values.
class CPerformance : public core::CObject {
 public:
  static const core::CRuntimeClass runtimeClass;
  // The version written; every version is read.
  static constexpr uint16_t kVersion = 3;
  // Bytes of a file as written.
  static constexpr uint32_t kStoredBytes = 79;

  // Every field but version is set by the presets.
  CPerformance() { LoadHighPreset(); }

  const core::CRuntimeClass* GetRuntimeClass() const override { return &runtimeClass; }

  // Set every field but version to a preset's values. High: Maximum 12,
  // fast panel updates on, 44,100 Hz. Medium: Maximum 24, fast panel
  // updates off, 44,100 Hz. Low: Maximum 36, fast panel updates off,
  // 22,050 Hz. Those three fill 4 blocks at most and keep Normal 12. Live,
  // for playing keys with the least delay: Fill 2, Normal and Maximum 4
  // (5.8 ms queued), fast panel updates on, 44,100 Hz; it needs a sound
  // device that takes chunks of at most 64 frames and a main loop that
  // never stalls for more than about 4 ms. The other fields are the same
  // in all four.
  void LoadHighPreset();
  void LoadMediumPreset();
  void LoadLowPreset();
  void LoadLivePreset();

  // Storing writes the version-3 layout (79 bytes) and sets version to 3.
  // Loading reads the version (no value is refused), then Fill to
  // recordingSilence; from version 2 the pre-load switch; from version 3
  // the video memory and lock switches, with the pre-load switch forced to
  // 0. Fields an older layout lacks keep their values. A load that fails
  // leaves the record as it was.
  void Serialize(core::CArchive& archive) override;

  // Every field, the version included.
  bool operator==(const CPerformance& other) const;

  // Copies every field but version into the process settings, and back.
  // Applying a new record takes effect in the mixer once it is reopened
  // (ReopenMixer); the synth's fills read the latencies at once.
  void Apply(CProcessSettings& settings) const;
  void Capture(const CProcessSettings& settings);

  // The version of the file last read; 3 once written.
  uint16_t version = kVersion;
  // Sound-card queue lengths in mixer blocks: the most one normal fill
  // writes, the blocks kept queued, the blocks queued before slow work.
  int32_t Fill{};
  int32_t Normal{};
  int32_t Maximum{};
  // Voices the mixer is opened with.
  uint8_t maxVoices{};
  int32_t barBeatPulse{};
  int32_t ledMeters{};
  int32_t turntableLights{};
  int32_t panelGraphics{};
  int32_t fastPanelUpdates{};
  int32_t mixOnGraphicDisplay{};
  // The panel follows a replayed performance.
  int32_t panelOnPlayback{};
  int32_t useMmx{};
  // 1: the mixer runs at 44,100 Hz; 0: at 22,050 Hz.
  int32_t highSampleRate{};
  int32_t useVideoRam{};
  int32_t lockAllGraphics{};
  // Linear factors of the recording studio.
  double recordingGain{};
  double recordingSilence{};
  int32_t preloadGraphics{};
};

inline constexpr std::string_view kPerformanceCorruptText =
    "Performance data file was corrupt or old version.";

enum class PerformanceLoad { missing, read, corrupt };

// Reads the file at path into record. A file that cannot be opened is no
// error: the record stays as it was. A file that opens but does not read
// (a file error, cut short, bad data) shows the corrupt-file text at
// warning level 2 and leaves the record as it was. Main thread only.
PerformanceLoad ReadPerformanceFile(const std::string& path, CPerformance& record);

// ReadPerformanceFile, and when the file is corrupt the application
// preferences also go back to their factory defaults under the program home
// (which names "Default.pfm" as the performance file). Their performance
// reset is left out: the caller makes the record current, which is the
// performance that counts.
PerformanceLoad LoadPerformanceFile(const std::string& path, CPerformance& record,
                                    CPreferences& applicationPreferences, std::string_view home);

// Writes record to path in the version-3 layout and sets its version to 3.
// The new file takes the place of the old one only when it is complete; on
// any failure (the file cannot be created included) the previous file stays
// as it was and the write failure's text is shown at warning level 1.
// Returns whether the file was written. Main thread only.
bool SavePerformanceFile(const std::string& path, CPerformance& record);

}  // namespace tavrin::song
