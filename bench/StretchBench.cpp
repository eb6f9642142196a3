// Resampling and time-stretching 10 s of 44.1 kHz mono 16-bit sound, the
// system's forms against the peers (built only when they are installed:
// bench/install-peers).
#include "core/FastResampler.h"
#include "core/Resampler.h"
#include "core/TimeStretch.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#ifdef STRETCH_BENCH_SOXR
#include <soxr.h>
#endif
#ifdef STRETCH_BENCH_SAMPLERATE
#include <samplerate.h>
#endif
#ifdef STRETCH_BENCH_SOUNDTOUCH
#include <SoundTouch.h>
#endif

namespace {

// kSeconds has to stay equal to kFrames / kRate (441000 / 44100 = 10), because SetRate reckons the
// sound processed from it and not from the frames.
constexpr uint32_t kRate = 44100;
constexpr size_t kFrames = 10 * kRate;
constexpr double kSeconds = 10.0;

// Three partials and a little noise, the same on every run.
const std::vector<int16_t>& Input() {
  // Built by the first call and kept, so later calls only return a reference and all the
  // benchmarks read the same samples.
  static const std::vector<int16_t> input = [] {
    std::vector<int16_t> pcm(kFrames);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> noise(-500.0, 500.0);
    for (size_t i = 0; i < kFrames; ++i) {
      double t = static_cast<double>(i) / kRate;
      // The peaks add up to at most 9000 + 6000 + 3000 + 500 = 18500, well under 32767, so the
      // cast to 16 bits below can't overflow.
      double v = 9000 * std::sin(2 * std::numbers::pi * 220 * t) + 6000 * std::sin(2 * std::numbers::pi * 661 * t) +
                 3000 * std::sin(2 * std::numbers::pi * 1543 * t) + noise(random);
      pcm[i] = static_cast<int16_t>(std::lround(v));
    }
    return pcm;
  }();
  return input;
}

// Reports seconds of sound handled per second of measured time: kIsRate divides the total by the
// time, so 100 iterations in 0.5 s give 10 * 100 / 0.5 = 2000. Call it after the loop, when the
// iteration count is final.
void SetRate(benchmark::State& state) {
  state.counters["rtf"] = benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

double Factor(const benchmark::State& state) { return static_cast<double>(state.range(0)) / 100.0; }

void ResamplePlain(benchmark::State& state) {
  // Made before the loop, so its construction isn't timed and one object serves every iteration.
  tavrin::core::CResampler resampler(Factor(state), 1, 1);
  for (auto _ : state) {
    // Process returns a new vector, so this figure includes making the output, while the forms
    // below write into a buffer made once.
    std::vector<int16_t> out = resampler.Process(Input());
    benchmark::DoNotOptimize(out.data());
  }
  SetRate(state);
}

void ResampleFast(benchmark::State& state) {
  tavrin::core::CFastResampler resampler(Factor(state), 1);
  std::vector<int16_t> out(static_cast<size_t>(resampler.OutputFrames(kFrames)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(resampler.Process(Input().data(), kFrames, out.data(), out.size()));
    // Makes the compiler treat the samples written to out as read, so the stores can't be dropped
    // as dead.
    benchmark::ClobberMemory();
  }
  SetRate(state);
}

// One form of the fast resampler, for diagnosis.
void ResampleFastWith(benchmark::State& state, tavrin::core::CFastResampler::Form form) {
  // Asked before the form is run; the return keeps an unsupported form from reaching ProcessWith,
  // and the run is reported as skipped with this text.
  if (!tavrin::core::CFastResampler::Runs(form)) {
    state.SkipWithError("this processor lacks the form");
    return;
  }
  tavrin::core::CFastResampler resampler(Factor(state), 1);
  std::vector<int16_t> out(static_cast<size_t>(resampler.OutputFrames(kFrames)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(resampler.ProcessWith(form, Input().data(), kFrames, out.data(), out.size()));
    benchmark::ClobberMemory();
  }
  SetRate(state);
}

void StretchPlain(benchmark::State& state) {
  tavrin::core::CTimeStretch stretch(Factor(state), kRate, 1);
  std::vector<int16_t> out(static_cast<size_t>(stretch.OutputFrames(kFrames)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(stretch.Process(Input().data(), kFrames, out.data(), out.size()));
    benchmark::ClobberMemory();
  }
  SetRate(state);
}

void StretchFast(benchmark::State& state) {
  // The set-up matches StretchPlain and only the call in the loop differs, so the two times
  // compare directly.
  tavrin::core::CTimeStretch stretch(Factor(state), kRate, 1);
  std::vector<int16_t> out(static_cast<size_t>(stretch.OutputFrames(kFrames)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(stretch.ProcessFast(Input().data(), kFrames, out.data(), out.size()));
    benchmark::ClobberMemory();
  }
  SetRate(state);
}

#ifdef STRETCH_BENCH_SOXR
// One-shot, one thread, 16-bit in and out.
void Soxr(benchmark::State& state, unsigned long recipe) {
  // The ratio is output rate over input rate. At 0.8 the buffer holds 352800 frames and at 1.25
  // 551250, each with 1024 spare for rounding.
  double ratio = Factor(state);
  std::vector<int16_t> out(static_cast<size_t>(kFrames * ratio) + 1024);
  soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
  soxr_quality_spec_t quality = soxr_quality_spec(recipe, 0);
  soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  for (auto _ : state) {
    size_t done = 0;
    // The one-shot call sets up and frees its resampler each time, so unlike the forms above that
    // cost is in the figure. The null pointer declines the count of input frames used; done
    // receives the frames written.
    soxr_error_t error = soxr_oneshot(kRate, kRate * ratio, 1, Input().data(), kFrames, nullptr, out.data(), out.size(),
                                      &done, &io, &quality, &runtime);
    if (error != nullptr) state.SkipWithError(error);
    benchmark::DoNotOptimize(done);
    benchmark::ClobberMemory();
  }
  SetRate(state);
}
void SoxrQuick(benchmark::State& state) { Soxr(state, SOXR_QQ); }
void SoxrHigh(benchmark::State& state) { Soxr(state, SOXR_HQ); }
#endif

#ifdef STRETCH_BENCH_SAMPLERATE
// The fastest sinc converter, with the 16-bit conversions both ways.
void SampleRateSincFastest(benchmark::State& state) {
  double ratio = Factor(state);
  std::vector<float> in(kFrames);
  std::vector<float> out(static_cast<size_t>(kFrames * ratio) + 1024);
  std::vector<int16_t> result(out.size());
  for (auto _ : state) {
    // Both conversions stay inside the timed loop because the other forms take and give 16-bit
    // samples; timing the float work alone would flatter this one.
    src_short_to_float_array(Input().data(), in.data(), static_cast<int>(kFrames));
    SRC_DATA data{};
    data.data_in = in.data();
    data.data_out = out.data();
    data.input_frames = static_cast<long>(kFrames);
    data.output_frames = static_cast<long>(out.size());
    data.src_ratio = ratio;
    // src_simple keeps no state between calls, so each iteration converts the whole sound afresh.
    // It fills output_frames_gen, which limits the conversion back to the frames really made;
    // result is as long as out, so they fit.
    if (src_simple(&data, SRC_SINC_FASTEST, 1) != 0) state.SkipWithError("src_simple");
    src_float_to_short_array(out.data(), result.data(), static_cast<int>(data.output_frames_gen));
    benchmark::ClobberMemory();
  }
  SetRate(state);
}
#endif

#ifdef STRETCH_BENCH_SOUNDTOUCH
// The default tempo change: tempo 1 / x makes the sound x times as long.
void SoundTouchTempo(benchmark::State& state) {
  double factor = Factor(state);
  std::vector<soundtouch::SAMPLETYPE> in(kFrames);
  // The spare 16384 samples leave room for output beyond the exact length: at 0.8 that is 352800 +
  // 16384 = 369184.
  std::vector<soundtouch::SAMPLETYPE> out(static_cast<size_t>(kFrames * factor) + 16384);
  for (auto _ : state) {
    // Dividing by 32768 brings 16-bit samples into -1 to just under 1, so -32768 becomes -1.0. The
    // conversion is timed with the rest.
    for (size_t i = 0; i < kFrames; ++i) in[i] = static_cast<soundtouch::SAMPLETYPE>(Input()[i] / 32768.0f);
    // A new object for each iteration, so no samples or settings carry over from the last one; its
    // set-up is therefore timed too.
    soundtouch::SoundTouch touch;
    touch.setSampleRate(kRate);
    touch.setChannels(1);
    // A factor of 1.25 gives tempo 0.8, and the 10 s come out as about 12.5 s.
    touch.setTempo(1.0 / factor);
    touch.putSamples(in.data(), static_cast<unsigned>(kFrames));
    // Pushes out the samples still held inside; without it the end of the sound would never be
    // received.
    touch.flush();
    // Output comes in batches, so it is drained until a call gives nothing or out is full. got is
    // both the write offset and what is taken off the room left; with one channel, samples and
    // frames are the same count.
    unsigned got = 0, n = 0;
    while ((n = touch.receiveSamples(out.data() + got, static_cast<unsigned>(out.size() - got))) > 0 && got < out.size()) got += n;
    benchmark::DoNotOptimize(got);
    benchmark::ClobberMemory();
  }
  SetRate(state);
}
#endif

}  // namespace

// Arguments: the factor in hundredths (80 = 0.8, 125 = 1.25).
BENCHMARK(ResamplePlain)->Arg(80)->Arg(125)->Unit(benchmark::kMillisecond);
BENCHMARK(ResampleFast)->Arg(80)->Arg(125)->Unit(benchmark::kMillisecond);
// Each capture passes its form as the second argument and adds its name to the benchmark's, so the
// three forms are listed apart.
BENCHMARK_CAPTURE(ResampleFastWith, Portable, tavrin::core::CFastResampler::Form::Portable)
    ->Arg(80)->Arg(125)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ResampleFastWith, Avx2, tavrin::core::CFastResampler::Form::Avx2)
    ->Arg(80)->Arg(125)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ResampleFastWith, Avx512, tavrin::core::CFastResampler::Form::Avx512)
    ->Arg(80)->Arg(125)->Unit(benchmark::kMillisecond);
BENCHMARK(StretchPlain)->Arg(80)->Arg(125)->Unit(benchmark::kMillisecond);
BENCHMARK(StretchFast)->Arg(80)->Arg(125)->Unit(benchmark::kMillisecond);
#ifdef STRETCH_BENCH_SOXR
BENCHMARK(SoxrQuick)->Arg(80)->Arg(125)->Unit(benchmark::kMillisecond);
BENCHMARK(SoxrHigh)->Arg(80)->Arg(125)->Unit(benchmark::kMillisecond);
#endif
#ifdef STRETCH_BENCH_SAMPLERATE
BENCHMARK(SampleRateSincFastest)->Arg(80)->Arg(125)->Unit(benchmark::kMillisecond);
#endif
#ifdef STRETCH_BENCH_SOUNDTOUCH
BENCHMARK(SoundTouchTempo)->Arg(80)->Arg(125)->Unit(benchmark::kMillisecond);
#endif

BENCHMARK_MAIN();
