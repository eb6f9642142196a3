#include "shell/cli/Headless.h"

#include "core/Archive.h"
#include "core/DiskFile.h"
#include "core/Exceptions.h"
#include "mixer/mixer.h"
#include "mixer/quiet/QuietAlsa.h"
#include "panel/HeadlessPanel.h"
#include "platform/ConsoleHostUi.h"
#include "platform/Feeding.h"
#include "platform/HostUi.h"
#include "platform/ProgramHome.h"
#include "platform/Timer.h"
#include "shell/cli/Arguments.h"
#include "shell/cli/CommandLine.h"
#include "shell/cli/PerformScript.h"
#include "shell/controller/MidiInput.h"
#include "shell/app/Studio.h"
#include "song/export/Export.h"
#include "song/export/OfflineDriver.h"
#include "song/export/WavExport.h"
#include "song/files/MixOpening.h"
#include "song/files/MixSaving.h"
#include "song/files/RecordingJournal.h"
#include "song/play/Song.h"
#include "song/play/SongClock.h"
#include "song/play/Synth.h"
#include "song/settings/Preferences.h"
#include "song/settings/ProcessSettings.h"

#include <algorithm>
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

namespace tavrin::shell {

namespace {

// Four bars of 480 ticks after the last line when a script has no stop.
constexpr uint32_t kScriptTailTicks = 4 * 4 * 480;

std::atomic<bool> interrupted{false};

extern "C" void OnInterrupt(int) { interrupted = true; }

// A headless run: the studio started from the built-in settings, and the
// song it opened.
class CHeadlessStudio {
 public:
  explicit CHeadlessStudio(const CHeadlessOptions& options) : err(*options.err) {
    CStudioOptions start;
    start.home = options.home;
    start.readSettingsFiles = false;
    // No panel pictures are needed without the window.
    start.graphicsLoaded = true;
    start.journal = options.journal;
    good = studio.Start(platform::Host(), start) == StartResult::started;
    if (good && options.preset != nullptr) {
      (studio.Performance().*options.preset)();
      good = studio.ApplyPerformance();
    }
  }
  CHeadlessStudio(const CHeadlessStudio&) = delete;
  CHeadlessStudio& operator=(const CHeadlessStudio&) = delete;

  // Reads the mix (or older song file) at `path`; false after a message.
  bool Open(const std::string& path) {
    if (!good) return false;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
      platform::Host().ShowMessage(path + " not found.");
      return false;
    }
    song::CMixSession& session = studio.Session();
    if (session.OpenByExtension(path) != 1) {
      if (session.Song() == nullptr || !session.Song()->Loaded()) {
        platform::Host().ShowMessage(path + " is not a mix or song file that reads.");
      }
      return false;
    }
    song = session.Song();
    return true;
  }

  std::ostream& err;
  CStudio studio;
  bool good = false;
  song::CSong* song = nullptr;
};

// Refuses (false, with the line that says why) an output that is a file the
// opened mix plays: a slot's or the basic track's track or sound file,
// however the output names it.
bool RefusePlayedFiles(const song::CSong& song, const std::vector<std::string>& outputs, std::ostream& err) {
  std::optional<std::string> played = song::PlayedOutputText(song, outputs);
  if (played) Refuse(err, *played);
  return !played;
}

// The console host with the export's progress bar shown as percentages.
class CProgressHost final : public platform::CConsoleHostUi {
 public:
  explicit CProgressHost(std::ostream& stream) : out(stream) {}
  platform::ProgressId CreateProgressBar(const platform::ProgressBarSpec& spec) override {
    steps = spec.steps == 0 ? 1 : spec.steps;
    done = 0;
    out << platform::kMessagePrefix << "exporting: 0%" << std::flush;
    open = true;
    return 1;
  }
  // A message during the export starts on a line of its own.
  platform::MessageAnswer ShowMessage(std::string_view text, std::string_view title,
                                      platform::MessageButtons buttons) override {
    if (open) out << "\n" << std::flush;
    open = false;
    return CConsoleHostUi::ShowMessage(text, title, buttons);
  }
  void StepProgressBar(platform::ProgressId) override {
    if (done < steps) ++done;
    out << "\r" << platform::kMessagePrefix << "exporting: " << (100 * done / steps) << "%" << std::flush;
    open = true;
  }
  void RemoveProgressBar(platform::ProgressId) override {
    if (open) out << "\n" << std::flush;
    open = false;
  }

