#pragma once

#include "core/Object.h"

#include <cstdint>

namespace tavrin::midi {

// The song parameter block every song owns and stores in place in its mix
// file: 54 bytes, little-endian. The song keeps the values only to store
// and restore them, apart from the two normalisations below.
class CMidiDelay : public core::CObject {
 public:
  static const core::CRuntimeClass runtimeClass;
  static constexpr uint32_t kStoredBytes = 54;

  const core::CRuntimeClass* GetRuntimeClass() const override { return &runtimeClass; }
  // Stores or loads the nine fields in order; a short file raises endOfFile.
  void Serialize(core::CArchive& archive) override;

  // What a new song sets: restartFlag 1, transpose -12.
  void ApplySongDefaults();
  // What every start of playback sets: restartFlag 1, and a voiceLimit below
  // 1.0 back to 32.0.
  void ApplyPlaybackStart();

  int16_t flags = 0;
  int32_t count = 10;
  // Bits 3F7EB852.
  float factor = 0.995f;
  int16_t mode = 2;
  float voiceLimit = 32.0f;
  int16_t channelValues[16] = {};
  // Only the low 16 bits are stored.
  int32_t extra = 0;
  int32_t restartFlag = 0;
  // One stored value loads into both halves.
  int16_t transpose = 0;
  int16_t transposeCopy = 0;
};

}  // namespace tavrin::midi
