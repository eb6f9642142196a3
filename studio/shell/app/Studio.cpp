/*
 * Brings the program up in one ordered run, takes it down again, and keeps the home folder and the
 * playing song served in between. Start installs the message host, has the home seeded and
 * prepared, applies the settings, opens the engine and builds the session last; Shutdown undoes
 * this from the session downwards. In between, the host's service step calls back into the studio,
 * which runs a song pass itself or, while the feeding thread owns the song, only collects that
 * thread's output. The session, song and host work through raw pointers to members here, so the
 * order of resets and replacements matters. The last functions turn a leftover journal back into
 * an open mix.
 */
#include "shell/app/Studio.h"

#include "core/ConversionTables.h"
#include "core/Exceptions.h"
#include "core/WriteFailure.h"
#include "mixer/mixer.h"
#include "platform/HostUi.h"
#include "platform/MemorySystem.h"
#include "platform/ProgramHome.h"
#include "shell/app/TrackPreview.h"
#include "shell/controller/MidiMap.h"
#include "song/display/PanelSink.h"
#include "song/play/Song.h"
#include "song/settings/ProcessSettings.h"

#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <utility>

namespace tavrin::shell {

namespace {

// The recording studio's thresholds at start-up; they replace what the
// performance file holds.
constexpr double kStartRecordingGain = 0.15;
constexpr double kStartRecordingSilence = 0.035;

// The demo content and the graphics data beside the program: <build>/home
// for <build>/bin/studio in the build tree, <prefix>/share/tavrin-studio
// for an installed <prefix>/bin/studio. Empty when there is none.
std::string ContentHome() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  // Two steps up from the executable: /opt/t/bin/studio gives /opt/t, so /opt/t/home is tried
  // first and /opt/t/share/tavrin-studio second.
  const std::filesystem::path prefix = program.parent_path().parent_path();
  for (const std::filesystem::path& home : {prefix / "home", prefix / "share" / kInstalledDataFolder}) {
    // A candidate counts only when it holds a Mixes folder; a bare home or share folder is passed
    // over.
    if (std::filesystem::is_directory(home / "Mixes", error)) return home.string();
  }
  return {};
}

// The folders of a home that seeding copies; anything else beside them
// (the installed manual) stays where it is.
bool IsHomeFolder(const std::filesystem::path& name) {
  for (const char* folder : {"drivers", "Tracks", "Mixes", "DSP"}) {
    if (name == folder) return true;
  }
  return false;
}

// The performance presets and the preferences a seeded home's drivers
// folder holds, so the Options dialog has files to list and start-up reads
// real ones. A file already there is kept.
void WriteDriverFiles(const std::string& home) {
  std::error_code error;
  const std::string drivers = platform::DriversFolder(home) + "/";
  struct Preset {
    const char* name;
    void (song::CPerformance::*load)();
  };
  for (const Preset& preset : {Preset{"Default.pfm", &song::CPerformance::LoadHighPreset},
                               Preset{kHighPresetFile, &song::CPerformance::LoadHighPreset},
                               Preset{kMediumPresetFile, &song::CPerformance::LoadMediumPreset},
                               Preset{kLowPresetFile, &song::CPerformance::LoadLowPreset}}) {
    const std::string path = drivers + preset.name;
    if (std::filesystem::exists(path, error)) continue;
    // A fresh record for each file, so no preset carries over values that another one set.
    song::CPerformance record;
    (record.*preset.load)();
    song::SavePerformanceFile(path, record);
  }
  if (!std::filesystem::exists(song::CPreferences::PreferencesPath(home), error)) {
    song::CPreferences preferences(home);
    preferences.SaveMyDefaults(home);
  }
}

}  // namespace