 private:
  std::ostream& out;
  uint32_t steps = 1;
  uint32_t done = 0;
  // A progress line without its line end.
  bool open = false;
};

// What a normalized export did, for the line that says what was written.
std::string Normalized(const song::CExportRequest& request, const song::CExportOutcome& outcome) {
  if (!request.normalizeDb) return {};
  if (outcome.peak == 0) return " (silent: nothing to normalize, left silent)";
  char text[160];
  std::snprintf(text, sizeof text, " (peak %u scaled by %.4f to %u, %g dBFS)", outcome.peak,
                outcome.gain / 65536.0, song::NormalizeTarget(*request.normalizeDb), *request.normalizeDb + 0.0);
  return text;
}

// Carries out the export and says what it wrote, or why it wrote nothing
// (the render's own failures the host has said).
int RunExport(CHeadlessStudio& studio, const song::CExportJob& job) {
  using Kind = song::CExportError::Kind;
  std::ostream& err = studio.err;
  CProgressHost progress(err);
  const song::CExportResult result = song::Export(*studio.song, job, &progress);
  switch (result.error.kind) {
    case Kind::none:
      break;
    case Kind::tempoOutOfRange: {
      char tempo[40];
      std::snprintf(tempo, sizeof tempo, "--tempo %g ", static_cast<double>(job.tempo.value_or(0.0f)));
      Refuse(err, tempo + result.error.text);
      return kExitUsage;
    }
    case Kind::playedFile:
    case Kind::stemOnMix:
    case Kind::formatUnavailable:
      Refuse(err, result.error.text);
      return kExitUsage;
    case Kind::nothingToWrite:
      Refuse(err, result.error.text);
      return kExitFailed;
    case Kind::noPerformance:
    case Kind::renderFailed:
      return kExitFailed;
  }
  const std::string normalized = Normalized(job.request, result.outcome);
  if (!job.outPath.empty()) err << platform::kMessagePrefix << "wrote " << job.outPath << normalized << "\n";
  if (job.stemsFolder.empty()) return kExitOk;
  const std::vector<std::string>& written = result.stemsWritten;
  err << platform::kMessagePrefix << "wrote " << written.size() << " stems into " << job.stemsFolder
      << (job.outPath.empty() ? normalized : std::string()) << (written.empty() ? "" : ":");
  for (const std::string& path : written) err << " " << std::filesystem::path(path).filename().string();
  err << "\n";
  return kExitOk;
}

int Render(CHeadlessStudio& studio, const std::string& wavPath) {
  song::CExportJob job;
  job.outPath = wavPath;
  return RunExport(studio, job);
}

void Apply(song::CSong& song, const CScriptLine& line) {
  switch (line.kind) {
    case CScriptLine::Kind::Key:
      song.Events().QueueEvent(line.code, line.keyState);
      break;
    case CScriptLine::Kind::Tempo:
      song.ChangeTempo(static_cast<float>(line.value));
      break;
    case CScriptLine::Kind::Pan:
      song.SetPan(line.slot, static_cast<int16_t>(line.value));
      break;
    case CScriptLine::Kind::Volume:
      song.SetVolume(line.slot, static_cast<int16_t>(line.value));
      break;
    case CScriptLine::Kind::Pitch:
      song.SetPitch(line.slot, static_cast<int16_t>(line.value));
      break;
  }
}

}  // namespace

bool SoundDeviceOpens() {
  const char* wanted = std::getenv("MIXER_AUDIO");
  if (wanted != nullptr && std::strcmp(wanted, "null") == 0) return false;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  mixer::QuietAlsa();
  SDL_AudioSpec desired{};
  desired.freq = 44100;
  desired.format = AUDIO_S16SYS;
  desired.channels = 2;
  desired.samples = 256;
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &desired, nullptr, 0);
  if (device != 0) SDL_CloseAudioDevice(device);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return device != 0;
}

