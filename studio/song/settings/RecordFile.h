// Reading and writing a file that holds one stored record (the performance
// data and the preferences): a 4096-byte archive buffer and the wait cursor
// while the file is read or written. Main thread only (the host's cursor
// and the sound-file layer are the main thread's).
#pragma once

#include "core/Archive.h"
#include "core/Exceptions.h"

#include <functional>
#include <optional>
#include <string>

namespace tavrin::song {

enum class RecordRead {
  // No file of that name.
  missing,
  // The file is there but cannot be opened for reading, or is a folder.
  unopenable,
  read,
  // The file opened but reading it failed: a file error, a file cut short
  // or bad data (any of the four exception kinds).
  failed,
};

// Opens path and runs read over it. The reader should leave its record as
// it was when it fails, so that a failed read changes nothing.
RecordRead ReadRecordFile(const std::string& path, const std::function<void(core::CArchive&)>& read);

// Writes beside path and puts the new file in place of path only when all
// of it is written, so a failed write leaves the previous file as it was
// (and no partial file behind). Returns the cause of a failure (a file
// that cannot be created included), nothing on success.
std::optional<core::CFileException::Cause> WriteRecordFile(
    const std::string& path, const std::function<void(core::CArchive&)>& write);

}  // namespace tavrin::song
