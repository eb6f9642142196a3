/*
 * Takes one export job from request to written files and refuses it before rendering when a check
 * fails. Export checks in turn the tempo, the format, outputs that the mix itself plays, a stem
 * landing on the mix's file, a job with no output, and a song without a performance. Only then
 * does it install the progress host and hand the work to RenderExportWithStems. A refusal returns
 * at once with a fresh CExportResult holding just the error, so the first check that fails decides
 * what the caller hears.
 */
#include "song/export/Export.h"

#include "platform/HostUi.h"
#include "song/document/SessionList.h"
#include "song/play/Song.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace tavrin::song {

namespace {

// The same file, however the two paths name it (neither need exist yet).
bool SamePlace(const std::string& a, const std::string& b) {
  // weakly_canonical resolves the part of a path that exists and normalizes the rest as text, so
  // "/x/./a.wav" and "/x/a.wav" match even before the file is there.
  std::error_code error;
  const std::filesystem::path left = std::filesystem::weakly_canonical(a, error);
  if (error) return false;
  const std::filesystem::path right = std::filesystem::weakly_canonical(b, error);
  return !error && left == right;
}

// A tempo the performance reaches outside the song's range; none when
// every one is inside.
std::optional<double> TempoOutOfRange(const CSessionList& performance) {
  for (size_t i = 0; i < performance.EventCount(); ++i) {
    const tracks::CTavrinEvent& event = performance.Event(i);
    // Tempo events with the value 0.0 are passed over. Both limits are allowed: 999.0 passes and
    // 999.5 is returned. The first value found ends the search, so it need not be the most
    // extreme.
    if (event.kind != tracks::kEventTempo || event.realValue == 0.0) continue;
    if (event.realValue < 1.0 || event.realValue > 999.0) return event.realValue;
  }
  return std::nullopt;
}

CExportResult Failure(CExportError::Kind kind, std::string text = {}) {
  CExportResult result;
  result.error.kind = kind;
  result.error.text = std::move(text);
  return result;
}

// The host that receives the render's progress, for the length of a scope.
class CProgressScope {
 public:
  explicit CProgressScope(platform::HostUi* sink) {
    if (sink != nullptr) saved = platform::SetHost(sink);
    // The flag, not the saved pointer, records that a swap took place, so a null sink leaves the
    // host alone at both ends.
    installed = sink != nullptr;
  }
  ~CProgressScope() {
    if (installed) platform::SetHost(saved);
  }
  CProgressScope(const CProgressScope&) = delete;
  CProgressScope& operator=(const CProgressScope&) = delete;

 private:
  platform::HostUi* saved = nullptr;
  bool installed = false;
};

}  // namespace

std::optional<std::string> PlayedOutputText(const CMixDocument& mix,
                                            const std::vector<std::string>& outputs) {
  for (const std::string& output : outputs) {
    if (output.empty()) continue;
    for (const CMixDocument::CFileRead& read : mix.FilesRead()) {
      std::error_code error;
      // This compares the files themselves, so a symbolic or hard link to a played file is caught
      // too. An output that does not exist yet gives false or an error, and both mean no clash.
      if (!std::filesystem::equivalent(output, read.path, error) || error) continue;
      const std::string whose =
          read.slot == kBasicTrack ? "the basic track" : "slot " + std::to_string(read.slot + 1);
      return "\"" + output + "\" is the file \"" + read.path + "\" that " + whose +
             " of the mix plays; writing it would destroy it, so nothing was written";
    }
  }
  return std::nullopt;
}

CExportResult Export(CSong& song, const CExportJob& job, platform::HostUi* progress) {
  using Kind = CExportError::Kind;
  // The song was already read with the job's tempo, so nothing is scaled here; the check only
  // looks at the values that came out.
  if (job.tempo.has_value()) {
    if (std::optional<double> tempo = TempoOutOfRange(song.Performance())) {
      char text[200];
      std::snprintf(text, sizeof text,
                    "takes a tempo change of the performance to %.1f bpm, out of the song's range "
                    "1 to 999; nothing was written",
                    *tempo);
      return Failure(Kind::tempoOutOfRange, text);
    }
  }
  if (!ExportFormatAvailable(job.request.format)) {
    return Failure(Kind::formatUnavailable,
                   ExportFormatUnavailableText(job.request.format) + "; nothing was written");
  }
  std::vector<CStemFile> stems;
  if (!job.stemsFolder.empty()) {
    stems = StemFilesIn(song, job.stemsFolder, ExportFormatExtension(job.request.format));
  }
  // An empty outPath goes in as well, since PlayedOutputText skips it.
  std::vector<std::string> outputs = {job.outPath};
  for (const CStemFile& stem : stems) outputs.push_back(stem.path);
  if (std::optional<std::string> played = PlayedOutputText(song, outputs)) {
    return Failure(Kind::playedFile, *played);
  }
  for (const CStemFile& stem : stems) {
    if (!job.outPath.empty() && SamePlace(stem.path, job.outPath)) {
      return Failure(Kind::stemOnMix, "\"" + job.outPath + "\" is also the stem of slot " +
                                          std::to_string(stem.slot + 1) +
                                          "; name the mix's file or the stems' folder otherwise; "
                                          "nothing was written");
    }
  }
  if (!job.stemsFolder.empty() && stems.empty() && job.outPath.empty()) {
    return Failure(Kind::nothingToWrite,
                   job.mixPath + " has no track in a slot to make a stem of; nothing was written");
  }
  // The progress host is not installed yet, so this message goes to the host in use. The error's
  // text stays empty because the message has been shown.
  if (song.Performance().noPerformance != 0) {
    platform::Host().ShowMessage(kNoPerformanceText);
    return Failure(Kind::noPerformance);
  }
  CExportResult result;
  // Must be in place before the render starts; its destructor puts the previous host back on both
  // returns below.
  CProgressScope scope(progress);
  if (RenderExportWithStems(song, job.outPath, stems, job.request, &result.outcome,
                            &result.stemsWritten) != kRenderOk) {
    return Failure(Kind::renderFailed);
  }
  return result;
}

}  // namespace tavrin::song
