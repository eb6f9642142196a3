/*
 * Shows a warning through the host when its level shares a bit with a process-wide mask, and turns
 * the cause of a failed write into message text. Write failures do not consult the mask, so
 * silencing warnings leaves them visible.
 */
#include "song/WarningMessage.h"

namespace tavrin::song {

namespace {

uint32_t warningMask = kEveryWarningLevel;

}  // namespace

void ShowWarning(uint32_t level, std::string_view text) {
  if ((warningMask & level) != 0) platform::Host().ShowMessage(text);
}

uint32_t WarningMask() { return warningMask; }

void SetWarningMask(uint32_t mask) { warningMask = mask; }

std::string_view WriteFailureText(core::CFileException::Cause cause) {
  switch (cause) {
    case core::CFileException::directoryFull: return "Too many files in this directory!";
    case core::CFileException::diskFull: return "Disk is full!";
    default: return "Unrecoverable error occurred trying to write file.";
  }
}

void ReportWriteFailure(core::CFileException::Cause cause, std::string_view title) {
  platform::Host().ShowMessage(WriteFailureText(cause), title);
}

}  // namespace tavrin::song
