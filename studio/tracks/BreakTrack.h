#pragma once

#include "tracks/Track.h"

#include <cstdint>

namespace tavrin::tracks {

// A track of older song files: a CTrack with four stored values that
// nothing uses at run time.
class CBreakTrack : public CTrack {
 public:
  static const core::CRuntimeClass runtimeClass;

  CBreakTrack() = default;
  ~CBreakTrack() override = default;

  const core::CRuntimeClass* GetRuntimeClass() const override { return &runtimeClass; }
  // The track block, then (only when its sequence loaded) breakValue1,
  // breakValue3, breakValue2 (8 bits each) and the 16-byte block.
  void Serialize(core::CArchive& archive) override;

  uint8_t breakValue1 = 0;
  uint8_t breakBlock[16] = {};
  uint8_t breakValue2 = 0;
  uint8_t breakValue3 = 0;
};

}  // namespace tavrin::tracks
