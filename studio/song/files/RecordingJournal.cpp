/*
 * Keeps a recording in an append-only file as its events arrive, and reads such files back. Flush
 * drains the feed: a begin entry makes Begin start a new file with a checksummed header, event
 * entries become fixed-size records through Append, and a discard entry removes the file. Stop,
 * Close and Remove end the writing, and `fd` being negative means nothing is being written.
 * Reading is separate and needs no writer object: JournalFiles finds the files, ReadJournal
 * decodes one, and RestorePerformance puts its events into a session list.
 */
#include "song/files/RecordingJournal.h"

#include "core/Exceptions.h"
#include "platform/Log.h"
#include "song/document/SessionList.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <new>
#include <system_error>

namespace tavrin::song {

namespace {

constexpr std::array<char, 4> kMagic = {'T', 'P', 'J', '1'};
constexpr uint16_t kFormat = 1;
// Magic 4, format 2, record size 2, time 8, path length 4 and name length 4 make 24 bytes. The two
// texts and a 4-byte check follow.
constexpr size_t kHeaderFixedBytes = 24;
// Sequence 4, time 4, kind 2, slot 2, state 2, zero 2, real value 8 and check 4 make 28 bytes; the
// check covers the first 24. ReadJournal and Append must agree on these offsets.
constexpr size_t kRecordBytes = 28;
constexpr size_t kRecordCheckedBytes = 24;
constexpr auto kSyncInterval = std::chrono::seconds(1);

// CRC-32 (the polynomial of zip and PNG), over a run of bytes.
uint32_t Crc32(uint32_t crc, const uint8_t* bytes, size_t count) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> made{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      made[n] = c;
    }
    return made;
  }();
  // Inverting on entry and again on return lets calls be chained: passing the result for one run
  // as `crc` for the next gives the checksum of both runs joined. RecordCheck relies on this.
  crc = ~crc;
  for (size_t i = 0; i < count; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// Numbers are stored low byte first, one byte at a time, so the file does not depend on the
// machine's byte order or alignment. For example, 28 is stored as 1C 00.
void Put16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}
void Put32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
void Put64(uint8_t* at, uint64_t value) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
uint16_t Get16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }
uint32_t Get32(const uint8_t* at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}
uint64_t Get64(const uint8_t* at) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}

// A record's check covers the header's check too, so a record copied from
// another journal does not pass.
uint32_t RecordCheck(uint32_t headerCheck, const uint8_t* record) {
  uint8_t seed[4];
  Put32(seed, headerCheck);
  return Crc32(Crc32(0, seed, sizeof seed), record, kRecordCheckedBytes);
}

std::string Join(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

}  // namespace

std::string JournalFolder(const std::string& home) { return Join(home, kJournalFolder); }
std::string JournalPath(const std::string& home) { return Join(JournalFolder(home), kJournalFileName); }

