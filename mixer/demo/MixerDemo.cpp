// mixer-demo: plays a short synthesised pattern (kick, bass, chord, hat)
// through the engine on the sound device, the null device when none opens,
// or renders it offline into a WAV file with --wav.
#include <SDL.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "mixer/mixer.h"

namespace {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kBlockFrames = 64;
constexpr uint32_t kBlockBytes = kBlockFrames * 4;
constexpr uint32_t kSlackSamples = 64;  // readable data past every end
constexpr uint16_t kOwner = 1;
constexpr double kPi = 3.14159265358979323846;

// A mono 16-bit sound at 44,100 Hz with kSlackSamples of slack after `end`.
// A looped sound repeats [0, end) and its slack continues the waveform.
struct Sound {
  std::vector<int16_t> data;
  uint32_t end = 0;
  bool looped = false;
  double tableHz = 0;  // pitch of the looped table when played at 0x10000
};

int16_t ToSample(double value) {
  return static_cast<int16_t>(std::lround(std::clamp(value, -1.0, 1.0) * 32767.0));
}

// A sine that falls from 150 Hz to 45 Hz with a fast decay: 0.3 s.
Sound MakeKick() {
  Sound sound;
  sound.end = kRate * 3 / 10;
  sound.data.assign(sound.end + kSlackSamples, 0);
  double phase = 0;
  for (uint32_t i = 0; i < sound.end; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double hz = 45.0 + 105.0 * std::exp(-t * 30.0);
    phase += 2 * kPi * hz / kRate;
    const double fadeOut = std::min(1.0, static_cast<double>(sound.end - i) / 256.0);
    sound.data[i] = ToSample(0.8 * std::sin(phase) * std::exp(-t * 9.0) * fadeOut);
  }
  return sound;
}

// Looped table of `periods` periods of `periodSamples` samples each.
template <typename Wave>
Sound MakeTable(uint32_t periodSamples, uint32_t periods, Wave wave) {
  Sound sound;
  sound.looped = true;
  sound.end = periodSamples * periods;
  sound.tableHz = static_cast<double>(kRate) / periodSamples;
  sound.data.resize(sound.end + kSlackSamples);
  for (uint32_t i = 0; i < sound.data.size(); ++i) {
    const double phase = static_cast<double>(i % periodSamples) / periodSamples;
    sound.data[i] = ToSample(wave(phase));
  }
  return sound;
}

// A band-limited saw at 55.125 Hz (800-sample period).
Sound MakeBass() {
  return MakeTable(800, 4, [](double phase) {
    double value = 0;
    for (int k = 1; k <= 12; ++k) value += std::sin(2 * kPi * k * phase) / k;
    return 0.45 * value;
  });
}

// A soft tone at 220.5 Hz (200-sample period): a sine with two overtones.
Sound MakeTone() {
  return MakeTable(200, 8, [](double phase) {
    return 0.5 * std::sin(2 * kPi * phase) + 0.15 * std::sin(4 * kPi * phase) +
           0.08 * std::sin(6 * kPi * phase);
  });
}

// White noise with a 10 ms decay, 50 ms long; the same every run.
Sound MakeHat() {
  Sound sound;
  sound.end = kRate / 20;
  sound.data.assign(sound.end + kSlackSamples, 0);
  uint32_t seed = 0x2545F491;
  for (uint32_t i = 0; i < sound.end; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const double noise = static_cast<double>(seed >> 8) / (1u << 23) - 1.0;
    const double t = static_cast<double>(i) / kRate;
    sound.data[i] = ToSample(0.5 * noise * std::exp(-t * 100.0));
  }
  return sound;
}

double NoteHz(int midiNote) { return 440.0 * std::pow(2.0, (midiNote - 69) / 12.0); }

// One note of the pattern: a sound, its pitch and placement, and the frames
// (at 44,100 Hz) where it starts and, for looped sounds, is released.
struct Note {
  const Sound* sound;
  uint32_t pitch;  // 16.16
  int16_t gain;
  int16_t pan;
  uint64_t startFrame;
  uint64_t stopFrame;  // 0: plays to its end
  uint16_t handle = 0;
};

struct Event {
  uint64_t frame;
  size_t note;  // kStopAll releases every voice
  bool start;
};
constexpr size_t kStopAll = SIZE_MAX;

// A 120 bpm pattern of one bar (16 steps of a sixteenth, 2 s) repeated;
// notes start until `releaseFrame`, where every voice is released so the
// last half second rings out.
class CPattern {
 public:
  explicit CPattern(uint64_t totalFrames)
      : kick_(MakeKick()), bass_(MakeBass()), tone_(MakeTone()), hat_(MakeHat()) {
    const uint64_t releaseFrame = totalFrames > kRate / 2 ? totalFrames - kRate / 2 : 0;
    static constexpr std::array<int, 8> kBassNotes = {33, 33, 36, 33, 28, 31, 33, 40};
    static constexpr std::array<std::array<int, 3>, 2> kChords = {{{57, 60, 64}, {53, 57, 60}}};
    for (uint64_t bar = 0;; ++bar) {
      const uint64_t barStep = bar * 16;
      if (StepFrame(barStep) >= releaseFrame) break;
      for (uint64_t step = 0; step < 16; ++step) {
        const uint64_t s = barStep + step;
        if (step % 4 == 0 || step == 10) Add(kick_, 1.0, -2048, 0, s, 0);
        if (step % 2 == 0) Add(hat_, 1.0, step % 4 == 2 ? -5120 : -8192, step % 4 == 2 ? 1024 : -1024, s, 0);
        if (step % 2 == 1) Add(hat_, 1.0, -11264, 0, s, 0);
        if (step % 2 == 0) {
          const int bass = kBassNotes[(bar % 2) * 4 + step / 4] + (step % 4 == 2 ? 12 : 0);
          Add(bass_, NoteHz(bass), -4096, 0, s, 1);
        }
      }
      const auto& chord = kChords[bar % 2];
      for (size_t i = 0; i < chord.size(); ++i) {
        const int16_t pan = static_cast<int16_t>((static_cast<int>(i) - 1) * 1536);
        Add(tone_, NoteHz(chord[i]), -7168, pan, barStep, 6);
        Add(tone_, NoteHz(chord[i]), -8192, pan, barStep + 8, 6);
      }
    }
    for (size_t i = 0; i < notes_.size(); ++i) {
      if (notes_[i].startFrame >= releaseFrame) continue;
      events_.push_back({notes_[i].startFrame, i, true});
      if (notes_[i].stopFrame != 0 && notes_[i].stopFrame < releaseFrame) {
        events_.push_back({notes_[i].stopFrame, i, false});
      }
    }
    events_.push_back({releaseFrame, kStopAll, false});
    // Releases before starts at the same frame, so a voice that a note
    // reuses is not cut by its predecessor's stop.
    std::stable_sort(events_.begin(), events_.end(), [](const Event& a, const Event& b) {
      return a.frame != b.frame ? a.frame < b.frame : (!a.start && b.start);
    });
  }