std::string SoundDeviceInUse() {
  // The engine and the program share SDL, so its current driver is the one
  // the engine's stream opened on; the null device takes no chunks.
  const uint32_t chunk = MixerChunkFrames();
  const char* driver = SDL_WasInit(SDL_INIT_AUDIO) != 0 ? SDL_GetCurrentAudioDriver() : nullptr;
  if (chunk == 0 || driver == nullptr) return "the null device (no sound)";
  return std::string("SDL's ") + driver + " driver, " + std::to_string(chunk) + " frames a callback";
}

namespace {

// Random performance keys for a soak run: a track key, hold, mute or
// transpose pressed and released, or a knob turned, every 50 to 500 ms for
// the run's length, the same sequence every run.
class CRandomPlayer {
 public:
  CRandomPlayer(CFeeder& songFeeder, uint32_t seconds)
      : feeder(songFeeder), end(std::chrono::steady_clock::now() + std::chrono::seconds(seconds)),
        next(std::chrono::steady_clock::now()) {}

  bool Over() const { return std::chrono::steady_clock::now() >= end; }
  std::chrono::steady_clock::time_point NextDue() const { return next; }

  void Step() {
    const auto now = std::chrono::steady_clock::now();
    if (now < next) return;
    next = now + std::chrono::milliseconds(50 + Next() % 451);
    if (held >= 0) {
      Event(held, song::kKeyUp);
      held = -1;
      return;
    }
    const uint32_t choice = Next() % 20;
    if (choice < 14) {
      held = static_cast<int32_t>(Next() % song::kSlotCount);
    } else if (choice == 14) {
      held = song::kEventHold;
    } else if (choice == 15) {
      held = song::kEventMute;
    } else if (choice == 16) {
      held = song::kEventTranspose;
    } else if (choice == 17) {
      Turn(CSongCommand::Kind::VolumeUp, static_cast<int32_t>(Next() % 10));
      Turn(CSongCommand::Kind::VolumeDown, static_cast<int32_t>(Next() % 10));
      return;
    } else if (choice == 18) {
      Turn(CSongCommand::Kind::PanUp, 0);
      Turn(CSongCommand::Kind::PanDown, 0);
      return;
    } else {
      Turn(CSongCommand::Kind::TempoUp, static_cast<int32_t>(Next() % 3));
      Turn(CSongCommand::Kind::TempoDown, static_cast<int32_t>(Next() % 3));
      return;
    }
    Event(held, song::kKeyDown);
  }

 private:
  // A 32-bit xorshift: the same keys on every machine.
  uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }

  void Event(int32_t code, int32_t keyState) {
    CSongCommand command;
    command.kind = CSongCommand::Kind::Event;
    command.code = code;
    command.value = keyState;
    feeder.Push(command);
  }
  void Turn(CSongCommand::Kind kind, int32_t steps) {
    CSongCommand command;
    command.kind = kind;
    command.value = steps;
    feeder.Push(command);
  }

  CFeeder& feeder;
  std::chrono::steady_clock::time_point end;
  std::chrono::steady_clock::time_point next;
  uint32_t state = 2463534242u;
  int32_t held = -1;
};

// A controller playing the song without the window: its messages, taken
// before each service pass, go to the song as the random keys do (the
// keys' codes into the song's queue, knobs through its knob operations).
class CMidiPlayer {
 public:
  // Reads the home's map and opens the ports; says on err what went wrong
  // and what opened.
  CMidiPlayer(CFeeder& playing, const std::string& home, std::ostream& err) : feeder(playing) {
    std::vector<std::string> messages;
    translator.SetMap(LoadMidiMap(MidiMapPath(home), &messages));
    input.Open(translator.Map().ports, {}, messages);
    for (const std::string& message : messages) err << platform::kMessagePrefix << message << "\n";
    if (input.IsOpen()) {
      err << platform::kMessagePrefix << "MIDI: play on the input port \"" << kMidiPortName << "\"";
      for (const std::string& name : input.Connected()) err << ", connected to \"" << name << "\"";
      err << "\n";
    }
  }

  void Step() {
    while (std::optional<CMidiMessage> message = input.Take()) {
      for (const CMidiAction& action : translator.Translate(*message)) feeder.Push(ControllerCommand(action));
    }
  }

