/*
 * Opens a record file, runs the caller's function over an archive on it and turns the exceptions
 * that come out into a result value.
 */
#include "song/settings/RecordFile.h"

#include "core/DiskFile.h"
#include "platform/HostUi.h"

#include <exception>
#include <filesystem>
#include <system_error>
#include <memory>

namespace tavrin::song {

RecordRead ReadRecordFile(const std::string& path, const std::function<void(core::CArchive&)>& read) {
  std::error_code statError;
  // A path that does not exist gives false here, without a throw, and the open below reports it as
  // missing.
  if (std::filesystem::is_directory(path, statError)) return RecordRead::unopenable;
  std::unique_ptr<core::CDiskFile> file;
  try {
    file = std::make_unique<core::CDiskFile>(path, core::CDiskFile::Mode::Read);
  } catch (const core::CFileException& error) {
    return error.cause == core::CFileException::fileNotFound ? RecordRead::missing
                                                             : RecordRead::unopenable;
  }
  platform::CWaitCursor wait;
  try {
    core::CArchive archive(*file, core::CArchive::load, core::CArchive::kDefaultBufferSize);
    read(archive);
  } catch (const std::exception&) {
    return RecordRead::failed;
  }
  return RecordRead::read;
}

std::optional<core::CFileException::Cause> WriteRecordFile(
    const std::string& path, const std::function<void(core::CArchive&)>& write) {
  platform::CWaitCursor wait;
  try {
    core::CDiskFile file(path, core::CDiskFile::Mode::Replace);
    {
      // The archive is closed and destroyed before Commit, so no bytes wait in its buffer when the
      // new file takes its place.
      core::CArchive archive(file, core::CArchive::store, core::CArchive::kDefaultBufferSize);
      write(archive);
      archive.Close();
    }
    file.Commit();
  } catch (const core::CFileException& error) {
    // A file error keeps its own cause; other failures become generic.
    return error.cause;
  } catch (const std::exception&) {
    return core::CFileException::generic;
  }
  return std::nullopt;
}

}  // namespace tavrin::song
