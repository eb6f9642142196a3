// One block of the whole mix: clear, add every live voice, saturate into
// the output areas, update the peaks. The form (reference or vectorised) is
// chosen once for the processor; all forms give the same bytes.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "Cpu.h"
#include "Render.h"

namespace mixer {

namespace {

RenderForm ReferenceForm() { return {RenderVoicesReference, ConvertReference, PeaksReference}; }

bool Available(RenderLevel level) {
  switch (level) {
    case RenderLevel::Reference:
    case RenderLevel::Portable:
      return true;
#ifdef MIXER_HAVE_X86_FORMS
    case RenderLevel::Sse2:
      return ProcessorHasSse2();
    case RenderLevel::Avx2:
      return ProcessorHasAvx2();
    case RenderLevel::Avx512:
      return ProcessorHasAvx512();
#endif
    default:
      return false;
  }
}

RenderForm FormOf(RenderLevel level) {
  switch (level) {
    case RenderLevel::Portable:
      return PortableForm();
#ifdef MIXER_HAVE_X86_FORMS
    case RenderLevel::Sse2:
      return Sse2Form();
    case RenderLevel::Avx2:
      return Avx2Form();
    case RenderLevel::Avx512:
      return Avx512Form();
#endif
    default:
      return ReferenceForm();
  }
}

RenderForm gForm = ReferenceForm();

}  // namespace

RenderLevel BestRenderLevel() {
  constexpr std::pair<std::string_view, RenderLevel> kNames[] = {
      {"reference", RenderLevel::Reference}, {"portable", RenderLevel::Portable},
      {"sse2", RenderLevel::Sse2},           {"avx2", RenderLevel::Avx2},
      {"avx512", RenderLevel::Avx512}};
  RenderLevel ceiling = RenderLevel::Avx512;
  if (const char* wanted = std::getenv("MIXER_SIMD")) {
    for (const auto& [name, level] : kNames) {
      if (name == wanted) ceiling = level;
    }
  }
  // The portable form runs the vectorised algorithm on plain arrays; where
  // the compiler cannot turn them into vector instructions it is slower than
  // the reference, so it is taken only when asked for by name.
  if (ceiling == RenderLevel::Portable) return RenderLevel::Portable;
  for (auto level = static_cast<int>(ceiling); level > static_cast<int>(RenderLevel::Portable); --level) {
    if (Available(static_cast<RenderLevel>(level))) return static_cast<RenderLevel>(level);
  }
  return RenderLevel::Reference;
}

bool SetRenderLevel(RenderLevel level) {
  if (!Available(level)) return false;
  gEngine.renderLevel = level;
  gEngine.renderLevelChosen = true;
  gForm = FormOf(level);
  return true;
}

void UseRenderForm(const RenderForm& form) { gForm = form; }

namespace {

// to[k] += from[k] for whole runs of 8 (a block holds 64 or 128 values).
void AddInto(int32_t* __restrict to, const int32_t* __restrict from, uint32_t samples) {
  for (uint32_t k = 0; k < samples; k += 8) {
    for (uint32_t j = 0; j < 8; ++j) to[k + j] += from[k + j];
  }
}

// A peak rises at once and falls by 1/64 a block.
void UpdatePeaks(const int32_t* accumulator, uint32_t frames) {
  uint32_t left = 0;
  uint32_t right = 0;
  gForm.peaks(accumulator, frames, left, right);
  gEngine.leftPeak = std::max(gEngine.leftPeak - gEngine.leftPeak / 64, left);
  gEngine.rightPeak = std::max(gEngine.rightPeak - gEngine.rightPeak / 64, right);
}

}  // namespace

void RenderBlock(uint8_t* first, uint32_t firstBytes, uint8_t* second) {
  const uint32_t frames = gEngine.BlockFrames();
  int32_t* accumulator = gEngine.accumulator;
  std::memset(accumulator, 0, frames * 2 * sizeof(int32_t));
  const BlockContext context{gEngine.rateShift, gEngine.FramesPerTick(), gEngine.mmx};
  gForm.voices(gEngine.voices, gEngine.voiceCount, context, accumulator);
  gForm.convert(accumulator, frames * 2, first, firstBytes, second);
  UpdatePeaks(accumulator, frames);
}

// Each voice of a group is rendered alone into its group's block, the
// others straight into the mix; the groups are then added to the mix.
// Every voice's contribution is the same wherever it is added, and 32
// voices of 16-bit products cannot overflow a 32-bit sum, so the mix is
// the one RenderBlock makes.
void RenderGroups(uint8_t* mix, uint8_t* groups, uint32_t groupCount, uint32_t* sounding) {
  const uint32_t frames = gEngine.BlockFrames();
  const uint32_t samples = frames * 2;
  int32_t* accumulator = gEngine.accumulator;
  std::memset(accumulator, 0, samples * sizeof(int32_t));
  uint32_t used = 0;
  const BlockContext context{gEngine.rateShift, gEngine.FramesPerTick(), gEngine.mmx};
  for (uint32_t i = 0; i < gEngine.voiceCount; ++i) {
    MixerVoice& voice = gEngine.voices[i];
    if (voice.owner == 0) continue;
    int32_t* into = accumulator;
    if (voice.group < groupCount) {
      into = gEngine.groupAccumulators + voice.group * samples;
      if ((used & (1u << voice.group)) == 0) {
        used |= 1u << voice.group;
        std::memset(into, 0, samples * sizeof(int32_t));
      }
    }
    gForm.voices(&voice, 1, context, into);
  }
  for (uint32_t g = 0; g < groupCount; ++g) {
    uint8_t* out = groups + g * gEngine.blockBytes;
    if ((used & (1u << g)) == 0) {
      std::memset(out, 0, gEngine.blockBytes);
      continue;
    }
    const int32_t* group = gEngine.groupAccumulators + g * samples;
    AddInto(accumulator, group, samples);
    gForm.convert(group, samples, out, gEngine.blockBytes, nullptr);
  }
  gForm.convert(accumulator, samples, mix, gEngine.blockBytes, nullptr);
  UpdatePeaks(accumulator, frames);
  if (sounding != nullptr) *sounding = used;
}

}  // namespace mixer
