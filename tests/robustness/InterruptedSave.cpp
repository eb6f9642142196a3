/*
 * Runs a caller's save function in forked children and judges it by exit code, messages and the
 * bytes left on disk. A first, unhindered run gives the size of a whole save, and half of that
 * becomes the file size limit for the two interrupted runs. RunSave turns the outcome into an exit
 * code that the parent reads through WaitFor. The previous file is put back before each fork, so
 * no run sees what an earlier one wrote.
 */
#include "InterruptedSave.h"

#include "core/tests/SoundFixtures.h"
#include "platform/HostUi.h"
#include "platform/ScriptedHostUi.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace tavrin::robustness {

namespace {

namespace fs = std::filesystem;

// Exit codes of the child.
enum ChildExit : int {
  kSaved = 20,
  kFailedWithMessage = 21,
  kFailedWithOtherMessage = 22,
  kFailedSilently = 23,
};

std::vector<uint8_t> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Global because a signal handler receives nothing but the signal number; it must be set before
// the handler is installed.
int stopPipe = -1;

// In the child, for the write that crosses the size limit: tell the parent
// and wait inside that write to be killed.
void StopInsideTheWrite(int) {
  char byte = 'x';
  [[maybe_unused]] ssize_t put = ::write(stopPipe, &byte, 1);
  // pause returns after any handled signal, hence the loop. Leaving the handler would let the save
  // see a failed write and clean up, which a killed process cannot do.
  for (;;) ::pause();
}

void LimitFileSize(rlim_t bytes) {
  // Reading the current limits first keeps the hard limit; storing the zeroed struct would lower
  // that to 0 as well.
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

// The child's part: run the save and say how it ended.
[[noreturn]] void RunSave(const SaveFunction& save, const std::string& path,
                          std::string_view fullDiskMessage) {
  platform::CScriptedHostUi ui;
  platform::SetHost(&ui);
  bool saved = save(path);
  int code = kSaved;
  if (!saved) {
    if (ui.messages.empty()) {
      code = kFailedSilently;
    } else {
      // Only the last message counts, so earlier ones do not affect the result.
      code = ui.messages.back().text == fullDiskMessage ? kFailedWithMessage : kFailedWithOtherMessage;
    }
  }
  // No exit handlers: the child leaves its objects to the parent's checks.
  ::_exit(code);
}

int WaitFor(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

void ExpectInterruptedSavesKeepPreviousFile(const std::string& fileName,
                                            const std::vector<uint8_t>& previous,
                                            const SaveFunction& save,
                                            std::string_view fullDiskMessage) {
  SCOPED_TRACE("saving " + fileName);
  core::testing::TempFolder folder;
  const fs::path target = folder.path / fileName;
  fs::create_directories(target.parent_path());
  auto putPrevious = [&] {
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the next fork.
    std::ofstream(target, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(previous.data()), static_cast<std::streamsize>(previous.size()));
  };

  // The size of a whole save, made in a child like the others.
  putPrevious();
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) RunSave(save, target.string(), fullDiskMessage);
  int status = WaitFor(child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kSaved) << "the save does not work at all";
  const uintmax_t whole = fs::file_size(target);
  // At least 2 bytes keeps the halved limit above zero and below the whole size: 35001 gives
  // 17500, 2 gives 1.
  ASSERT_GE(whole, 2u);
  const rlim_t limit = whole / 2;

  // A full disk.
  putPrevious();
  const std::set<std::string> namesBefore = Names(target.parent_path());
  child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default SIGXFSZ ends the process, and the save would never get to report its failure.
    std::signal(SIGXFSZ, SIG_IGN);
    LimitFileSize(limit);
    RunSave(save, target.string(), fullDiskMessage);
  }
  status = WaitFor(child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), kSaved) << "a save past the size limit reported success";
  EXPECT_NE(WEXITSTATUS(status), kFailedSilently) << "the failed save showed no message";
  EXPECT_NE(WEXITSTATUS(status), kFailedWithOtherMessage) << "the failed save showed another message";
  EXPECT_EQ(ReadAll(target), previous) << "a full disk changed the previous file";
  EXPECT_EQ(Names(target.parent_path()), namesBefore) << "the failed save left a file behind";

  // A process killed while it writes.
  putPrevious();
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeEnds[0]);
    stopPipe = pipeEnds[1];
    std::signal(SIGXFSZ, StopInsideTheWrite);
    LimitFileSize(limit);
    RunSave(save, target.string(), fullDiskMessage);
  }
  ::close(pipeEnds[1]);
  char byte = 0;
  // With the parent's write end closed, a child that ends early gives end of file here, so got is
  // 0 instead of the read blocking forever.
  ssize_t got = ::read(pipeEnds[0], &byte, 1);
  ::close(pipeEnds[0]);
  if (got == 1) ::kill(child, SIGKILL);
  status = WaitFor(child);
  ASSERT_EQ(got, 1) << "the save ended before it reached the size limit";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(ReadAll(target), previous) << "a killed save changed the previous file";
  // The half-written file is a temporary one, not the target.
  size_t partial = 0;
  for (const auto& entry : fs::directory_iterator(target.parent_path())) {
    // A write crossing the limit is first cut short at it, and the next one raises the signal.
    // With a limit of 500, writes of 400 and 400 store 400 and 100, leaving exactly 500 bytes.
    if (entry.path() != target && fs::file_size(entry.path()) == limit) ++partial;
  }
  EXPECT_EQ(partial, 1u) << "the killed save wrote no temporary file of the limit's size";
}

}  // namespace tavrin::robustness
