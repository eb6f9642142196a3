/*
 * Moves a whole track between a file on disk and a CTrk object. Both writers pass a store callback
 * to WriteReplacing, which owns the file, the archive and the failure message. The loader opens
 * the file first, then lets the track read itself through a loading archive. A failure while
 * reading or writing becomes one host message and a null or false result.
 */
#include "tracks/TrackFile.h"

#include "core/Archive.h"
#include "core/DiskFile.h"
#include "core/Exceptions.h"
#include "core/WriteFailure.h"
#include "platform/HostUi.h"

#include <functional>
#include <new>

namespace tavrin::tracks {

namespace {

bool WriteReplacing(const std::string& path, const std::function<void(core::CArchive&)>& write) {
  core::CFileException::Cause cause = core::CFileException::generic;
  try {
    platform::CWaitCursor wait;
    core::CDiskFile file(path, core::CDiskFile::Mode::Replace);
    core::CArchive archive(file, core::CArchive::store);
    write(archive);
    // Close pushes the archive's buffered bytes into the file, so it has to come before Commit
    // puts the file in place.
    archive.Close();
    file.Commit();
    return true;
  } catch (const core::CFileException& failure) {
    cause = failure.cause;
  } catch (...) {
    cause = core::CFileException::generic;
  }
  // Shown after the try block, when unwinding has already ended the wait cursor and destroyed the
  // archive and the file.
  platform::Host().ShowMessage(core::WriteFailureText(cause));
  return false;
}

}  // namespace

std::unique_ptr<CTrk> LoadTrackFile(const std::string& path, bool sharedPool) {
  std::unique_ptr<core::CDiskFile> file;
  try {
    file = std::make_unique<core::CDiskFile>(path, core::CDiskFile::Mode::Read);
  } catch (const core::CFileException&) {
    return nullptr;
  }
  auto track = std::make_unique<CTrk>();
  // Must precede Serialize, which picks the pool for the contents by ownsPool.
  if (sharedPool) track->ClearOwnsPool();
  std::string_view failure;
  try {
    core::CArchive archive(*file, core::CArchive::load, core::CArchive::kDefaultBufferSize);
    track->Serialize(archive);
  } catch (const core::CArchiveException&) {
    failure = "Invalid Track Version Number";
  } catch (const core::CMemoryException&) {
    failure = "Out of Memory!!!!.";
  } catch (const std::bad_alloc&) {
    failure = "Out of Memory!!!!.";
  } catch (const core::CFileException&) {
    failure = "There is something wrong with this file.";
  } catch (...) {
    failure = "An unknown problem occurred while reading this file.";
  }
  if (!failure.empty()) {
    track->ReleaseContents();
    track.reset();
    platform::Host().ShowMessage(failure, kLoadTrackTitle);
    return nullptr;
  }
  file->Close();
  track->SetPath(path);
  // A later SetName rewrites path but leaves loadedFromPath alone, so the source file stays known.
  track->loadedFromPath = track->path;
  return track;
}

bool WriteTrackFile(CTrk& track, const std::string& path) {
  return WriteReplacing(path, [&](core::CArchive& archive) { track.Serialize(archive); });
}

bool WriteTrackFileWithSamplesOf(CTrk& track, const CTrk& samplesOf, const std::string& path) {
  return WriteReplacing(path,
                        [&](core::CArchive& archive) { track.StoreWithSamplesOf(archive, samplesOf); });
}

}  // namespace tavrin::tracks
