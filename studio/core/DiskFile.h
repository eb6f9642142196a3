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
  // The two halves of Commit, for several files that take their places
  // together: Finish flushes the replacement to the disk and closes it
  // (still beside the target), PutInPlace renames it over the target.
  void Finish();
  void PutInPlace();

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

// The mkstemp pattern of a scratch file beside destination: its name with
// ".XXXXXX" added, or, when the folder's longest name cannot take the six
// characters more, the name cut short (at a character's boundary) first.
std::string ScratchPattern(const std::string& destination);

}  // namespace tavrin::core