  // Starts and releases the voices due up to `frame`.
  void Advance(uint64_t frame) {
    while (next_ < events_.size() && events_[next_].frame <= frame) {
      const Event& event = events_[next_++];
      if (event.note == kStopAll) {
        MixerStopSample(0, kOwner);
      } else if (event.start) {
        Play(notes_[event.note]);
      } else if (notes_[event.note].handle != 0) {
        MixerStopSample(notes_[event.note].handle, kOwner);
      }
    }
  }

 private:
  // Frame of a sixteenth step at 120 bpm: 5,512.5 frames a step.
  static uint64_t StepFrame(uint64_t step) { return step * kRate / 8; }

  // `hz` is the note's pitch for looped tables, a playback-rate factor for
  // one-shots; `steps` is how long a looped note is held.
  void Add(const Sound& sound, double hz, int16_t gain, int16_t pan, uint64_t step,
           uint64_t steps) {
    const double ratio = sound.looped ? hz / sound.tableHz : hz;
    notes_.push_back({&sound, static_cast<uint32_t>(std::lround(ratio * 65536.0)), gain, pan,
                      StepFrame(step), steps != 0 ? StepFrame(step + steps) : 0});
  }

  static void Play(Note& note) {
    const Sound& sound = *note.sound;
    MixerSampleDesc desc{};
    desc.data = sound.data.data();
    desc.format = 1;
    // Held tables keep looping while they release; one-shots play to end.
    desc.loopMode = sound.looped ? MIXER_LOOP_HOLD : MIXER_ONE_SHOT;
    desc.start = 0;
    desc.loopStart = 0;
    desc.loopEnd = sound.end;
    desc.end = sound.end;
    desc.pitch = note.pitch;
    desc.gain = note.gain;
    desc.pan = note.pan;
    // Looped notes fade in over about 12 ms to avoid a click.
    desc.envStartLevel = sound.looped ? -16384 : 0;
    desc.attackRate = sound.looped ? 16384 : 0;
    desc.attackLevel = 0;
    desc.decayRate = 0;
    desc.sustainLevel = 0;
    desc.releaseRate = 4096;
    desc.releaseLevel = -16384;
    note.handle = MixerPlaySample(&desc, kOwner);
  }

