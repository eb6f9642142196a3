/*
 * Turns the cause of a failed write into one of four fixed texts and shows it through the current
 * platform host; the want-of-room test looks at the same cause and shows nothing.
 */
#include "core/WriteFailure.h"

namespace tavrin::core {

std::string_view WriteFailureText(CFileException::Cause cause) {
  switch (cause) {
    case CFileException::directoryFull: return "Too many files in this directory!";
    case CFileException::diskFull: return "Disk is full!";
    case CFileException::fileTooLarge: return "The file is larger than this system's file-size limit allows!";
    // Exactly the causes that IsWantOfRoom answers false for end here.
    default: return "Unrecoverable error occurred trying to write file.";
  }
}

bool IsWantOfRoom(CFileException::Cause cause) {
  return cause == CFileException::diskFull || cause == CFileException::directoryFull ||
         cause == CFileException::fileTooLarge;
}

void ReportWriteFailure(CFileException::Cause cause, std::string_view title) {
  platform::Host().ShowMessage(WriteFailureText(cause), title);
}

}  // namespace tavrin::core
