// Writes stopped midway over previous good files: by a killed process, a
// full disk and the file-size limit. Each stopped write runs in a forked
// child, so the write may change anything in its process; the full disk
// is a small tmpfs mounted over the output folder in a mount namespace of
// the child's own (unprivileged through a user namespace when the process
// is not root).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tavrin::robustness {

using Bytes = std::vector<uint8_t>;

enum class Stop {
  // Nothing stops it: the write as it is.
  none,
  // SIGKILL inside the write that crosses half of the largest file.
  killed,
  // A disk that holds the previous files and half of what the write adds.
  diskFull,
  // RLIMIT_FSIZE at half of the largest file.
  fileSizeLimit,
};

// One path that writes files into an output folder.
struct CWritePath {
  std::string name;
  // In-process: writes into the folder `out` (ending in '/') through the
  // program's own code with a scripted host UI, and says whether it
  // reported success. Runs in a child; SIGXFSZ is ignored there as the
  // program's main ignores it.
  std::function<bool(const std::string& out)> save;
  // Or the studio program's arguments, "{out}" standing for that folder:
  // run in-process through the command line when killed, else the
  // program itself is started.
  std::vector<std::string> program;
};

// How one stopped write ended and what it left in the output folder.
struct CStopped {
  // The child ran to the end (not killed by a signal); its exit told
  // whether the write reported success.
  bool exited = false;
  bool saved = false;
  int signal = 0;
  // Every message shown (in-process) or the program's standard error.
  std::string messages;
  std::map<std::string, Bytes> files;
  // The stop could not be made on this machine (no mount namespace).
  bool skipped = false;
};

// Runs path into an output folder that holds `previous` (names relative to
// it), stopped by `stop`: the limit is `limitBytes` for killed and the
// file-size limit, the room beyond the previous files for a full disk.
CStopped RunStopped(const CWritePath& path, const std::map<std::string, Bytes>& previous, Stop stop,
                    uint64_t limitBytes);

}  // namespace tavrin::robustness
