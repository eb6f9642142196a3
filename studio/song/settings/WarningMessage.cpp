/*
 * Keeps a process-wide bit mask and shows a text only when its level shares a bit with the mask.
 */
#include "song/settings/WarningMessage.h"

namespace tavrin::song {

namespace {

uint32_t warningMask = kEveryWarningLevel;

}  // namespace

void ShowWarning(uint32_t level, std::string_view text) {
  if ((warningMask & level) != 0) platform::Host().ShowMessage(text);
}

uint32_t WarningMask() { return warningMask; }

void SetWarningMask(uint32_t mask) { warningMask = mask; }

}  // namespace tavrin::song
