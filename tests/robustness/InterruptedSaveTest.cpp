// Every path that writes a file, stopped midway over previous good files
// by a killed process, a full disk and the file-size limit: the previous
// files keep their bytes, nothing half-written takes a final name, and a
// write that fails says why and leaves nothing behind.

#include "InterruptedSave.h"

#include "core/tests/SoundFixtures.h"
#include "platform/ProgramHome.h"
#include "shell/recording/Recorder.h"
#include "song/export/ExportFinish.h"
#include "song/files/MixOpening.h"
#include "song/files/MixSaving.h"
#include "song/play/Song.h"
#include "song/settings/Performance.h"
#include "song/settings/Preferences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace tavrin::robustness {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDiskFullText = "Disk is full!";
constexpr std::string_view kFileSizeText = "file-size limit";

// A copy of the build's program home and a short mix performed from its
// demo, shared by every row.
struct CInputs {
  core::testing::TempFolder folder;
  std::string home;
  std::string mix;
  std::string script;
  std::string sound;
  CInputs() {
    home = folder.File("home");
    fs::copy(DEMO_HOME, home, fs::copy_options::recursive);
    script = folder.File("short.txt");
    std::ofstream(script) << "0 track1 down\n0 track2 down\n960 track1 up\n960 track2 up\n1920 stop down\n";
    mix = folder.File("Short.mix");
    const std::string command = std::string("'") + STUDIO_PROGRAM + "' --home '" + home + "' --perform '" + home +
                                "/Mixes/Demo.mix' '" + script + "' --record '" + mix + "' 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
    sound = home + "/Tracks/Wav/DrumLoop120.wav";
  }
};

const CInputs& Inputs() {
  static const CInputs inputs;
  return inputs;
}

// The mix saved the window's way, with the copy mode given.
bool SaveShortMix(const std::string& out, uint16_t copyMode) {
  platform::SetProgramHomePath(Inputs().home);
  const song::CPreferences global(Inputs().home + "/");
  song::CMixSession session(global);
  session.graphicsLoaded = true;
  if (session.LoadMixFile(Inputs().mix) != 1) return false;
  session.Song()->EditPreferences().copyMode = copyMode;
  return song::SaveMixFile(*session.Song(), out + "Short.mix");
}

// A capture device whose buffers come back full of a loud square wave.
class CLoudCapture final : public shell::CCaptureDevice {
 public:
  bool Open() override { return true; }
  void Queue(shell::CCaptureBuffer* buffer) override { queued.push_back(buffer); }
  bool Start() override { return true; }
  bool Reset() override {
    while (!queued.empty()) TakeOne(0);
    return true;
  }
  void Close() override {}
  shell::CCaptureBuffer* TakeReturned() override {
    if (returned.empty()) return nullptr;
    shell::CCaptureBuffer* buffer = returned.front();
    returned.pop_front();
    return buffer;
  }
  size_t Outstanding() const override { return queued.size(); }
  // The next buffer comes back with bytes of sound.
  void TakeOne(uint32_t bytes = shell::kCaptureBufferBytes) {
    shell::CCaptureBuffer* buffer = queued.front();
    queued.pop_front();
    for (uint32_t i = 0; i + 1 < bytes; i += 2) {
      const int16_t sample = (i / 64) % 2 == 0 ? 20000 : -20000;
      buffer->data[i] = static_cast<uint8_t>(sample & 0xFF);
      buffer->data[i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(sample) >> 8);
    }
    buffer->bytes = bytes;
    returned.push_back(buffer);
  }

 private:
  std::deque<shell::CCaptureBuffer*> queued;
  std::deque<shell::CCaptureBuffer*> returned;
};

// About four seconds recorded the Recording Studio's way, trimmed.
bool RecordTake(const std::string& out) {
  CLoudCapture device;
  shell::CRecorder recorder(device);
  recorder.SetUp();
  recorder.targetLevel = 0.25;
  recorder.silenceThreshold = 0.01;
  if (!recorder.Record(out + "take.wav")) return false;
  for (int b = 0; b < 50 && !recorder.WriteFailed(); ++b) {
    device.TakeOne();
    recorder.Poll();
  }
  recorder.Stop();
  const bool recorded = recorder.Finished() && !recorder.WriteFailed();
  recorder.TearDown();
  return recorded;
}

