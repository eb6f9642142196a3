// latency_bench: the time from a key event queued to its first sample
// leaving the sound device's buffer, through the library's own device layer
// (SDL audio, by default its disk driver writing to /dev/null, or the null
// device with MIXER_AUDIO=null), for each performance preset. The main loop
// is the program's: a service pass (a normal fill, the queued keys, a
// normal fill, the fill to the maximum lead before the panel is drawn) and
// a 1 ms sleep. A key is queued at a random moment; the pass after it starts
// a voice and the fills render it from the write position of that moment;
// the sample has left the buffer once the device's play position (where it
// reads next) has passed that offset. Also timed: the first sound after the
// device opens (first_ms) and after the song's clock starts (first_clock_ms),
// the stream primed as the program primes it.
//
// MessageToSound: the same loop and presets with a controller's note
// instead of a key: a second thread (the MIDI library's, for one port)
// hands a note on to the port's ring at a random moment (stamped there on
// its arrival) and wakes the loop as the window's wake event ends its
// event wait; the loop takes the message, translates it with the default
// map and starts the voice in the next pass. Timed from the message's
// arrival to its first sample leaving the device's buffer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "Engine.h"
#include "RingDevice.h"
#include "mixer/mixer.h"
#include "platform/Timer.h"
#include "shell/controller/MidiInput.h"
#include "song/play/PerformanceEvents.h"

#include <atomic>

namespace {

using Clock = std::chrono::steady_clock;

// The performance presets' queue lengths, in blocks, and their rates.
struct Preset {
  const char* name;
  uint32_t fill, normal, maximum, rate;
};
constexpr Preset kPresets[] = {
    {"Live", 2, 4, 4, 44100},
    {"High", 4, 12, 12, 44100},
    {"Medium", 4, 12, 24, 44100},
    {"Low", 4, 12, 36, 22050},
};

// What the program does when it opens the stream: the priming fill, then
// 25 normal fills a millisecond apart before the song's clock starts.
constexpr uint32_t kPrimeBlocks = 100;
constexpr int kPrimingFills = 25;
constexpr int kKeys = 60;

// A loud looping square wave, with the engine's read-ahead behind its end.
const std::vector<int16_t>& Tone() {
  static const std::vector<int16_t> tone = [] {
    std::vector<int16_t> pcm(4096 + 64);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = (i / 50) % 2 != 0 ? 8000 : -8000;
    return pcm;
  }();
  return tone;
}

uint16_t PressKey() {
  MixerSampleDesc desc{};
  desc.data = Tone().data();
  desc.format = 1;
  desc.loopMode = MIXER_LOOP_HOLD;
  desc.loopEnd = 4096;
  desc.end = 4096;
  desc.pitch = 0x10000;
  desc.releaseRate = 4096;
  desc.releaseLevel = -16384;
  return MixerPlaySample(&desc, 1);
}

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

class CLoop {
 public:
  explicit CLoop(const Preset& preset) : preset_(preset) {}

  // One service pass; `key` runs between its two normal fills.
  template <typename Key>
  void Pass(Key&& key) {
    MixerFillDS(preset_.fill, preset_.normal);
    key();
    MixerFillDS(preset_.fill, preset_.normal);
    MixerFillDS(preset_.maximum, preset_.maximum);
  }
  void Pass() {
    Pass([] {});
  }

  // Sleeps about 1 ms in short slices, noting when the device's play
  // position passes `offset` (when `watching`); a wake (set on another
  // thread) ends the sleep at the next slice, as an event ends the
  // window's event wait.
  void Sleep(std::atomic<bool>* wake = nullptr) {
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(1);
    do {
      std::this_thread::sleep_for(std::chrono::microseconds(40));
      Watch();
      if (wake != nullptr && wake->exchange(false)) return;
    } while (Clock::now() < until);
  }

  void WatchFor(uint32_t offset) {
    offset_ = offset;
    watching_ = true;
    Watch();
  }
  bool Watching() const { return watching_; }
  Clock::time_point LeftAt() const { return leftAt_; }
  uint64_t LeftAtMicros() const { return leftAtMicros_; }

 private:
  void Watch() {
    if (!watching_) return;
    const mixer::CStream& stream = mixer::gEngine.stream;
    const int64_t size = stream.bufferBytes;
    const int64_t passed = (static_cast<int64_t>(stream.device->PlayPosition()) - offset_ + size) % size;
    if (passed > 0 && passed < size / 2) {
      leftAt_ = Clock::now();
      leftAtMicros_ = tavrin::platform::MicrosecondsNow();
      watching_ = false;
    }
  }

  const Preset& preset_;
  int64_t offset_ = 0;
  bool watching_ = false;
  Clock::time_point leftAt_;
  uint64_t leftAtMicros_ = 0;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n == 0 ? 0.0 : n % 2 != 0 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One message's way into the program: a note on sent at a moment on the
// port's thread; the loop's wake.
class CController {
 public:
  CController() : translator(tavrin::shell::ParseMidiMap(tavrin::shell::DefaultMidiMapText(), nullptr)) {
    port = input.AddRingForTest();
  }

  // Sends pad 36's note on at `at`, and its note off 5 ms later, from a
  // thread of their own.
  void SendAt(Clock::time_point at) {
    Join();
    sender = std::thread([this, at] {
      std::this_thread::sleep_until(at);
      const unsigned char on[3] = {0x99, 36, 100};
      input.Arrive(port, on, 3);
      wake = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      const unsigned char off[3] = {0x89, 36, 0};
      input.Arrive(port, off, 3);
      wake = true;
    });
  }
  void Join() {
    if (sender.joinable()) sender.join();
  }
  // A track key's press among the messages that came, and when its message
  // arrived (MicrosecondsNow).
  std::optional<uint64_t> TakePress() {
    std::optional<uint64_t> pressed;
    while (std::optional<tavrin::shell::CMidiMessage> message = input.Take()) {
      for (const tavrin::shell::CMidiAction& action : translator.Translate(*message)) {
        if (action.kind == tavrin::shell::CMidiAction::Kind::key && action.state == tavrin::song::kKeyDown &&
            action.code >= 0 && action.code < 16) {
          pressed = message->arrivedMicros;
        }
      }
    }
    return pressed;
  }