  uint32_t Dropped() const { return input.Dropped(); }

 private:
  CFeeder& feeder;
  CMidiTranslator translator;
  CMidiInput input;
};

}  // namespace

int ExportVerb(const CHeadlessOptions& options, const std::string& mixPath,
               const std::string& outPath, const song::CExportRequest& request) {
  CExportOptions exportOptions;
  exportOptions.outPath = outPath;
  exportOptions.request = request;
  return ExportVerb(options, mixPath, exportOptions);
}

int ExportVerb(const CHeadlessOptions& options, const std::string& mixPath,
               const CExportOptions& exportOptions) {
  CHeadlessStudio studio(options);
  // The tempo and key fit the mix as it is read.
  if (studio.good) {
    studio.studio.Session().loadTempo = exportOptions.tempo;
    studio.studio.Session().loadKey = exportOptions.key;
  }
  if (!studio.Open(mixPath)) return kExitFailed;
  song::CExportJob job;
  job.mixPath = mixPath;
  job.outPath = exportOptions.outPath;
  job.stemsFolder = exportOptions.stemsFolder;
  job.request = exportOptions.request;
  job.tempo = exportOptions.tempo;
  job.key = exportOptions.key;
  return RunExport(studio, job);
}

namespace {

// One line for each journal an earlier run left in the home: where it is
// and how to recover it.
void NameLeftJournals(const std::string& home, std::ostream& err) {
  for (const std::string& path : song::JournalFiles(home)) {
    const song::CJournalContents contents = song::ReadJournal(path);
    if (contents.status != song::CJournalContents::Status::read || contents.events.empty()) continue;
    err << platform::kMessagePrefix << UnsavedRecordingText(contents) << " It is kept in " << path
        << ": the window offers it back when it starts, or \"studio --recover " << path
        << " OUT.mix\" writes it into its mix.\n";
  }
}

}  // namespace

int RecoverVerb(const CHeadlessOptions& given, const std::string& journalPath, const std::string& outPath) {
  const song::CJournalContents contents = song::ReadJournal(journalPath);
  if (contents.status == song::CJournalContents::Status::missing) {
    platform::Host().ShowMessage(journalPath + " not found.");
    return kExitFailed;
  }
  if (contents.status != song::CJournalContents::Status::read) {
    platform::Host().ShowMessage(journalPath + " is not a recording journal; nothing was recovered.");
    return kExitFailed;
  }
  if (contents.events.empty()) {
    platform::Host().ShowMessage(journalPath + " holds no recorded event; nothing was recovered.");
    return kExitFailed;
  }
  CHeadlessOptions options = given;
  options.journal = true;
  CHeadlessStudio studio(options);
  if (!studio.good) return kExitFailed;
  const RecoveryResult result = RecoverJournal(studio.studio, journalPath, contents);
  if (result == RecoveryResult::mixGone) {
    platform::Host().ShowMessage(UnsavedRecordingText(contents) + " " +
                                 (contents.header.mixPath.empty()
                                      ? std::string("Its mix was never saved")
                                      : "Its mix " + contents.header.mixPath + " is not there any more") +
                                 ", so it cannot be reopened; the journal stays.");
    return kExitFailed;
  }
  if (result != RecoveryResult::recovered) return kExitFailed;
  song::CSong& song = *studio.studio.Session().Song();
  if (!RefusePlayedFiles(song, {outPath}, studio.err)) return kExitUsage;
  // The save settles the mix, which removes the journal.
  if (!song::SaveMixFile(song, outPath)) return kExitFailed;
  studio.err << platform::kMessagePrefix << "recovered " << contents.events.size() << " events";
  if (contents.damaged > 0) studio.err << " (" << contents.damaged << " damaged records skipped)";
  if (contents.cut) studio.err << " (a cut record at the end left out)";
  studio.err << " of " << contents.header.mixPath << " into " << outPath << "\n";
  return kExitOk;
}