std::vector<CWritePath> WritePaths() {
  const CInputs& in = Inputs();
  std::vector<CWritePath> paths = {
      {"mix", [](const std::string& out) { return SaveShortMix(out, 0); }, {}},
      {"mix with copies of its sounds", [](const std::string& out) { return SaveShortMix(out, 3); }, {}},
      {"mix recorded by --perform", {},
       {"--home", in.home, "--perform", in.mix, in.script, "--record", "{out}Take.mix"}},
      {"stems and mix, WAV", {}, {"--home", in.home, "--export", in.mix, "{out}Short.wav", "--stems", "{out}"}},
      {"track file (--make-track)", {}, {"--home", in.home, "--make-track", in.sound, "{out}Loop.trk"}},
      {"picture (--draw-screen)", {}, {"--home", in.home, "--draw-screen", "mixing", "{out}mixing.png"}},
      {"preferences",
       [](const std::string& out) {
         song::CPreferences record(out);
         fs::create_directories(out + "drivers");
         record.fadeOutBeats = 2;
         return record.SaveMyDefaults(out);
       },
       {}},
      {"performance settings",
       [](const std::string& out) {
         song::CPerformance record;
         record.LoadLowPreset();
         return song::SavePerformanceFile(out + "Custom.pfm", record);
       },
       {}},
      {"recorded take", RecordTake, {}},
  };
  for (song::ExportFormat format :
       {song::ExportFormat::wav, song::ExportFormat::flac, song::ExportFormat::ogg, song::ExportFormat::aiff}) {
    if (!song::ExportFormatAvailable(format)) continue;
    const std::string name = "Short" + std::string(song::ExportFormatExtension(format));
    paths.push_back({"export, " + std::string(song::ExportFormatTitle(format)), {},
                     {"--home", in.home, "--export", in.mix, "{out}" + name}});
  }
  // Normalized: a scratch render finished into the file.
  paths.push_back({"export, WAV normalized", {},
                   {"--home", in.home, "--export", in.mix, "{out}Short.wav", "--normalize", "-1"}});
  return paths;
}

std::string Names(const std::map<std::string, Bytes>& files) {
  std::string names;
  for (const auto& [name, bytes] : files) names += name + " (" + std::to_string(bytes.size()) + ") ";
  return names;
}

TEST(InterruptedSave, EveryWritePathKeepsThePreviousFilesAndSaysWhatStoppedIt) {
  for (const CWritePath& path : WritePaths()) {
    SCOPED_TRACE(path.name);
    // The whole write first: the files it makes and their sizes.
    const CStopped whole = RunStopped(path, {}, Stop::none, 0);
    ASSERT_TRUE(whole.saved) << "the write does not work at all: " << whole.messages;
    ASSERT_FALSE(whole.files.empty());
    uint64_t largest = 0;
    uint64_t added = 0;
    std::map<std::string, Bytes> previous;
    for (const auto& [name, bytes] : whole.files) {
      largest = std::max<uint64_t>(largest, bytes.size());
      added += bytes.size();
      const std::string text = "previous " + name + "\n";
      previous[name] = Bytes(text.begin(), text.end());
    }
    ASSERT_GE(largest, 2u);

    // Killed inside the write that crosses half of its largest file.
    const CStopped killed = RunStopped(path, previous, Stop::killed, largest / 2);
    EXPECT_EQ(killed.signal, SIGKILL) << "not stopped inside a write: " << killed.messages;
    for (const auto& [name, bytes] : previous) {
      EXPECT_EQ(killed.files.count(name) == 1 ? killed.files.at(name) : Bytes(), bytes)
          << "killed: " << name << " is not the previous file";
    }

    // A full disk and the file-size limit: a clear failure, and the
    // folder exactly as it was.
    struct Failure {
      const char* name;
      Stop stop;
      uint64_t limit;
      std::string_view says;
    };
    for (const Failure& failure : {Failure{"disk full", Stop::diskFull, added / 2, kDiskFullText},
                                   Failure{"file-size limit", Stop::fileSizeLimit, largest / 2, kFileSizeText}}) {
      SCOPED_TRACE(failure.name);
      const CStopped stopped = RunStopped(path, previous, failure.stop, failure.limit);
      if (stopped.skipped) {
        std::cout << "  " << path.name << ", " << failure.name
                  << ": not run, this machine gives no mount namespace\n";
        continue;
      }
      EXPECT_TRUE(stopped.exited) << "ended by signal " << stopped.signal;
      EXPECT_FALSE(stopped.saved) << "reported success";
      EXPECT_NE(stopped.messages.find(failure.says), std::string::npos) << "it said: " << stopped.messages;
      EXPECT_EQ(Names(stopped.files), Names(previous)) << "the folder changed";
      EXPECT_TRUE(stopped.files == previous) << "a previous file changed";
      // The last line said, for the record.
      std::string said = stopped.messages.substr(0, stopped.messages.find_last_not_of('\n') + 1);
      said = said.substr(said.find_last_of('\n') + 1);
      std::cout << "  " << path.name << ", " << failure.name << ": " << said << "\n";
    }
  }
}

}  // namespace
}  // namespace tavrin::robustness