bool SeedStudioHome(const std::string& home, SeedResult* result) {
  std::error_code error;
  const std::string content = ContentHome();
  SeedResult seeded;
  if (!platform::PrepareProgramHome(home)) {
    core::ReportWriteFailure(core::CFileException::generic);
    return false;
  }
  // The build's own home is seeded by being what it is.
  const bool own = !content.empty() && std::filesystem::equivalent(content, home, error);
  // The build's own home skips the copy but still gets its missing driver files and the mark
  // below.
  if (!content.empty() && !own) {
    // File by file, so that nothing already in the home is overwritten.
    const std::filesystem::path from(content);
    // With the error_code forms a failed open or increment ends the loop instead of throwing, so
    // the check of error after the loop is what tells a broken walk from a finished one.
    for (auto it = std::filesystem::recursive_directory_iterator(from, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      const std::filesystem::path relative = it->path().lexically_relative(from);
      // Only top-level names are tested. Deeper entries are reached only through a folder that
      // passed, because a refused folder is not descended into.
      if (it.depth() == 0 && !IsHomeFolder(relative)) {
        // A separate error code, so that a failed query on a skipped entry does not end the walk
        // through the loop's own error.
        std::error_code skip;
        if (it->is_directory(skip)) it.disable_recursion_pending();
        continue;
      }
      const std::filesystem::path target = std::filesystem::path(home) / relative;
      std::error_code step;
      // The preferences are the home's own (they name its folders):
      // written below, never copied.
      if (it->path() == std::filesystem::path(song::CPreferences::PreferencesPath(content))) continue;
      // The walk meets a folder before its contents, so the target folder exists by the time its
      // files are copied.
      if (it->is_directory(step)) {
        std::filesystem::create_directories(target, step);
      } else if (!std::filesystem::exists(target, step)) {
        if (std::filesystem::copy_file(it->path(), target, step)) {
          ++seeded.added;
        }
      } else {
        ++seeded.kept;
      }
      // One check serves both branches: a folder that could not be made and a file that could not
      // be tested or copied.
      if (step) {
        platform::Host().ShowMessage("Cannot copy the demo content into " + target.string() + ": " +
                                     step.message());
        // Leaves before the mark is written, so the next seeding start walks the content again;
        // files already copied then count as kept.
        return false;
      }
    }
    if (error) {
      platform::Host().ShowMessage("Cannot read the demo content in " + content + ": " + error.message());
      return false;
    }
    seeded.demo = true;
  }
  // Runs after the copy, so a preset that came with the demo content is kept and only the missing
  // ones are generated.
  WriteDriverFiles(home);
  // Without content no mark is left, so a later start that finds the content can still seed this
  // home.
  if (seeded.demo || own) {
    std::ofstream mark(std::filesystem::path(home) / kSeededMarkFile);
    mark << "The demo content was put into this home once; delete this file to have it put back.\n";
  }
  // Filled only on success; after a failure the caller's record is as it was.
  if (result != nullptr) *result = seeded;
  return true;
}

bool PrepareStudioHome(const std::string& home, bool seed) {
  std::error_code error;
  if (seed && !std::filesystem::exists(std::filesystem::path(home) / kSeededMarkFile, error)) {
    if (!SeedStudioHome(home)) return false;
  }
  // Needed even though seeding prepares the home too, because seeding is skipped for a marked home
  // or when seed is off.
  if (!platform::PrepareProgramHome(home)) {
    core::ReportWriteFailure(core::CFileException::generic);
    return false;
  }
  // The controllers' map to edit, for a pad controller, also in a home
  // seeded before there was one (never over the home's own).
  SeedMidiMap(MidiMapPath(home));
  platform::SetProgramHomePath(home);
  return true;
}

CStudio::CStudio() = default;

CStudio::~CStudio() { Shutdown(); }

StartResult CStudio::Start(std::unique_ptr<platform::HostUi> givenHost,
                           const CStudioOptions& options) {
  // The reference stays good across the move below, since only the pointer changes hands. The host
  // is stored after a failed start as well, because it remains installed until Shutdown.
  platform::HostUi& installed = *givenHost;
  const StartResult result = Start(installed, options);
  ownedHost = std::move(givenHost);
  return result;
}

StartResult CStudio::Start(platform::HostUi& givenHost, const CStudioOptions& options) {
  if (started) return StartResult::started;
  // Set before the steps that can fail: Shutdown returns at once when this is false, and a start
  // that stopped halfway has to be undone too.
  started = true;
  home = options.home;
  // The earlier host has to be saved here. InstallHost sets the same host again and ignores what
  // that call returns.
  previousHost = platform::SetHost(&givenHost);
  InstallHost(&givenHost);

  if (!PrepareStudioHome(home, options.seedHome)) return StartResult::homeFailed;

  song::CProcessSettings& settings = song::ProcessSettings();
  if (options.readSettingsFiles) {
    preferences = std::make_unique<song::CPreferences>(home);
    preferences->LoadPreferences(home, performance);
    // The performance file the preferences name, in the drivers folder:
    // the one that counts at start-up.
    song::LoadPerformanceFile(platform::DriversFolder(home) + "/" + preferences->performanceFile,
                              performance, *preferences, home);
  } else {
    preferences = std::make_unique<song::CPreferences>(platform::MixesFolder(home) + "/");
  }
  performance.Apply(settings);
  settings.recordingGain = kStartRecordingGain;
  settings.recordingSilence = kStartRecordingSilence;

  // Half the installed memory in megabytes; the limit stays as it is when
  // the system does not say.
  if (const uint32_t kilobytes = platform::InstalledMemoryKilobytes(); kilobytes != 0) {
    // Kilobytes halved, then divided by 1024, with the fraction dropped: 8388608 KB gives 4096,
    // and 3000000 KB gives 1464 from 1464.84.
    song::SetMemoryLimit(static_cast<uint32_t>(std::trunc(kilobytes * 0.5 * 0.0009765625)));
  }
  core::ConversionTables();

  // Returning here leaves the session unmade: Song() then answers null, but Session() must not be
  // called.
  if (options.openEngine && !OpenEngine()) return StartResult::engineFailed;

  // Made before the session, which receives a plain pointer to it; without the option that pointer
  // is null.
  if (options.journal) journal = std::make_unique<song::CRecordingJournal>(song::JournalPath(home));
  session = std::make_unique<song::CMixSession>(*preferences);
  session->journal = journal.get();
  session->graphicsLoaded = options.graphicsLoaded;
  session->synth = &synth;
  session->panel = panel;
  return StartResult::started;
}

void CStudio::Shutdown() {
  if (!started) return;
  // First of all, because the feeding thread may own the song. This waits until it has parked, and
  // only then may the session and its song be destroyed.
  feeder.Stop();
  // The session goes before the journal and the panel, as it holds unowned pointers to both.
  session.reset();
  journal.reset();
  ownedPanel.reset();
  panel = nullptr;
  if (engineOpen) MixerClose();
  engineOpen = false;
  preferences.reset();
  // The step captures this studio, so a host that outlives it must not keep the callback.
  if (host != nullptr) host->SetServiceStep(nullptr);
  platform::SetHost(previousHost);
  host = nullptr;
  ownedHost.reset();
  started = false;
}

void CStudio::InstallHost(platform::HostUi* newHost) {
  // The outgoing host is still called here, so callers must keep it alive until this returns. The
  // new host must not be null.
  if (host != nullptr) host->SetServiceStep(nullptr);
  host = newHost;
  platform::SetHost(host);
  host->SetServiceStep([this] {
    ServiceStep();
    FlushJournal();
  });
}

void CStudio::SetHost(platform::HostUi& newHost) {
  InstallHost(&newHost);
  // Released only after the switch, since InstallHost has just cleared the old host's step.
  ownedHost.reset();
}

void CStudio::TakeHost(std::unique_ptr<platform::HostUi> newHost) {
  InstallHost(newHost.get());
  ownedHost = std::move(newHost);
}

void CStudio::SetPanel(song::PanelSink* sink) {
  panel = sink;
  if (session != nullptr) {
    session->panel = sink;
    // A song already open is attached directly, besides the session being told.
    if (song::CSong* song = session->Song()) song->Attach(sink, &synth);
  }
  // Drops an owned panel once nothing here points to it. When TakePanel calls, the owned panel is
  // already the given sink and stays.
  if (ownedPanel.get() != sink) ownedPanel.reset();
}

void CStudio::TakePanel(std::unique_ptr<song::PanelSink> sink) {
  song::PanelSink* given = sink.get();
  // Held until the function returns, so the old panel is still alive while SetPanel moves the song
  // to the new one.
  std::unique_ptr<song::PanelSink> previous = std::move(ownedPanel);
  ownedPanel = std::move(sink);
  SetPanel(given);
}

bool CStudio::ServiceStep() {
  // Tested before the song is touched. It holds until the song is taken back, so a parked song
  // gets no pass from here either.
  if (feeder.Feeding()) {
    feeder.DrainLog();
    if (panel != nullptr) feeder.ApplyPanel(*panel);
    return true;
  }
  song::CSong* song = Song();
  if (song == nullptr) return false;
  // The engine and the synth belong to the preview's thread meanwhile.
  if (CTrackPreview::AnyRunning()) return true;
  song->Service();
  return true;
}

void CStudio::FlushJournal() {
  if (journal != nullptr) journal->Flush(Song());
}

bool CStudio::OpenEngine() {
  // Set before the attempt, so Shutdown calls MixerClose even after an open that failed.
  engineOpen = true;
  return song::ReopenMixer(song::ProcessSettings());
}

bool CStudio::ApplyPerformance() {
  performance.Apply(song::ProcessSettings());
  engineOpen = true;
  return song::ReopenMixer(song::ProcessSettings());
}

// Null before the session is made and after Shutdown, so it can be asked at either time.
song::CSong* CStudio::Song() { return session != nullptr ? session->Song() : nullptr; }

std::string UnsavedRecordingText(const song::CJournalContents& contents) {
  const std::time_t at = static_cast<std::time_t>(contents.header.recordedAt);
  std::tm local{};
  char when[64] = "an unknown time";
  // If the time cannot be converted, the text keeps "an unknown time". For a day of 5, %e yields
  // "on  5", and the erase below removes the second space.
  if (localtime_r(&at, &local) != nullptr) std::strftime(when, sizeof when, "on %e %b %Y at %H:%M", &local);
  std::string name = contents.header.mixName.empty() ? std::string("a new mix") : contents.header.mixName;
  std::string text = "A performance recorded in " + name + " " + when + " was not saved.";
  // strftime pads a one-digit day with a space.
  if (const size_t pad = text.find("on  "); pad != std::string::npos) text.erase(pad + 3, 1);
  return text;
}

RecoveryResult RecoverJournal(CStudio& studio, const std::string& journalPath,
                              const song::CJournalContents& contents) {
  const std::string& mixPath = contents.header.mixPath;
  std::error_code error;
  // Checked before the session is touched, so this result leaves the open mix alone.
  if (mixPath.empty() || !std::filesystem::is_regular_file(mixPath, error)) return RecoveryResult::mixGone;
  song::CMixSession& session = studio.Session();
  // From here on the earlier mix is given up, even if the journal's mix then fails to open.
  session.CloseChangedMix();
  if (session.OpenByExtension(mixPath) != 1 || session.Song() == nullptr) return RecoveryResult::mixFailed;
  song::CSong& song = *session.Song();
  try {
    // Running out of memory here leaves the journal's mix open but neither marked modified nor
    // tied to the journal.
    song::RestorePerformance(song.Performance(), contents.events);
  } catch (const core::CMemoryException&) {
    platform::Host().ShowMessage("Not enough memory for the recovered performance; the journal " + journalPath +
                                 " stays.");
    return RecoveryResult::mixFailed;
  }
  song.MarkModified();
  // Adopted only once the events are in the song; the failure paths above return first and leave
  // the journal file unclaimed.
  if (studio.Journal() != nullptr) studio.Journal()->Adopt(journalPath);
  return RecoveryResult::recovered;
}

}  // namespace tavrin::shell
