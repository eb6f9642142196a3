#include "shell/CommandLine.h"

#include "core/WavSample.h"
#include "core/WriteFailure.h"
#include "panel/ScreenShot.h"
#include "platform/HostUi.h"
#include "platform/ProgramHome.h"
#include "shell/FileInfo.h"
#include "shell/Headless.h"
#include "shell/Studio.h"
#include "song/settings/Performance.h"
#include "tracks/TrackAdapt.h"
#include "tracks/TrackFile.h"
#include "tracks/Trk.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <optional>

namespace tavrin::shell {

namespace {

constexpr float kDefaultTempo = 120.0f;
constexpr float kLowestTempo = 1.0f;
constexpr float kHighestTempo = 999.0f;

// The performance preset of a name, or none.
void (song::CPerformance::*PresetNamed(const std::string& name))() {
  const struct {
    const char* name;
    void (song::CPerformance::*load)();
  } presets[] = {{"live", &song::CPerformance::LoadLivePreset},
                 {"high", &song::CPerformance::LoadHighPreset},
                 {"medium", &song::CPerformance::LoadMediumPreset},
                 {"low", &song::CPerformance::LoadLowPreset}};
  for (const auto& preset : presets) {
    if (name == preset.name) return preset.load;
  }
  return nullptr;
}

void Usage(std::ostream& err) {
  err << "usage: studio [--home DIR] --info FILE    (.trk, .mix, .sng, .pfm, .prf, .mdf or a sound file)\n"
         "       studio [--home DIR] --where-home   (prepares the program home and prints it)\n"
         "       studio [--home DIR] --export MIX OUT.wav\n"
         "       studio [--home DIR] --play MIX [--random SECONDS] [--or-export OUT.wav]\n"
         "              [--preset live|high|medium|low]\n"
         "       studio [--home DIR] --perform MIX SCRIPT [--record OUT.mix] [--export OUT.wav]\n"
         "              [--draw-at TICKS OUT.png]...\n"
         "       studio [--home DIR] --draw-screen mixing|menu|quit|recording OUT.png [--help-overlay]\n"
         "              [--depth 8|16|24] [MIX]\n"
         "       studio [--home DIR] --make-track IN OUT.trk [--tempo BPM]\n"
         "       studio [--home DIR] --convert IN.(trk|wav) OUT.trk --song-tempo BPM [--song-key K]\n"
         "              [--auto-pitch] [--auto-time] [--half-steps N] [--time-ratio R]\n"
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

std::optional<double> ParseNumber(const std::string& text) {
  double value = 0.0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

// The options of --convert after IN and OUT; nullopt for anything it does
// not take. A song key matches the track to it (with the key shift's
// length undone by the stretch); half steps resample by the semitone ratio.
struct ConvertOptions {
  tracks::TrackLoadParameters parameters;
  tracks::SongFit song;
};

std::optional<ConvertOptions> ParseConvert(const std::vector<std::string>& options) {
  ConvertOptions result;
  result.song.tempoSet = 1;
  bool tempoGiven = false;
  for (size_t i = 0; i < options.size(); ++i) {
    const std::string& name = options[i];
    if (name == "--auto-pitch") {
      result.parameters.autoPitch = 1;
      continue;
    }
    if (name == "--auto-time") {
      result.parameters.autoTimeScale = 1;
      continue;
    }
    if (i + 1 >= options.size()) return std::nullopt;
    const std::string& text = options[++i];
    if (name == "--song-tempo") {
      std::optional<float> tempo = ParseTempo(text);
      if (!tempo) return std::nullopt;
      result.song.tempo = *tempo;
      tempoGiven = true;
    } else if (name == "--song-key") {
      std::optional<double> key = ParseNumber(text);
      if (!key || *key < 1 || *key > 12 || *key != std::trunc(*key)) return std::nullopt;
      result.song.key = static_cast<int16_t>(*key);
      result.parameters.matchKey = 1;
      result.parameters.compensateKeyShift = 1;
    } else if (name == "--half-steps") {
      std::optional<double> steps = ParseNumber(text);
      if (!steps || std::fabs(*steps) > 48) return std::nullopt;
      result.parameters.pitchRatio = std::pow(tracks::kSemitoneRatio, -*steps);
    } else if (name == "--time-ratio") {
      std::optional<double> ratio = ParseNumber(text);
      if (!ratio || *ratio <= 0) return std::nullopt;
      result.parameters.timeRatio = *ratio;
    } else {
      return std::nullopt;
    }
  }
  if (!tempoGiven) return std::nullopt;
  return result;
}

int Convert(const std::string& home, const std::string& in, const std::string& outPath, ConvertOptions options) {
  if (!platform::PrepareProgramHome(home)) {
    core::ReportWriteFailure(core::CFileException::generic);
    return kExitFailed;
  }
  options.song.wavFolder = platform::WavFolder(home);
  std::unique_ptr<tracks::CTrk> track =
      tracks::LoadTrackForSong(in, false, options.parameters, true, options.song, false);
  if (track == nullptr) {
    std::error_code error;
    // A file that cannot be opened gives no message of its own.
    if (!std::filesystem::is_regular_file(in, error)) platform::Host().ShowMessage(in + " not found.");
    return kExitFailed;
  }
  return tracks::WriteTrackFile(*track, outPath) ? kExitOk : kExitFailed;
}

int Info(const std::string& path, std::ostream& out) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    platform::Host().ShowMessage(path + " not found.");
    return kExitFailed;
  }
  if (HasExtension(path, ".pfm")) return WritePerformanceJson(path, out) ? kExitOk : kExitFailed;
  if (HasExtension(path, ".prf")) return WritePreferencesJson(path, out) ? kExitOk : kExitFailed;
  if (HasExtension(path, ".mix")) return WriteMixJson(path, out) ? kExitOk : kExitFailed;
  if (HasExtension(path, ".sng")) return WriteSongJson(path, out) ? kExitOk : kExitFailed;
  if (HasExtension(path, ".mdf")) return WriteGraphicsJson(path, out) ? kExitOk : kExitFailed;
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

// --draw-screen NAME OUT.png [--help-overlay] [--depth N] [MIX]; nullopt
// for a malformed line.
std::optional<int> DrawScreenVerb(const std::string& home, const std::vector<std::string>& rest) {
  if (rest.size() < 3) return std::nullopt;
  std::optional<panel::ScreenName> screen = panel::ParseScreenName(rest[1]);
  if (!screen) return std::nullopt;
  panel::ScreenRequest request;
  request.home = home;
  request.screen = *screen;
  for (size_t i = 3; i < rest.size(); ++i) {
    if (rest[i] == "--help-overlay") {
      request.helpOverlay = true;
    } else if (rest[i] == "--depth" && i + 1 < rest.size() && request.depth == 0) {
      const std::string& d = rest[++i];
      if (d != "8" && d != "16" && d != "24") return std::nullopt;
      request.depth = std::stoi(d);
    } else if (request.mix.empty() && !rest[i].starts_with("--")) {
      request.mix = rest[i];
    } else {
      return std::nullopt;
    }
  }
  if (!PrepareStudioHome(home, true)) return kExitFailed;
  return panel::DrawScreenToPng(request, rest[2]) ? kExitOk : kExitFailed;
}

int MakeTrack(const std::string& home, const std::string& in, const std::string& outPath, float tempo) {
  if (!platform::PrepareProgramHome(home)) {
    core::ReportWriteFailure(core::CFileException::generic);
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
  if (rest.size() == 1 && rest[0] == "--where-home") {
    if (!PrepareStudioHome(home, true)) return kExitFailed;
    out << home << "\n";
    return kExitOk;
  }
  const bool songVerb = !rest.empty() && (rest[0] == "--export" || rest[0] == "--play" ||
                                          rest[0] == "--perform");
  if (songVerb) {
    CHeadlessOptions options;
    options.home = home;
    options.err = &err;
    if (rest[0] == "--export" && rest.size() == 3) {
      return ExportVerb(options, rest[1], rest[2]);
    }
    if (rest[0] == "--play" && rest.size() >= 2 && rest.size() % 2 == 0) {
      uint32_t randomSeconds = 0;
      std::string fallback;
      bool good = true;
      for (size_t i = 2; good && i + 1 < rest.size(); i += 2) {
        if (rest[i] == "--random") {
          std::optional<double> seconds = ParseNumber(rest[i + 1]);
          good = seconds && *seconds >= 1 && *seconds <= 86400;
          if (good) randomSeconds = static_cast<uint32_t>(*seconds);
        } else if (rest[i] == "--preset") {
          options.preset = PresetNamed(rest[i + 1]);
          good = options.preset != nullptr;
        } else {
          good = rest[i] == "--or-export";
          fallback = rest[i + 1];
        }
      }
      if (good) {
        return PlayVerb(options, rest[1], randomSeconds, fallback);
      }
    }
    if (rest[0] == "--perform" && rest.size() >= 3) {
      std::string record;
      std::string exportPath;
      std::vector<CDrawAt> drawings;
      bool good = true;
      size_t i = 3;
      while (good && i < rest.size()) {
        if (rest[i] == "--draw-at" && i + 2 < rest.size()) {
          std::optional<double> ticks = ParseNumber(rest[i + 1]);
          good = ticks && *ticks >= 0 && *ticks <= 4294967295.0 && *ticks == std::trunc(*ticks);
          if (good) drawings.push_back(CDrawAt{static_cast<uint32_t>(*ticks), rest[i + 2]});
          i += 3;
          continue;
        }
        std::string& target = rest[i] == "--record" ? record : exportPath;
        good = (rest[i] == "--record" || rest[i] == "--export") && target.empty() &&
               i + 1 < rest.size();
        if (good) target = rest[i + 1];
        i += 2;
      }
      if (good) {
        return PerformVerb(options, rest[1], rest[2], record, exportPath, drawings);
      }
    }
    Usage(err);
    return kExitUsage;
  }
  if (!rest.empty() && rest[0] == "--draw-screen") {
    if (std::optional<int> result = DrawScreenVerb(home, rest)) return *result;
    Usage(err);
    return kExitUsage;
  }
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
  if (!rest.empty() && rest[0] == "--convert" && rest.size() >= 3) {
    std::optional<ConvertOptions> options = ParseConvert(std::vector<std::string>(rest.begin() + 3, rest.end()));
    if (!options) {
      Usage(err);
      return kExitUsage;
    }
    return Convert(home, rest[1], rest[2], *options);
  }
  Usage(err);
  return kExitUsage;
}

}  // namespace tavrin::shell