// A folder that is missing or cannot be listed gives an empty result. The current journal comes
// first when present; the others follow in text order, so "-10" sorts before "-2".
std::vector<std::string> JournalFiles(const std::string& home) {
  std::vector<std::string> kept;
  std::error_code error;
  const std::string main = JournalPath(home);
  bool mainThere = false;
  for (auto it = std::filesystem::directory_iterator(JournalFolder(home), error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    std::error_code step;
    if (!it->is_regular_file(step) || it->path().extension() != kJournalExtension) continue;
    if (it->path().filename() == kJournalFileName) {
      mainThere = true;
    } else {
      kept.push_back(it->path().string());
    }
  }
  std::sort(kept.begin(), kept.end());
  if (mainThere) kept.insert(kept.begin(), main);
  return kept;
}

CJournalContents ReadJournal(const std::string& path) {
  CJournalContents contents;
  std::ifstream file(path, std::ios::binary);
  if (!file) return contents;
  // From here each early return reports a file that opened but is not a usable journal; the status
  // changes only once the header's check matches.
  contents.status = CJournalContents::Status::foreign;
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(path, error);
  if (error || size < kHeaderFixedBytes + 4) return contents;

  std::vector<uint8_t> header(kHeaderFixedBytes);
  if (!file.read(reinterpret_cast<char*>(header.data()), static_cast<std::streamsize>(header.size()))) {
    return contents;
  }
  if (!std::equal(kMagic.begin(), kMagic.end(), header.begin()) || Get16(&header[4]) != kFormat ||
      Get16(&header[6]) != kRecordBytes) {
    return contents;
  }
  const uint32_t pathBytes = Get32(&header[16]);
  const uint32_t nameBytes = Get32(&header[20]);
  // The lengths are bounded before the buffer grows, so a corrupt length cannot cause a huge
  // allocation or a read past the end of the file.
  if (pathBytes > kJournalLongestPath || nameBytes > kJournalLongestName ||
      size < kHeaderFixedBytes + pathBytes + nameBytes + 4) {
    return contents;
  }
  header.resize(kHeaderFixedBytes + pathBytes + nameBytes + 4);
  if (!file.read(reinterpret_cast<char*>(header.data() + kHeaderFixedBytes),
                 static_cast<std::streamsize>(header.size() - kHeaderFixedBytes))) {
    return contents;
  }
  const size_t checked = header.size() - 4;
  const uint32_t headerCheck = Get32(&header[checked]);
  if (Crc32(0, header.data(), checked) != headerCheck) return contents;

  contents.status = CJournalContents::Status::read;
  contents.header.recordedAt = static_cast<int64_t>(Get64(&header[8]));
  const char* text = reinterpret_cast<const char*>(header.data() + kHeaderFixedBytes);
  contents.header.mixPath.assign(text, pathBytes);
  contents.header.mixName.assign(text + pathBytes, nameBytes);

  // Each record stands at its own place: a damaged one is skipped and the
  // ones after it still count, as long as each is whole and checks.
  const uintmax_t recordBytes = size - header.size();
  const uintmax_t whole = recordBytes / kRecordBytes;
  // With 60 bytes after the header, two whole records (56 bytes) are read and the 4 left over mark
  // the journal as cut, as when a write stopped midway.
  contents.cut = recordBytes % kRecordBytes != 0;
  uint8_t record[kRecordBytes];
  for (uintmax_t index = 0; index < whole; ++index) {
    if (!file.read(reinterpret_cast<char*>(record), kRecordBytes)) break;
    // The stored sequence must equal the record's place in the file, which rejects an intact
    // record standing at the wrong place.
    if (Get32(&record[24]) != RecordCheck(headerCheck, record) || Get32(&record[0]) != index ||
        Get16(&record[14]) != 0) {
      ++contents.damaged;
      continue;
    }
    CJournalEvent event;
    event.time = Get32(&record[4]);
    event.kind = static_cast<int16_t>(Get16(&record[8]));
    event.slot = static_cast<int16_t>(Get16(&record[10]));
    event.state = Get16(&record[12]);
    const uint64_t bits = Get64(&record[16]);
    // The bits are copied, not converted, so the real value comes back exactly as Append stored
    // it.
    std::memcpy(&event.realValue, &bits, sizeof bits);
    try {
      contents.events.push_back(event);
    } catch (const std::bad_alloc&) {
      // When memory runs out, the events read so far are still returned.
      break;
    }
  }
  return contents;
}

// Replaces the list's content. If an append throws, the list is left empty rather than half
// filled, and the exception goes on to the caller.
void RestorePerformance(CSessionList& list, const std::vector<CJournalEvent>& events) {
  list.Clear();
  try {
    for (const CJournalEvent& event : events) {
      list.Append(event.time, event.kind, event.slot, event.state, event.realValue);
    }
  } catch (...) {
    list.Clear();
    throw;
  }
  list.noPerformance = list.EventCount() > 0 ? 0 : 1;
  list.loaded = 1;
  list.Rewind();
}

CRecordingJournal::CRecordingJournal(std::string journalPath) : path(std::move(journalPath)) {}

// Closes without removing, so the file stays on disk for a later run to find.
CRecordingJournal::~CRecordingJournal() { Close(); }

void CRecordingJournal::Flush(const CMixDocument* mix) {
  // The entries the ring holds now all came before the loss, up to a
  // begin of a later recording.
  int lost = feed.TakeOverflow();
  // Acts on a loss at most once, since it resets `lost`. It runs before a begin entry is handled,
  // so the loss is charged to the earlier recording and not to the new one, and once more after
  // the loop in case no begin came.
  auto endAtLoss = [&] {
    if (lost == CJournalFeed::kEventsLost && fd >= 0) {
      Stop("events came faster than they were written; it holds the recording up to then");
    } else if (lost == CJournalFeed::kBeginLost) {
      Remove();
    }
    lost = CJournalFeed::kNothingLost;
  };
  while (std::optional<CJournalEntry> entry = feed.Pop()) {
    switch (entry->what) {
      case JournalEntryKind::begin:
        endAtLoss();
        Begin(mix, entry->recording);
        break;
      case JournalEntryKind::discard:
        if (entry->recording == recording) Remove();
        break;
      case JournalEntryKind::event:
        if (entry->recording != recording) {
          // A recording whose begin never arrived: the journal holds the
          // one before, which that recording replaced.
          if (fd >= 0) Remove();
          break;
        }
        // After a failed open or write the rest of this recording's events are dropped here, until
        // the next begin opens a file again.
        if (fd >= 0) Append(*entry);
        break;
    }
  }
  endAtLoss();
  Sync(false);
}

void CRecordingJournal::Begin(const CMixDocument* mix, uint16_t newRecording) {
  // The new recording replaced the performance the journal held.
  Remove();
  // Set before the file is opened, so that even if opening fails this recording's events and
  // discard are still recognised.
  recording = newRecording;
  sequence = 0;
  std::error_code error;
  if (std::filesystem::exists(path, error)) {
    // A journal of an earlier run that was not recovered: kept aside.
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    for (int n = 1; n < 10000; ++n) {
      const std::filesystem::path aside = folder / ("recording-kept-" + std::to_string(n) + kJournalExtension);
      if (std::filesystem::exists(aside, error)) continue;
      std::filesystem::rename(path, aside, error);
      platform::WriteLog("recording journal: the one left by an earlier run is kept as " + aside.string() +
                         (error ? " (it could not be moved: " + error.message() + ")" : std::string()));
      break;
    }
  }
  // Stays false until the open succeeds, so Remove cannot delete a file this object did not make.
  owned = false;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    platform::WriteLog("recording journal: cannot make " + path + ": " + std::strerror(errno));
    return;
  }
  owned = true;

  std::string mixPath;
  std::string mixName;
  if (mix != nullptr) {
    if (!mix->SavePath().empty()) {
      mixPath = std::filesystem::absolute(mix->SavePath(), error).lexically_normal().string();
      if (error) mixPath = mix->SavePath();
    }
    mixName = mix->MixName();
  }
  // Both texts are trimmed to the limits ReadJournal enforces; a longer one would make it refuse
  // the whole journal.
  mixPath.resize(std::min<size_t>(mixPath.size(), kJournalLongestPath));
  mixName.resize(std::min<size_t>(mixName.size(), kJournalLongestName));
  std::vector<uint8_t> header(kHeaderFixedBytes + mixPath.size() + mixName.size() + 4);
  std::copy(kMagic.begin(), kMagic.end(), header.begin());
  Put16(&header[4], kFormat);
  Put16(&header[6], kRecordBytes);
  Put64(&header[8], static_cast<uint64_t>(std::time(nullptr)));
  Put32(&header[16], static_cast<uint32_t>(mixPath.size()));
  Put32(&header[20], static_cast<uint32_t>(mixName.size()));
  std::copy(mixPath.begin(), mixPath.end(), header.begin() + kHeaderFixedBytes);
  std::copy(mixName.begin(), mixName.end(), header.begin() + static_cast<std::ptrdiff_t>(kHeaderFixedBytes + mixPath.size()));
  const size_t checked = header.size() - 4;
  headerCheck = Crc32(0, header.data(), checked);
  Put32(&header[checked], headerCheck);
  if (!WriteAll(header.data(), header.size())) return;
  // The new file's name, made durable once with its folder.
  Sync(true);
  const int folder = ::open(std::filesystem::path(path).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
}

void CRecordingJournal::Append(const CJournalEntry& entry) {
  // Zero-filled so that bytes 14 and 15, which no field uses, are zero as ReadJournal requires.
  uint8_t record[kRecordBytes] = {};
  Put32(&record[0], sequence);
  Put32(&record[4], entry.time);
  Put16(&record[8], static_cast<uint16_t>(entry.kind));
  Put16(&record[10], static_cast<uint16_t>(entry.slot));
  Put16(&record[12], entry.state);
  uint64_t bits = 0;
  std::memcpy(&bits, &entry.realValue, sizeof bits);
  Put64(&record[16], bits);
  Put32(&record[24], RecordCheck(headerCheck, record));
  // The number advances only after a complete write, which keeps it equal to the record's place in
  // the file.
  if (WriteAll(record, sizeof record)) ++sequence;
}

// Continues after a short write and retries one interrupted by a signal. Any other failure stops
// the journal, so after false `fd` is closed.
bool CRecordingJournal::WriteAll(const void* bytes, size_t count) {
  const auto* at = static_cast<const uint8_t*>(bytes);
  while (count > 0) {
    const ssize_t wrote = ::write(fd, at, count);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      Stop(std::string("a write failed: ") + std::strerror(errno));
      return false;
    }
    at += wrote;
    count -= static_cast<size_t>(wrote);
  }
  unsynced = true;
  return true;
}

