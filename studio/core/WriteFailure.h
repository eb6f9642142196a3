// The one mapping from a failed file write to the text the user sees, for
// every writer of mixes, tracks, preferences and performance data.
#pragma once

#include "core/Exceptions.h"
#include "platform/HostUi.h"

#include <string_view>

namespace tavrin::core {

// What a failed write says: a full directory, a full disk, the file-size
// limit, anything else.
std::string_view WriteFailureText(CFileException::Cause cause);

// A full disk or folder or the file-size limit: a failure that says what
// it lacks, wherever a write has a text of its own for other failures.
bool IsWantOfRoom(CFileException::Cause cause);

// Shows the failure's text as an ordinary OK box (Save Mix passes the
// title "Error"). Main thread only.
void ReportWriteFailure(CFileException::Cause cause, std::string_view title = platform::kAppTitle);

}  // namespace tavrin::core
