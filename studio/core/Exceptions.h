#pragma once

#include <exception>
#include <string>
#include <utility>

namespace tavrin::core {

// The four kinds of failure a load or save raises. Each file command catches
// all four and shows its own message.
class CException : public std::exception {
 public:
  explicit CException(std::string detail) : text(std::move(detail)) {}
  const char* what() const noexcept override { return text.c_str(); }

 private:
  std::string text;
};

// The data is not what the reader expects: cut short, a bad schema or
// class, a bad object tag or a value outside what the format allows.
class CArchiveException : public CException {
 public:
  enum Cause { generic, badIndex, badClass, badSchema, endOfFile, writeOnly, readOnly };
  CArchiveException(Cause c, const std::string& detail) : CException(detail), cause(c) {}
  Cause cause;
};

// The file system refused: the file cannot be opened, read or written.
class CFileException : public CException {
 public:
  // fileTooLarge: past the process's file-size limit (RLIMIT_FSIZE).
  enum Cause { generic, fileNotFound, accessDenied, directoryFull, diskFull, endOfFile, fileTooLarge };
  CFileException(Cause c, int error, const std::string& path, const std::string& detail)
      : CException(detail), cause(c), osError(error), fileName(path) {}
  Cause cause;
  // errno of the failed call, 0 when there was none.
  int osError;
  std::string fileName;

  // The cause that belongs to an errno value.
  static Cause CauseOf(int error);
};

// A pool or the heap could not supply memory.
class CMemoryException : public CException {
 public:
  explicit CMemoryException(const std::string& detail = "out of memory") : CException(detail) {}
};

// Anything else that stops a load or save.
class CGeneralException : public CException {
 public:
  explicit CGeneralException(const std::string& detail) : CException(detail) {}
};

}  // namespace tavrin::core