void CRecordingJournal::Sync(bool force) {
  if (fd < 0 || !unsynced) return;
  const auto now = std::chrono::steady_clock::now();
  // Within a second of the last sync `unsynced` stays set, so a later Flush or Close still syncs
  // the data.
  if (!force && now - lastSync < kSyncInterval) return;
  lastSync = now;
  // Cleared before the call so that, if it fails, the Close inside Stop does not try to sync
  // again.
  unsynced = false;
  if (::fdatasync(fd) != 0) Stop(std::string("fdatasync failed: ") + std::strerror(errno));
}

// Ends writing but leaves the file and `owned` alone: what was written stays readable, and Remove
// can still delete it later.
void CRecordingJournal::Stop(const std::string& why) {
  platform::WriteLog("recording journal " + path + ": " + why + "; nothing more is written to it");
  Close();
}

void CRecordingJournal::Close() {
  if (fd < 0) return;
  if (unsynced) ::fdatasync(fd);
  unsynced = false;
  ::close(fd);
  fd = -1;
}

void CRecordingJournal::Discard() {
  // Waiting entries are thrown away first; otherwise a queued begin would create the journal again
  // at the next Flush.
  while (feed.Pop()) {
  }
  Remove();
}

void CRecordingJournal::Remove() {
  Close();
  // Deletes the journal made at `path`, if owned, and an adopted file. An empty name stands for
  // nothing to delete.
  for (const std::string& file : {owned ? path : std::string(), adopted}) {
    if (file.empty()) continue;
    std::error_code error;
    std::filesystem::remove(file, error);
    if (error) platform::WriteLog("recording journal: cannot remove " + file + ": " + error.message());
  }
  owned = false;
  adopted.clear();
}

// Takes charge of an existing journal without writing to it, so the next Begin, Discard or
// matching discard entry removes it. For the file at `path`, this also keeps Begin from setting it
// aside as a leftover.
void CRecordingJournal::Adopt(const std::string& file) {
  Close();
  if (file == path) {
    owned = true;
  } else {
    adopted = file;
  }
}

}  // namespace tavrin::song
