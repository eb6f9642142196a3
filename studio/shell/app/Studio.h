// The start-up owner: the one object that wires the process. It holds the
// preferences, the performance settings, the synth, the mix session and the
// engine's lifetime, does every process-wide step of start-up in one
// ordered function and the shutdown in the reverse order. The headless
// verbs, the benchmarks and the demo generator start through it; the window
// program does too, giving it the window's host UI and panel sink.
#pragma once

#include "shell/app/Feeder.h"
#include "song/files/MixOpening.h"
#include "song/files/RecordingJournal.h"
#include "song/play/Synth.h"
#include "song/settings/Performance.h"
#include "song/settings/Preferences.h"

#include <memory>
#include <string>

namespace tavrin::platform {
class HostUi;
}

namespace tavrin::song {
class CSong;
class PanelSink;
}  // namespace tavrin::song

namespace tavrin::shell {

struct CStudioOptions {
  // The program home (platform::ResolveProgramHome's answer).
  std::string home;
  // A home without the seeded mark is first seeded (SeedStudioHome);
  // nothing the home holds is overwritten.
  bool seedHome = true;
  // Read the preferences file (drivers/Default.prf) and then the
  // performance file it names from the drivers folder, and make them
  // current: the window program. Off: the
  // built-in defaults (the High preset), with the preferences' folders
  // under the mixes folder as the headless verbs have always had them, so
  // a headless run depends on nothing but its mix and script, and what it
  // saves stays byte for byte what it was.
  bool readSettingsFiles = true;
  // The panel pictures are loaded (no mix opens without them); headless
  // runs need none and set it.
  bool graphicsLoaded = false;
  // Start opens the engine as its last step but one. Off: the caller opens
  // it with OpenEngine once its window shows messages (the window program,
  // whose graphics come before the engine).
  bool openEngine = true;
  // A performance recorded over the session's songs is journaled in the
  // home's journal folder (the window program; a headless run that
  // records in real time).
  bool journal = false;
};

// A seeded home holds this file: the demo content went in once, and what
// the user deleted since stays deleted.
inline constexpr const char* kSeededMarkFile = ".seeded";
// The performance presets a seeded drivers folder holds beside
// Default.pfm (the High preset, which the default preferences name) and
// Default.prf.
inline constexpr const char* kHighPresetFile = "High Performance.pfm";
inline constexpr const char* kMediumPresetFile = "Med. Performance.pfm";
inline constexpr const char* kLowPresetFile = "Low Performance.pfm";

// The folder under <prefix>/share that an installed program's data lies
// in: the graphics data and the demo content as a home holds them, and the
// manual.
inline constexpr const char* kInstalledDataFolder = "tavrin-studio";

struct SeedResult {
  // Whether the demo content was there to copy.
  bool demo = false;
  // Files copied, and files left as they were because the home held them.
  int added = 0;
  int kept = 0;
};

// Puts the demo content beside the program (<build>/home beside
// <build>/bin/studio, or <prefix>/share/tavrin-studio beside an installed
// <prefix>/bin/studio; only its drivers/, Tracks/, Mixes/ and DSP/) into
// the home, file by file, never over a file the home holds; writes the
// drivers folder's presets and preferences where missing; and leaves the
// seeded mark when the content was there. False after the message.
bool SeedStudioHome(const std::string& home, SeedResult* result = nullptr);

// Makes the program home ready and the one the track locator uses. With
// seed, a home without the seeded mark (new, or made by a verb that does
// not seed) is seeded first. False after the write failure's message.
bool PrepareStudioHome(const std::string& home, bool seed);

enum class StartResult {
  started,
  // The program home could not be made (its message shown).
  homeFailed,
  // The engine did not open ("Trouble initializing Mixer." shown).
  engineFailed,
};

// Thread: main thread only, every operation, for the whole run. While a
// song plays on the feeding thread (Feeder().Start), the song, the synth
// and the engine belong to that thread until the window takes them back
// (Feeder().TakeBack or Stop). The Load Track dialog's preview: while its
// thread runs the engine and the synth belong to that thread alone, and
// the main thread (waiting in the dialog) calls neither the engine, the
// synth nor ServiceStep until the preview thread has ended.
//
// Start-up, in order: the host UI installed; the program home prepared and
// made the track locator's; the preferences and the performance settings
// read (or their defaults) and the performance applied to the process
// settings, the recording thresholds set; the memory limit from the
// installed memory; the conversion tables built; the engine opened with
// the rate, voice count and interpolating path of the settings; the mix
// session made with the synth and the panel attached. Shutdown, in reverse:
// the session (the song, its tracks and the mix pool), the engine closed,
// the settings records, the previous host UI back.
//
// A window program uses it so: Start (or Start with a host it hands over),
// TakePanel with its panel sink once the display is up, set
// Session().graphicsLoaded once its pictures are in, open or create the
// first mix through Session(), then in its main loop: events, ServiceStep(),
// one present. Its host UI's modal calls run their nested loops on
// HostUi::ServiceStep(), which Start and SetHost/TakeHost install.
// Start's results other than started leave the studio to be shut down.
class CStudio {
 public:
  CStudio();
  ~CStudio();
  CStudio(const CStudio&) = delete;
  CStudio& operator=(const CStudio&) = delete;

