/*
 * Turns the command line's words into one action and an exit code. --home is taken out wherever it
 * stands; what remains either describes the window or starts with a verb, and the verb's branch
 * parses its options, checks its files and runs the job. The option parsers hand back nullopt for
 * a line they refuse, which the dispatcher turns into the usage exit code before any job starts.
 * Making, converting or drawing prepares the program home before the work itself. When an export,
 * play, perform, make-track or convert job fails, the dispatcher passes its output paths to
 * ExplainWriteFailures.
 */
#include "shell/CommandLine.h"
#include "shell/WindowProgram.h"

#include "shell/Arguments.h"
#include "core/Archive.h"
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
#include <sstream>

namespace tavrin::shell {

namespace {

// The tempo --make-track imports with when the line gives none. --convert has no such fallback and
// insists on --song-tempo.
constexpr float kDefaultTempo = 120.0f;
// The bounds ParseTempo checks for --tempo and --song-tempo. Both ends are whole numbers a float
// holds exactly, so narrowing a checked double to float cannot carry it past either end.
constexpr float kLowestTempo = 1.0f;
constexpr float kHighestTempo = 999.0f;
// The stretch a track load keeps to.
constexpr double kLowestTimeRatio = 0.00390625;
// The lower bound is 1/256 and the upper one 8, both powers of two, so --time-ratio is compared
// with exact limits and not with rounded decimals.
constexpr double kHighestTimeRatio = 8.0;
constexpr const char* kStudioVersion = STUDIO_VERSION;

// The performance preset of a name, or none.
void (song::CPerformance::*PresetNamed(const std::string& name))() {
  // The function returns a pointer to a CPerformance member function, which the caller stores in
  // its options; no preset is loaded here. A new preset needs a row in this table, and its name in
  // the usage text and in the refusal under --play.
  const struct {
    const char* name;
    void (song::CPerformance::*load)();
  } presets[] = {{"live", &song::CPerformance::LoadLivePreset},
                 {"high", &song::CPerformance::LoadHighPreset},
                 {"medium", &song::CPerformance::LoadMediumPreset},
                 {"low", &song::CPerformance::LoadLowPreset}};
  // The comparison is exact and minds case: "live" finds a preset, "Live" falls through to
  // nullptr.
  for (const auto& preset : presets) {
    if (name == preset.name) return preset.load;
  }
  return nullptr;
}

// The stream is the caller's choice: --help prints this to the normal output, a refused line to
// the error output. The text repeats option names, ranges and formats that the parsers below hold
// on their own, so a change to one has to be made in the other.
void Usage(std::ostream& err) {
  err << "usage: studio [--home DIR] [--fullscreen] [--depth 8|16|24] [MIX]   (the window)\n"
         "       studio [--home DIR] --info FILE    (.trk, .mix, .sng, .pfm, .prf, .mdf or a sound file)\n"
         "       studio [--home DIR] --where-home   (prepares the program home and prints it)\n"
         "       studio [--home DIR] --seed-home    (puts the demo content back, overwriting nothing)\n"
         "       studio [--home DIR] --export MIX [OUT.(wav|flac|ogg|aif|aiff)] [--stems DIR]\n"
         "              [--tempo BPM] [--key K] [--format wav|flac|ogg|aiff]\n"
         "              [--normalize DB]   (the peak scaled to DB, -60 to 0, below full scale)\n"
         "       studio [--home DIR] --play MIX [--random SECONDS] [--or-export OUT.wav]\n"
         "              [--preset live|high|medium|low]\n"
         "       studio [--home DIR] --perform MIX SCRIPT [--record OUT.mix] [--export OUT.wav]\n"
         "              [--draw-at TICKS OUT.png]...\n"
         "       studio [--home DIR] --draw-screen mixing|menu|quit|recording OUT.png [--help-overlay]\n"
         "              [--depth 8|16|24] [MIX]\n"
         "       studio [--home DIR] --make-track IN OUT.trk [--tempo BPM]\n"
         "       studio [--home DIR] --convert IN.(trk|wav) OUT.trk --song-tempo BPM [--song-key K]\n"
         "              [--auto-pitch] [--auto-time] [--half-steps N] [--time-ratio R]\n"
         "       studio --help | -h | --version\n"
         "A name without an extension gets the one its type has; no output may be one of the inputs.\n"
         "Keys for --song-key and --key: A, Bb, B, C, Db, D, Eb, E, F, Gb, G, Ab or None (or 0-12).\n"
         "--stems DIR writes each sounding slot alone, NN-Name.wav, from the same replay: they add\n"
         "up to the mix (in its format; normalized by the mix's gain, so within a unit a stem).\n"
         "--tempo and --key read the mix for that tempo and key: its tracks are fitted as on\n"
         "loading, and the performance plays on the new tempo's clock.\n"
         "Every file is written beside its name and takes it only when complete. A run that is\n"
         "killed can leave that scratch file: OUT with six characters more (OUT.wav.a1B2c3; a\n"
         "long name is cut short first), and, from converting a sound file, .convert-a1B2c3.wav\n"
         "in the program home's Tracks/Wav/ (or the system's temporary folder). Nothing reads\n"
         "them again: remove them.\n";
}

// Compares without regard to case, so extension must be passed in lower case and with its dot.
// "SONG.MIX" matches ".mix", "song.mix.bak" does not, and a file named just ".mix" counts as
// having no extension.
bool HasExtension(const std::string& path, std::string_view extension) {
  std::string found = std::filesystem::path(path).extension().string();
  // std::tolower is undefined for negative values, which a plain char can hold for bytes above
  // 127; taking the byte as unsigned char avoids that.
  std::transform(found.begin(), found.end(), found.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return found == extension;
}

// Strips the line ends at the back, so "bad file\r\n" becomes "bad file"; breaks inside the text
// stay. MakeTrack uses it on the track's message before showing it in a box.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The option's name is a parameter because --tempo and --song-tempo share this check. On nullopt
// the callers stop without adding a message, since err has already gone to NumberArgument.
std::optional<float> ParseTempo(const std::string& option, const std::string& text, std::ostream& err) {
  std::optional<double> value = NumberArgument(option, text, kLowestTempo, kHighestTempo, err);
  if (!value) return std::nullopt;
  return static_cast<float>(*value);
}

// The usage with the line that says what was wrong; the usage exit code.
int UsageFor(std::ostream& err, const std::string& problem) {
  // The problem comes before the long usage text. Returning the exit code lets the dispatcher
  // write "return UsageFor(...)"; the parsers ignore the value and return nullopt, which ends in
  // the same code.
  Refuse(err, problem);
  Usage(err);
  return kExitUsage;
}

// --export MIX [OUT] [--stems DIR] [--tempo BPM] [--key K] [--format F]
// [--normalize DB]: at least the mix's file or the stems. OUT's name or
// --format decides the format (the stems take it too). Tempo and key fit a
// mix's tracks, so they want a mix file (an older song file has no tracks
// to fit).
std::optional<CExportOptions> ParseExport(const std::vector<std::string>& rest, std::ostream& err) {
  // The caller must have checked that rest[1], the mix, is there: it is read below without a test
  // of the size.
  CExportOptions result;
  size_t i = 2;
  std::string out;
  // OUT is optional and recognised by not starting with "--". In "--export a.mix out.wav --key A"
  // it is taken from index 2 and the options start at 3; in "--export a.mix --stems parts" they
  // start at 2. From there on the words are read in pairs of name and value.
  if (i < rest.size() && rest[i].rfind("--", 0) != 0) out = rest[i++];
  bool stemsGiven = false;
  std::optional<song::ExportFormat> format;
  for (; i < rest.size(); i += 2) {
    const std::string& name = rest[i];
    // Unknown names are refused before the value is looked at. The chain of branches below relies
    // on this: its last else takes whatever is left to be --normalize, so a new option needs a
    // place here, in the duplicate test and in the chain.
    if (name != "--stems" && name != "--tempo" && name != "--key" && name != "--format" && name != "--normalize") {
      UsageFor(err, "--export takes OUT, --stems DIR, --tempo BPM, --key K, --format wav|flac|ogg|aiff and "
                    "--normalize DB, not \"" + name + "\"");
      return std::nullopt;
    }
    if (i + 1 >= rest.size()) {
      UsageFor(err, name + " wants a value");
      return std::nullopt;
    }
    // An optional that holds a value marks its option as given, so a key of 0 still counts as a
    // first --key. The stems' folder has its own flag.
    if ((name == "--stems" && stemsGiven) || (name == "--tempo" && result.tempo) ||
        (name == "--key" && result.key) || (name == "--format" && format) ||
        (name == "--normalize" && result.request.normalizeDb)) {
      UsageFor(err, name + " is given twice");
      return std::nullopt;
    }
    const std::string& value = rest[i + 1];
    if (name == "--stems") {
      if (value.empty()) {
        UsageFor(err, "--stems wants a folder");
        return std::nullopt;
      }
      stemsGiven = true;
      result.stemsFolder = value;
    } else if (name == "--tempo") {
      result.tempo = ParseTempo("--tempo", value, err);
      if (!result.tempo) return std::nullopt;
    } else if (name == "--key") {
      std::optional<int> key = KeyArgument("--key", value, err);
      if (!key) return std::nullopt;
      result.key = static_cast<int16_t>(*key);
    } else if (name == "--format") {
      format = song::ExportFormatNamed(value);
      if (!format) {
        UsageFor(err, "--format wants wav, flac, ogg or aiff, got \"" + value + "\"");
        return std::nullopt;
      }
    } else {
      result.request.normalizeDb =
          NumberArgument(name, value, song::kLowestNormalizeDb, song::kHighestNormalizeDb, err);
      if (!result.request.normalizeDb) return std::nullopt;
    }
  }
  // Either OUT or the stems' folder is present past this point. The dispatcher relies on it:
  // without stems there is a file name to export to.
  if (out.empty() && !stemsGiven) {
    UsageFor(err, "--export wants a mix and the file to write, the stems' folder, or both: "
                  "--export MIX [OUT.wav] [--stems DIR]");
    return std::nullopt;
  }
  // With OUT, the path and format both come from CheckExportOutput, which sees the name, the
  // --format value and the mix as an input; the checked path is kept, not the word as typed. With
  // stems alone there is no name to judge by, so --format decides, or the request keeps its
  // default.
  if (!out.empty()) {
    std::optional<CExportOutput> output = CheckExportOutput(out, format, {rest[1]}, err);
    if (!output) return std::nullopt;
    result.outPath = output->path;
    result.request.format = output->format;
  } else if (format) {
    result.request.format = *format;
  }
  // This check waits until the options are read, as --tempo and --key may stand anywhere among
  // them. The name is compared in upper case, so "song.mix" and "SONG.MIX" are treated alike.
  std::string upper = rest[1];
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if ((result.tempo || result.key) && upper.find(".MIX") == std::string::npos) {
    UsageFor(err, "--tempo and --key fit the tracks of a mix, and \"" + rest[1] + "\" is not a .mix");
    return std::nullopt;
  }
  return result;
}

// The stems' folder exists, is a folder, and takes a file.
bool CheckStemsFolder(const std::string& folder, std::ostream& err) {
  std::error_code error;
  // The error_code overloads report trouble as false instead of throwing, so a folder that cannot
  // be examined is refused here as not being there.
  if (!std::filesystem::exists(folder, error)) {
    Refuse(err, "--stems: the folder \"" + folder + "\" is not there; make it first");
    return false;
  }
  if (!std::filesystem::is_directory(folder, error)) {
    Refuse(err, "--stems: \"" + folder + "\" is not a folder");
    return false;
  }
  std::ostringstream why;
  // Uses ExplainWriteFailures as a probe: it is asked about a sample file name in the folder, and
  // any text it produces means a file cannot be written there. That text is dropped in favour of a
  // line that names the --stems option.
  ExplainWriteFailures({(std::filesystem::path(folder) / "stem.wav").string()}, why);
  if (!why.str().empty()) {
    Refuse(err, "--stems: cannot write into \"" + folder + "\"");
    return false;
  }
  return true;
}

// The options of --convert after IN and OUT; nullopt for anything it does
// not take. A song key matches the track to it (with the key shift's
// length undone by the stretch); half steps resample by the semitone ratio.
struct ConvertOptions {
  // Both halves go to LoadTrackForSong: the first holds the adjustments asked for, the second the
  // tempo, key and sound folder of the song the track is fitted to. Convert fills in the folder,
  // since the parser does not know the home.
  tracks::TrackLoadParameters parameters;
  tracks::SongFit song;
};

std::optional<ConvertOptions> ParseConvert(const std::vector<std::string>& options, std::ostream& err) {
  ConvertOptions result;
  // Set before any tempo is read. That holds because the parser returns no options at all without
  // --song-tempo, which tempoGiven tracks.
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
    if (name != "--song-tempo" && name != "--song-key" && name != "--half-steps" && name != "--time-ratio") {
      UsageFor(err, "--convert takes --song-tempo, --song-key, --auto-pitch, --auto-time, --half-steps and "
                    "--time-ratio, not \"" + name + "\"");
      return std::nullopt;
    }
    if (i + 1 >= options.size()) {
      UsageFor(err, name + " wants a value");
      return std::nullopt;
    }
    // Steps onto the value, and the loop's own increment then steps past it. With "--auto-time
    // --song-tempo 98" the flag is read at 0, the name at 1 and the value at 2. Flags take one
    // word, so this loop cannot move in fixed pairs as ParseExport does. An option given again
    // replaces its earlier value.
    const std::string& text = options[++i];
    if (name == "--song-tempo") {
      std::optional<float> tempo = ParseTempo(name, text, err);
      if (!tempo) return std::nullopt;
      result.song.tempo = *tempo;
      tempoGiven = true;
    } else if (name == "--song-key") {
      std::optional<int> key = KeyArgument(name, text, err);
      if (!key) return std::nullopt;
      result.song.key = static_cast<int16_t>(*key);
      // A song without a key matches no key.
      result.parameters.matchKey = *key != 0 ? 1 : 0;
      result.parameters.compensateKeyShift = *key != 0 ? 1 : 0;
    } else if (name == "--half-steps") {
      std::optional<double> steps = NumberArgument(name, text, -48, 48, err);
      if (!steps) return std::nullopt;
      // The exponent is negated, so raising and lowering by the same number of half steps give
      // reciprocal ratios, and 0 gives exactly 1.
      result.parameters.pitchRatio = std::pow(tracks::kSemitoneRatio, -*steps);
    } else {
      std::optional<double> ratio = NumberArgument(name, text, kLowestTimeRatio, kHighestTimeRatio, err);
      if (!ratio) return std::nullopt;
      result.parameters.timeRatio = *ratio;
    }
  }
  if (!tempoGiven) {
    UsageFor(err, "--convert wants --song-tempo BPM (the tempo of the song the track is fitted to)");
    return std::nullopt;
  }
  return result;
}

// Takes the options by value because it adds the sound folder to its own copy. The home is
// prepared first, before its sound folder is used for the load.
int Convert(const std::string& home, const std::string& in, const std::string& outPath, ConvertOptions options,
            std::ostream& err) {
  if (!PrepareStudioHome(home, true)) return kExitFailed;
  options.song.wavFolder = platform::WavFolder(home);
  std::unique_ptr<tracks::CTrk> track =
      tracks::LoadTrackForSong(in, false, options.parameters, true, options.song, false);
  if (track == nullptr) {
    std::error_code error;
    // A file that cannot be opened gives no message of its own.
    if (!std::filesystem::is_regular_file(in, error)) platform::Host().ShowMessage(in + " not found.");
    return kExitFailed;
  }
  if (!tracks::WriteTrackFile(*track, outPath)) return kExitFailed;
  err << kMessagePrefix << "wrote " << outPath << "\n";
  return kExitOk;
}

// Declared ahead because Info wraps it and stands before its definition.
int InfoOf(const std::string& path, std::ostream& out);

// --info; a file whose reader ran out of data gets a line saying where,
// after the reader's own message.
int Info(const std::string& path, std::ostream& out, std::ostream& err) {
  // The end-of-data record is shared state that outlives a read. Clearing it first keeps a short
  // read from earlier in the program from being blamed on this file.
  core::LastEndOfData() = {};
  const int result = InfoOf(path, out);
  const core::CEndOfData& last = core::LastEndOfData();
  // Both conditions are needed: a read that succeeded gets no such line even if the record was
  // set. For a length of 100 and a wantedUpTo of 128 the line says the file holds 100 bytes and
  // its data goes on to byte 128 at least.
  if (result != kExitOk && last.seen) {
    Refuse(err, "\"" + path + "\" ends early: it holds " + std::to_string(last.length) +
                    " bytes, and its data goes on to byte " + std::to_string(last.wantedUpTo) + " at least");
  }
  return result;
}

// The extension alone picks the reader; the content is not examined to choose one. Any name
// outside the six known extensions, including one without an extension, is tried as a sound file.
int InfoOf(const std::string& path, std::ostream& out) {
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
  // There are three outcomes: nullopt makes the caller print the usage, kExitFailed means the line
  // was fine but the work was not, and kExitOk means the picture was made. The verb, screen name
  // and picture take the first three places, so options are read from index 3.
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
      // std::stoi can throw on text that is not a number, but just the three accepted strings get
      // this far.
      request.depth = std::stoi(d);
    } else if (request.mix.empty() && !rest[i].starts_with("--")) {
      request.mix = rest[i];
    } else {
      return std::nullopt;
    }
  }
  // The home is prepared after the whole line has been read, so a malformed line leaves it
  // untouched.
  if (!PrepareStudioHome(home, true)) return kExitFailed;
  return panel::DrawScreenToPng(request, rest[2]) ? kExitOk : kExitFailed;
}

