/*
 * Sorts errno values into the causes a CFileException carries; several values may share one cause,
 * and a value without a case becomes generic.
 */
#include "core/Exceptions.h"

#include <cerrno>

namespace tavrin::core {

CFileException::Cause CFileException::CauseOf(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return fileNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return accessDenied;
    case EMLINK:
    case EMFILE:
    case ENFILE: return directoryFull;
    case ENOSPC:
    case EDQUOT: return diskFull;
    case EFBIG: return fileTooLarge;
    default: return generic;
  }
}

}  // namespace tavrin::core