  // host: the host UI every message goes to from now until Shutdown (not
  // owned; TakeHost hands one over instead). Start may run once.
  StartResult Start(platform::HostUi& host, const CStudioOptions& options);
  StartResult Start(std::unique_ptr<platform::HostUi> host, const CStudioOptions& options);
  // Shutdown in the reverse order; the destructor runs it when Start did.
  void Shutdown();
  bool Started() const { return started; }

  // The window's parts. SetHost / TakeHost replace the host UI in use (the
  // window's once it exists) and give it the service step; SetPanel /
  // TakePanel attach a panel sink to the session and its song (null: no
  // panel). A taken one is owned until replaced or shut down; the panel
  // goes after the session, the host last.
  void SetHost(platform::HostUi& host);
  void TakeHost(std::unique_ptr<platform::HostUi> host);
  void SetPanel(song::PanelSink* sink);
  void TakePanel(std::unique_ptr<song::PanelSink> sink);

  // The service step, for the main loop's idle time and for nested modal
  // loops (installed in the host UI as its ServiceStep): one service pass
  // of the song when one exists. It does nothing while the export runs or
  // from inside a pass, and it never throws. While the song plays on the
  // feeding thread it runs no pass: it writes the feeding side's log lines
  // and applies its panel snapshot to the panel sink. Returns whether a
  // song was there to serve.
  bool ServiceStep();

  // Writes what the recording journal's feed holds (nothing without a
  // journal): once in every turn of the main loop, and in the nested loops
  // of the host's modal calls with the service step.
  void FlushJournal();
  // The recording journal, or null when this run keeps none.
  song::CRecordingJournal* Journal() { return journal.get(); }
  // The feeding thread that plays the song (see Feeder.h).
  CFeeder& Feeder() { return feeder; }

  // After the performance settings changed (the Performance Settings
  // dialog): applies them to the process settings and reopens the engine.
  // Returns whether it opened.
  bool ApplyPerformance();
  // Opens the engine with the settings in force, after a Start without
  // openEngine: false after "Trouble initializing Mixer.".
  bool OpenEngine();

  const std::string& Home() const { return home; }
  song::CPreferences& Preferences() { return *preferences; }
  song::CPerformance& Performance() { return performance; }
  song::CSynth& Synth() { return synth; }
  song::CMixSession& Session() { return *session; }
  // The open song, or null.
  song::CSong* Song();

 private:
  void InstallHost(platform::HostUi* host);

  bool started = false;
  std::string home;
  platform::HostUi* previousHost = nullptr;
  platform::HostUi* host = nullptr;
  std::unique_ptr<platform::HostUi> ownedHost;
  song::PanelSink* panel = nullptr;
  std::unique_ptr<song::PanelSink> ownedPanel;
  std::unique_ptr<song::CPreferences> preferences;
  song::CPerformance performance;
  song::CSynth synth;
  CFeeder feeder{synth};
  bool engineOpen = false;
  // Before the session, which tells it when its songs settle.
  std::unique_ptr<song::CRecordingJournal> journal;
  std::unique_ptr<song::CMixSession> session;
};

// What start-up does with a journal left by an earlier run.
enum class RecoveryResult {
  // Its mix is open with the recovered performance, marked modified; the
  // journal now belongs to this run.
  recovered,
  // It names no mix that is there: nothing changed, the journal stays.
  mixGone,
  // Its mix did not open (the session showed why): the journal stays.
  mixFailed,
};

// "A performance recorded in <mix> on <day> at <time> was not saved.",
// the mix's name and the local time of the recording's start.
std::string UnsavedRecordingText(const song::CJournalContents& contents);
// Opens the journal's mix in the session (a changed mix there is dropped
// first: ask before) with the journal's events as its performance.
RecoveryResult RecoverJournal(CStudio& studio, const std::string& journalPath,
                              const song::CJournalContents& contents);

}  // namespace tavrin::shell
