// Writing and copying a mix's track files before the mix is saved, and
// the mix save itself. Every file a save makes is first written in full
// beside its final name; only when all of them are complete do they take
// their names, so a save that fails leaves the folders as they were.
#include "song/files/MixSaving.h"

#include "core/Archive.h"
#include "core/DiskFile.h"
#include "core/Exceptions.h"
#include "core/MemFile.h"
#include "core/WriteFailure.h"
#include "platform/HostUi.h"
#include "platform/Paths.h"
#include "song/document/MixDocument.h"
#include "song/files/MixFile.h"
#include "tracks/TrackFile.h"

#include <sys/statvfs.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <system_error>
#include <vector>

namespace tavrin::song {

namespace {

namespace fs = std::filesystem;

// Copy modes of the mix's preferences.
constexpr uint16_t kWriteBesideMix = 1;
constexpr uint16_t kWriteIntoMixFolder = 2;
constexpr uint16_t kCopyBesideMix = 3;
// The folder of copy mode 2 takes this many characters of the mix name.
constexpr size_t kFolderNameCharacters = 8;
constexpr double kMegabyte = 1048576.0;
constexpr std::string_view kFolderAsItWas = "\nThe folder is as it was.";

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
std::vector<tracks::CTrk*> TracksToWrite(CMixDocument& song, bool withBasic) {
  std::vector<tracks::CTrk*> list;
  for (int s = 0; s < kSlotCount; ++s) {
    if (!song.IsPlaceholder(s)) list.push_back(&song.SlotTrack(s));
  }
  if (withBasic && !song.IsPlaceholder(kBasicTrack)) list.push_back(&song.SlotTrack(kBasicTrack));
  return list;
}

// The file a track was read from: a track file or a sound file. A track
// made from an older song file has none until a save writes it.
std::string OwnFile(const tracks::CTrk& track) {
  if (track.fromWav != 0) return track.path;
  return track.loadedFromPath.empty() ? std::string() : track.path;
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return fs::equivalent(a, b, error) && !error;
}

// "Kick.trk", "Kick-2.trk", "Kick-3.trk", ...: the first not in taken.
std::string DistinctName(const std::string& fileName, const std::set<std::string>& taken) {
  if (taken.count(fileName) == 0) return fileName;
  const size_t dot = fileName.find_last_of('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? fileName : fileName.substr(0, dot);
  const std::string extension = dot == std::string::npos || dot == 0 ? std::string() : fileName.substr(dot);
  for (int n = 2;; ++n) {
    std::string name = stem + "-" + std::to_string(n) + extension;
    if (taken.count(name) == 0) return name;
  }
}

// One file a save puts beside the mix (or, in copy mode 2, beside the
// track's own file).
struct CPlannedFile {
  tracks::CTrk* track = nullptr;
  // Copied from; empty: the track itself is written.
  std::string source;
  std::string destination;
  // A copy of the track's own file: the track keeps its path and only the
  // saved mix names the copy. Otherwise the track's path becomes the
  // written file.
  bool copy = false;
  // The destination is the source already: nothing is written.
  bool present = false;
  // The bytes it takes on the disk, as far as they are known before.
  uint64_t bytes = 0;
  std::unique_ptr<core::CDiskFile> staged;
};

// The track names before a save changed them, put back when it fails.
struct CSavedNames {
  tracks::CTrk* track;
  std::string name, fileName, directory, path, loadedFromPath;
};

class CTrackFilesSave {
 public:
  CTrackFilesSave(CMixDocument& savedSong, std::string savedMixPath)
      : song(savedSong), mixPath(std::move(savedMixPath)) {}

  // What the copy mode writes, under names distinct among the mix's files.
  // False after a message when a folder of copy mode 2 cannot be made.
  bool Plan();
  // Whether every folder has room for what goes into it (extraBytes more
  // beside the mix); a message says what is missing.
  bool CheckSpace(uint64_t extraBytes);
  // Every file written or copied in full beside its final name.
  bool Stage();
  // The staged files take their names.
  bool PutInPlace();
  // The tracks take the names of what was written for them; copies are
  // named in the saved mix only (Restore takes those back after it).
  void Name();
  void RestoreCopyNames();
  void RestoreAll();
  int32_t TracksRelative() const { return tracksRelative; }
  bool Empty() const { return files.empty(); }

 private:
  void Add(tracks::CTrk* track, const std::string& folder, bool copy, std::set<std::string>& taken);
  bool Failed(const CPlannedFile& file, const std::string& what, core::CFileException::Cause cause);

  CMixDocument& song;
  std::string mixPath;
  std::vector<CPlannedFile> files;
  std::vector<CSavedNames> saved;
  int32_t tracksRelative = 0;
};

void CTrackFilesSave::Add(tracks::CTrk* track, const std::string& folder, bool copy,
                          std::set<std::string>& taken) {
  CPlannedFile file;
  file.track = track;
  file.copy = copy;
  file.source = copy ? OwnFile(*track) : std::string();
  const std::string name = DistinctName(track->fileName, taken);
  taken.insert(name);
  file.destination = folder + name;
  if (copy) {
    file.present = SameFile(file.source, file.destination);
    std::error_code error;
    const uintmax_t size = fs::file_size(file.source, error);
    file.bytes = file.present || error ? 0 : size;
  } else {
    file.bytes = track->MemorySize(1.0);
  }
  files.push_back(std::move(file));
}

bool CTrackFilesSave::Plan() {
  const std::string folder = platform::PathFolderOrHere(song.SavePath());
  // The mix's own name is never a track's.
  std::set<std::string> taken{platform::PathFileName(mixPath)};
  const uint16_t mode = song.Preferences().copyMode;
  if (mode == kWriteIntoMixFolder) {
    tracksRelative = song.Settings().tracksRelative;
    const std::string name = FolderName(song.MixName());
    std::map<std::string, std::set<std::string>> takenIn;
    for (tracks::CTrk* track : TracksToWrite(song, false)) {
      const std::string trackFolder = platform::PathFolderOrHere(track->path) + name;
      std::error_code error;
      fs::create_directory(trackFolder, error);
      if (error && !fs::is_directory(trackFolder)) {
        platform::Host().ShowMessage(core::WriteFailureText(core::CFileException::CauseOf(error.value())),
                                     kSaveErrorTitle);
        return false;
      }
      Add(track, trackFolder + "/", false, takenIn[trackFolder]);
    }
    return true;
  }

  std::vector<tracks::CTrk*> tracks = TracksToWrite(song, true);
  tracksRelative = mode == kWriteBesideMix || mode == kCopyBesideMix ? 1 : 0;
  if (mode == kCopyBesideMix) {
    // A copy already beside the mix under its own name keeps it.
    std::vector<tracks::CTrk*> others;
    for (tracks::CTrk* track : tracks) {
      const std::string own = OwnFile(*track);
      const std::string name = folder + track->fileName;
      if (!own.empty() && taken.count(track->fileName) == 0 && SameFile(own, name)) {
        Add(track, folder, true, taken);
      } else {
        others.push_back(track);
      }
    }
    for (tracks::CTrk* track : others) Add(track, folder, !OwnFile(*track).empty(), taken);
    return true;
  }
  for (tracks::CTrk* track : tracks) {
    // Without a copy mode only the tracks that have no file of their own
    // are written: the saved mix must not name files that exist nowhere.
    if (mode == kWriteBesideMix || OwnFile(*track).empty()) Add(track, folder, false, taken);
  }
  return true;
}

bool CTrackFilesSave::CheckSpace(uint64_t extraBytes) {
  std::map<std::string, uint64_t> needed;
  needed[platform::PathFolderOrHere(mixPath)] += extraBytes;
  for (const CPlannedFile& file : files) needed[platform::PathFolderOrHere(file.destination)] += file.bytes;
  for (const auto& [folder, bytes] : needed) {
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0) continue;
    const uint64_t freeBytes = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
    if (bytes <= freeBytes) continue;
    // Megabytes with one decimal; below one, whole kilobytes (rounded up).
    auto megabytes = [](uint64_t count) {
      char text[32];
      if (count < static_cast<uint64_t>(kMegabyte)) {
        std::snprintf(text, sizeof text, "%llu KB", static_cast<unsigned long long>((count + 1023) / 1024));
      } else {
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(count) / kMegabyte);
      }
      return std::string(text);
    };
    platform::Host().ShowMessage(std::string(core::WriteFailureText(core::CFileException::diskFull)) +
                                     "\nThe save needs " + megabytes(bytes) + " in " + folder + "; the disk has " +
                                     megabytes(freeBytes) + " free." + std::string(kFolderAsItWas),
                                 kSaveErrorTitle);
    return false;
  }
  return true;
}

bool CTrackFilesSave::Failed(const CPlannedFile& file, const std::string& what,
                             core::CFileException::Cause cause) {
  platform::Host().ShowMessage(std::string(core::WriteFailureText(cause)) + "\n" + what + " " +
                                   file.destination + " failed." + std::string(kFolderAsItWas),
                               kSaveErrorTitle);
  return false;
}

bool CTrackFilesSave::Stage() {
  platform::CWaitCursor wait;
  for (CPlannedFile& file : files) {
    if (file.present) continue;
    std::unique_ptr<core::CDiskFile> source;
    if (file.copy) {
      try {
        source = std::make_unique<core::CDiskFile>(file.source, core::CDiskFile::Mode::Read);
      } catch (const core::CFileException&) {
        platform::Host().ShowMessage(file.source + " cannot be read, so it cannot be copied beside the mix." +
                                         std::string(kFolderAsItWas),
                                     kSaveErrorTitle);
        return false;
      }
    }
    const std::string what = file.copy ? "Copying " + file.source + " to" : std::string("Writing");
    try {
      file.staged = std::make_unique<core::CDiskFile>(file.destination, core::CDiskFile::Mode::Replace);
      if (source != nullptr) {
        std::vector<uint8_t> buffer(1 << 16);
        for (;;) {
          size_t got = 0;
          try {
            got = source->Read(buffer.data(), buffer.size());
          } catch (const core::CFileException&) {
            platform::Host().ShowMessage(file.source + " cannot be read, so it cannot be copied beside the mix." +
                                             std::string(kFolderAsItWas),
                                         kSaveErrorTitle);
            return false;
          }
          if (got == 0) break;
          file.staged->Write(buffer.data(), got);
        }
      } else {
        core::CArchive archive(*file.staged, core::CArchive::store);
        file.track->Serialize(archive);
        archive.Close();
      }
      file.staged->Finish();
    } catch (const core::CFileException& failure) {
      return Failed(file, what, failure.cause);
    } catch (const core::CException&) {
      return Failed(file, what, core::CFileException::generic);
    } catch (const std::bad_alloc&) {
      return Failed(file, what, core::CFileException::generic);
    }
  }
  return true;
}

bool CTrackFilesSave::PutInPlace() {
  for (CPlannedFile& file : files) {
    if (file.staged == nullptr) continue;
    try {
      file.staged->PutInPlace();
    } catch (const core::CFileException& failure) {
      return Failed(file, "Putting in place", failure.cause);
    }
  }
  return true;
}

void CTrackFilesSave::Name() {
  for (CPlannedFile& file : files) {
    tracks::CTrk& track = *file.track;
    saved.push_back(CSavedNames{&track, track.name, track.fileName, track.directory, track.path,
                                track.loadedFromPath});
    if (file.copy) {
      track.fileName = platform::PathFileName(file.destination);
      continue;
    }
    const bool hadFile = !OwnFile(track).empty();
    track.SetPath(file.destination);
    if (!hadFile) track.loadedFromPath = track.path;
    // Written from the slot's track: a name of the mix's, not the file's.
    track.name = saved.back().name;
  }
}

void CTrackFilesSave::RestoreCopyNames() {
  for (size_t i = 0; i < files.size() && i < saved.size(); ++i) {
    if (files[i].copy) saved[i].track->fileName = saved[i].fileName;
  }
}

void CTrackFilesSave::RestoreAll() {
  for (const CSavedNames& names : saved) {
    names.track->name = names.name;
    names.track->fileName = names.fileName;
    names.track->directory = names.directory;
    names.track->path = names.path;
    names.track->loadedFromPath = names.loadedFromPath;
  }
  saved.clear();
}

}  // namespace

