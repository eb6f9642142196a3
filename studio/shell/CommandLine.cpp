#include "shell/CommandLine.h"

#include "core/Sample.h"
#include "core/WavSample.h"
#include "platform/HostUi.h"
#include "platform/ProgramHome.h"
#include "shell/FileInfo.h"
#include "tracks/TrackFile.h"
#include "tracks/Trk.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <optional>

namespace tavrin::shell {

namespace {

constexpr float kDefaultTempo = 120.0f;
constexpr float kLowestTempo = 1.0f;
constexpr float kHighestTempo = 999.0f;

void Usage(std::ostream& err) {
  err << "usage: studio [--home DIR] --info FILE    (.trk, .pfm, .prf or a sound file)\n"
         "       studio [--home DIR] --make-track IN OUT.trk [--tempo BPM]\n"
         "The studio window is not available yet.\n";
}

bool HasExtension(const std::string& path, std::string_view extension) {
  std::string found = std::filesystem::path(path).extension().string();
  std::transform(found.begin(), found.end(), found.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return found == extension;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::optional<float> ParseTempo(const std::string& text) {
  float value = 0.0f;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end || !(value == value)) return std::nullopt;
  return std::clamp(value, kLowestTempo, kHighestTempo);
}

int Info(const std::string& path, std::ostream& out) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    platform::Host().ShowMessage(path + " not found.");
    return kExitFailed;
  }
  if (HasExtension(path, ".pfm")) return WritePerformanceJson(path, out) ? kExitOk : kExitFailed;
  if (HasExtension(path, ".prf")) return WritePreferencesJson(path, out) ? kExitOk : kExitFailed;
  if (HasExtension(path, ".trk")) {
    std::unique_ptr<tracks::CTrk> track = tracks::LoadTrackFile(path, false);
    if (track == nullptr) return kExitFailed;
    WriteTrackJson(*track, out);
    return kExitOk;
  }
  if (!WriteSoundJson(path, out)) {
    platform::Host().ShowMessage("Unrecognized .wav file format.");
    return kExitFailed;
  }
  return kExitOk;
}

int MakeTrack(const std::string& home, const std::string& in, const std::string& outPath, float tempo) {
  if (!platform::PrepareProgramHome(home)) {
    platform::Host().ShowMessage("Unrecoverable error occurred trying to write file.");
    return kExitFailed;
  }
  tracks::CTrk track;
  uint16_t result = track.ImportWav(in, tempo, platform::WavFolder(home));
  if (result != core::kWavLoaded) {
    platform::Host().ShowMessage(Trimmed(track.message));
    return kExitFailed;
  }
  return tracks::WriteTrackFile(track, outPath) ? kExitOk : kExitFailed;
}

}  // namespace

int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // Samples take a track's pan through the synth's conversion tables.
  tracks::SetSamplePanHook([](core::CSample& sample, int pan) { sample.SetPan(pan); });

  std::string homeOption;
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--home") {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        Usage(err);
        return kExitUsage;
      }
      homeOption = args[++i];
    } else {
      rest.push_back(args[i]);
    }
  }
  std::string home = platform::ResolveProgramHome(homeOption);

  if (!rest.empty() && rest[0] == "--info" && rest.size() == 2) return Info(rest[1], out);
  if (!rest.empty() && rest[0] == "--make-track" && (rest.size() == 3 || rest.size() == 5)) {
    float tempo = kDefaultTempo;
    if (rest.size() == 5) {
      std::optional<float> given = rest[3] == "--tempo" ? ParseTempo(rest[4]) : std::nullopt;
      if (!given) {
        Usage(err);
        return kExitUsage;
      }
      tempo = *given;
    }
    return MakeTrack(home, rest[1], rest[2], tempo);
  }
  Usage(err);
  return kExitUsage;
}

}  // namespace tavrin::shell
