// What the performance data and preferences tests share: hex byte images,
// a scratch program home with a scripted host UI, whole-file reads and
// writes, and a limit on the size of files this process writes.
#pragma once

#include "core/Archive.h"
#include "core/MemFile.h"
#include "platform/HostUi.h"
#include "platform/testing/ScriptedHostUi.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace tavrin::song::testing {

using Bytes = std::vector<uint8_t>;

// "03 00 0C000000": pairs of hex digits, spaces ignored.
inline Bytes Hex(std::string_view text) {
  Bytes bytes;
  for (size_t at = 0; at < text.size();) {
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(text.substr(at, 2)), nullptr, 16)));
    at += 2;
  }
  return bytes;
}

inline Bytes operator+(Bytes left, const Bytes& right) {
  left.insert(left.end(), right.begin(), right.end());
  return left;
}

// A short stored string: one length byte and the characters.
inline Bytes Str(std::string_view text) {
  Bytes bytes{static_cast<uint8_t>(text.size())};
  bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}

template <class Record>
Bytes Stored(Record& record) {
  core::CMemFile file;
  core::CArchive archive(file, core::CArchive::store);
  record.Serialize(archive);
  archive.Close();
  return Bytes(file.Data(), file.Data() + file.UsedLength());
}

template <class Record>
void Load(const Bytes& bytes, Record& record) {
  core::CMemFile file(bytes.data(), static_cast<uint32_t>(bytes.size()));
  core::CArchive archive(file, core::CArchive::load);
  record.Serialize(archive);
}

inline void WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names in a folder, to show that a failed save leaves nothing behind.
inline std::set<std::string> Names(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// A fresh program home with drivers/ and a scripted host UI installed.
class RecordFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    home = std::filesystem::temp_directory_path() /
           ("tavrin-records-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home / "drivers");
    previousHost = platform::SetHost(&ui);
  }
  void TearDown() override {
    platform::SetHost(previousHost);
    std::filesystem::remove_all(home);
  }

  std::vector<std::string> MessageTexts() const {
    std::vector<std::string> texts;
    for (const auto& message : ui.messages) {
      EXPECT_EQ(message.title, platform::kAppTitle);
      EXPECT_EQ(message.buttons, platform::MessageButtons::Ok);
      texts.push_back(message.text);
    }
    return texts;
  }

  std::filesystem::path home;
  platform::CScriptedHostUi ui;
  platform::HostUi* previousHost = nullptr;
};

// Limits the files this process writes to `bytes` while it lives; a write
// past the limit fails with EFBIG instead of raising SIGXFSZ.
class CFileSizeLimit {
 public:
  explicit CFileSizeLimit(rlim_t bytes) {
    previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &previous);
    rlimit limit = previous;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~CFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
  }
  CFileSizeLimit(const CFileSizeLimit&) = delete;
  CFileSizeLimit& operator=(const CFileSizeLimit&) = delete;

 private:
  rlimit previous{};
  void (*previousHandler)(int) = nullptr;
};

}  // namespace tavrin::song::testing
