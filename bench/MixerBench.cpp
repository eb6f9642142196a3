// mixer_bench: block synthesis of the engine against a float mixer written
// the obvious way. Every benchmark renders the same 32-voice scene one block
// (64 frames at 44,100 Hz) an iteration and reports `rtf`, seconds of sound
// rendered per second of processor time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "BenchScene.h"
#include "Engine.h"
#include "FloatPeer.h"
#include "Render.h"
#include "RingDevice.h"
#include "mixer/mixer.h"

namespace mixer {

// The benchmark never opens a sound device.
CRingDevice* OpenPlatformDevice(void*, uint32_t, int32_t& result) {
  // A caller that asks for a device anyway gets a failure: a negative result together with a null
  // pointer.
  result = -1;
  return nullptr;
}

}  // namespace mixer

namespace tavrin::bench {

namespace {

using mixer::RenderLevel;

enum class Path { Plain, Interpolating };

// 64 / 44100 is about 1.451 ms of sound per block.
constexpr double kBlockSeconds = static_cast<double>(kSceneBlockFrames) / kSceneRate;

// The scene's highest pitch in source samples per output frame: 1 octave up gives 2, 2 octaves
// give 4.
enum class Steps { UpTo2, UpTo4 };

// Both scenes are built on the first call, whichever is asked for, and live until the program
// ends. Voices and the float peer can therefore keep pointers and references into them across
// benchmarks.
const CBenchScene& Scene(Steps steps = Steps::UpTo2) {
  static const CBenchScene scene;
  static const CBenchScene fast(2.0);
  return steps == Steps::UpTo4 ? fast : scene;
}

const char* LevelName(RenderLevel level) {
  switch (level) {
    case RenderLevel::Reference: return "Reference";
    case RenderLevel::Portable: return "Portable";
    case RenderLevel::Sse2: return "Sse2";
    case RenderLevel::Avx2: return "Avx2";
    case RenderLevel::Avx512: return "Avx512";
  }
  return "?";
}

// Starts all 32 voices (taking over any that play) and puts them in release
// towards silence, looping all the while.
void StartEngineVoices(const CBenchScene& scene) {
  // The loop, format and release fields are the same for the whole scene and are set once; the
  // loop below changes only the start, pitch, gain and pan before each play call.
  MixerSampleDesc desc{};
  desc.data = scene.Samples().data();
  desc.format = 1;
  desc.loopMode = MIXER_LOOP_HOLD;
  desc.loopStart = 0;
  desc.loopEnd = kSceneLoopSamples;
  desc.end = kSceneLoopSamples;
  desc.envStartLevel = 0;
  desc.releaseRate = kSceneReleaseRate;
  desc.releaseLevel = -32768;
  for (const SceneVoice& voice : scene.Voices()) {
    desc.start = voice.start;
    desc.pitch = voice.pitch;
    desc.gain = voice.gain;
    desc.pan = voice.pan;
    MixerPlaySample(&desc, 1);
  }
  // One call after the loop releases the whole set, so the voices begin to fade from the same
  // block.
  MixerStopSample(0, 1);
}

void SetRate(benchmark::State& state) {
  // kIsRate divides the total by the measured processor time: 1,000,000 blocks are about 1451 s of
  // sound, so 2 s of processor time gives an rtf of about 726.
  state.counters["rtf"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kBlockSeconds,
                         benchmark::Counter::kIsRate);
}

void EngineBlocks(benchmark::State& state, Path path, RenderLevel level, Steps steps) {
  // The level is chosen before the mixer opens, so this early return has nothing to close.
  if (!mixer::SetRenderLevel(level)) {
    state.SkipWithError("this processor lacks the form");
    return;
  }
  MixerOpen(kSceneVoices, kSceneRate);
  if (MixerError() != MIXER_OK) {
    state.SkipWithError("MixerOpen failed");
    return;
  }
  // Both branches set the path explicitly, so the result does not depend on what an earlier
  // benchmark or MixerOpen left selected.
  if (path == Path::Interpolating) {
    MixerEnableMMX();
  } else {
    MixerDisableMMX();
  }
  if (MixerError() != MIXER_OK) {
    MixerClose();
    state.SkipWithError("the path is not available");
    return;
  }
  const CBenchScene& scene = Scene(steps);
  StartEngineVoices(scene);
  alignas(64) int16_t block[2 * kSceneBlockFrames];
  uint32_t blocksPlayed = 0;
  for (auto _ : state) {
    MixerSynthesizeBlock(block);
    benchmark::DoNotOptimize(block);
    // The restart falls inside the timed loop, but its cost is spread over 2048 blocks.
    if (++blocksPlayed == kSceneRestartBlocks) {
      StartEngineVoices(scene);
      blocksPlayed = 0;
    }
  }
  // Read while the mixer is still open, since the check comes after MixerClose.
  const uint32_t active = MixerActiveVoices();
  MixerClose();
  // Fewer than 32 voices would mean less work in the later blocks and a flattering rtf, so such a
  // run is reported as an error.
  if (active != kSceneVoices) {
    state.SkipWithError("voices ended during the run: the work per block changed");
    return;
  }
  state.SetLabel(LevelName(level));
  SetRate(state);
}

void FloatPeerBlocks(benchmark::State& state, Steps steps) {
  CFloatPeer peer(Scene(steps));
  alignas(64) int16_t block[2 * kSceneBlockFrames];
  uint32_t blocksPlayed = 0;
  for (auto _ : state) {
    peer.RenderBlock(block);
    benchmark::DoNotOptimize(block);
    // The same interval as in EngineBlocks, so both mixers carry their restart cost in the same
    // proportion.
    if (++blocksPlayed == kSceneRestartBlocks) {
      peer.Restart();
      blocksPlayed = 0;
    }
  }
  SetRate(state);
}

// The steps of a block after its voices, alone: one scene block's sums
// saturated into the output and searched for the peaks, by one form.
void BlockSteps(benchmark::State& state, RenderLevel level) {
  mixer::RenderForm form{};
  // Without the x86 forms these cases are compiled out and their levels fall to the portable form,
  // as Reference does on every build.
  switch (level) {
#ifdef MIXER_HAVE_X86_FORMS
    case RenderLevel::Sse2: form = mixer::Sse2Form(); break;
    case RenderLevel::Avx2: form = mixer::Avx2Form(); break;
    case RenderLevel::Avx512: form = mixer::Avx512Form(); break;
#endif
    default: form = mixer::PortableForm(); break;
  }
  // The form's functions run only after this check, so a processor never executes instructions it
  // lacks.
  if (!mixer::SetRenderLevel(level)) {
    state.SkipWithError("this processor lacks the form");
    return;
  }
  MixerOpen(kSceneVoices, kSceneRate);
  StartEngineVoices(Scene());
  alignas(64) int16_t block[2 * kSceneBlockFrames];
  MixerSynthesizeBlock(block);
  alignas(64) int32_t sums[2 * kSceneBlockFrames];
  // The sums are copied out before the mixer closes, so every iteration works on the same input
  // from a real block.
  std::copy(mixer::gEngine.accumulator, mixer::gEngine.accumulator + 2 * kSceneBlockFrames, sums);
  MixerClose();
  for (auto _ : state) {
    // Cleared each iteration, so the search does not start from the previous iteration's peaks.
    uint32_t left = 0, right = 0;
    // The units differ: convert takes 128 sums and an output size of 256 bytes, while peaks takes
    // 64 stereo frames.
    form.convert(sums, 2 * kSceneBlockFrames, reinterpret_cast<uint8_t*>(block), sizeof block, nullptr);
    form.peaks(sums, kSceneBlockFrames, left, right);
    benchmark::DoNotOptimize(block);
    benchmark::DoNotOptimize(left);
    benchmark::DoNotOptimize(right);
  }
  state.SetLabel(LevelName(level));
  // This rtf counts a full block of sound for these two steps alone, so it is not comparable with
  // the rtf of whole blocks.
  SetRate(state);
}

// The engine's forms this processor has, from the widest down.
std::string AvailableForms() {
  std::string names;
  for (RenderLevel level : {RenderLevel::Avx512, RenderLevel::Avx2, RenderLevel::Sse2,
                            RenderLevel::Portable, RenderLevel::Reference}) {
    // The probe really selects the level, so the last one accepted stays in force after this
    // function.
    if (!mixer::SetRenderLevel(level)) continue;
    if (!names.empty()) names += ' ';
    names += LevelName(level);
  }
  return names;
}

void RegisterAll() {
  // Kept so that the selection can be put back at the end, after the probes below have changed it.
  const RenderLevel best = mixer::BestRenderLevel();
  benchmark::AddCustomContext("mixer_best_form", LevelName(best));
  benchmark::AddCustomContext("mixer_forms", AvailableForms());

  benchmark::RegisterBenchmark("Plain", EngineBlocks, Path::Plain, best, Steps::UpTo2);
  benchmark::RegisterBenchmark("Interpolating", EngineBlocks, Path::Interpolating, best, Steps::UpTo2);
  benchmark::RegisterBenchmark("PlainReference", EngineBlocks, Path::Plain, RenderLevel::Reference, Steps::UpTo2);
  benchmark::RegisterBenchmark("InterpolatingReference", EngineBlocks, Path::Interpolating,
                               RenderLevel::Reference, Steps::UpTo2);
  benchmark::RegisterBenchmark("FloatPeer", FloatPeerBlocks, Steps::UpTo2);
  // The scene with pitches up to four times speed.
  benchmark::RegisterBenchmark("InterpolatingSteps4", EngineBlocks, Path::Interpolating, best, Steps::UpTo4);
  benchmark::RegisterBenchmark("PlainSteps4", EngineBlocks, Path::Plain, best, Steps::UpTo4);
  benchmark::RegisterBenchmark("FloatPeerSteps4", FloatPeerBlocks, Steps::UpTo4);

  // Each vectorised form by name, for diagnosis; only those this processor
  // has.
  for (const Path path : {Path::Interpolating, Path::Plain}) {
    for (RenderLevel level : {RenderLevel::Portable, RenderLevel::Sse2, RenderLevel::Avx2,
                              RenderLevel::Avx512}) {
      if (!mixer::SetRenderLevel(level)) continue;
      const std::string name = std::string(path == Path::Plain ? "Plain/" : "Interpolating/") +
                               LevelName(level);
      benchmark::RegisterBenchmark(name.c_str(), EngineBlocks, path, level, Steps::UpTo2);
    }
  }
  // Reference is absent because BlockSteps would time the portable form under its label.
  for (RenderLevel level : {RenderLevel::Portable, RenderLevel::Sse2, RenderLevel::Avx2, RenderLevel::Avx512}) {
    if (!mixer::SetRenderLevel(level)) continue;
    benchmark::RegisterBenchmark((std::string("BlockSteps/") + LevelName(level)).c_str(), BlockSteps, level);
  }
  // Undoes the selections made while probing.
  mixer::SetRenderLevel(best);
}

}  // namespace

}  // namespace tavrin::bench

int main(int argc, char** argv) {
  // Initialize removes the library's own flags from argv, so whatever remains is unknown and ends
  // the program with 1. Registration has to come before the run, which sees only what is
  // registered by then.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  tavrin::bench::RegisterAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