int MakeTrack(const std::string& home, const std::string& in, const std::string& outPath, float tempo,
              std::ostream& err) {
  if (!PrepareStudioHome(home, true)) return kExitFailed;
  tracks::CTrk track;
  // The import reports by code and leaves its explanation in the track, which is why the message
  // is read from the same object. A failed import returns before the output file is written.
  uint16_t result = track.ImportWav(in, tempo, platform::WavFolder(home));
  if (result != core::kWavLoaded) {
    platform::Host().ShowMessage(Trimmed(track.message));
    return kExitFailed;
  }
  if (!tracks::WriteTrackFile(track, outPath)) return kExitFailed;
  err << kMessagePrefix << "wrote " << outPath << "\n";
  return kExitOk;
}

}  // namespace

// The order of the tests matters: help and version answer before a home is resolved, the window
// line is tried before the verbs, and a line no branch takes ends as an unknown verb. A malformed
// line gives kExitUsage, while a missing input or a failed job gives kExitFailed.
int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    Usage(out);
    return kExitOk;
  }
  if (args.size() == 1 && args[0] == "--version") {
    out << "studio " << kStudioVersion << "\n";
    return kExitOk;
  }
  std::string homeOption;
  std::vector<std::string> rest;
  // Removing --home and its value here lets the verbs count fixed positions. "--export a.mix
  // --home h b.wav" leaves "--export a.mix b.wav", with the verb at index 0. If --home is
  // repeated, the last one counts.
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--home") {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        Refuse(err, "--home wants a folder");
        return kExitUsage;
      }
      homeOption = args[++i];
    } else {
      rest.push_back(args[i]);
    }
  }
  std::string home = platform::ResolveProgramHome(homeOption);

  // The window: [--fullscreen] [--depth 8|16|24] and at most one mix to
  // open in it, with no verb.
  CWindowOptions window;
  // Stays true until a word turns up that the window does not know. An empty line therefore opens
  // the window without a mix, while a verb such as --draw-screen stops the loop at once and leaves
  // its own --depth to its own parser.
  bool windowLine = true;
  for (size_t i = 0; windowLine && i < rest.size(); ++i) {
    if (rest[i] == "--fullscreen") {
      window.fullscreen = true;
    } else if (rest[i] == "--depth") {
      // A --depth at the very end yields an empty value, which the next test refuses like any
      // other wrong depth.
      const std::string value = i + 1 < rest.size() ? rest[++i] : "";
      if (value != "8" && value != "16" && value != "24") {
        Refuse(err, "--depth wants 8, 16 or 24, got \"" + value + "\"");
        return kExitUsage;
      }
      window.depth = std::stoi(value);
    } else if (rest[i].rfind("--", 0) != 0 && window.mixPath.empty()) {
      window.mixPath = rest[i];
    } else if (rest[i].rfind("--", 0) != 0) {
      Refuse(err, "the window opens one mix, got \"" + window.mixPath + "\" and \"" + rest[i] + "\"");
      return kExitUsage;
    } else {
      windowLine = false;
    }
  }
  // The display is checked before RunWindow is called, so starting without one ends in a plain
  // message that points to the verbs.
  if (windowLine) {
    if (!DisplayAvailable()) {
      err << "studio: no display to open the window on (DISPLAY is not set); the headless verbs "
             "work without one\n";
      return kExitFailed;
    }
    window.home = home;
    return RunWindow(window);
  }

  if (!rest.empty() && rest[0] == "--info" && rest.size() == 2) {
    if (!CheckInput(rest[1], err)) return kExitFailed;
    return Info(rest[1], out, err);
  }
  if (rest.size() == 1 && rest[0] == "--where-home") {
    if (!PrepareStudioHome(home, true)) return kExitFailed;
    std::error_code error;
    // Makes the path absolute and folds "." and ".." by text alone, without following links:
    // "demo/../home" run in /work prints /work/home. It is printed after the preparation
    // succeeded, so a caller can use the printed folder right away.
    out << std::filesystem::absolute(home, error).lexically_normal().string() << "\n";
    return kExitOk;
  }
  if (rest.size() == 1 && rest[0] == "--seed-home") {
    SeedResult seeded;
    // Seeding comes first, and the short circuit skips the preparation when it fails. The second
    // argument is false here, unlike the true at the other calls of PrepareStudioHome.
    if (!SeedStudioHome(home, &seeded) || !PrepareStudioHome(home, false)) return kExitFailed;
    if (!seeded.demo) {
      Refuse(err, "no demo content beside the program to seed " + home + " with");
      return kExitFailed;
    }
    out << "seeded " << home << ": " << seeded.added << " files added, " << seeded.kept
        << " already there kept as they are\n";
    return kExitOk;
  }
  const bool songVerb = !rest.empty() && (rest[0] == "--export" || rest[0] == "--play" ||
                                          rest[0] == "--perform");
  if (songVerb) {
    CHeadlessOptions options;
    options.home = home;
    // Stores a pointer to the caller's stream, so options must not outlive this call.
    options.err = &err;
    if (rest.size() < 2) return UsageFor(err, rest[0] + " wants a mix");
    if (!CheckInput(rest[1], err)) return kExitFailed;
    if (rest[0] == "--export") {
      std::optional<CExportOptions> exportOptions = ParseExport(rest, err);
      if (!exportOptions) return kExitUsage;
      // The format and the stems' folder are both checked before ExportVerb runs, so a long export
      // is not started for an output that is already known to be impossible.
      const song::ExportFormat format = exportOptions->request.format;
      if (!song::ExportFormatAvailable(format)) {
        Refuse(err, song::ExportFormatUnavailableText(format) + "; nothing was written");
        return kExitFailed;
      }
      if (!exportOptions->stemsFolder.empty() && !CheckStemsFolder(exportOptions->stemsFolder, err)) {
        return kExitFailed;
      }
      // Without stems, tempo or key the export needs just a path and a request, and takes the
      // shorter overload. Format and normalizing do not count here, as they travel inside the
      // request in both cases.
      const bool plain = exportOptions->stemsFolder.empty() && !exportOptions->tempo && !exportOptions->key;
      const int result = plain ? ExportVerb(options, rest[1], exportOptions->outPath, exportOptions->request)
                               : ExportVerb(options, rest[1], *exportOptions);
      if (result != kExitOk) ExplainWriteFailures({exportOptions->outPath}, err);
      return result;
    }
    if (rest[0] == "--play") {
      // Zero means --random was not given; the option itself accepts 1 to 86400, a full day of
      // seconds, so the two cannot be confused. An empty fallback likewise means there was no
      // --or-export.
      uint32_t randomSeconds = 0;
      std::string fallback;
      for (size_t i = 2; i < rest.size(); i += 2) {
        if (rest[i] != "--random" && rest[i] != "--or-export" && rest[i] != "--preset") {
          return UsageFor(err, "--play takes --random SECONDS, --or-export OUT.wav and --preset NAME, not \"" +
                                   rest[i] + "\"");
        }
        if (i + 1 >= rest.size()) return UsageFor(err, rest[i] + " wants a value");
        if (rest[i] == "--random") {
          std::optional<long> seconds = WholeArgument("--random", rest[i + 1], 1, 86400, "seconds", err);
          if (!seconds) return kExitUsage;
          randomSeconds = static_cast<uint32_t>(*seconds);
        } else if (rest[i] == "--preset") {
          options.preset = PresetNamed(rest[i + 1]);
          if (options.preset == nullptr) {
            return UsageFor(err, "--preset wants live, high, medium or low, got \"" + rest[i + 1] + "\"");
          }
        } else {
          std::optional<std::string> wav = CheckOutput(rest[i + 1], OutputKind::wav, {rest[1]}, err);
          if (!wav) return kExitUsage;
          fallback = *wav;
        }
      }
      const int result = PlayVerb(options, rest[1], randomSeconds, fallback);
      if (result != kExitOk) ExplainWriteFailures({fallback}, err);
      return result;
    }
    if (rest.size() < 3) return UsageFor(err, "--perform wants a mix and a script: --perform MIX SCRIPT");
    if (!CheckInput(rest[2], err)) return kExitFailed;
    std::string record;
    std::string exportPath;
    std::vector<CDrawAt> drawings;
    for (size_t i = 3; i < rest.size(); i += 2) {
      if (rest[i] == "--draw-at") {
        // This option takes two values, so two more words must follow, where the other options of
        // --perform need one.
        if (i + 2 >= rest.size()) return UsageFor(err, "--draw-at wants a time in ticks and a picture: --draw-at TICKS OUT.png");
        // The upper limit is the largest uint32_t, so the cast below keeps every accepted value.
        std::optional<long> ticks = WholeArgument("--draw-at", rest[i + 1], 0, 4294967295L, "ticks", err);
        if (!ticks) return kExitUsage;
        drawings.push_back(CDrawAt{static_cast<uint32_t>(*ticks), rest[i + 2]});
        // Together with the loop's step of two this moves on by three words. For --draw-at at
        // index 3, the ticks are at 4 and the picture at 5; i becomes 4 here and 6 at the next
        // turn.
        ++i;
        continue;
      }
      const bool recording = rest[i] == "--record";
      if (!recording && rest[i] != "--export") {
        return UsageFor(err, "--perform takes --record OUT.mix, --export OUT.wav and --draw-at TICKS OUT.png, not \"" +
                                 rest[i] + "\"");
      }
      if (i + 1 >= rest.size()) return UsageFor(err, rest[i] + " wants a file name");
      std::string& target = recording ? record : exportPath;
      // A target that already holds a name marks a repeated option. --draw-at has no such test,
      // since each one adds another picture to the list.
      if (!target.empty()) return UsageFor(err, rest[i] + " is given twice");
      // Recording into the performed mix itself saves it, as the window's
      // Save does; the export may be neither input.
      std::optional<std::string> checked =
          recording ? CheckOutput(rest[i + 1], OutputKind::mix, {rest[2]}, err)
                    : CheckOutput(rest[i + 1], OutputKind::wav, {rest[1], rest[2]}, err);
      if (!checked) return kExitUsage;
      target = *checked;
    }
    const int result = PerformVerb(options, rest[1], rest[2], record, exportPath, drawings);
    if (result != kExitOk) ExplainWriteFailures({record, exportPath}, err);
    return result;
  }
  if (!rest.empty() && rest[0] == "--draw-screen") {
    if (std::optional<int> result = DrawScreenVerb(home, rest)) return *result;
    return UsageFor(err, "--draw-screen wants mixing, menu, quit or recording and the picture to write: "
                         "--draw-screen NAME OUT.png [--help-overlay] [--depth 8|16|24] [MIX]");
  }
  if (!rest.empty() && rest[0] == "--make-track") {
    // Three words are the verb, IN and OUT; five add --tempo and its value. Four would be an
    // option without its value, so it is refused here and rest[4] can be read below.
    if (rest.size() != 3 && rest.size() != 5) {
      return UsageFor(err, "--make-track wants a sound file and the track to write: --make-track IN OUT.trk [--tempo BPM]");
    }
    float tempo = kDefaultTempo;
    if (rest.size() == 5) {
      if (rest[3] != "--tempo") return UsageFor(err, "--make-track takes --tempo BPM, not \"" + rest[3] + "\"");
      std::optional<float> given = ParseTempo("--tempo", rest[4], err);
      if (!given) return kExitUsage;
      tempo = *given;
    }
    if (!CheckInput(rest[1], err)) return kExitFailed;
    // The checked name replaces the typed one from here on, also when a failure is explained. A
    // refused output name counts as a usage error, unlike an input that fails its check.
    std::optional<std::string> trk = CheckOutput(rest[2], OutputKind::track, {rest[1]}, err);
    if (!trk) return kExitUsage;
    const int result = MakeTrack(home, rest[1], *trk, tempo, err);
    if (result != kExitOk) ExplainWriteFailures({*trk}, err);
    return result;
  }
  if (!rest.empty() && rest[0] == "--convert") {
    if (rest.size() < 3) {
      return UsageFor(err, "--convert wants a track or sound file and the track to write: --convert IN OUT.trk --song-tempo BPM");
    }
    // The size test above makes the start of this range valid. With exactly three words the range
    // is empty, and ParseConvert then refuses the line for its missing --song-tempo.
    std::optional<ConvertOptions> options = ParseConvert(std::vector<std::string>(rest.begin() + 3, rest.end()), err);
    if (!options) return kExitUsage;
    if (!CheckInput(rest[1], err)) return kExitFailed;
    std::optional<std::string> trk = CheckOutput(rest[2], OutputKind::track, {rest[1]}, err);
    if (!trk) return kExitUsage;
    const int result = Convert(home, rest[1], *trk, *options, err);
    if (result != kExitOk) ExplainWriteFailures({*trk}, err);
    return result;
  }
  if (rest.empty()) return UsageFor(err, "no verb given (the window is not there yet)");
  return UsageFor(err, "unknown verb or argument \"" + rest[0] + "\"");
}

}  // namespace tavrin::shell