int PlayVerb(const CHeadlessOptions& given, const std::string& mixPath, uint32_t randomSeconds,
             const std::string& fallbackWav, bool midi, const std::string& recordPath) {
  CHeadlessOptions options = given;
  const bool record = !recordPath.empty() && randomSeconds != 0;
  options.journal = record;
  NameLeftJournals(options.home, *options.err);
  if (!fallbackWav.empty() && !SoundDeviceOpens()) {
    *options.err << platform::kMessagePrefix << "no sound device opens: writing the mix's performance to " << fallbackWav
                 << " instead\n";
    return ExportVerb(options, mixPath, fallbackWav);
  }
  if (fallbackWav.empty() && !SoundDeviceOpens()) {
    *options.err << platform::kMessagePrefix << "no sound device opens: playing silently (on the null device)"
                 << (midi ? "\n" : "; --or-export OUT.wav writes the performance to a file instead\n");
  }
  CHeadlessStudio studio(options);
  if (!studio.Open(mixPath)) return kExitFailed;
  song::CSong& song = *studio.song;
  const bool replay = randomSeconds == 0 && !midi;
  if (replay && song.Performance().noPerformance != 0) {
    platform::Host().ShowMessage(song::kNoPerformanceText);
    return kExitFailed;
  }
  if (replay && !song::ExportLength(song).reachable) {
    platform::Host().ShowMessage(mixPath + ": the recorded performance runs past the song clock's last tick (" +
                                 std::to_string(song::kSongTimeMask) + "), so its replay would never end; "
                                 "nothing was played.");
    return kExitFailed;
  }
  interrupted = false;
  auto previousInt = std::signal(SIGINT, OnInterrupt);
  auto previousTerm = std::signal(SIGTERM, OnInterrupt);
  song.Recorder().requests = replay ? song::kRequestReplay : record ? song::kRequestRecord : 0;
  uint32_t seconds = randomSeconds;
  if (replay) {
    seconds = song.Performance().DurationSeconds(song.Tempo());
    song.Performance().Rewind();
  }
  // The sound card's feeding (the feeding thread, from the card's open to
  // its close) runs at real-time priority where the system permits; the
  // synth logs what it got. This thread hands the keys over and waits.
  platform::SetFeedingRaise(true);
  CFeeder& feeder = studio.studio.Feeder();
  feeder.deviceNamer = &SoundDeviceInUse;
  // A recording starts its clock with its first key, as the window's does.
  feeder.Start(song, nullptr, record ? song::kStartOnFirstKey : song::kStartPlay);
  std::unique_ptr<CMidiPlayer> controller;
  if (midi) {
    controller = std::make_unique<CMidiPlayer>(feeder, studio.studio.Home(), studio.err);
    studio.err << platform::kMessagePrefix << "playing " << mixPath
               << " from a MIDI controller; its stop or Ctrl-C stops\n";
  } else {
    studio.err << platform::kMessagePrefix << "playing " << mixPath << " (" << seconds << " s"
               << (replay ? "" : " of random keys") << "); Ctrl-C stops\n";
  }

  CRandomPlayer player(feeder, randomSeconds);
  bool stopping = false;
  while (!feeder.Parked()) {
    feeder.DrainLog();
    feeder.ShowPosted();
    const bool over = replay ? feeder.PerformanceEnded() : !midi && player.Over();
    if (!stopping && (interrupted || over)) {
      // The end of the performance (or the user) stops the song by the
      // mix's ending rules.
      CSongCommand stop;
      stop.kind = CSongCommand::Kind::Event;
      stop.code = song::kEventStop;
      stop.value = song::kKeyDown;
      feeder.Push(stop);
      stopping = true;
    }
    if (controller && !stopping) controller->Step();
    if (!replay && !midi && !stopping) player.Step();
    studio.studio.FlushJournal();
    // Until the next key is due, at most 10 ms, so a stop is seen soon; a
    // controller's messages are taken every millisecond.
    auto wake = std::chrono::steady_clock::now() + std::chrono::milliseconds(midi ? 1 : 10);
    if (!replay && !midi && !stopping) wake = std::min(wake, player.NextDue());
    std::this_thread::sleep_until(wake);
  }
  feeder.TakeBack();
  feeder.ShowPosted();
  const CFeedingFigures fed = feeder.Figures();
  platform::SetFeedingRaise(false);
  std::signal(SIGINT, previousInt);
  std::signal(SIGTERM, previousTerm);
  // What the stream played on, and the frames it took at a time (0: a
  // device that keeps time without chunks), as the feeding thread saw
  // them once the card was open.
  const std::string device = fed.device.empty() ? SoundDeviceInUse() : fed.device;
  const uint32_t chunk = fed.chunkFrames;
  const uint32_t late = fed.lateFills;
  const uint32_t behind = fed.behindFills;
  char figures[1024];
  std::snprintf(figures, sizeof figures,
                "played %s on %s: %llu service passes, slowest %.3f ms, longest sleep %.3f ms (woke at "
                "most %.3f ms late), late fills %u (%u behind the play position, %u short of the "
                "lead); lead %d blocks (%d at most), device chunk %u frames; slowest wake-up %.3f ms, "
                "%llu keys dropped\n",
                mixPath.c_str(), device.c_str(),
                static_cast<unsigned long long>(fed.passes), fed.slowestPassMs, fed.longestWaitMs,
                fed.slowestDeadlineWakeMs, late, behind,
                late - behind, song::LatencySettings().normalBlocks,
                song::LatencySettings().maximumBlocks, chunk, fed.slowestWakeMs,
                static_cast<unsigned long long>(fed.droppedCommands));
  studio.err << figures;
  studio.studio.FlushJournal();
  if (record) {
    if (song.Performance().noPerformance != 0) {
      platform::Host().ShowMessage(mixPath + ": the random keys recorded nothing.");
      return kExitFailed;
    }
    song.Performance().Rewind();
    if (!song::SaveMixFile(song, recordPath)) return kExitFailed;
    studio.err << platform::kMessagePrefix << "recorded " << song.Performance().EventCount() << " events; wrote "
               << recordPath << "\n";
  }
  return kExitOk;
}

