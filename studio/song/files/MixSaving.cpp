// Writing and copying a mix's track files before the mix is saved, and
// the mix save itself.
#include "song/files/MixSaving.h"

#include "core/Archive.h"
#include "core/DiskFile.h"
#include "core/Exceptions.h"
#include "core/WriteFailure.h"
#include "platform/HostUi.h"
#include "platform/Paths.h"
#include "song/play/Song.h"
#include "tracks/TrackFile.h"

#include <filesystem>
#include <new>
#include <system_error>
#include <vector>

namespace tavrin::song {

namespace {

// Copy modes of the mix's preferences.
constexpr uint16_t kWriteBesideMix = 1;
constexpr uint16_t kWriteIntoMixFolder = 2;
constexpr uint16_t kCopyBesideMix = 3;
// The folder of copy mode 2 takes this many characters of the mix name.
constexpr size_t kFolderNameCharacters = 8;

// The first eight characters of the mix name (UTF-8 sequences kept
// whole), as one folder name: separators become '_', and a name of dots
// only ("." or "..") has its dots replaced too.
std::string FolderName(const std::string& mixName) {
  std::string name;
  size_t characters = 0;
  for (size_t at = 0; at < mixName.size(); ++at) {
    const auto byte = static_cast<unsigned char>(mixName[at]);
    const bool continuation = (byte & 0xC0) == 0x80;
    if (!continuation) {
      if (characters == kFolderNameCharacters) break;
      ++characters;
    }
    char c = mixName[at];
    if (c == '/' || c == '\\' || c == '\0') c = '_';
    name.push_back(c);
  }
  if (!name.empty() && name.find_first_not_of('.') == std::string::npos) name.assign(name.size(), '_');
  return name;
}

// The tracks a save writes: every slot track that is not its
// placeholder, then the basic track when withBasic and it is not one.
std::vector<tracks::CTrk*> TracksToWrite(CSong& song, bool withBasic) {
  std::vector<tracks::CTrk*> list;
  for (int s = 0; s < kSlotCount; ++s) {
    if (!song.IsPlaceholder(s)) list.push_back(&song.SlotTrack(s));
  }
  if (withBasic && !song.IsPlaceholder(kBasicTrack)) list.push_back(&song.SlotTrack(kBasicTrack));
  return list;
}

// Writes the track to path; its path becomes path only once it is there.
bool WriteTrackAt(tracks::CTrk& track, const std::string& path) {
  if (!tracks::WriteTrackFile(track, path)) return false;
  track.SetPath(path);
  return true;
}

}  // namespace

bool CopyFileReplacing(const std::string& from, const std::string& to) {
  try {
    std::error_code error;
    if (std::filesystem::equivalent(from, to, error) && !error) return true;
    core::CDiskFile source(from, core::CDiskFile::Mode::Read);
    core::CDiskFile target(to, core::CDiskFile::Mode::Replace);
    std::vector<uint8_t> buffer(1 << 16);
    for (;;) {
      size_t got = source.Read(buffer.data(), buffer.size());
      if (got == 0) break;
      target.Write(buffer.data(), got);
    }
    target.Commit();
    return true;
  } catch (const core::CFileException&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

int CSong::SaveTrackFiles() {
  if (savePath.empty()) return -1;
  const std::string folder = platform::PathFolderOrHere(savePath);
  if (mixDirectory.empty()) mixDirectory = folder;

  switch (preferences.copyMode) {
    case kWriteBesideMix:
      for (tracks::CTrk* track : TracksToWrite(*this, true)) {
        if (!WriteTrackAt(*track, folder + track->fileName)) return -1;
      }
      tracksRelative = 1;
      break;
    case kWriteIntoMixFolder: {
      const std::string name = FolderName(mixName);
      for (tracks::CTrk* track : TracksToWrite(*this, false)) {
        const std::string trackFolder = platform::PathFolderOrHere(track->path) + name;
        std::error_code error;
        std::filesystem::create_directory(trackFolder, error);
        if (error && !std::filesystem::is_directory(trackFolder)) {
          platform::Host().ShowMessage(core::WriteFailureText(core::CFileException::CauseOf(error.value())));
          return -1;
        }
        if (!WriteTrackAt(*track, trackFolder + "/" + track->fileName)) return -1;
      }
      break;
    }
    case kCopyBesideMix:
      tracksRelative = 1;
      // A copy that fails is passed over: the track keeps its own path.
      for (tracks::CTrk* track : TracksToWrite(*this, true)) {
        if (!track->path.empty()) CopyFileReplacing(track->path, mixDirectory + track->fileName);
      }
      break;
    default:
      tracksRelative = 0;
      break;
  }
  return 0;
}

bool SaveMixFile(CSong& song, const std::string& path) {
  song.savePath = path;
  song.SetMixDirectoryFrom(path);
  if (song.mixDirectory.empty()) song.mixDirectory = platform::PathFolderOrHere(path);
  if (song.SaveTrackFiles() != 0) return false;

  core::CFileException::Cause cause = core::CFileException::generic;
  try {
    platform::CWaitCursor wait;
    core::CDiskFile file(path, core::CDiskFile::Mode::Replace);
    core::CArchive archive(file, core::CArchive::store, core::CArchive::kDefaultBufferSize);
    song.Serialize(archive);
    archive.Close();
    file.Commit();
    song.modified = 0;
    return true;
  } catch (const core::CFileException& failure) {
    cause = failure.cause;
  } catch (const core::CException&) {
    cause = core::CFileException::generic;
  } catch (const std::bad_alloc&) {
    cause = core::CFileException::generic;
  }
  core::ReportWriteFailure(cause, kSaveErrorTitle);
  return false;
}

}  // namespace tavrin::song
