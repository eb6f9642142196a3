/*
 * Stops a save partway and reports what is left on disk, using two nested forks. RunStopped forks
 * a runner (Run), which prepares the output folder and forks a writer (Write); the writer alone
 * takes on the size limit and the signal setup, so the runner can still write files of any size.
 * Results come back through a scratch folder: the runner leaves "report", "messages" and copies
 * under "after", and RunStopped reads them once the runner has ended.
 */
#include "InterruptedSave.h"

#include "core/tests/SoundFixtures.h"
#include "platform/ConsoleHostUi.h"
#include "platform/HostUi.h"
#include "platform/testing/ScriptedHostUi.h"
#include "shell/cli/CommandLine.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <thread>

namespace tavrin::robustness {

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kPage = 4096;

// A file that can't be opened gives empty Bytes, the same as an empty file.
Bytes ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& path, const Bytes& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

// Global because a signal handler receives nothing but the signal number. The writer sets it
// before it installs the handler.
int stopPipe = -1;

// In the child, for the write that crosses the size limit: tell the parent
// and wait inside that write to be killed.
void StopInsideTheWrite(int) {
  char byte = 'x';
  [[maybe_unused]] ssize_t put = ::write(stopPipe, &byte, 1);
  // pause returns after any handled signal, so the loop keeps the interrupted write from resuming.
  for (;;) ::pause();
}

void LimitFileSize(rlim_t bytes) {
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  // Only the soft limit changes; an exec keeps it, so a started program runs under it too.
  limit.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

// A mount namespace of this process's own, as root or through a user
// namespace, with a tmpfs of `bytes` over folder.
bool MountSmallDisk(const fs::path& folder, uint64_t bytes) {
  // Read before unshare: inside a new user namespace these calls no longer give the outer ids
  // until the maps are written.
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  bool separate = ::unshare(CLONE_NEWNS) == 0;
  if (!separate && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
    // The order matters: without privileges, the kernel refuses gid_map until setgroups is denied.
    separate = WriteText("/proc/self/setgroups", "deny") &&
               WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
               WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
  }
  if (!separate) return false;
  // Private propagation keeps the tmpfs from also appearing in the parent's namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  const std::string options = "size=" + std::to_string(bytes);
  return ::mount("tavrin-full", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

std::vector<std::string> ProgramArguments(const CWritePath& path, const fs::path& out) {
  std::vector<std::string> args;
  const std::string folder = out.string() + "/";
  for (std::string arg : path.program) {
    // Searches from the start after each replacement, so it ends only if the folder's own path
    // doesn't contain "{out}".
    for (size_t at = arg.find("{out}"); at != std::string::npos; at = arg.find("{out}")) {
      arg.replace(at, 5, folder);
    }
    args.push_back(arg);
  }
  return args;
}

// The writing child: its messages go to its standard error.
[[noreturn]] void Write(const CWritePath& path, const fs::path& out, Stop stop, uint64_t limitBytes) {
  if (stop == Stop::killed) {
    std::signal(SIGXFSZ, StopInsideTheWrite);
    LimitFileSize(limitBytes);
  }
  if (stop == Stop::fileSizeLimit) LimitFileSize(limitBytes);
  const std::vector<std::string> args = ProgramArguments(path, out);
  // A killed write has to stay in this process: exec would discard StopInsideTheWrite and reset
  // SIGXFSZ to its default.
  if (!args.empty() && stop != Stop::killed) {
    // The program's own main decides what the signal does.
    std::signal(SIGXFSZ, SIG_DFL);
    std::vector<char*> argv{const_cast<char*>(STUDIO_PROGRAM)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(STUDIO_PROGRAM, argv.data());
    ::_exit(127);
  }
  // With the signal ignored, a write beyond the limit fails with EFBIG instead of ending the
  // process.
  if (stop != Stop::killed) std::signal(SIGXFSZ, SIG_IGN);
  bool saved = false;
  if (!args.empty()) {
    platform::CConsoleHostUi console;
    platform::SetHost(&console);
    std::ostringstream ignored;
    saved = shell::RunCommandLine(args, ignored, std::cerr) == 0;
  } else {
    platform::CScriptedHostUi ui;
    platform::SetHost(&ui);
    saved = path.save(out.string() + "/");
    for (const auto& message : ui.messages) std::fprintf(stderr, "%s\n", message.text.c_str());
  }
  std::fflush(stderr);
  // No exit handlers: the child leaves its objects to the parent's checks.
  ::_exit(saved ? 0 : 1);
}

// The child that owns the output folder (and, for a full disk, the mount
// namespace it is in): it starts the write, stops it, and copies what the
// folder holds afterwards into `after`.
[[noreturn]] void Run(const CWritePath& path, const std::map<std::string, Bytes>& previous, Stop stop,
                      uint64_t limitBytes, const fs::path& scratch) {
  const fs::path out = scratch / "out";
  if (stop == Stop::diskFull) {
    uint64_t pages = 0;
    // tmpfs hands out whole pages, so each file is rounded up. One previous file of 20 bytes takes
    // 1 page and a limitBytes of 10000 adds 2, giving 12288 bytes. The minimum of one page below
    // matters because tmpfs takes size=0 as unlimited.
    for (const auto& [name, bytes] : previous) pages += (bytes.size() + kPage - 1) / kPage;
    pages += limitBytes / kPage;
    if (!MountSmallDisk(out, std::max<uint64_t>(pages, 1) * kPage)) {
      WriteText((scratch / "report").string(), "skipped");
      ::_exit(0);
    }
  }
  // Done after the mount, so that these files lie on the small disk and use up their share of it.
  for (const auto& [name, bytes] : previous) WriteAll(out / name, bytes);

  // The messages come through a pipe: a file would be under the size
  // limit too.
  int pipeEnds[2];
  int messageEnds[2];
  if (::pipe(pipeEnds) != 0 || ::pipe(messageEnds) != 0) ::_exit(3);
  const pid_t writer = ::fork();
  if (writer < 0) ::_exit(3);
  if (writer == 0) {
    ::close(pipeEnds[0]);
    ::close(messageEnds[0]);
    stopPipe = pipeEnds[1];
    ::dup2(messageEnds[1], STDERR_FILENO);
    ::dup2(messageEnds[1], STDOUT_FILENO);
    ::close(messageEnds[1]);
    Write(path, out, stop, limitBytes);
  }
  ::close(pipeEnds[1]);
  ::close(messageEnds[1]);
  // Read while it runs, so that it never waits for room in the pipe.
  std::string messages;
  // The loop ends at end of file, which comes once no process holds the pipe's write end; hence
  // the runner closes its own copy first.
  std::thread reader([&] {
    char chunk[4096];
    for (;;) {
      const ssize_t got = ::read(messageEnds[0], chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      messages.append(chunk, static_cast<size_t>(got));
    }
  });
  if (stop == Stop::killed) {
    char byte = 0;
    // Blocks until the handler's byte arrives. If the writer ends without crossing the limit, read
    // returns 0, nothing is killed and the reported signal is not SIGKILL.
    if (::read(pipeEnds[0], &byte, 1) == 1) ::kill(writer, SIGKILL);
  }
  ::close(pipeEnds[0]);
  int status = 0;
  while (::waitpid(writer, &status, 0) < 0 && errno == EINTR) {
  }
  // The join must come before messages is used, as the thread appends to it without a lock.
  reader.join();
  ::close(messageEnds[0]);
  WriteText((scratch / "messages").string(), messages);
  // Copied out because a tmpfs mounted here is visible only in this namespace and goes away with
  // it. Leftover temporary files are copied too.
  for (const auto& entry : fs::recursive_directory_iterator(out)) {
    if (!entry.is_regular_file()) continue;
    const fs::path copy = scratch / "after" / fs::relative(entry.path(), out);
    WriteAll(copy, ReadAll(entry.path()));
  }
  // Three fields: exited, saved, signal. A write that fails cleanly gives "1 0 0", one killed by
  // SIGKILL "0 0 9".
  std::ostringstream report;
  report << (WIFEXITED(status) ? 1 : 0) << ' ' << (WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : 0)
         << ' ' << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  WriteText((scratch / "report").string(), report.str());
  ::_exit(0);
}

}  // namespace

CStopped RunStopped(const CWritePath& path, const std::map<std::string, Bytes>& previous, Stop stop,
                    uint64_t limitBytes) {
  core::testing::TempFolder scratch;
  fs::create_directories(scratch.path / "out");
  // Made up front so that the directory iteration at the end works even when the write left no
  // files.
  fs::create_directories(scratch.path / "after");
  // Text still buffered at the fork would exist in both processes and could be printed twice.
  std::cout.flush();
  std::cerr.flush();
  const pid_t runner = ::fork();
  if (runner == 0) Run(path, previous, stop, limitBytes, scratch.path);
  int status = 0;
  while (::waitpid(runner, &status, 0) < 0 && errno == EINTR) {
  }
  CStopped result;
  std::ifstream report(scratch.path / "report");
  std::string first;
  // If the runner ended without a report, first stays empty, the later reads change nothing, and
  // exited, saved and signal keep their false and 0.
  report >> first;
  if (first == "skipped") {
    result.skipped = true;
    return result;
  }
  result.exited = first == "1";
  report >> result.saved >> result.signal;
  const Bytes messages = ReadAll(scratch.path / "messages");
  result.messages.assign(messages.begin(), messages.end());
  const fs::path after = scratch.path / "after";
  for (const auto& entry : fs::recursive_directory_iterator(after)) {
    // Keys are relative to the folder, like those of previous, so the two maps can be compared
    // directly.
    if (entry.is_regular_file()) result.files[fs::relative(entry.path(), after).string()] = ReadAll(entry.path());
  }
  return result;
}

}  // namespace tavrin::robustness
