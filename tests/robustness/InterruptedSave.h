// Saves interrupted by a full disk or a killed process, over a previous good
// file: the previous file must keep its bytes. Each interrupted save runs in
// a forked child, so the save may change anything in its process.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::robustness {

// Writes the file at path the way the program's command does and says
// whether it reported success. Runs in a child process with a scripted host
// UI installed.
using SaveFunction = std::function<bool(const std::string& path)>;

// Checks save over a folder of its own that holds only fileName (a path
// below the folder, e.g. "drivers/Default.prf") with the bytes previous:
// - first the save runs to the end, to learn the size S of what it writes;
// - a full disk: the child's files may grow to S / 2 bytes and SIGXFSZ is
//   ignored, so a write fails with EFBIG; the save must report failure with
//   fullDiskMessage, the previous file keep its bytes and the folder hold
//   nothing else;
// - a killed process: the same limit without ignoring SIGXFSZ stops the
//   child inside the write that crosses it (its handler waits there), and
//   the parent kills it with SIGKILL; the previous file must keep its bytes
//   (a killed process cannot remove its temporary file; any left over must
//   not be the target).
// Failures are reported as GoogleTest failures of the calling test.
void ExpectInterruptedSavesKeepPreviousFile(const std::string& fileName,
                                            const std::vector<uint8_t>& previous,
                                            const SaveFunction& save,
                                            std::string_view fullDiskMessage = "Disk is full!");

}  // namespace tavrin::robustness