  Sound kick_, bass_, tone_, hat_;
  std::vector<Note> notes_;
  std::vector<Event> events_;
  size_t next_ = 0;
};

// The name of the SDL audio driver the engine opened, or null when it plays
// on its null device.
const char* SdlAudioDriver() { return SDL_GetCurrentAudioDriver(); }

void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// 44-byte RIFF header of 16-bit stereo PCM at 44,100 Hz.
std::vector<uint8_t> WavHeader(uint32_t dataBytes) {
  std::vector<uint8_t> header;
  const auto tag = [&](const char* text) { header.insert(header.end(), text, text + 4); };
  tag("RIFF");
  PutLe(header, 36 + dataBytes, 4);
  tag("WAVE");
  tag("fmt ");
  PutLe(header, 16, 4);
  PutLe(header, 1, 2);           // PCM
  PutLe(header, 2, 2);           // channels
  PutLe(header, kRate, 4);
  PutLe(header, kRate * 4, 4);   // bytes a second
  PutLe(header, 4, 2);           // bytes a frame
  PutLe(header, 16, 2);          // bits a sample
  tag("data");
  PutLe(header, dataBytes, 4);
  return header;
}

// Renders `blocks` blocks of the pattern into `path` through a temporary
// file beside it, so a failure leaves any earlier file as it was.
int RenderWav(const std::string& path, uint64_t blocks, CPattern& pattern) {
  const std::string partial = path + ".part";
  std::FILE* file = std::fopen(partial.c_str(), "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "mixer-demo: cannot create %s: %s\n", partial.c_str(),
                 std::strerror(errno));
    return 1;
  }
  const std::vector<uint8_t> header = WavHeader(static_cast<uint32_t>(blocks * kBlockBytes));
  bool ok = std::fwrite(header.data(), 1, header.size(), file) == header.size();
  std::array<int16_t, kBlockFrames * 2> block{};
  std::vector<uint8_t> bytes(kBlockBytes);
  for (uint64_t b = 0; ok && b < blocks; ++b) {
    pattern.Advance(b * kBlockFrames);
    MixerSynthesizeBlock(block.data());
    for (size_t i = 0; i < block.size(); ++i) {
      const uint16_t sample = static_cast<uint16_t>(block[i]);
      bytes[2 * i] = static_cast<uint8_t>(sample);
      bytes[2 * i + 1] = static_cast<uint8_t>(sample >> 8);
    }
    ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  }
  const int savedErrno = errno;
  ok = std::fclose(file) == 0 && ok;
  if (!ok || std::rename(partial.c_str(), path.c_str()) != 0) {
    std::fprintf(stderr, "mixer-demo: cannot write %s: %s\n", path.c_str(),
                 std::strerror(ok ? errno : savedErrno));
    std::remove(partial.c_str());
    return 1;
  }
  std::printf("wrote %s: %llu frames of 16-bit stereo at %u Hz\n", path.c_str(),
              static_cast<unsigned long long>(blocks * kBlockFrames), kRate);
  return 0;
}

