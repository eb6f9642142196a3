// The warning-message filter; the write-failure texts (core) are offered
// here too, since the song's writers show both.
#pragma once

#include "core/Exceptions.h"
#include "core/WriteFailure.h"
#include "platform/HostUi.h"

#include <cstdint>
#include <string_view>

namespace tavrin::song {

// Warning levels are bits of the process-wide warning mask.
inline constexpr uint32_t kWarningLevel1 = 1;
inline constexpr uint32_t kWarningLevel2 = 2;
inline constexpr uint32_t kEveryWarningLevel = kWarningLevel1 | kWarningLevel2;

// Shows text in an OK box captioned "Tavrin Studio" when level is in the
// warning mask. Main thread only.
void ShowWarning(uint32_t level, std::string_view text);

// The process-wide warning mask; it starts as every level, and start-up
// sets it to every level again. Main thread only.
uint32_t WarningMask();
void SetWarningMask(uint32_t mask);

using core::ReportWriteFailure;
using core::WriteFailureText;

}  // namespace tavrin::song
