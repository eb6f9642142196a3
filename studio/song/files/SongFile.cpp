// The song stored as a mix file and read from one: versions 27 to 30
// here, the older song files in OldSongFile.cpp.
#include "core/Archive.h"
#include "platform/HostUi.h"
#include "song/files/MixFile.h"
#include "song/play/Song.h"
#include "tracks/TrackAdapt.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace tavrin::song {

namespace {

// Shows a progress bar for the mix read and removes it however the read
// ends.
class CMixProgress {
 public:
  CMixProgress() {
    platform::ProgressBarSpec spec;
    spec.x = 48;
    spec.y = 62;
    spec.width = 88;
    spec.height = 8;
    spec.steps = 19;
    id = platform::Host().CreateProgressBar(spec);
  }
  ~CMixProgress() { platform::Host().RemoveProgressBar(id); }
  // A copy would share the id, and its destructor would remove the bar while the first object
  // still steps it.
  CMixProgress(const CMixProgress&) = delete;
  CMixProgress& operator=(const CMixProgress&) = delete;
  void Step() { platform::Host().StepProgressBar(id); }

 private:
  platform::ProgressId id = 0;
};

}  // namespace

// A read takes the 16-bit version first, since it chooses the reader: 1 and 9 go to LoadOldSong,
// and every other number goes to LoadMix, which hands it on to the image.
void CSong::Serialize(core::CArchive& archive) {
  if (archive.IsStoring()) {
    WriteMix(*this, archive);
    return;
  }
  uint16_t fileVersion;
  archive >> fileVersion;
  if (fileVersion == 1 || fileVersion == 9) {
    LoadOldSong(archive, fileVersion);
    return;
  }
  LoadMix(archive, fileVersion);
}

// The new tracks wait in a local array until the image and all of them are ready. loaded is 0 from
// here until the last lines, so an exception on the way leaves it 0.
void CSong::LoadMix(core::CArchive& archive, uint16_t fileVersion) {
  CMixProgress progress;
  loaded = 0;

  // Every byte first: a bad file leaves the song as it was.
  CMixImage image(preferences);
  image.Read(archive, fileVersion);
  // The ratio needs the file's own tempo, so the performance is scaled before that tempo is
  // replaced: a mix stored at 120 and loaded at 90 gives the factor 0.75. A file tempo of 0 or
  // below skips the division and the scaling.
  if (loadTempo.has_value()) {
    if (image.tempo > 0.0f) image.performance->ScaleTempos(static_cast<double>(*loadTempo) / image.tempo);
    image.tempo = *loadTempo;
  }
  if (loadKey.has_value()) image.songKey = *loadKey;

  // Then the tracks it names, before the song changes.
  tracks::SongFit fit;
  fit.key = image.songKey;
  fit.tempo = image.tempo;
  fit.tempoSet = 1;
  fit.wavFolder = globalPreferences.directories[CPreferences::kExportDirectory].path;
  const bool useMixPool = sharedPool != 0;
  auto trouble = [] {
    platform::Host().ShowMessage(kTroubleLoadingText, kTroubleLoadingTitle);
  };
  // The two parts are joined with nothing between them, so openDirectory must end in a separator:
  // "/mixes/" and "a.trk" give "/mixes/a.trk".
  auto relative = [&](const std::string& fileName, const std::string& path) {
    return image.tracksRelative == 1 && !fileName.empty() ? openDirectory + fileName : path;
  };

  std::vector<CFileRead> read;
  std::string basicPath = relative(image.basicFileName, image.basicPath);
  if (!basicPath.empty()) {
    std::string found;
    std::unique_ptr<tracks::CTrk> basic;
    if (FindTrackFile(basicPath, found)) {
      read.push_back(CFileRead{kBasicTrack, found});
      tracks::SongFit plainFit = fit;
      basic = tracks::LoadTrackForSong(found, useMixPool, tracks::TrackLoadParameters{}, true,
                                       plainFit, false);
    }
    // A basic track that loads is not used: the basic track stays its
    // placeholder, as the mix plays without one.
    if (basic == nullptr) trouble();
  }
  progress.Step();

  enum class Outcome { keep, empty, install };
  std::array<Outcome, kSlotCount> outcome{};
  std::array<std::unique_ptr<tracks::CTrk>, kSlotCount> loadedTracks;
  for (int s = 0; s < kSlotCount; ++s) {
    const CMixSlotEntry& entry = image.entries[static_cast<size_t>(s)];
    outcome[static_cast<size_t>(s)] = Outcome::keep;
    std::string path = relative(entry.fileName, entry.path);
    std::string found;
    if (!path.empty() && FindTrackFile(path, found)) {
      // Noted before the load is tried, so filesRead also names a file that was found but did not
      // load. A slot with an empty path, or whose file is not found, stays at keep and its present
      // track is left alone.
      read.push_back(CFileRead{s, found});
      tracks::TrackLoadParameters parameters;
      parameters.targetKey = entry.targetKey;
      parameters.keyCompensation = entry.keyCompensation;
      parameters.pitchRatio = entry.pitchRatio;
      parameters.timeRatio = entry.timeRatio;
      parameters.autoPitch = entry.autoPitch;
      parameters.autoTimeScale = entry.autoTimeScale;
      parameters.compensateKeyShift = entry.compensateKeyShift;
      parameters.matchKey = entry.matchKey;
      auto track = tracks::LoadTrackForSong(found, useMixPool, parameters, true, fit, false);
      if (track == nullptr) {
        trouble();
        outcome[static_cast<size_t>(s)] = Outcome::empty;
      } else {
        ApplySlotEntry(*track, entry, fileVersion);
        loadedTracks[static_cast<size_t>(s)] = std::move(track);
        outcome[static_cast<size_t>(s)] = Outcome::install;
      }
    }
    progress.Step();
  }

  // Now the whole mix goes in.
  version = fileVersion;
  fresh = 0;
  // Copies just the CMixSettings part of the image. That part has a mixDirectory of its own, so
  // the assignment from openDirectory has to come after it.
  static_cast<CMixSettings&>(*this) = image;
  loadedTempo = image.tempo;
  mixDirectory = openDirectory;
  filesRead = std::move(read);
  tempoSet = 1;
  keySet = 1;
  for (int s = 0; s < kSlotCount; ++s) {
    switch (outcome[static_cast<size_t>(s)]) {
      case Outcome::keep:
        break;
      case Outcome::empty:
        EmptySlot(s);
        break;
      case Outcome::install:
        EmptySlot(s);
        InstallTrack(std::move(loadedTracks[static_cast<size_t>(s)]), s);
        break;
    }
  }
  // Cleared before the swap, so that the image receives an empty performance and takes it away
  // when it goes out of scope.
  performance.Clear();
  performance.Swap(*image.performance);
  parameterBlock = image.parameterBlock;
  snapshots = image.snapshots;
  preferences.CopyPreferences(image.preferences);
  preferences.version = image.preferences.version;
  // The folders follow the global preferences, not the mix. They are set after CopyPreferences so
  // that whatever it put there does not last.
  for (size_t d = 0; d < CPreferences::kDirectoryCount; ++d) {
    preferences.directories[d].path = globalPreferences.directories[d].path;
  }
  loaded = 1;
  modified = 0;
}

}  // namespace tavrin::song