// Plays the pattern in real time: starts and releases voices by the clock
// and keeps 12 blocks queued, at most 4 a fill, as the program's
// "High Performance" setting does.
int PlayLive(double seconds, CPattern& pattern) {
  const int32_t opened = MixerOpenDS(nullptr);
  if (MixerError() != MIXER_OK) {
    std::fprintf(stderr, "mixer-demo: the sound device did not open (result %d, error %u)\n",
                 opened, MixerError());
    return 1;
  }
  if (const char* driver = SdlAudioDriver()) {
    std::printf("device: SDL audio, driver %s\n", driver);
  } else {
    std::printf("device: the null device (no sound card opened, or MIXER_AUDIO=null)\n");
  }
  std::fflush(stdout);

  using Clock = std::chrono::steady_clock;
  const Clock::time_point begin = Clock::now();
  const auto length = std::chrono::duration<double>(seconds);
  uint64_t blocks = 0;
  uint64_t fillsThatWrote = 0;
  uint64_t usageSum = 0;
  uint32_t lastUsage = 0;
  for (;;) {
    const auto elapsed = Clock::now() - begin;
    if (elapsed >= length) break;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
    pattern.Advance(static_cast<uint64_t>(ns) * kRate / 1000000000);
    const uint32_t written = MixerFillDS(4, 12);
    if (MixerError() != MIXER_OK) {
      std::fprintf(stderr, "mixer-demo: filling the sound device failed (error %u)\n",
                   MixerError());
      MixerCloseDS();
      return 1;
    }
    if (written > 0) {
      blocks += written;
      ++fillsThatWrote;
      lastUsage = MixerCPUUsage();
      usageSum += lastUsage;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  MixerCloseDS();
  // A callback that lands during a fill moves the play position by what
  // it took early, so single figures jump; the mean shows the load.
  const double meanUsage =
      fillsThatWrote > 0 ? static_cast<double>(usageSum) / static_cast<double>(fillsThatWrote) : 0;
  std::printf("played %.2f s: %llu blocks in %llu fills; CPU usage %u%% (last fill), %.1f%% (mean)\n",
              seconds, static_cast<unsigned long long>(blocks),
              static_cast<unsigned long long>(fillsThatWrote), lastUsage, meanUsage);
  return 0;
}

void Usage(std::FILE* out) {
  std::fprintf(out,
               "usage: mixer-demo [--wav OUT.wav] [--seconds N]\n"
               "  plays a few seconds of synthesised sounds on the sound device (the null\n"
               "  device when none opens); --wav renders them into a 16-bit stereo\n"
               "  44,100 Hz WAV file instead; --seconds sets the length (default 4).\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::string wavPath;
  double seconds = 4.0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      return 0;
    }
    if ((arg == "--wav" || arg == "--seconds") && i + 1 >= argc) {
      std::fprintf(stderr, "mixer-demo: %s needs a value\n", arg.c_str());
      return 2;
    }
    if (arg == "--wav") {
      wavPath = argv[++i];
      if (wavPath.empty()) {
        std::fprintf(stderr, "mixer-demo: --wav needs a file name\n");
        return 2;
      }
    } else if (arg == "--seconds") {
      const char* text = argv[++i];
      char* rest = nullptr;
      seconds = std::strtod(text, &rest);
      if (rest == text || *rest != '\0' || !(seconds > 0) || seconds > 3600) {
        std::fprintf(stderr, "mixer-demo: --seconds wants a number above 0 and up to 3600, not '%s'\n",
                     text);
        return 2;
      }
    } else {
      std::fprintf(stderr, "mixer-demo: unknown argument '%s'\n", arg.c_str());
      Usage(stderr);
      return 2;
    }
  }

  MixerOpen(32, kRate);
  if (MixerError() > 256) {
    std::fprintf(stderr, "mixer-demo: the engine did not open (error %u)\n", MixerError());
    return 1;
  }
  MixerEnableMMX();
  const bool interpolating = MixerError() == MIXER_OK;
  std::printf("engine: 32 voices at %u Hz, %s path\n", kRate,
              interpolating ? "interpolating" : "plain");

  const uint64_t frames = static_cast<uint64_t>(std::ceil(seconds * kRate));
  const uint64_t blocks = (frames + kBlockFrames - 1) / kBlockFrames;
  CPattern pattern(frames);
  const int status = wavPath.empty() ? PlayLive(seconds, pattern)
                                     : RenderWav(wavPath, blocks, pattern);
  MixerClose();
  return status;
}
