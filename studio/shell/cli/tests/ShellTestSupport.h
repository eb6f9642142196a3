// What the command-line tests share: a scratch folder with a program home,
// a runner for the studio program itself and a scoped environment variable.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::shell {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

struct ProgramRun {
  int code;
  std::string out;
  std::string err;
};

class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps runs of the same test in other builds apart; the
    // name stays short, since a sample keeps at most 79 characters of its source path.
    dir = fs::temp_directory_path() / ("sh" + std::to_string(getpid()) + "_" +
                                       std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    home = (dir / "home").string();
  }
  // TAVRIN_KEEP_TEST_FILES keeps the folder to look at.
  void TearDown() override {
    if (std::getenv("TAVRIN_KEEP_TEST_FILES") == nullptr) fs::remove_all(dir);
  }

  std::string Put(const std::string& name, const Bytes& bytes) {
    std::string at = (dir / name).string();
    std::ofstream(at, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
    return at;
  }
  static std::string Read(const std::string& at) {
    std::ifstream in(at, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Runs the program itself; before: shell words in front of it (a cd,
  // env settings).
  ProgramRun Program(const std::string& arguments, const std::string& before = "") {
    std::string errPath = (dir / "stderr.txt").string();
    std::string command = before + std::string(STUDIO_PROGRAM) + " " + arguments + " 2>" + errPath;
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof(chunk), pipe)) > 0) out.append(chunk, got);
    int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out, Read(errPath)};
  }
  std::string Quote(const std::string& path) { return "'" + path + "'"; }

  fs::path dir;
  std::string home;
};

// Sets (or, with nullopt, unsets) an environment variable for the scope.
class CEnvironment {
 public:
  CEnvironment(const char* variable, std::optional<std::string> value) : name(variable) {
    if (const char* old = std::getenv(name)) before = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~CEnvironment() {
    if (before) {
      setenv(name, before->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }

 private:
  const char* name;
  std::optional<std::string> before;
};

}  // namespace tavrin::shell