namespace {

// How long a script's performance runs: to its last line and the four bars
// after it, at the mix's tempo and the tempo lines'.
double ScriptSeconds(const CPerformScript& script, double tempo, int beatsPerBar) {
  std::vector<CScriptLine> lines = script.lines;
  std::stable_sort(lines.begin(), lines.end(),
                   [](const CScriptLine& a, const CScriptLine& b) { return a.time < b.time; });
  double seconds = 0.0;
  uint32_t at = 0;
  double current = tempo > 0 ? tempo : 120.0;
  for (const CScriptLine& line : lines) {
    seconds += (line.time - at) / 480.0 / current * 60.0;
    at = line.time;
    if (line.kind == CScriptLine::Kind::Tempo && line.value > 0) current = line.value;
  }
  return seconds + 4.0 * std::max(beatsPerBar, 1) / current * 60.0;
}

}  // namespace

int PerformVerb(const CHeadlessOptions& options, const std::string& mixPath,
                const std::string& scriptPath, const std::string& recordPath,
                const std::string& exportPath, const std::vector<CDrawAt>& drawings) {
  std::ifstream scriptFile(scriptPath);
  if (!scriptFile) {
    platform::Host().ShowMessage(scriptPath + " not found.");
    return kExitFailed;
  }
  std::string error;
  std::optional<CPerformScript> script = ParsePerformScript(scriptFile, error);
  if (!script) {
    platform::Host().ShowMessage(scriptPath + ", " + error);
    return kExitFailed;
  }

  // With drawings the panel follows the performance; it is made first so
  // that it outlives the song that draws on it.
  std::unique_ptr<panel::CHeadlessPanel> picture;
  std::vector<CDrawAt> pending(drawings);
  std::stable_sort(pending.begin(), pending.end(),
                   [](const CDrawAt& a, const CDrawAt& b) { return a.ticks < b.ticks; });
  size_t nextDrawing = 0;
  // Writes every drawing due by song time `ticks` (all: every one left).
  auto draw = [&](uint32_t ticks, bool all) {
    while (nextDrawing < pending.size() && (all || pending[nextDrawing].ticks <= ticks)) {
      const CDrawAt& drawing = pending[nextDrawing++];
      std::string reason;
      if (!picture->WritePng(drawing.path, &reason)) {
        platform::Host().ShowMessage(drawing.path + " could not be written." + (reason.empty() ? "" : " " + reason));
        return false;
      }
    }
    return true;
  };

  CHeadlessStudio studio(options);
  if (!pending.empty()) {
    picture = std::make_unique<panel::CHeadlessPanel>();
    if (!studio.good || !picture->Open(options.home, 0)) return kExitFailed;
    picture->Panel().ShowMixing(false);
    studio.studio.SetPanel(&picture->Panel());
  }
  if (!studio.Open(mixPath)) return kExitFailed;
  song::CSong& song = *studio.song;
  std::vector<std::string> outputs = {recordPath, exportPath};
  for (const CDrawAt& drawing : drawings) outputs.push_back(drawing.path);
  if (!RefusePlayedFiles(song, outputs, studio.err)) return kExitUsage;
  {
    const double seconds = ScriptSeconds(*script, song.Tempo(), song.Settings().beatsPerBar);
    if (seconds > song::kLongestPerformanceSeconds) {
      char text[200];
      std::snprintf(text, sizeof text,
                    " performs for %.0f s, longer than the %u s (%u hours) a performance runs; nothing "
                    "was performed.",
                    seconds, song::kLongestPerformanceSeconds, song::kLongestPerformanceSeconds / 3600);
      platform::Host().ShowMessage(scriptPath + text);
      return kExitFailed;
    }
  }
  if (picture) picture->Panel().SetSong(&song, &studio.studio.Synth());

  // The performance runs offline on the millisecond clock: one engine block
  // at a time, each block advancing the clock by its whole milliseconds.
  bool failed = false;
  {
    song::COfflineDriver driver(song, song::OfflineTimeLine::milliseconds, &studio.studio.Synth());
    driver.Open();
    song.Recorder().requests = song::kRequestRecord;
    song.StartPlayback(song::kStartOnFirstKey);

    const uint32_t lastLine = script->lines.empty() ? 0 : script->lines.back().time;
    size_t next = 0;
    uint8_t block[song::kOfflineBlockBytes];
    bool stopQueued = false;
    while (song.IsPlaying()) {
      const uint32_t now = driver.SongTime();
      while (next < script->lines.size() && script->lines[next].time <= now) {
        Apply(song, script->lines[next++]);
      }
      if (next == script->lines.size() && !stopQueued && !song.IsArmed() &&
          now >= lastLine + kScriptTailTicks) {
        song.Events().QueueEvent(song::kEventStop, song::kKeyDown);
        stopQueued = true;
      }
      driver.Step(block);
      // A mix whose ending rule never ends the song (a fade longer than
      // the song clock runs) stops here, past the longest performance.
      if (driver.ElapsedMilliseconds() > 1000.0 * (song::kLongestPerformanceSeconds + 60)) {
        platform::Host().ShowMessage(scriptPath + " ran past the " +
                                     std::to_string(song::kLongestPerformanceSeconds / 3600) +
                                     " hours a performance runs and was stopped; nothing was written.");
        song.EndPlayback();
        failed = true;
        break;
      }
      if (picture && song.IsPlaying() && !song.IsArmed() && !draw(song.LastTime(), false)) {
        failed = true;
        break;
      }
      if (song.IsArmed() && next == script->lines.size()) {
        platform::Host().ShowMessage(scriptPath + " has no track key that starts the song.");
        song.EndPlayback();
        failed = true;
        break;
      }
    }
  }
  if (failed) return kExitFailed;
  // Times after the end show the screen as the end of playback left it.
  if (picture && !draw(0, true)) return kExitFailed;
  if (song.Performance().noPerformance != 0) {
    platform::Host().ShowMessage(scriptPath + " recorded nothing.");
    return kExitFailed;
  }
  studio.err << platform::kMessagePrefix << "performed " << scriptPath << ": " << song.Performance().EventCount()
             << " events, " << song.Performance().DurationSeconds(song.Tempo()) << " s\n";
  song.Performance().Rewind();

  if (!recordPath.empty()) {
    if (!song::SaveMixFile(song, recordPath)) return kExitFailed;
    studio.err << platform::kMessagePrefix << "wrote " << recordPath << "\n";
  }
  if (!exportPath.empty()) return Render(studio, exportPath);
  return kExitOk;
}

}  // namespace tavrin::shell
