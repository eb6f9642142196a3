// One export, whoever asks for it: the mix's recorded performance at the
// tempo and key it was read with, into a file of one format and/or the
// stems of its slots, normalized or as rendered. The command line and the
// window build a request, call Export and report what it did.
//
// Main thread only.
#pragma once

#include "song/export/ExportFinish.h"
#include "song/export/WavExport.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::platform {
class HostUi;
}

namespace tavrin::song {

class CMixDocument;
class CSong;

struct CExportJob {
  // The mix's own file, for what is said about it.
  std::string mixPath;
  // The mix's export; empty: none (stems only).
  std::string outPath;
  // The folder (which exists) to write a stem of each slot into; empty:
  // none. The stems take the mix's format and its gain.
  std::string stemsFolder;
  // The format and the level.
  CExportRequest request;
  // The tempo and key the mix was read with, when other than its own.
  std::optional<float> tempo;
  std::optional<int16_t> key;
};

// Why an export wrote nothing.
struct CExportError {
  enum class Kind {
    none,
    // Refused before anything was written: an output is a file the mix
    // plays, a stem would be the mix's own file, the tempo takes the
    // performance out of the song's range, the format has no writer here.
    playedFile,
    stemOnMix,
    tempoOutOfRange,
    formatUnavailable,
    // Nothing to write: no performance (said through the host), or stems
    // only and no slot holds a track.
    noPerformance,
    nothingToWrite,
    // The render or its finish failed, after one message through the host.
    renderFailed,
  };
  Kind kind = Kind::none;
  // What to say, "...; nothing was written", for the kinds the host did
  // not already show. For tempoOutOfRange it follows the tempo asked for:
  // "takes a tempo change of the performance to 1200.0 bpm, ...".
  std::string text;

  explicit operator bool() const { return kind != Kind::none; }
  // The request itself asked for what may not be done.
  bool Refused() const {
    return kind == Kind::playedFile || kind == Kind::stemOnMix || kind == Kind::tempoOutOfRange ||
           kind == Kind::formatUnavailable;
  }
};

struct CExportResult {
  CExportError error;
  // The peak and gain of a successful export.
  CExportOutcome outcome;
  // The stems written (not those of slots that never sounded).
  std::vector<std::string> stemsWritten;
};

// What to say when an output is a file the song plays (reading it while
// writing it would destroy it); none when no output is. Empty outputs are
// skipped.
std::optional<std::string> PlayedOutputText(const CMixDocument& mix,
                                            const std::vector<std::string>& outputs);

// Checks the job against the song as read and carries it out: the
// render, its scratch files, the gain, the format and the putting in
// place (RenderExportWithStems). The render's progress bar and its
// message go to `progress` (installed as the host while it runs) or, when
// null, to the host in use.
CExportResult Export(CSong& song, const CExportJob& job, platform::HostUi* progress = nullptr);

}  // namespace tavrin::song
