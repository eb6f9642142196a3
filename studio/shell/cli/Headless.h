// The studio's headless verbs: exporting, playing and performing a mix
// without the window.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "song/export/ExportFinish.h"
#include "song/settings/Performance.h"

namespace tavrin::shell {

// Where a headless run writes what it says beyond the host's messages.
struct CHeadlessOptions {
  std::string home;
  std::ostream* err = nullptr;
  // The performance preset the song plays with; none: the default
  // performance settings.
  void (song::CPerformance::*preset)() = nullptr;
  // A recording is journaled in the home's journal folder.
  bool journal = false;
};

// Whether a sound device opens (SDL's choice of driver, as the engine's
// stream would make it); MIXER_AUDIO=null counts as none. The sound
// library's console noise about failed opens stays out unless MIXER_DEBUG
// is set.
bool SoundDeviceOpens();

// What the engine's sound stream plays on while it is open, for the log
// and reports: "SDL's pulseaudio driver, 256 frames a callback", or "the
// null device (no sound)" when the engine fell back to it (or no stream is
// open). Main thread only.
std::string SoundDeviceInUse();

// Renders MIX's recorded performance into OUT (a WAV file unless the
// request says otherwise), with its progress on err. kExitOk only when the
// file is complete. An OUT that is a file the mix plays (a slot's or the
// basic track's) is refused (kExitUsage) before anything is written; so is
// a stem or an output of PerformVerb that is one.
int ExportVerb(const CHeadlessOptions& options, const std::string& mixPath,
               const std::string& outPath, const song::CExportRequest& request = {});

// What an export writes and the tempo and key the mix is read for.
struct CExportOptions {
  // The mix; empty: none (stems only).
  std::string outPath;
  // The folder (which exists) to write a stem of each slot into; empty:
  // none. The stems take the mix's format and its gain.
  std::string stemsFolder;
  song::CExportRequest request;
  std::optional<float> tempo;
  std::optional<int16_t> key;
};

// The export with stems and at another tempo or key. A tempo that takes a
// tempo change of the performance out of the song's range, or a stem that
// would be the mix's own file, is refused (kExitUsage) before anything is
// written; so is an export that would write nothing.
int ExportVerb(const CHeadlessOptions& options, const std::string& mixPath,
               const CExportOptions& exportOptions);

// Plays MIX's recorded performance through the sound device in real time
// (the null device when none opens) until it ends or the process is
// interrupted; with randomSeconds not 0, random performance keys for that
// long instead. Then says how many service passes ran, the slowest of
// those between the start of the clock and the end of playback, and how
// many fills came late. With fallbackWav given and no sound device that
// opens, renders the performance there instead and says so. With midi,
// a controller plays the song instead (the home's drivers/midi.map, the
// program's own input port and the ones the map connects) until the
// controller's stop or the interrupt; where no port opens it says why and
// plays on untouched. With recordPath given (random keys only), the keys
// are recorded as a performance, journaled as they come in the home's
// recording journal (a crash keeps them for --recover), and the mix with
// it is saved to recordPath at the end, which removes the journal. A
// journal an earlier run left behind is named, with how to recover it,
// before playing.
int PlayVerb(const CHeadlessOptions& options, const std::string& mixPath,
             uint32_t randomSeconds = 0, const std::string& fallbackWav = {}, bool midi = false,
             const std::string& recordPath = {});

// Writes the performance of the recording journal at journalPath into its
// mix, saved as outPath; the journal is then removed. A journal that does
// not read, holds no event or names a mix that is not there is refused
// (kExitFailed) and stays.
int RecoverVerb(const CHeadlessOptions& options, const std::string& journalPath, const std::string& outPath);

// A picture of the mixing screen to write during a performance: at the
// first service pass at or after song time `ticks`, into `path` (PNG).
struct CDrawAt {
  uint32_t ticks = 0;
  std::string path;
};

// Performs SCRIPT on MIX offline on the export clock, recording it; then
// writes the mix with its new performance to recordPath and renders it to
// exportPath, each when not empty. With drawings, the panel follows the
// performance headless and the mixing screen is written at each of their
// song times (a time after the end shows the screen as playback left it).
int PerformVerb(const CHeadlessOptions& options, const std::string& mixPath,
                const std::string& scriptPath, const std::string& recordPath,
                const std::string& exportPath, const std::vector<CDrawAt>& drawings = {});

}  // namespace tavrin::shell
