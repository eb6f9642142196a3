// The recording journal: while a performance is recorded its events are
// written, as they come, to a file in the program home
// (journal/recording.tpj), so that a crash or a power cut loses at most
// the last second of it. A clean end of the recording's life (the mix
// saved, or its changes given up) removes the file; one left behind is
// offered back at the next start. The format is in docs/journal.md.
#pragma once

#include "song/document/MixDocument.h"
#include "song/recording/JournalFeed.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace tavrin::song {

class CSessionList;

// The journal's folder under the program home and the file a recording
// writes there. Journals kept aside (a left one that a new recording
// would have replaced) are named recording-kept-N.tpj beside it.
inline constexpr const char* kJournalFolder = "journal";
inline constexpr const char* kJournalFileName = "recording.tpj";
inline constexpr const char* kJournalExtension = ".tpj";
std::string JournalFolder(const std::string& home);
std::string JournalPath(const std::string& home);
// Every journal in the home's journal folder, recording.tpj first, then
// the kept ones by name.
std::vector<std::string> JournalFiles(const std::string& home);

// The longest mix path and name a header holds.
inline constexpr uint32_t kJournalLongestPath = 4096;
inline constexpr uint32_t kJournalLongestName = 1024;

struct CJournalHeader {
  // The mix the performance was recorded over, as an absolute path (empty:
  // a mix never saved), and its name.
  std::string mixPath;
  std::string mixName;
  // When the recording began, in seconds since 1970 (UTC).
  int64_t recordedAt = 0;
};

struct CJournalEvent {
  uint32_t time = 0;
  int16_t kind = 0;
  int16_t slot = 0;
  uint16_t state = 0;
  double realValue = 0.0;
};

struct CJournalContents {
  enum class Status {
    // No file there (or it cannot be opened).
    missing,
    // The file is not a journal: no header, or one that fails its check.
    foreign,
    // A header that checks; the events below are every whole record that
    // checks, in order.
    read,
  };
  Status status = Status::missing;
  CJournalHeader header;
  std::vector<CJournalEvent> events;
  // Whole records that failed their check (skipped), and whether a part
  // record ends the file (a cut tail, ignored).
  size_t damaged = 0;
  bool cut = false;
};

// Reads the journal at path. Every read is bounded by the file's bytes;
// nothing is thrown for bad bytes.
CJournalContents ReadJournal(const std::string& path);

// The recording's list becomes the journal's events, ready to replay
// (noPerformance 0 when there is an event). Raises CMemoryException when
// there is no memory for them (the list is then cleared).
void RestorePerformance(CSessionList& list, const std::vector<CJournalEvent>& events);

// The writing side of a recording's journal. The recorder pushes into
// Feed() from the thread that runs the service pass; Flush, on the window's
// (or the headless) loop, writes what it holds. Every other call is on
// that loop's thread too.
class CRecordingJournal final : public CSettleListener {
 public:
  explicit CRecordingJournal(std::string journalPath);
  ~CRecordingJournal();
  CRecordingJournal(const CRecordingJournal&) = delete;
  CRecordingJournal& operator=(const CRecordingJournal&) = delete;

  CJournalFeed& Feed() { return feed; }
  const std::string& Path() const { return path; }

  // Writes what the feed holds, at once (a begin makes a new journal file
  // naming `mix`, the mix recorded over; a discard removes it), and makes
  // the written bytes durable (fdatasync) at most once a second and at
  // least once in every second that wrote any. Call it from every turn of
  // the loop; it costs nothing when there is nothing to do. A journal left
  // by an earlier run at the path is first moved aside (kept), never
  // replaced. A write that fails is logged, and the journal keeps what it
  // has written.
  void Flush(const CMixDocument* mix);
  // The recording's life has ended cleanly: what the feed holds is
  // dropped and the journal this object wrote (or adopted) is removed.
  void Discard();
  // The journal `file` (this one's path or a kept one) now belongs to this
  // run: its performance was recovered into the open mix, so it goes when
  // that mix settles or a new recording replaces the performance.
  void Adopt(const std::string& file);
  // CSettleListener: the mix was saved or its changes given up.
  void MixSettled() override { Discard(); }

  // Whether a journal file of this run is open for writing.
  bool Writing() const { return fd >= 0; }

 private:
  void Begin(const CMixDocument* mix, uint16_t recording);
  void Append(const CJournalEntry& entry);
  // Closes and removes the files this run owns.
  void Remove();
  void Close();
  bool WriteAll(const void* bytes, size_t count);
  void Sync(bool force);
  void Stop(const std::string& why);

  std::string path;
  CJournalFeed feed;
  int fd = -1;
  // Whether the file at the path is this run's (written or adopted).
  bool owned = false;
  // A kept journal whose performance was recovered (empty: none).
  std::string adopted;
  // The recording being written, the check of its header, the next
  // record's number.
  uint16_t recording = 0;
  uint32_t headerCheck = 0;
  uint32_t sequence = 0;
  // Written since the last fdatasync, and when that was.
  bool unsynced = false;
  std::chrono::steady_clock::time_point lastSync{};
};

}  // namespace tavrin::song