  std::atomic<bool> wake{false};

 private:
  tavrin::shell::CMidiInput input;
  tavrin::shell::CMidiTranslator translator;
  size_t port = 0;
  std::thread sender;
};

void Latency(benchmark::State& state, bool midi) {
  const Preset& preset = kPresets[state.range(0)];
  setenv("SDL_AUDIODRIVER", "disk", 0);
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 0);
  MixerOpen(20, preset.rate);
  MixerEnableMMX();
  const Clock::time_point opened = Clock::now();
  if (MixerOpenDS(nullptr) != 0 || MixerError() != MIXER_OK) {
    state.SkipWithError("the sound device did not open");
    MixerClose();
    return;
  }
  CLoop loop(preset);
  // The program's start: priming, the priming fills, then the first note
  // at once (a basic track that starts with the clock).
  MixerFillDS(kPrimeBlocks, kPrimeBlocks);
  for (int k = 0; k < kPrimingFills; ++k) {
    MixerFillDS(preset.fill, preset.normal);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const Clock::time_point clockStarted = Clock::now();
  uint16_t handle = 0;
  loop.Pass([&] {
    handle = PressKey();
    loop.WatchFor(mixer::gEngine.stream.writePosition);
  });
  while (loop.Watching()) {
    loop.Sleep();
    loop.Pass();
  }
  const double firstMs = Milliseconds(loop.LeftAt() - opened);
  const double firstAfterClockMs = Milliseconds(loop.LeftAt() - clockStarted);
  MixerStopSample(handle, 1);

  // How fast the device really takes its buffer, against its nominal rate:
  // SDL's disk and dummy drivers wait whole milliseconds per chunk, so they
  // run fast (about 1.45 times with 64-frame chunks) and their latencies
  // read short by as much; the null device keeps the clock's time.
  const mixer::CStream& stream = mixer::gEngine.stream;
  const Clock::time_point speedFrom = Clock::now();
  uint64_t played = 0;
  uint32_t lastPosition = stream.device->PlayPosition();
  auto countPlayed = [&] {
    const uint32_t now = stream.device->PlayPosition();
    played += (now - lastPosition + stream.bufferBytes) % stream.bufferBytes;
    lastPosition = now;
  };
  std::mt19937 random(20);
  std::uniform_int_distribution<int> gapMicroseconds(20000, 60000);
  std::vector<double> latencies;
  CController controller;
  for (auto _ : state) {
    const Clock::time_point queued = Clock::now() + std::chrono::microseconds(gapMicroseconds(random));
    if (midi) {
      // The loop runs as it does while nothing is played until the note
      // comes; its pass starts the voice, as the window's turn after the
      // wake event does.
      controller.SendAt(queued);
      std::optional<uint64_t> arrived;
      while (!(arrived = controller.TakePress())) {
        loop.Pass();
        loop.Sleep(&controller.wake);
        countPlayed();
      }
      loop.Pass([&] {
        handle = PressKey();
        loop.WatchFor(mixer::gEngine.stream.writePosition);
      });
      while (loop.Watching()) {
        loop.Sleep();
        loop.Pass();
      }
      countPlayed();
      controller.Join();
      controller.TakePress();
      const double ms = static_cast<double>(loop.LeftAtMicros() - *arrived) / 1000.0;
      latencies.push_back(ms);
      state.SetIterationTime(ms / 1000.0);
      MixerStopSample(handle, 1);
      continue;
    }
    while (Clock::now() < queued) {
      loop.Pass();
      loop.Sleep();
      countPlayed();
    }
    // The key waits for the next pass, as in the program's loop.
    loop.Sleep();
    loop.Pass([&] {
      handle = PressKey();
      loop.WatchFor(mixer::gEngine.stream.writePosition);
    });
    while (loop.Watching()) {
      loop.Sleep();
      loop.Pass();
    }
    countPlayed();
    const double ms = Milliseconds(loop.LeftAt() - queued);
    latencies.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
    MixerStopSample(handle, 1);
  }
  uint32_t behind = 0;
  const uint32_t late = MixerLateFills(&behind);
  state.counters["median_ms"] = Median(latencies);
  state.counters["max_ms"] = latencies.empty() ? 0.0 : *std::max_element(latencies.begin(), latencies.end());
  state.counters["min_ms"] = latencies.empty() ? 0.0 : *std::min_element(latencies.begin(), latencies.end());
  state.counters["first_ms"] = firstMs;
  state.counters["first_clock_ms"] = firstAfterClockMs;
  const double seconds = std::chrono::duration<double>(Clock::now() - speedFrom).count();
  state.counters["speed"] = static_cast<double>(played) / 4.0 / preset.rate / seconds;
  state.counters["chunk"] = MixerChunkFrames();
  state.counters["late"] = late;
  state.counters["behind"] = behind;
  MixerCloseDS();
  MixerClose();
  state.SetLabel(preset.name);
}

}  // namespace

void KeyToSound(benchmark::State& state) { Latency(state, false); }
void MessageToSound(benchmark::State& state) { Latency(state, true); }

BENCHMARK(KeyToSound)->DenseRange(0, 3)->Iterations(kKeys)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(MessageToSound)->DenseRange(0, 3)->Iterations(kKeys)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
