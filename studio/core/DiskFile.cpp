/*
 * Wraps a POSIX descriptor so that failed opens, reads, writes and seeks surface as CFileException
 * with the path and errno inside. For Replace the bytes go to a scratch file in the target's
 * folder; Finish syncs and closes it, and PutInPlace renames it. tempPath stays set until that
 * rename succeeds, which is how the destructor knows whether a scratch file is left to remove.
 */
#include "core/DiskFile.h"

#include "core/Exceptions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string_view>
#include <cstdio>
#include <cstring>

namespace tavrin::core {

CDiskFile::CDiskFile(const std::string& filePath, Mode openMode) : path(filePath), mode(openMode) {
  switch (mode) {
    case Mode::Read: fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC); break;
    case Mode::Create:
      fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      break;
    case Mode::Replace: {
      tempPath = ScratchPattern(path);
      // mkostemp fills in the X's within tempPath itself and creates the file for its owner alone,
      // so the mode is widened before the rename carries it to the target.
      fd = ::mkostemp(tempPath.data(), O_CLOEXEC);
      if (fd >= 0) ::fchmod(fd, 0644);
      break;
    }
  }
  if (fd < 0) Fail(errno, "cannot open");
}

CDiskFile::~CDiskFile() {
  if (fd >= 0) ::close(fd);
  if (!tempPath.empty()) ::unlink(tempPath.c_str());
}

void CDiskFile::Fail(int error, const char* what) const {
  throw CFileException(CFileException::CauseOf(error), error, path,
                       std::string(what) + " " + path + ": " + std::strerror(error));
}

size_t CDiskFile::Read(void* buffer, size_t count) {
  size_t done = 0;
  auto* bytes = static_cast<uint8_t*>(buffer);
  while (done < count) {
    ssize_t got = ::read(fd, bytes + done, count - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      Fail(errno, "cannot read");
    }
    // Zero bytes means the end of the file, so a result below count tells the caller the data ran
    // out, not that one call came up short.
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

void CDiskFile::Write(const void* buffer, size_t count) {
  size_t done = 0;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  while (done < count) {
    ssize_t put = ::write(fd, bytes + done, count - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      Fail(errno, "cannot write");
    }
    done += static_cast<size_t>(put);
  }
}

uint64_t CDiskFile::GetPosition() const {
  off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0) Fail(errno, "cannot tell the position of");
  return static_cast<uint64_t>(at);
}

uint64_t CDiskFile::GetLength() const {
  struct stat info {};
  if (::fstat(fd, &info) != 0) Fail(errno, "cannot measure");
  return static_cast<uint64_t>(info.st_size);
}

void CDiskFile::Seek(uint64_t position) {
  if (::lseek(fd, static_cast<off_t>(position), SEEK_SET) < 0) Fail(errno, "cannot seek in");
}

void CDiskFile::Close() {
  if (fd < 0) return;
  int result = ::close(fd);
  // Cleared before the result is looked at, so that the destructor cannot close a number that may
  // by then belong to another file.
  fd = -1;
  if (result != 0 && errno != EINTR) Fail(errno, "cannot close");
}

void CDiskFile::Commit() {
  Finish();
  PutInPlace();
}

void CDiskFile::Finish() {
  if (mode != Mode::Replace || tempPath.empty() || fd < 0) return;
  if (::fsync(fd) != 0) Fail(errno, "cannot flush");
  Close();
}

void CDiskFile::PutInPlace() {
  if (mode != Mode::Replace || tempPath.empty()) return;
  // Does nothing when Finish has already run, since fd is then -1. If the rename fails, tempPath
  // stays set and the destructor removes the scratch file.
  Finish();
  if (::rename(tempPath.c_str(), path.c_str()) != 0) Fail(errno, "cannot replace");
  tempPath.clear();
}

bool FlushToDisk(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool flushed = ::fsync(fd) == 0;
  ::close(fd);
  return flushed;
}

std::string ScratchPattern(const std::string& destination) {
  constexpr std::string_view kSuffix = ".XXXXXX";
  const size_t slash = destination.find_last_of('/');
  const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
  const std::string folder = nameAt == 0 ? std::string(".") : destination.substr(0, nameAt);
  long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  if (longest <= 0) longest = NAME_MAX;
  const size_t longestName = static_cast<size_t>(longest);
  // With a limit of 255 and the suffix's 7 bytes, 248 remain: a 250-byte name is cut to 248, or a
  // little shorter if byte 248 continues a UTF-8 character.
  const size_t room = longestName > kSuffix.size() ? longestName - kSuffix.size() : 1;
  size_t keep = destination.size() - nameAt;
  if (keep > room) {
    keep = room;
    // Not inside a UTF-8 sequence.
    while (keep > 1 && (static_cast<unsigned char>(destination[nameAt + keep]) & 0xC0) == 0x80) --keep;
  }
  return destination.substr(0, nameAt + keep) + std::string(kSuffix);
}

}  // namespace tavrin::core
