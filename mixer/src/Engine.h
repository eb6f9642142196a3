// Internal state of the one process-wide engine, shared by the voice
// calls, block synthesis and sound-card streaming.
#pragma once

#include <cstdint>

#include "mixer/mixer.h"

namespace mixer {

class CRingDevice;

constexpr uint32_t kMaxVoices = 32;
constexpr uint32_t kTicksPerBlock = 4;
constexpr uint32_t kMaxBlockFrames = 64;          // at 44,100 Hz
constexpr uint32_t kMaxFramesPerTick = 16;        // at 44,100 Hz
constexpr int32_t kLevelScale = 32;               // internal units per level unit
constexpr int32_t kSilence = -16 * 65536;         // internal units: -16 doublings

// Envelope stage indices into MixerVoice::envelope.
constexpr int32_t kStageAttack = 0;
constexpr int32_t kStageDecay = 2;
constexpr int32_t kStageSustain = 4;
constexpr int32_t kStageRelease = 5;
constexpr int32_t kStageFinished = 7;

// One voice of the table. Levels are in internal units (1/65536 of a
// doubling); positions and steps are 32.32 fixed point in samples, kept as
// one 64-bit value so the fraction carries into the integer part and the
// integer part wraps at 2^32.
struct MixerVoice {
  uint16_t owner;         // 0: free
  uint16_t serial;        // the voice's handle
  uint16_t loopMode;
  uint8_t group;          // what MixerSynthesizeGroups renders it apart with
  uint32_t loopLength;    // loop end minus loop start
  uint32_t loopEnd;
  uint32_t sampleEnd;
  uint32_t currentEnd;    // loop end while looping, else sample end
  uint32_t oneShot;       // 1: ends at current end; 0: jumps back a loop
  uint64_t position;      // 32.32
  uint64_t step;          // 32.32 advance per output frame
  int32_t gain;
  int32_t pan;
  int32_t leftAtt;        // gain + min(pan, 0), never below kSilence
  int32_t rightAtt;       // gain - max(pan, 0), never below kSilence
  // (rate, target) pairs read from the stage index: attack rate, attack
  // level, decay rate, sustain level, sustain rate (0), release rate,
  // release level. Rates are signed towards their target.
  int32_t envelope[7];
  int32_t stage;
  int32_t level;
  uint16_t lastLeft;      // linear amplitudes 0..32767 the next ramp starts at
  uint16_t lastRight;
  const int16_t* data;
  // Scratch of the vectorised forms: the lane offsets for `offsetsStep` in
  // the layout of the form numbered `offsetsForm` (0: none yet).
  uint64_t offsetsStep;
  uint32_t offsetsForm;
  alignas(64) uint8_t offsets[320];
};

// How blocks are rendered: the scalar reference of each path, or one of the
// vectorised forms. All give the same bytes.
enum class RenderLevel : uint8_t { Reference, Portable, Sse2, Avx2, Avx512 };

struct CStream {
  bool open = false;
  CRingDevice* device = nullptr;
  uint32_t bufferBytes = 0;
  uint32_t writePosition = 0;
  bool firstFill = false;
  // No block written since the stream opened: the lead queued so far is
  // the silence of the zeroed buffer.
  bool primed = false;
  uint32_t cpuUsage = 0;
  // Fills since the stream opened that found the write position behind the
  // play position, or that could not bring the lead up to its target.
  uint32_t lateFills = 0;
  // Of those, the fills that found the write position behind.
  uint32_t behindFills = 0;
};

struct CEngine {
  bool open = false;
  uint32_t voiceCount = 0;
  uint32_t rate = 0;
  uint32_t rateShift = 0;   // 1 at 44,100 Hz, 0 at 22,050 Hz
  uint32_t blockBytes = 0;  // 256 or 128
  MixerVoice* voices = nullptr;
  int32_t* accumulator = nullptr;  // one block, left and right interleaved
  // One block for each group MixerSynthesizeGroups renders apart.
  int32_t* groupAccumulators = nullptr;
  uint16_t serial = 0;
  uint32_t error = 0;
  uint32_t leftPeak = 0;    // 1/64 sample units
  uint32_t rightPeak = 0;
  bool mmx = false;         // selects the interpolating path
  RenderLevel renderLevel = RenderLevel::Reference;
  bool renderLevelChosen = false;  // else the best level is taken at open
  CStream stream;

  uint32_t BlockFrames() const { return blockBytes / 4; }
  uint32_t FramesPerTick() const { return 8u << rateShift; }
};

extern CEngine gEngine;

// Amplitude rule: a total level T in internal units becomes a linear
// amplitude 0..32767. Levels at or above full scale play at full scale;
// -16 doublings or lower is 0; between whole doublings the amplitude is a
// straight line.
static inline uint16_t Amplitude(int32_t total) {
  if (total >= 0) total = -1;
  const int32_t whole = total >> 16;       // floor(T / 65536), -1 or lower
  const int32_t fraction = total & 0xFFFF;  // T - 65536 * whole
  if (whole <= -16) return 0;
  return static_cast<uint16_t>((65536 + fraction) >> (1 - whole));
}

// The 32.32 step for a 16.16 pitch: pitch x 2^16 at 44,100 Hz, x 2^17 at
// 22,050 Hz, so a pitch means the same at both rates.
static inline uint64_t StepFromPitch(uint32_t pitch, uint32_t rateShift) {
  return static_cast<uint64_t>(pitch) << (17 - rateShift);
}

// Renders one block of every live voice with the path the MMX flag selects.
// The first `firstBytes` bytes (whole frames) go to `first`, the rest of the
// block to `second`. Main thread only; allocates nothing.
void RenderBlock(uint8_t* first, uint32_t firstBytes, uint8_t* second);

// RenderBlock into `mix` with each group below groupCount also rendered
// alone into its own block of `groups` (MixerSynthesizeGroups).
void RenderGroups(uint8_t* mix, uint8_t* groups, uint32_t groupCount, uint32_t* sounding);

// The level chosen for this processor (MIXER_SIMD may narrow it).
RenderLevel BestRenderLevel();

// Sets the rendering form; tests and benchmarks compare the forms.
// Returns false when this processor or build lacks it.
bool SetRenderLevel(RenderLevel level);

}  // namespace mixer
