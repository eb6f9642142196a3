/*
 * Turns the program's arguments into one run: a verb such as --export or --convert, or the window
 * when the first argument left is no verb. Control goes from RunCommandLine to RunLine, which
 * takes --home out, finds the verb's form, has ScanLine sort the rest by it and hands the result
 * to that verb's function. Arguments are checked before the work starts: a malformed line ends
 * with kExitUsage, an input or a run that fails with kExitFailed. The functions share no state of
 * their own, but Info relies on the global record of the last early end of data, which it has to
 * clear before reading.
 */
#include "shell/cli/CommandLine.h"

#include "shell/cli/Arguments.h"
#include "core/Archive.h"
#include "core/WavSample.h"
#include "core/WriteFailure.h"
#include "panel/ScreenShot.h"
#include "platform/HostUi.h"
#include "platform/ProgramHome.h"
#include "shell/cli/FileInfo.h"
#include "shell/cli/Headless.h"
#include "shell/app/Studio.h"
#include "song/settings/Performance.h"
#include "tracks/TrackAdapt.h"
#include "tracks/TrackFile.h"
#include "tracks/Trk.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>

namespace tavrin::shell {

namespace {

// The tempo --make-track gives a sound file when the line has no --tempo. --convert has no such
// default and refuses a line without --song-tempo.
constexpr float kDefaultTempo = 120.0f;
// Both bounds are allowed values, and ParseTempo applies them to --tempo and --song-tempo alike.
constexpr float kLowestTempo = 1.0f;
constexpr float kHighestTempo = 999.0f;
// The stretch a track load keeps to.
constexpr double kLowestTimeRatio = 0.00390625;
constexpr double kHighestTimeRatio = 8.0;
constexpr const char* kStudioVersion = STUDIO_VERSION;

// The performance preset of a name, or none.
void (song::CPerformance::*PresetNamed(const std::string& name))() {
  // Pairs of a name and a member function, so the caller can keep the choice and apply it to a
  // performance later. The names are compared exactly: "low" is found, "Low" is not.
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
  // PlayLine turns null into the refusal that lists the four names, so a fifth preset has to be
  // added to that message and to the usage text too.
  return nullptr;
}

// The text is written by hand and not built from the CLineForm constants below. A new option or a
// changed range has to be entered in both, or the help and the scanner disagree.
void Usage(std::ostream& err) {
  err << "usage: studio [--home DIR] [--fullscreen] [--depth 8|16|24] [MIX]   (the window)\n"
         "       studio [--home DIR] --info FILE    (.trk, .mix, .sng, .pfm, .prf, .mdf or a sound file)\n"
         "       studio [--home DIR] --where-home   (prepares the program home and prints it)\n"
         "       studio [--home DIR] --seed-home    (puts the demo content back, overwriting nothing)\n"
         "       studio [--home DIR] --export MIX [OUT.(wav|flac|ogg|aif|aiff)] [--stems DIR]\n"
         "              [--tempo BPM] [--key K] [--format wav|flac|ogg|aiff]\n"
         "              [--normalize DB]   (the peak scaled to DB, -60 to 0, below full scale)\n"
         "       studio [--home DIR] --play MIX [--random SECONDS | --midi] [--or-export OUT.wav]\n"
         "              [--preset live|high|medium|low] [--record OUT.mix]   (records the random keys)\n"
         "       studio [--home DIR] --recover JOURNAL OUT.mix   (an unsaved recording, into its mix)\n"
         "       studio [--home DIR] --perform MIX SCRIPT [--record OUT.mix] [--export OUT.wav]\n"
         "              [--draw-at TICKS OUT.png]...\n"
         "       studio [--home DIR] --draw-screen mixing|menu|quit|recording OUT.png [--help-overlay]\n"
         "              [--depth 8|16|24] [MIX]\n"
         "       studio [--home DIR] --make-track IN OUT.trk [--tempo BPM]\n"
         "       studio [--home DIR] --convert IN.(trk|wav) OUT.trk --song-tempo BPM [--song-key K]\n"
         "              [--auto-pitch] [--auto-time] [--half-steps N] [--time-ratio R]\n"
         "       studio --help | -h | --version\n"
         "A name without an extension gets the one its type has; no output may be one of the inputs\n"
         "or a file the mix plays. Each option is given once (--draw-at as often as wanted).\n"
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

// The extension asked for must be lower case and start with its dot, because just the path's side
// is lowered: "Song.MIX" gives ".mix" and matches ".mix". A file named ".mix" and nothing more has
// no extension for std::filesystem and does not match.
bool HasExtension(const std::string& path, std::string_view extension) {
  std::string found = std::filesystem::path(path).extension().string();
  // The character goes in as unsigned char because tolower is undefined for negative values, which
  // a plain char can hold for bytes above 127.
  std::transform(found.begin(), found.end(), found.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return found == extension;
}

// Takes line ends off the back and leaves spaces and inner line breaks alone: "no data\r\n"
// becomes "no data". MakeTrack uses it on the import's message before showing it.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// NumberArgument has already written the refusal when this returns nothing, so callers just stop
// and add no second line. With the bounds above, 1 and 999 pass and 0.5 is refused.
std::optional<float> ParseTempo(const std::string& option, const std::string& text, std::ostream& err) {
  std::optional<double> value = NumberArgument(option, text, kLowestTempo, kHighestTempo, err);
  if (!value) return std::nullopt;
  return static_cast<float>(*value);
}

// The line that says what was wrong; the usage exit code (RunCommandLine
// adds the hint to --help).
int UsageFor(std::ostream& err, const std::string& problem) {
  // Callers that return an exit code pass this one on. ParseExport and ParseConvert drop it and
  // return nullopt, which ExportLine and ConvertLine turn into the same code.
  Refuse(err, problem);
  return kExitUsage;
}

// The forms of every command line.
const CLineForm kWindowLine{"", {}, {"MIX"}, {{"--fullscreen", {}}, {"--depth", {"8|16|24"}}}, ""};
// The fields stand in CLineForm's order: the verb, the needed arguments, the optional ones, the
// options, and the refusal for a missing needed argument.
const CLineForm kInfoLine{"--info", {"FILE"}, {}, {}, "--info wants the file to describe: --info FILE"};
// OUT is optional in the form because --stems alone is a full request. That one of the two must be
// there is a rule the form cannot hold, so ParseExport checks it.
const CLineForm kExportLine{
    "--export",
    {"MIX"},
    {"OUT"},
    {{"--stems", {"DIR"}},
     {"--tempo", {"BPM"}},
     {"--key", {"K"}},
     {"--format", {"wav|flac|ogg|aiff"}},
     {"--normalize", {"DB"}}},
    "--export wants a mix"};
// The form accepts --midi beside --random and --record without --random. PlayLine refuses those
// combinations after the scan.
const CLineForm kPlayLine{"--play",
                          {"MIX"},
                          {},
                          {{"--random", {"SECONDS"}},
                           {"--midi", {}},
                           {"--or-export", {"OUT.wav"}},
                           {"--preset", {"NAME"}},
                           {"--record", {"OUT.mix"}}},
                          "--play wants a mix"};
// --draw-at takes two values, the tick and the picture, and the true after them lets it be given
// again. The other two options may come once.
const CLineForm kPerformLine{
    "--perform",
    {"MIX", "SCRIPT"},
    {},
    {{"--record", {"OUT.mix"}}, {"--export", {"OUT.wav"}}, {"--draw-at", {"TICKS", "OUT.png"}, true}},
    "--perform wants a mix and a script: --perform MIX SCRIPT"};
const CLineForm kRecoverLine{"--recover", {"JOURNAL", "OUT.mix"}, {}, {},
                             "--recover wants a recording journal and the mix to write: --recover JOURNAL OUT.mix"};
const CLineForm kDrawScreenLine{"--draw-screen",
                                {"NAME", "OUT.png"},
                                {"MIX"},
                                {{"--help-overlay", {}}, {"--depth", {"8|16|24"}}},
                                "--draw-screen wants mixing, menu, quit or recording and the picture to write: "
                                "--draw-screen NAME OUT.png [--help-overlay] [--depth 8|16|24] [MIX]"};
const CLineForm kMakeTrackLine{
    "--make-track", {"IN", "OUT.trk"}, {}, {{"--tempo", {"BPM"}}},
    "--make-track wants a sound file and the track to write: --make-track IN OUT.trk [--tempo BPM]"};
// --song-tempo is required although it is listed as an option. A form can demand arguments but not
// options, so ParseConvert looks for it after the scan.
const CLineForm kConvertLine{"--convert",
                             {"IN", "OUT.trk"},
                             {},
                             {{"--song-tempo", {"BPM"}},
                              {"--song-key", {"K"}},
                              {"--auto-pitch", {}},
                              {"--auto-time", {}},
                              {"--half-steps", {"N"}},
                              {"--time-ratio", {"R"}}},
                             "--convert wants a track or sound file and the track to write: "
                             "--convert IN OUT.trk --song-tempo BPM"};
// The verbs that take nothing.
const CLineForm kBareLines[] = {{"--help", {}, {}, {}, ""},       {"-h", {}, {}, {}, ""},
                                {"--version", {}, {}, {}, ""},    {"--where-home", {}, {}, {}, ""},
                                {"--seed-home", {}, {}, {}, ""}};

// The form of the verb `name`; null for none.
const CLineForm* VerbForm(const std::string& name) {
  // The loop runs over pointers, so the address returned is that of the constant itself and stays
  // valid for the whole run. A new verb's form must be added here, or its name is not taken for a
  // verb.
  for (const CLineForm* form : {&kInfoLine, &kExportLine, &kPlayLine, &kPerformLine, &kRecoverLine, &kDrawScreenLine,
                                &kMakeTrackLine, &kConvertLine}) {
    if (form->verb == name) return form;
  }
  // The reference matters: with a copy as the loop variable, the returned address would point to
  // an object that is gone once the function returns.
  for (const CLineForm& form : kBareLines) {
    if (form.verb == name) return &form;
  }
  // RunLine reads null as "this is the window's line", and WindowLine uses the same test to spot a
  // verb that stands too late on the line.
  return nullptr;
}

// 8, 16 or 24 for --depth.
std::optional<int> DepthArgument(const std::string& text, std::ostream& err) {
  // The text is compared as it stands, so "08" or "16 " is refused, and std::stoi below sees just
  // three possible strings and cannot throw.
  if (text != "8" && text != "16" && text != "24") {
    Refuse(err, "--depth wants 8, 16 or 24, got \"" + text + "\"");
    return std::nullopt;
  }
  return std::stoi(text);
}

// --export MIX [OUT] [--stems DIR] [--tempo BPM] [--key K] [--format F]
// [--normalize DB]: at least the mix's file or the stems. OUT's name or
// --format decides the format (the stems take it too). Tempo and key fit a
// mix's tracks, so they want a mix file (an older song file has no tracks
// to fit).
std::optional<CExportOptions> ParseExport(const CScannedLine& line, std::ostream& err) {
  CExportOptions result;
  // The first argument is there without a check, because ScanLine refuses a line that lacks a
  // needed argument. OUT is optional, so its presence is tested.
  const std::string& mix = line.arguments[0];
  const std::string out = line.arguments.size() > 1 ? line.arguments[1] : std::string();
  // Kept apart from the result until the loop is done. Options may come in any order, and the
  // output's name and the format have to be judged together.
  std::optional<song::ExportFormat> format;
  for (const auto& [name, values] : line.options) {
    // Every option of kExportLine takes exactly one value. A switch added to that form would have
    // no values[0] and must be handled before this line.
    const std::string& value = values[0];
    if (name == "--stems") {
      // An empty folder name is refused here because an empty stemsFolder means "no stems" in the
      // checks further down and in ExportLine.
      if (value.empty()) {
        UsageFor(err, "--stems wants a folder");
        return std::nullopt;
      }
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
      // What is left is --normalize, since ScanLine lets through just the options in the form. An
      // option added to kExportLine without a branch of its own would end up here and be read as a
      // level.
      result.request.normalizeDb =
          NumberArgument(name, value, song::kLowestNormalizeDb, song::kHighestNormalizeDb, err);
      if (!result.request.normalizeDb) return std::nullopt;
    }
  }
  // An OUT given as an empty string counts as not given, so such a line needs --stems to pass.
  if (out.empty() && result.stemsFolder.empty()) {
    UsageFor(err, "--export wants a mix and the file to write, the stems' folder, or both: "
                  "--export MIX [OUT.wav] [--stems DIR]");
    return std::nullopt;
  }
  if (!out.empty()) {
    // The mix is passed as an input, so an OUT that is the mix under any path is refused. The
    // format comes back with the path: "song.flac" without --format gives flac, while "song" gives
    // "song.wav" and wav.
    std::optional<CExportOutput> output = CheckExportOutput(out, format, {mix}, err);
    if (!output) return std::nullopt;
    result.outPath = output->path;
    result.request.format = output->format;
  } else if (format) {
    // Stems without a mix file have no output name to read the format from, so --format alone
    // decides. Without it the request keeps the format it started with.
    result.request.format = *format;
  }
  std::string upper = mix;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if ((result.tempo || result.key) && upper.find(".MIX") == std::string::npos) {
    UsageFor(err, "--tempo and --key fit the tracks of a mix, and \"" + mix + "\" is not a .mix");
    return std::nullopt;
  }
  return result;
}

// The stems' folder exists, is a folder, and takes a file.
bool CheckStemsFolder(const std::string& folder, std::ostream& err) {
  // The overloads that take an error_code do not throw. A folder that cannot be looked up
  // therefore comes out as "not there" and gets a refusal line.
  std::error_code error;
  if (!std::filesystem::exists(folder, error)) {
    Refuse(err, "--stems: the folder \"" + folder + "\" is not there; make it first");
    return false;
  }
  if (!std::filesystem::is_directory(folder, error)) {
    Refuse(err, "--stems: \"" + folder + "\" is not a folder");
    return false;
  }
  std::ostringstream why;
  // Asks about a made-up file in the folder and collects the answer in a string.
  // ExplainWriteFailures writes a line when the folder cannot take a file, so empty text means it
  // can. The collected line would name a file the user did not mention, so a line about --stems
  // replaces it.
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
  // What is to be done to the track; the member after it describes the song the track is fitted
  // to. Convert passes both to LoadTrackForSong.
  tracks::TrackLoadParameters parameters;
  tracks::SongFit song;
};

std::optional<ConvertOptions> ParseConvert(const CScannedLine& line, std::ostream& err) {
  ConvertOptions result;
  // Set before any option is read, though no tempo is known yet. That holds up because the
  // function returns nothing unless --song-tempo was on the line.
  result.song.tempoSet = 1;
  for (const auto& [name, values] : line.options) {
    // The two switches come first and skip the rest of the loop, because they have no values and
    // reading values[0] for them would be out of range.
    if (name == "--auto-pitch") {
      result.parameters.autoPitch = 1;
      continue;
    }
    if (name == "--auto-time") {
      result.parameters.autoTimeScale = 1;
      continue;
    }
    const std::string& text = values[0];
    if (name == "--song-tempo") {
      std::optional<float> tempo = ParseTempo(name, text, err);
      if (!tempo) return std::nullopt;
      result.song.tempo = *tempo;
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
      // The exponent is the negated step count, so 0 steps give exactly 1, and N and -N give
      // ratios whose product is 1. Fractions such as 0.5 pass, as NumberArgument is not limited to
      // whole numbers.
      result.parameters.pitchRatio = std::pow(tracks::kSemitoneRatio, -*steps);
    } else {
      // The branch for --time-ratio, the last option left in the form. It bears the name from the
      // line, so the refusal shows the option as it was given.
      std::optional<double> ratio = NumberArgument(name, text, kLowestTimeRatio, kHighestTimeRatio, err);
      if (!ratio) return std::nullopt;
      result.parameters.timeRatio = *ratio;
    }
  }
  // Checked after the loop, so a bad value in another option is reported before the missing tempo.
  if (!line.Has("--song-tempo")) {
    UsageFor(err, "--convert wants --song-tempo BPM (the tempo of the song the track is fitted to)");
    return std::nullopt;
  }
  return result;
}

int Convert(const std::string& home, const std::string& in, const std::string& outPath, ConvertOptions options,
            std::ostream& err) {
  // The home comes first because the load below is given its sound folder. The options are taken
  // by value, so filling in that folder leaves the caller's copy alone.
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
  // The success line goes to the error stream with the message prefix, which leaves standard
  // output free of it.
  err << kMessagePrefix << "wrote " << outPath << "\n";
  return kExitOk;
}

int InfoOf(const std::string& path, std::ostream& out);

// --info; a file whose reader ran out of data gets a line saying where,
// after the reader's own message.
int Info(const std::string& path, std::ostream& out, std::ostream& err) {
  // The record is global and keeps what an earlier read left, so it is cleared first. Without
  // this, a failure that has nothing to do with the file's length could be reported with old
  // numbers.
  core::LastEndOfData() = {};
  const int result = InfoOf(path, out);
  const core::CEndOfData& last = core::LastEndOfData();
  // Both conditions are needed: a file that was described in full gets no such line, and neither
  // does a failure without an early end. With a length of 100 and data wanted up to 120, the line
  // says it holds 100 bytes and goes on to byte 120 at least.
  if (result != kExitOk && last.seen) {
    Refuse(err, "\"" + path + "\" ends early: it holds " + std::to_string(last.length) +
                    " bytes, and its data goes on to byte " + std::to_string(last.wantedUpTo) + " at least");
  }
  return result;
}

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
    // Tracks take two steps, a load and then the JSON, so a track that does not load writes
    // nothing to the output.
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

// --draw-screen NAME OUT.png [--help-overlay] [--depth N] [MIX]: the
// picture is never the mix it shows.
int DrawScreenVerb(const std::string& home, const CScannedLine& line, std::ostream& err) {
  // The form cannot check the screen's name, so it is parsed first, and a wrong one is refused
  // before any file is looked at.
  const std::string& name = line.arguments[0];
  std::optional<panel::ScreenName> screen = panel::ParseScreenName(name);
  if (!screen) {
    return UsageFor(err, "--draw-screen wants mixing, menu, quit or recording, got \"" + name + "\"");
  }
  panel::ScreenRequest request;
  request.home = home;
  request.screen = *screen;
  request.helpOverlay = line.Has("--help-overlay");
  if (const std::vector<std::string>* depth = line.Find("--depth")) {
    std::optional<int> value = DepthArgument((*depth)[0], err);
    if (!value) return kExitUsage;
    request.depth = *value;
  }
  if (line.arguments.size() > 2) {
    // A mix that cannot be read ends with kExitFailed, without the hint to --help, because the
    // line itself is well formed. It is stored before the output check, which needs it as an
    // input.
    request.mix = line.arguments[2];
    if (!CheckInput(request.mix, err)) return kExitFailed;
  }
  std::optional<std::string> png = CheckOutput(line.arguments[1], OutputKind::png, {request.mix}, err);
  if (!png) return kExitUsage;
  // The home is prepared after the arguments have passed, so a refused line does not touch it.
  if (!PrepareStudioHome(home, true)) return kExitFailed;
  return panel::DrawScreenToPng(request, *png) ? kExitOk : kExitFailed;
}

int MakeTrack(const std::string& home, const std::string& in, const std::string& outPath, float tempo,
              std::ostream& err) {
  if (!PrepareStudioHome(home, true)) return kExitFailed;
  tracks::CTrk track;
  uint16_t result = track.ImportWav(in, tempo, platform::WavFolder(home));
  if (result != core::kWavLoaded) {
    std::error_code error;
    // The import says "not found" of a file the sound library cannot open,
    // which is there when it is not a sound file.
    const bool there = std::filesystem::is_regular_file(in, error);
    // Two cases share this message. When the import says "not found" of a file that is there, the
    // text says it is no readable sound file; otherwise the message the import left in the track
    // is shown without its line end.
    platform::Host().ShowMessage(result == core::kWavNotFound && there
                                     ? in + " is not a sound file that reads."
                                     : Trimmed(track.message));
    return kExitFailed;
  }
  if (!tracks::WriteTrackFile(track, outPath)) return kExitFailed;
  err << kMessagePrefix << "wrote " << outPath << "\n";
  return kExitOk;
}

// The window: [--fullscreen] [--depth 8|16|24] and at most one mix to open
// in it.
// Whether a window can be opened here (a display is reachable).
bool DisplayAvailable() {
  // Any non-empty SDL_VIDEODRIVER counts as a yes, so SDL drivers that need no display can be
  // used. Otherwise one of the two display variables must be set and not empty. The environment is
  // all that is looked at: no connection is tried.
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (driver != nullptr && *driver != '\0') return true;
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

int WindowLine(const std::string& home, const std::vector<std::string>& rest, std::ostream& err,
               WindowRunner runWindow) {
  for (const std::string& argument : rest) {
    // Catches lines such as "--fullscreen --export a.mix". ScanLine would refuse --export as an
    // unknown option, and this message tells the user what to move instead.
    if (VerbForm(argument) != nullptr) {
      return UsageFor(err, argument + " comes first on the line (after --home DIR)");
    }
  }
  // Scanning starts at 0 because the window's line has no verb to skip, unlike the scan in
  // RunLine, which starts at 1.
  std::optional<CScannedLine> line = ScanLine(kWindowLine, rest, 0, err);
  if (!line) return kExitUsage;
  CWindowOptions window;
  window.fullscreen = line->Has("--fullscreen");
  if (const std::vector<std::string>* depth = line->Find("--depth")) {
    std::optional<int> value = DepthArgument((*depth)[0], err);
    if (!value) return kExitUsage;
    window.depth = *value;
  }
  // The window's own arguments are not counted by ScanLine, so a second mix has to be refused
  // here, with both names in the message.
  if (line->arguments.size() > 1) {
    return UsageFor(err, "the window opens one mix, got \"" + line->arguments[0] + "\" and \"" +
                             line->arguments[1] + "\"");
  }
  if (!line->arguments.empty()) window.mixPath = line->arguments[0];
  // The display is tested after the arguments, so a mistyped line gets the same refusal and exit
  // code on a machine without a display.
  if (!DisplayAvailable()) {
    err << "studio: no display to open the window on (DISPLAY is not set); the headless verbs "
           "work without one\n";
    return kExitFailed;
  }
  // A null runner stands for a program without its window. It has to be caught before the call
  // through the pointer at the end.
  if (runWindow == nullptr) {
    err << "studio: this program was built without its window; the headless verbs work\n";
    return kExitFailed;
  }
  window.home = home;
  return runWindow(window);
}

int ExportLine(const CHeadlessOptions& options, const CScannedLine& line, std::ostream& err) {
  const std::string& mix = line.arguments[0];
  if (!CheckInput(mix, err)) return kExitFailed;
  std::optional<CExportOptions> exportOptions = ParseExport(line, err);
  if (!exportOptions) return kExitUsage;
  const song::ExportFormat format = exportOptions->request.format;
  // Comes after parsing because the format may follow from OUT's extension. The result is
  // kExitFailed, as the line is correct and it is this program that cannot write the format.
  if (!song::ExportFormatAvailable(format)) {
    Refuse(err, song::ExportFormatUnavailableText(format) + "; nothing was written");
    return kExitFailed;
  }
  if (!exportOptions->stemsFolder.empty() && !CheckStemsFolder(exportOptions->stemsFolder, err)) {
    return kExitFailed;
  }
  // Without stems, tempo or key, the overload that takes a path and a request is called; any of
  // the three sends the whole set of options to the other. Both get the same mix and the same
  // checked path.
  const bool plain = exportOptions->stemsFolder.empty() && !exportOptions->tempo && !exportOptions->key;
  const int result = plain ? ExportVerb(options, mix, exportOptions->outPath, exportOptions->request)
                           : ExportVerb(options, mix, *exportOptions);
  // Asked after the failure, this adds the system's reason when the output's folder cannot take a
  // file. The exit code stays the verb's own.
  if (result != kExitOk) ExplainWriteFailures({exportOptions->outPath}, err);
  return result;
}

int PlayLine(const CHeadlessOptions& given, const CScannedLine& line, std::ostream& err) {
  // A copy, because --preset is stored in it and the caller's options are const.
  CHeadlessOptions options = given;
  const std::string& mix = line.arguments[0];
  if (!CheckInput(mix, err)) return kExitFailed;
  // Zero stands for "no random playing". The range for --random starts at 1, so a user's value
  // cannot be mistaken for it; the upper end, 86400 seconds, is 24 hours.
  uint32_t randomSeconds = 0;
  std::string fallback;
  if (const std::vector<std::string>* random = line.Find("--random")) {
    std::optional<long> seconds = WholeArgument("--random", (*random)[0], 1, 86400, "seconds", err);
    if (!seconds) return kExitUsage;
    randomSeconds = static_cast<uint32_t>(*seconds);
  }
  if (const std::vector<std::string>* preset = line.Find("--preset")) {
    options.preset = PresetNamed((*preset)[0]);
    if (options.preset == nullptr) {
      return UsageFor(err, "--preset wants live, high, medium or low, got \"" + (*preset)[0] + "\"");
    }
  }
  const bool midi = line.Has("--midi");
  // Tests whether --random was given, so the conflict is reported whatever number came with it. A
  // bad number has already been refused above.
  if (midi && line.Has("--random")) return UsageFor(err, "--midi and --random each play the mix: give one");
  if (const std::vector<std::string>* orExport = line.Find("--or-export")) {
    if (midi) return UsageFor(err, "--or-export writes the mix's recorded performance, which --midi does not play");
    std::optional<std::string> wav = CheckOutput((*orExport)[0], OutputKind::wav, {mix}, err);
    if (!wav) return kExitUsage;
    fallback = *wav;
  }
  std::string record;
  if (const std::vector<std::string>* recording = line.Find("--record")) {
    // Random playing is what gets recorded, so --record without it is refused before its file name
    // is checked.
    if (randomSeconds == 0) return UsageFor(err, "--record wants --random SECONDS: a replay records nothing");
    std::optional<std::string> checked = CheckOutput((*recording)[0], OutputKind::mix, {}, err);
    if (!checked) return kExitUsage;
    record = *checked;
  }
  // An empty fallback or record means the option was not given. Both names are checked by now,
  // with the extension added where it was missing.
  const int result = PlayVerb(options, mix, randomSeconds, fallback, midi, record);
  if (result != kExitOk) ExplainWriteFailures({fallback, record}, err);
  return result;
}

int PerformLine(const CHeadlessOptions& options, const CScannedLine& line, std::ostream& err) {
  const std::string& mix = line.arguments[0];
  const std::string& script = line.arguments[1];
  if (!CheckInput(mix, err) || !CheckInput(script, err)) return kExitFailed;
  std::string record;
  std::string exportPath;
  std::vector<CDrawAt> drawings;
  for (const auto& [name, values] : line.options) {
    if (name == "--draw-at") {
      // The upper end is the largest uint32_t, so the cast below loses nothing: 4294967295 passes
      // and 4294967296 is refused.
      std::optional<long> ticks = WholeArgument("--draw-at", values[0], 0, 4294967295L, "ticks", err);
      if (!ticks) return kExitUsage;
      std::optional<std::string> png = CheckOutput(values[1], OutputKind::png, {mix, script}, err);
      if (!png) return kExitUsage;
      // The pictures are collected in the order given and are not sorted by tick here.
      drawings.push_back(CDrawAt{static_cast<uint32_t>(*ticks), *png});
      continue;
    }
    // Recording into the performed mix itself saves it, as the window's
    // Save does; the export may be neither input.
    const bool recording = name == "--record";
    // The two options differ in what they may overwrite. With song.mix and keys.txt as inputs,
    // "--record song.mix" passes because just the script is listed, while --export is checked
    // against both.
    std::optional<std::string> checked = recording
                                             ? CheckOutput(values[0], OutputKind::mix, {script}, err)
                                             : CheckOutput(values[0], OutputKind::wav, {mix, script}, err);
    if (!checked) return kExitUsage;
    (recording ? record : exportPath) = *checked;
  }
  const int result = PerformVerb(options, mix, script, record, exportPath, drawings);
  if (result != kExitOk) ExplainWriteFailures({record, exportPath}, err);
  return result;
}

int MakeTrackLine(const std::string& home, const CScannedLine& line, std::ostream& err) {
  const std::string& in = line.arguments[0];
  // Stays in force unless --tempo is given; a tempo that does not parse ends the run and does not
  // fall back to this one.
  float tempo = kDefaultTempo;
  if (const std::vector<std::string>* given = line.Find("--tempo")) {
    std::optional<float> value = ParseTempo("--tempo", (*given)[0], err);
    if (!value) return kExitUsage;
    tempo = *value;
  }
  // The input is checked before the output, so when both are wrong the user hears about the input
  // and gets kExitFailed.
  if (!CheckInput(in, err)) return kExitFailed;
  std::optional<std::string> trk = CheckOutput(line.arguments[1], OutputKind::track, {in}, err);
  if (!trk) return kExitUsage;
  const int result = MakeTrack(home, in, *trk, tempo, err);
  if (result != kExitOk) ExplainWriteFailures({*trk}, err);
  return result;
}

int ConvertLine(const std::string& home, const CScannedLine& line, std::ostream& err) {
  const std::string& in = line.arguments[0];
  // The options are read before the input is looked at, so a bad option is reported even when IN
  // is not there. ExportLine does it the other way round.
  std::optional<ConvertOptions> options = ParseConvert(line, err);
  if (!options) return kExitUsage;
  if (!CheckInput(in, err)) return kExitFailed;
  std::optional<std::string> trk = CheckOutput(line.arguments[1], OutputKind::track, {in}, err);
  if (!trk) return kExitUsage;
  const int result = Convert(home, in, *trk, *options, err);
  if (result != kExitOk) ExplainWriteFailures({*trk}, err);
  return result;
}

int RunLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            WindowRunner runWindow) {
  std::string homeOption;
  bool homeGiven = false;
  std::vector<std::string> rest;
  // Takes --home and its folder out wherever they stand, so the verb is first in what remains:
  // "--home D --info a.mix" and "--info a.mix --home D" both leave "--info a.mix".
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--home") {
      rest.push_back(args[i]);
      continue;
    }
    if (homeGiven) return UsageFor(err, "--home is given twice");
    // A value that starts with "--" is refused because it is most likely the verb: in "--home
    // --info a.mix" the verb would otherwise be taken as the folder.
    if (i + 1 >= args.size() || args[i + 1].empty() || args[i + 1].starts_with("--")) {
      return UsageFor(err, "--home wants a folder");
    }
    homeGiven = true;
    // Steps over the folder as well as reading it; without the increment the folder would land in
    // rest and pass for a mix.
    homeOption = args[++i];
  }
  // Called even when --home was not given, then with an empty string, so the verbs below work with
  // a home in either case.
  std::string home = platform::ResolveProgramHome(homeOption);

  const CLineForm* form = rest.empty() ? nullptr : VerbForm(rest[0]);
  if (form == nullptr) return WindowLine(home, rest, err, runWindow);
  // Starts at 1 to leave out the verb itself, which stands at rest[0].
  std::optional<CScannedLine> line = ScanLine(*form, rest, 1, err);
  if (!line) return kExitUsage;
  const std::string& verb = rest[0];

  if (verb == "--help" || verb == "-h") {
    Usage(out);
    return kExitOk;
  }
  if (verb == "--version") {
    out << "studio " << kStudioVersion << "\n";
    return kExitOk;
  }
  if (verb == "--info") {
    if (!CheckInput(line->arguments[0], err)) return kExitFailed;
    return Info(line->arguments[0], out, err);
  }
  if (verb == "--where-home") {
    if (!PrepareStudioHome(home, true)) return kExitFailed;
    std::error_code error;
    // Printed as an absolute path with "." and ".." folded away by text alone, so /a/b/../c comes
    // out as /a/c without links being followed.
    out << std::filesystem::absolute(home, error).lexically_normal().string() << "\n";
    return kExitOk;
  }
  if (verb == "--seed-home") {
    SeedResult seeded;
    // Seeding comes first, and the home is not prepared when it fails. Missing demo content is a
    // separate outcome, tested afterwards, so by then the home has been prepared.
    if (!SeedStudioHome(home, &seeded) || !PrepareStudioHome(home, false)) return kExitFailed;
    if (!seeded.demo) {
      Refuse(err, "no demo content beside the program to seed " + home + " with");
      return kExitFailed;
    }
    out << "seeded " << home << ": " << seeded.added << " files added, " << seeded.kept
        << " already there kept as they are\n";
    return kExitOk;
  }
  // Shared by the verbs below that play, export, perform or recover. It holds a pointer to the
  // caller's error stream, which outlives these calls.
  CHeadlessOptions options;
  options.home = home;
  options.err = &err;
  if (verb == "--export") return ExportLine(options, *line, err);
  if (verb == "--play") return PlayLine(options, *line, err);
  if (verb == "--perform") return PerformLine(options, *line, err);
  if (verb == "--recover") {
    if (!CheckInput(line->arguments[0], err)) return kExitFailed;
    // The journal is passed as an input, so the recovered mix cannot be written over the recording
    // it is made from.
    std::optional<std::string> recovered =
        CheckOutput(line->arguments[1], OutputKind::mix, {line->arguments[0]}, err);
    if (!recovered) return kExitUsage;
    const int result = RecoverVerb(options, line->arguments[0], *recovered);
    if (result != kExitOk) ExplainWriteFailures({*recovered}, err);
    return result;
  }
  if (verb == "--draw-screen") return DrawScreenVerb(home, *line, err);
  if (verb == "--make-track") return MakeTrackLine(home, *line, err);
  // Reached by --convert, the one verb left. A verb added to VerbForm without a branch above would
  // also arrive here and be run as a conversion.
  return ConvertLine(home, *line, err);
}

}  // namespace

// The entry point for the whole command line. The --help hint is added here, in one place, so the
// functions below just return kExitUsage after their own refusal; kExitFailed gets no hint, since
// the usage text would not help there.
int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   WindowRunner runWindow) {
  const int result = RunLine(args, out, err, runWindow);
  if (result == kExitUsage) err << kMessagePrefix << "\"studio --help\" lists the verbs and their options\n";
  return result;
}

}  // namespace tavrin::shell
