#include "song/files/RecordingJournal.h"

#include "song/document/MixDocument.h"
#include "song/settings/Preferences.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace tavrin::song {
namespace {

namespace fs = std::filesystem;

constexpr size_t kRecord = 28;

class RecordingJournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("journal" + std::to_string(getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    path = (dir / "journal" / kJournalFileName).string();
  }
  void TearDown() override { fs::remove_all(dir); }

  static CJournalEntry Event(uint32_t time, int16_t slot) {
    return CJournalEntry{.what = JournalEntryKind::event, .kind = 2, .slot = slot, .state = 0x11, .time = time,
                         .realValue = 0.0};
  }
  // A recording of `count` events (event i at time 10 i, slot i), written
  // through the feed as a recording writes it.
  void Record(CRecordingJournal& journal, const CMixDocument* mix, int count) {
    journal.Feed().Push(CJournalEntry{.what = JournalEntryKind::begin});
    journal.Feed().Push(CJournalEntry{.what = JournalEntryKind::event, .kind = 1, .time = 0, .realValue = 97.5});
    for (int i = 1; i < count; ++i) journal.Feed().Push(Event(static_cast<uint32_t>(10 * i), static_cast<int16_t>(i)));
    journal.Flush(mix);
  }
  std::string Bytes() const {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void Write(const std::string& bytes) const {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }

  fs::path dir;
  std::string path;
};

// The file with byte `at` changed.
std::string Flipped(std::string bytes, size_t at, uint8_t mask) {
  if (at < bytes.size()) bytes[at] = static_cast<char>(static_cast<uint8_t>(bytes[at]) ^ mask);
  return bytes;
}

std::vector<uint32_t> Times(const CJournalContents& contents) {
  std::vector<uint32_t> times;
  for (const CJournalEvent& event : contents.events) times.push_back(event.time);
  return times;
}

TEST_F(RecordingJournalTest, ReaderRecoversEveryWholeEventAndNothingElse) {
  CPreferences preferences("/tmp/");
  CMixDocument mix(preferences);
  mix.SetSavePath((dir / "Mixes" / "Night Set.mix").string());
  mix.SetNameFromPath(mix.SavePath());
  {
    CRecordingJournal journal(path);
    Record(journal, &mix, 5);
  }
  const std::string whole = Bytes();
  const size_t header = whole.size() - 5 * kRecord;
  using Status = CJournalContents::Status;
  struct Case {
    const char* name;
    std::function<std::string(std::string)> damage;
    Status status;
    std::vector<uint32_t> times;
    size_t damaged;
    bool cut;
  };
  const std::vector<Case> cases = {
      {"whole", [](std::string b) { return b; }, Status::read, {0, 10, 20, 30, 40}, 0, false},
      {"cut in the last record", [](std::string b) { return b.substr(0, b.size() - 9); }, Status::read,
       {0, 10, 20, 30}, 0, true},
      {"cut in the header", [&](std::string b) { return b.substr(0, header - 3); }, Status::foreign, {}, 0, false},
      {"a byte of the third record changed",
       [&](std::string b) { return Flipped(b, header + 2 * kRecord + 5, 0x40); },
       Status::read, {0, 10, 30, 40}, 1, false},
      {"two records swapped",
       [&](std::string b) {
         std::swap_ranges(b.begin() + static_cast<long>(header + kRecord),
                          b.begin() + static_cast<long>(header + 2 * kRecord),
                          b.begin() + static_cast<long>(header + 2 * kRecord));
         return b;
       },
       Status::read, {0, 30, 40}, 2, false},
      {"the mix's path changed",
       [](std::string b) { return Flipped(b, 30, 0x01); },
       Status::foreign, {}, 0, false},
      {"header only", [&](std::string b) { return b.substr(0, header); }, Status::read, {}, 0, false},
      {"empty", [](std::string) { return std::string(); }, Status::foreign, {}, 0, false},
      {"foreign", [](std::string) { return std::string("RIFF....WAVEfmt a sound file, not a journal at all"); },
       Status::foreign, {}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(c.damage(whole));
    const CJournalContents read = ReadJournal(path);
    EXPECT_EQ(read.status, c.status);
    EXPECT_EQ(Times(read), c.times);
    EXPECT_EQ(read.damaged, c.damaged);
    EXPECT_EQ(read.cut, c.cut);
    if (c.status == Status::read) {
      EXPECT_EQ(read.header.mixPath, mix.SavePath());
      EXPECT_EQ(read.header.mixName, "Night Set");
      EXPECT_NEAR(static_cast<double>(read.header.recordedAt), static_cast<double>(std::time(nullptr)), 60.0);
    }
  }
  // Every field of an event comes back as it went in.
  Write(whole);
  const CJournalContents read = ReadJournal(path);
  ASSERT_EQ(read.events.size(), 5u);
  EXPECT_EQ(read.events[0].kind, 1);
  EXPECT_EQ(read.events[0].realValue, 97.5);
  EXPECT_EQ(read.events[3].slot, 3);
  EXPECT_EQ(read.events[3].state, 0x11);
  fs::remove(path);
  EXPECT_EQ(ReadJournal(path).status, Status::missing);
}

// Where the journal goes: removed at a clean end of the recording's life,
// never replacing one an earlier run left, keeping a whole prefix when
// events come faster than they are written.
TEST_F(RecordingJournalTest, LivesAsLongAsTheUnsavedRecording) {
  CPreferences preferences("/tmp/");
  CMixDocument mix(preferences);
  {
    CRecordingJournal journal(path);
    mix.SetSettleListener(&journal);
    Record(journal, &mix, 3);
    EXPECT_EQ(ReadJournal(path).events.size(), 3u);
    // The mix saved (or its changes given up) ends it.
    mix.MarkSaved();
    EXPECT_FALSE(fs::exists(path));

    // A recording whose clock never started is dropped with its journal.
    Record(journal, &mix, 1);
    journal.Feed().Push(CJournalEntry{.what = JournalEntryKind::discard});
    journal.Flush(&mix);
    EXPECT_FALSE(fs::exists(path));

    // Left behind when the program ends without settling.
    Record(journal, &mix, 4);
    mix.SetSettleListener(nullptr);
  }
  ASSERT_EQ(ReadJournal(path).events.size(), 4u);
  const std::string left = Bytes();

  // The next run's recording keeps that one aside; settling removes only
  // its own.
  {
    CRecordingJournal journal(path);
    mix.SetSettleListener(&journal);
    mix.MarkSaved();
    EXPECT_EQ(Bytes(), left);
    Record(journal, &mix, 2);
    EXPECT_EQ(ReadJournal(path).events.size(), 2u);
    mix.MarkSaved();
    mix.SetSettleListener(nullptr);
  }
  EXPECT_FALSE(fs::exists(path));
  const std::vector<std::string> files = JournalFiles(dir.string());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(fs::path(files[0]).filename(), "recording-kept-1.tpj");
  std::ifstream kept(files[0], std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), left);

  // An adopted journal (recovered into the open mix) goes when a new
  // recording replaces its performance.
  {
    CRecordingJournal journal(path);
    journal.Adopt(files[0]);
    Record(journal, &mix, 2);
    EXPECT_FALSE(fs::exists(files[0]));
    EXPECT_EQ(JournalFiles(dir.string()), std::vector<std::string>{path});
  }

  // More events than the feed holds before a flush: the journal keeps the
  // recording up to the first one lost and nothing after it.
  {
    CRecordingJournal journal(path);
    Record(journal, &mix, 1);
    const int pushed = static_cast<int>(kJournalFeedCapacity) + 100;
    for (int i = 1; i <= pushed; ++i) journal.Feed().Push(Event(static_cast<uint32_t>(i), 0));
    journal.Flush(&mix);
    journal.Feed().Push(Event(999999, 0));
    journal.Flush(&mix);
    EXPECT_FALSE(journal.Writing());
  }
  const CJournalContents cut = ReadJournal(path);
  EXPECT_EQ(cut.events.size(), kJournalFeedCapacity + 1);
  EXPECT_EQ(cut.events.back().time, kJournalFeedCapacity);
}

}  // namespace
}  // namespace tavrin::song
