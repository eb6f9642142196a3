// The exported voice calls: opening and closing the engine, starting,
// stopping and retuning voices by handle and owner tag, and the peaks.
#include <algorithm>
#include <new>

#include "Cpu.h"
#include "Engine.h"

namespace mixer {

// Holds the one engine object that these calls share and turns requests into changes in its voice
// table. MixerOpen must succeed first, since it allocates the tables that playing and rendering
// use. A play call picks a slot, fills it from the descriptor and returns a serial, which the stop
// and update calls take as a handle and look up through ForMatching. A slot is free while its
// owner is 0. Results go to the shared error field, so read MixerError before another call
// replaces it.
CEngine gEngine;

namespace {

int32_t ClampAttenuation(int32_t value) { return std::max(value, kSilence); }

// Pan only lowers one side: below 0 it comes off the left, above 0 off the right. With gain -100
// and pan 30 the left stays at -100 and the right becomes -130. Neither result goes below
// kSilence.
void SetAttenuations(MixerVoice& voice) {
  voice.leftAtt = ClampAttenuation(voice.gain + std::min(voice.pan, 0));
  voice.rightAtt = ClampAttenuation(voice.gain - std::max(voice.pan, 0));
}

// A rate carries the sign of the way from one level to the next.
int32_t SignedRate(uint16_t rate, int16_t fromLevel, int16_t toLevel) {
  return fromLevel > toLevel ? -static_cast<int32_t>(rate) : static_cast<int32_t>(rate);
}

// The free voice with the lowest number, else the one with the oldest
// serial (largest age modulo 65536), the highest-numbered among equals.
MixerVoice& ChooseVoice(uint16_t newSerial) {
  for (uint32_t i = 0; i < gEngine.voiceCount; ++i) {
    if (gEngine.voices[i].owner == 0) return gEngine.voices[i];
  }
  uint32_t chosen = 0;
  uint16_t oldest = 0;
  for (uint32_t i = 0; i < gEngine.voiceCount; ++i) {
    // The cast brings the difference back to 16 bits after integer promotion, so the age survives
    // the wrap of the serials: new serial 3 against 65534 gives 5, not -65531.
    const auto age = static_cast<uint16_t>(newSerial - gEngine.voices[i].serial);
    if (age >= oldest) {
      oldest = age;
      chosen = i;
    }
  }
  return gEngine.voices[chosen];
}

bool Matches(const MixerVoice& voice, uint16_t handle, uint16_t owner) {
  // Zero is a wildcard for either argument, so two zeros select every voice in use, but a free
  // voice never matches.
  return voice.owner != 0 && (owner == 0 || owner == voice.owner) &&
         (handle == 0 || handle == voice.serial);
}

// Applies `change` to every matching voice; error 1 when none matched.
template <class Change>
void ForMatching(uint16_t handle, uint16_t owner, Change change) {
  gEngine.error = MIXER_NO_MATCH;
  if (!gEngine.open) {
    gEngine.error = MIXER_NOT_OPEN;
    return;
  }
  for (uint32_t i = 0; i < gEngine.voiceCount; ++i) {
    MixerVoice& voice = gEngine.voices[i];
    if (!Matches(voice, handle, owner)) continue;
    change(voice);
    gEngine.error = MIXER_OK;
  }
}

// Also runs when only some allocations succeeded, as deleting null does nothing. The accumulators
// need the aligned delete because they came from the aligned new.
void ReleaseTables() {
  delete[] gEngine.voices;
  gEngine.voices = nullptr;
  ::operator delete[](gEngine.accumulator, std::align_val_t{64});
  gEngine.accumulator = nullptr;
  ::operator delete[](gEngine.groupAccumulators, std::align_val_t{64});
  gEngine.groupAccumulators = nullptr;
}

}  // namespace

}  // namespace mixer

using namespace mixer;

