#pragma once

#include "core/File.h"

#include <string>

namespace tavrin::core {

// A file on disk. A file opened for replacing is written beside its target
// and takes the target's place only at Commit, so a failed or abandoned
// save leaves the previous file as it was.
class CDiskFile : public CFile {
 public:
  enum class Mode {
    Read,
    // Create or truncate the file itself.
    Create,
    // Write a temporary file beside the target; Commit renames it.
    Replace,
  };

  // Raises CFileException when the file cannot be opened.
  CDiskFile(const std::string& path, Mode mode);
  // Closes; an uncommitted replacement is removed.
  ~CDiskFile() override;
  CDiskFile(const CDiskFile&) = delete;
  CDiskFile& operator=(const CDiskFile&) = delete;

  size_t Read(void* buffer, size_t count) override;
  void Write(const void* buffer, size_t count) override;
  uint64_t GetPosition() const override;
  uint64_t GetLength() const override;
  void Seek(uint64_t position) override;
  void Close() override;

  // Flushes the data to the disk and puts the replacement in place of the
  // target. Raises CFileException; the target then stays as it was.
  void Commit();

  const std::string& Path() const { return path; }

 private:
  [[noreturn]] void Fail(int error, const char* what) const;

  std::string path;
  std::string tempPath;
  Mode mode;
  int fd = -1;
};

// Puts the data of the closed file at path on the disk, so that a rename
// that follows cannot leave a name on a file a crash cut short. Whether it
// did.
bool FlushToDisk(const std::string& path);

}  // namespace tavrin::core