bool IsFileOfMix(const CMixDocument& song, const std::string& path) {
  const fs::path wanted = fs::path(path).lexically_normal();
  for (int s = 0; s <= kSlotCount; ++s) {
    const int slot = s == kSlotCount ? kBasicTrack : s;
    if (song.IsPlaceholder(slot)) continue;
    const tracks::CTrk& track = song.SlotTrack(slot);
    for (const std::string& own : {track.path, track.loadedFromPath}) {
      if (own.empty()) continue;
      if (fs::path(own).lexically_normal() == wanted || SameFile(own, path)) return true;
    }
  }
  return false;
}

bool CopyFileReplacing(const std::string& from, const std::string& to) {
  try {
    if (SameFile(from, to)) return true;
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

int SaveTrackFiles(CMixDocument& mix) {
  const std::string savePath = mix.SavePath();
  if (savePath.empty()) return -1;
  if (mix.MixDirectory().empty()) mix.SetMixDirectory(platform::PathFolderOrHere(savePath));
  CTrackFilesSave save(mix, savePath);
  if (!save.Plan()) return -1;
  save.Name();
  if (!save.CheckSpace(0) || !save.Stage() || !save.PutInPlace()) {
    save.RestoreAll();
    return -1;
  }
  save.RestoreCopyNames();
  mix.SetTracksRelative(save.TracksRelative());
  return 0;
}

bool SaveMixFile(CMixDocument& song, const std::string& path) {
  const int32_t previousTracksRelative = song.Settings().tracksRelative;
  song.SetSavePath(path);
  song.SetMixDirectoryFrom(path);
  if (song.MixDirectory().empty()) song.SetMixDirectory(platform::PathFolderOrHere(path));
  auto restore = [&](CTrackFilesSave& save) {
    save.RestoreAll();
    song.SetTracksRelative(previousTracksRelative);
  };

  CTrackFilesSave save(song, path);
  if (!save.Plan()) return false;
  // The mix as it will be read: naming the files written for it.
  save.Name();
  song.SetTracksRelative(save.TracksRelative());
  core::CMemFile image;
  try {
    core::CArchive archive(image, core::CArchive::store, core::CArchive::kDefaultBufferSize);
    WriteMix(song, archive);
    archive.Close();
  } catch (const std::exception&) {
    restore(save);
    core::ReportWriteFailure(core::CFileException::generic, kSaveErrorTitle);
    return false;
  }
  if (!save.CheckSpace(image.UsedLength()) || !save.Stage()) {
    restore(save);
    return false;
  }

  core::CFileException::Cause cause = core::CFileException::generic;
  try {
    platform::CWaitCursor wait;
    core::CDiskFile file(path, core::CDiskFile::Mode::Replace);
    file.Write(image.Data(), image.UsedLength());
    file.Finish();
    if (!save.PutInPlace()) {
      restore(save);
      return false;
    }
    file.PutInPlace();
    save.RestoreCopyNames();
    song.MarkSaved();
    return true;
  } catch (const core::CFileException& failure) {
    cause = failure.cause;
  } catch (const core::CException&) {
    cause = core::CFileException::generic;
  } catch (const std::bad_alloc&) {
    cause = core::CFileException::generic;
  }
  restore(save);
  if (save.Empty()) {
    core::ReportWriteFailure(cause, kSaveErrorTitle);
  } else {
    platform::Host().ShowMessage(std::string(core::WriteFailureText(cause)) + "\nWriting " + path + " failed." +
                                     std::string(kFolderAsItWas),
                                 kSaveErrorTitle);
  }
  return false;
}

}  // namespace tavrin::song