extern "C" {

MIXER_API void MixerOpen(uint8_t voices, uint32_t rate) {
  if (gEngine.open) {
    gEngine.error = MIXER_ALREADY_OPEN;
    return;
  }
  if (voices == 0 || voices > kMaxVoices) {
    gEngine.error = MIXER_BAD_VOICES;
    return;
  }
  if (rate != 44100 && rate != 22050) {
    gEngine.error = MIXER_BAD_RATE;
    return;
  }
  gEngine.voiceCount = voices;
  gEngine.rate = rate;
  gEngine.rateShift = rate == 44100 ? 1 : 0;
  // A frame is two 16-bit samples, so 256 bytes are 64 frames and 128 bytes are 32, about 1.45 ms
  // at either rate.
  gEngine.blockBytes = rate == 44100 ? 256 : 128;
  // The table has kMaxVoices slots whatever was asked for; voiceCount limits their use. With
  // nothrow a failure becomes a null tested below, not an exception.
  gEngine.voices = new (std::nothrow) MixerVoice[kMaxVoices]();
  gEngine.accumulator = static_cast<int32_t*>(::operator new[](
      kMaxBlockFrames * 2 * sizeof(int32_t), std::align_val_t{64}, std::nothrow));
  gEngine.groupAccumulators = static_cast<int32_t*>(::operator new[](
      MIXER_MAX_GROUPS * kMaxBlockFrames * 2 * sizeof(int32_t), std::align_val_t{64}, std::nothrow));
  if (gEngine.voices == nullptr || gEngine.accumulator == nullptr ||
      gEngine.groupAccumulators == nullptr) {
    ReleaseTables();
    gEngine.error = MIXER_NO_MEMORY;
    return;
  }
  for (uint32_t i = 0; i < kMaxVoices; ++i) {
    gEngine.voices[i].owner = 0;
    gEngine.voices[i].envelope[kStageSustain] = 0;
  }
  gEngine.serial = 1;
  gEngine.leftPeak = 0;
  gEngine.rightPeak = 0;
  if (!gEngine.renderLevelChosen) SetRenderLevel(BestRenderLevel());
  gEngine.open = true;
  gEngine.error = MIXER_OK;
}

MIXER_API void MixerClose(void) {
  MixerCloseDS();
  if (gEngine.open) {
    ReleaseTables();
    gEngine.open = false;
  }
  gEngine.error = MIXER_OK;
}

MIXER_API uint32_t MixerError(void) { return gEngine.error; }

MIXER_API uint16_t MixerPlaySample(const MixerSampleDesc* desc, uint16_t owner) {
  return MixerPlaySampleInGroup(desc, owner, 0);
}

MIXER_API uint16_t MixerPlaySampleInGroup(const MixerSampleDesc* desc, uint16_t owner,
                                          uint8_t group) {
  gEngine.error = MIXER_OK;
  if (!gEngine.open) {
    gEngine.error = MIXER_NOT_OPEN;
    return 0;
  }
  if (desc->format == 1 && (reinterpret_cast<uintptr_t>(desc->data) & 1) != 0) {
    gEngine.error = MIXER_ODD_ADDRESS;
    return 0;
  }
  gEngine.serial = static_cast<uint16_t>(gEngine.serial + 1);
  // Serial 0 is skipped at the wrap because it means failure as a return value and any voice as a
  // handle.
  if (gEngine.serial == 0) gEngine.serial = 1;
  const uint16_t serial = gEngine.serial;

  MixerVoice& voice = ChooseVoice(serial);
  voice.gain = desc->gain * kLevelScale;
  voice.pan = desc->pan * kLevelScale;
  SetAttenuations(voice);
  // Slots 0 and 1 hold the rate and target of the attack, 2 and 3 those of the decay, 5 and 6
  // those of the release. A falling stage stores its rate negated.
  voice.envelope[0] = SignedRate(desc->attackRate, desc->envStartLevel, desc->attackLevel);
  voice.envelope[1] = desc->attackLevel * kLevelScale;
  voice.envelope[2] = SignedRate(desc->decayRate, desc->attackLevel, desc->sustainLevel);
  voice.envelope[3] = desc->sustainLevel * kLevelScale;
  voice.envelope[4] = 0;
  voice.envelope[5] = SignedRate(desc->releaseRate, desc->sustainLevel, desc->releaseLevel);
  voice.envelope[6] = desc->releaseLevel * kLevelScale;
  voice.stage = kStageAttack;
  voice.level = desc->envStartLevel * kLevelScale;
  // Starting from the voice's own first amplitude keeps the first tick from ramping out of
  // whatever the slot played before. It needs the level and attenuations set above.
  voice.lastLeft = Amplitude(voice.level + voice.leftAtt);
  voice.lastRight = Amplitude(voice.level + voice.rightAtt);
  voice.step = StepFromPitch(desc->pitch, gEngine.rateShift);
  voice.loopMode = desc->loopMode;
  // The upper 32 bits count whole samples, the lower 32 the fraction. The cast comes first because
  // shifting a 32-bit value by 32 is undefined.
  voice.position = static_cast<uint64_t>(desc->start) << 32;
  voice.loopLength = desc->loopEnd - desc->loopStart;
  voice.loopEnd = desc->loopEnd;
  voice.sampleEnd = desc->end;
  if (desc->loopMode != MIXER_ONE_SHOT) {
    voice.currentEnd = voice.loopEnd;
    voice.oneShot = 0;
  } else {
    voice.currentEnd = voice.sampleEnd;
    voice.oneShot = 1;
  }
  // Only the pointer is kept, so the caller's data must stay valid while the voice sounds.
  voice.data = static_cast<const int16_t*>(desc->data);
  voice.group = group;
  voice.serial = serial;
  voice.owner = owner;
  return serial;
}

MIXER_API void MixerStopSample(uint16_t handle, uint16_t owner) {
  ForMatching(handle, owner, [](MixerVoice& voice) {
    // The level is left alone, so the release starts from wherever the envelope had got to.
    voice.stage = kStageRelease;
    if (voice.loopMode == MIXER_LOOP_EXIT) {
      voice.oneShot = 1;
      voice.currentEnd = voice.sampleEnd;
    }
  });
}

MIXER_API void MixerUpdateSamplePitch(uint16_t handle, uint16_t owner, uint32_t pitch) {
  ForMatching(handle, owner,
              [pitch](MixerVoice& voice) { voice.step = StepFromPitch(pitch, gEngine.rateShift); });
}

MIXER_API void MixerUpdateGainExt(uint16_t handle, uint16_t owner, int16_t gain) {
  ForMatching(handle, owner, [gain](MixerVoice& voice) {
    voice.gain = gain * kLevelScale;
    // lastLeft and lastRight keep the old amplitudes, so the next tick ramps to the new gain
    // instead of jumping.
    SetAttenuations(voice);
  });
}

MIXER_API void MixerUpdatePanExt(uint16_t handle, uint16_t owner, int16_t pan) {
  ForMatching(handle, owner, [pan](MixerVoice& voice) {
    voice.pan = pan * kLevelScale;
    SetAttenuations(voice);
  });
}

MIXER_API uint32_t MixerActiveVoices(void) {
  if (!gEngine.open) {
    gEngine.error = MIXER_NOT_OPEN;
    return 0;
  }
  gEngine.error = MIXER_OK;
  uint32_t count = 0;
  // Voices in their release still count until rendering frees them.
  for (uint32_t i = 0; i < gEngine.voiceCount; ++i) count += gEngine.voices[i].owner != 0;
  return count;
}

MIXER_API void MixerEnableMMX(void) {
  if (!gEngine.open) {
    gEngine.error = MIXER_NOT_OPEN;
    return;
  }
  gEngine.error = MIXER_NO_MMX;
  if (ProcessorHasMmx()) {
    gEngine.mmx = true;
    gEngine.error = MIXER_OK;
  }
}

MIXER_API void MixerDisableMMX(void) {
  if (!gEngine.open) {
    gEngine.error = MIXER_NOT_OPEN;
    return;
  }
  gEngine.mmx = false;
  gEngine.error = MIXER_OK;
}

MIXER_API uint32_t MixerLeftPeak(void) {
  if (!gEngine.open) {
    gEngine.error = MIXER_NOT_OPEN;
    return 0;
  }
  gEngine.error = MIXER_OK;
  return gEngine.leftPeak / 64;
}

MIXER_API uint32_t MixerRightPeak(void) {
  if (!gEngine.open) {
    gEngine.error = MIXER_NOT_OPEN;
    return 0;
  }
  gEngine.error = MIXER_OK;
  return gEngine.rightPeak / 64;
}

MIXER_API void MixerSynthesizeBlock(void* out) {
  if (!gEngine.open) {
    gEngine.error = MIXER_NOT_OPEN;
    return;
  }
  gEngine.error = MIXER_OK;
  // The caller's buffer must hold blockBytes, 256 or 128 depending on the rate given to MixerOpen.
  RenderBlock(static_cast<uint8_t*>(out), gEngine.blockBytes, nullptr);
}

MIXER_API void MixerSynthesizeGroups(void* mix, void* groups, uint32_t groupCount,
                                     uint32_t* groupsSounding) {
  if (!gEngine.open) {
    gEngine.error = MIXER_NOT_OPEN;
    return;
  }
  gEngine.error = MIXER_OK;
  // The count is capped because groupAccumulators has room for MIXER_MAX_GROUPS groups only.
  RenderGroups(static_cast<uint8_t*>(mix), static_cast<uint8_t*>(groups),
               std::min<uint32_t>(groupCount, MIXER_MAX_GROUPS), groupsSounding);
}

}  // extern "C"
