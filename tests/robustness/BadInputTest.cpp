// Every file type the program reads, broken in every way that matters to its
// reader: cut short anywhere, counts and lengths far beyond the file, versions
// it does not read, other class names and schemas, sound files without
// channels or rate. The rows go into docs/robustness.md.

#include "BadInputTable.h"

#include "core/Archive.h"
#include "core/Exceptions.h"
#include "core/MemFile.h"
#include "core/VGlobal.h"
#include "core/WavSample.h"
#include "core/tests/SoundFixtures.h"
#include "panel/Display.h"
#include "panel/GraphicDD.h"
#include "panel/GraphicsArchive.h"
#include "platform/HostUi.h"
#include "platform/Log.h"
#include "platform/testing/ScriptedHostUi.h"
#include "song/document/SessionList.h"
#include "song/files/MixFile.h"
#include "song/files/MixOpening.h"
#include "song/play/Song.h"
#include "song/settings/Performance.h"
#include "song/settings/Preferences.h"
#include "song/tests/SongSupport.h"
#include "tracks/TrackAdapt.h"
#include "tracks/TrackFile.h"
#include "tracks/Trk.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace tavrin::robustness {
namespace {

namespace fs = std::filesystem;
using core::testing::CanonicalWav;
using core::testing::Pcm16;
using core::testing::Ramp16;

void DropLine(std::string_view) {}

// The scratch folder, the host UI and the pool every load of this test uses;
// the decoder's complaints about the broken sound files stay out of the log.
struct Scratch {
  Scratch() {
    previousHost = platform::SetHost(&ui);
    platform::SetLogSink(DropLine);
    EXPECT_TRUE(pool.ReserveMemoryPool(4 << 20));
    fs::create_directories(folder.path / "home" / "drivers");
    fs::create_directories(folder.path / "wav");
  }
  ~Scratch() { platform::SetHost(previousHost); }
  std::string Put(const std::string& name, const Bytes& bytes) const {
    std::ofstream(folder.File(name), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return folder.File(name);
  }
  std::string Home() const { return (folder.path / "home").string() + "/"; }
  std::string WavFolder() const { return (folder.path / "wav").string() + "/"; }
  // The last message as "title: text", or "none".
  std::string Message() const {
    if (ui.messages.empty()) return "none";
    return ui.messages.back().title + ": " + ui.messages.back().text;
  }
  // "all back" when the pool has its bytes back (free chunks are merged
  // only where the program merges them) and no track pool is left.
  std::string Memory(uint32_t freeBefore, int poolsBefore) const {
    if (pool.FreeBytes() != freeBefore) {
      return std::to_string(freeBefore - pool.FreeBytes()) + " pool bytes kept";
    }
    if (tracks::CTrk::LivePools() != poolsBefore) return "a track pool kept";
    return "all back";
  }

  core::testing::TempFolder folder;
  platform::CScriptedHostUi ui;
  platform::HostUi* previousHost = nullptr;
  core::CVGlobal pool;
};

Scratch& TheScratch() {
  static Scratch scratch;
  return scratch;
}

std::string ArchiveCause(core::CArchiveException::Cause cause) {
  switch (cause) {
    case core::CArchiveException::generic: return "bad data";
    case core::CArchiveException::badIndex: return "bad object index";
    case core::CArchiveException::badClass: return "bad class";
    case core::CArchiveException::badSchema: return "bad schema";
    case core::CArchiveException::endOfFile: return "end of file";
    case core::CArchiveException::writeOnly: return "write only";
    case core::CArchiveException::readOnly: return "read only";
  }
  return "?";
}

// Runs read over the bytes on memory, through an archive with a buffer of
// bufferBytes, and names the kind of failure.
template <class Read>
std::string ReadResult(const Bytes& input, Read read,
                       uint32_t bufferBytes = core::CArchive::kDefaultBufferSize) {
  core::CMemFile file(input.data(), static_cast<uint32_t>(input.size()));
  try {
    core::CArchive archive(file, core::CArchive::load, bufferBytes);
    read(archive);
    return "read";
  } catch (const core::CArchiveException& failure) {
    return "archive (" + ArchiveCause(failure.cause) + ")";
  } catch (const core::CFileException&) {
    return "file";
  } catch (const core::CMemoryException&) {
    return "memory";
  } catch (const core::CGeneralException&) {
    return "other";
  } catch (const std::exception& failure) {
    return std::string("not one of the four kinds: ") + failure.what();
  }
}

template <class Record>
Bytes Stored(Record& record) {
  core::CMemFile file;
  core::CArchive archive(file, core::CArchive::store);
  record.Serialize(archive);
  archive.Close();
  return Bytes(file.Data(), file.Data() + file.UsedLength());
}

// Big-endian bytes of value, zeros above its eight bytes.
Bytes Be(uint64_t value, int width) {
  Bytes bytes;
  for (int i = width - 1; i >= 0; --i) bytes.push_back(i < 8 ? static_cast<uint8_t>(value >> (8 * i)) : 0);
  return bytes;
}

// ---- Track file -----------------------------------------------------------

// A track imported from a short sound file, with a second sample, as the
// program writes it.
Bytes GoodTrack() {
  Scratch& scratch = TheScratch();
  std::string wav = scratch.Put("source.wav", CanonicalWav(44100, 1, 16, Pcm16(Ramp16(24))));
  tracks::CTrk track;
  EXPECT_EQ(track.ImportWav(wav, 120.0f, scratch.WavFolder()), core::kWavLoaded);
  {
    core::CPoolScope scope(*track.ContentsPool());
    track.samples.Add(core::PoolPtr<core::CSample>(track.samples.at(0)->Duplicate(nullptr, 0)));
  }
  std::string at = scratch.folder.File("good.trk");
  EXPECT_TRUE(tracks::WriteTrackFile(track, at));
  std::ifstream in(at, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::vector<Malformation> BrokenTracks(const Bytes& good) {
  // The layout the writer gives it: 80 bytes of settings, the main track
  // block, the direction track block, the extras, the sample array.
  core::CMemFile file(good.data(), static_cast<uint32_t>(good.size()));
  core::CArchive archive(file, core::CArchive::load);
  tracks::CTrk track;
  track.Serialize(archive);
  const size_t mainAt = 80;
  const size_t directionAt = mainAt + Stored(*track.track).size();
  const Bytes direction = Stored(*track.directionTrack);
  const uint32_t directionUsed = static_cast<uint32_t>(direction[6] | direction[7] << 8 | direction[8] << 16 |
                                                       direction[9] << 24);
  const size_t nameAt = directionAt + 16 + directionUsed + 11;
  const size_t arrayAt = directionAt + direction.size() + 8 * tracks::kExtraValues + 2 * tracks::kExtraWords;
  const size_t sampleAt = arrayAt + 2 + 13;
  // The data block follows 30 bytes of settings and the two 80-byte names;
  // it is the block size long.
  const size_t blockAt = sampleAt + 30 + 160;
  const uint32_t blockBytes = static_cast<uint32_t>(good[sampleAt] | good[sampleAt + 1] << 8 |
                                                    good[sampleAt + 2] << 16 | good[sampleAt + 3] << 24);
  const size_t secondTagAt = blockAt + blockBytes;
  EXPECT_EQ(good[0], 8);
  EXPECT_EQ(std::string(good.begin() + arrayAt + 8, good.begin() + arrayAt + 15), "CSample");
  EXPECT_EQ(good[arrayAt + 4], 9);
  EXPECT_EQ(good[nameAt], track.directionTrack->userName.size());
  EXPECT_EQ(good[arrayAt], 2);
  EXPECT_EQ(good[secondTagAt + 1], 0x80);

  return {
      CutAtEveryOffset(good),
      EveryWordBut(good, "version word outside 4 to 8", 0, 4, 8),
      WithValue(good, "memory estimate FFFFFFFF", 2, 4, 0xFFFFFFFF),
      WithValue(good, "main sequence capacity FFFFFFFF", mainAt + 2, 4, 0xFFFFFFFF),
      WithValue(good, "main sequence length FFFFFFFF", mainAt + 6, 4, 0xFFFFFFFF),
      WithValue(good, "direction sequence capacity FFFFFFFF", directionAt + 2, 4, 0xFFFFFFFF),
      WithValue(good, "direction sequence length FFFFFFFF", directionAt + 6, 4, 0xFFFFFFFF),
      Patched(good, "direction sequence capacity and length 7FFFFFFF", directionAt + 2,
              {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F}),
      WithValue(good, "direction name length FE", nameAt, 1, 0xFE),
      Patched(good, "direction name length FFFE (16-bit form)", nameAt, {0xFF, 0xFE, 0xFF}),
      WithValue(good, "sample count FFFE", arrayAt, 2, 0xFFFE),
      Patched(good, "sample count FFFFFFFF (32-bit form)", arrayAt, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
      WithValue(good, "sample count 1 of 2", arrayAt, 2, 1),
      WithValue(good, "sample count 0", arrayAt, 2, 0),
      WithValue(good, "class name length FFFF", arrayAt + 6, 2, 0xFFFF),
      WithValue(good, "class name CSamplf", arrayAt + 14, 1, 'f'),
      WithValue(good, "class schema 8", arrayAt + 4, 2, 8),
      WithValue(good, "class schema 10", arrayAt + 4, 2, 10),
      WithValue(good, "object tag 8001 for a class not yet named", arrayAt + 2, 2, 0x8001),
      WithValue(good, "second object tag 8002 (no such class)", secondTagAt, 2, 0x8002),
      WithValue(good, "second object tag 7FFF (an object reference)", secondTagAt, 2, 0x7FFF),
      WithValue(good, "sample block size FFFFFFFF", sampleAt, 4, 0xFFFFFFFF),
      WithValue(good, "sample block size 0", sampleAt, 4, 0),
      WithValue(good, "sample PCM length FFFFFFFF", blockAt + 16, 4, 0xFFFFFFFF),
  };
}

// The reader, as a mix loads a track: into the current pool.
void ReadTrack(const Bytes& input, Outcome& out) {
  Scratch& scratch = TheScratch();
  const int poolsBefore = tracks::CTrk::LivePools();
  core::CPoolScope scope(scratch.pool);
  const uint32_t freeBefore = scratch.pool.FreeBytes();
  {
    tracks::CTrk track;
    track.ClearOwnsPool();
    out.result = ReadResult(input, [&](core::CArchive& archive) { track.Serialize(archive); });
    const bool empty = track.samples.empty() && track.track == nullptr &&
                       track.directionTrack == nullptr && track.pool == nullptr;
    out.record = out.result == "read" ? "read" : empty ? "empty" : "partly loaded";
  }
  out.memory = scratch.Memory(freeBefore, poolsBefore);
}

// The command, as the Load Track dialog loads one: into a pool of its own.
void LoadTrack(const Bytes& input, Outcome& out) {
  Scratch& scratch = TheScratch();
  const int poolsBefore = tracks::CTrk::LivePools();
  const uint32_t freeBefore = scratch.pool.FreeBytes();
  std::string at = scratch.Put("bad.trk", input);
  scratch.ui.messages.clear();
  std::unique_ptr<tracks::CTrk> track = tracks::LoadTrackFile(at, false);
  track.reset();
  out.message = scratch.Message();
  if (out.memory == "all back") out.memory = scratch.Memory(freeBefore, poolsBefore);
}

// ---- Performance data -----------------------------------------------------

Bytes GoodPerformance() {
  song::CPerformance low;
  low.LoadLowPreset();
  return Stored(low);
}

std::vector<Malformation> BrokenPerformance(const Bytes& good) {
  return {CutAtEveryOffset(good), EveryWordBut(good, "version word outside 1 to 3", 0, 1, 3)};
}

std::string RecordState(bool same, bool read) {
  if (read) return same ? "read, unchanged" : "read";
  return same ? "as before" : "changed";
}

void ReadPerformance(const Bytes& input, Outcome& out) {
  song::CPerformance record;
  const song::CPerformance before = record;
  out.result = ReadResult(input, [&](core::CArchive& archive) { record.Serialize(archive); });
  out.record = RecordState(record == before, out.result == "read");
  out.memory = "not pooled";
}

// The command reads the file into the record in use.
void LoadPerformance(const Bytes& input, Outcome& out) {
  Scratch& scratch = TheScratch();
  song::CPerformance current;
  std::string at = scratch.Put("bad.pfm", input);
  scratch.ui.messages.clear();
  song::ReadPerformanceFile(at, current);
  out.message = scratch.Message();
}

// ---- Preferences ----------------------------------------------------------

Bytes GoodPreferences() {
  song::CPreferences defaults("/h/");
  return Stored(defaults);
}

std::vector<Malformation> BrokenPreferences(const Bytes& good) {
  // Twelve settings (38 bytes), then the directories: a stored string and
  // a pan each.
  const song::CPreferences defaults("/h/");
  const size_t firstAt = 38;
  size_t lastAt = firstAt;
  for (const auto& entry : defaults.directories) lastAt += 1 + entry.path.size() + 1;
  lastAt += 2;
  EXPECT_EQ(good[firstAt], defaults.directories[0].path.size());
  EXPECT_EQ(lastAt + 1 + defaults.performanceFile.size(), good.size());
  return {
      CutAtEveryOffset(good),
      EveryWordBut(good, "version word outside 2 to 5", 0, 2, 5),
      WithValue(good, "first directory length FE", firstAt, 1, 0xFE),
      Patched(good, "first directory length FFFE (16-bit form)", firstAt, {0xFF, 0xFE, 0xFF}),
      Patched(good, "first directory length FFFFFFFF (32-bit form)", firstAt,
              {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
      WithValue(good, "performance file name length FE", lastAt, 1, 0xFE),
  };
}

void ReadPreferences(const Bytes& input, Outcome& out) {
  song::CPreferences record("/h/");
  record.fadeOutBeats = 3;
  const song::CPreferences before = record;
  out.result = ReadResult(input, [&](core::CArchive& archive) { record.Serialize(archive); });
  out.record = RecordState(record == before, out.result == "read");
  out.memory = "not pooled";
}

// The command at start-up: a file that does not read gives the plain
// defaults.
void LoadPreferences(const Bytes& input, Outcome& out) {
  Scratch& scratch = TheScratch();
  song::CPreferences current(scratch.Home());
  current.fadeOutBeats = 3;
  song::CPerformance performance;
  scratch.Put("home/drivers/Default.prf", input);
  scratch.ui.messages.clear();
  current.LoadPreferences(scratch.Home(), performance);
  out.message = scratch.Message();
  if (out.message != "none" && current == song::CPreferences(scratch.Home())) {
    out.message += " (then the plain defaults)";
  }
}

// ---- Recorded performance block ------------------------------------------

void Record(song::CSessionList& list, int events) {
  for (int i = 0; i < events; ++i) {
    list.Append(static_cast<uint32_t>(480 * i), static_cast<int16_t>(1 + i % 5),
                static_cast<int16_t>(i), static_cast<uint16_t>(0x10 + i), 0.25 * i);
  }
}

Bytes GoodSession() {
  song::CSessionList list;
  Record(list, 3);
  return Stored(list);
}

std::vector<Malformation> BrokenSessions(const Bytes& good) {
  // The count, the first event's tag (FFFF, schema, name length, the 12
  // characters of "CTavrinEvent") and 20 bytes, then the tag 8001 and 20
  // bytes for each other event, then the version word.
  const size_t firstEventAt = 2 + 6 + 12;
  const size_t secondTagAt = firstEventAt + 20;
  const size_t versionAt = good.size() - 2;
  EXPECT_EQ(std::string(good.begin() + 8, good.begin() + 20), "CTavrinEvent");
  EXPECT_EQ(good[secondTagAt + 1], 0x80);
  EXPECT_EQ(versionAt, 2 + 6 + 12 + 3 * 20 + 2 * 2);
  return {
      CutAtEveryOffset(good),
      WithValue(good, "event count FFFE", 0, 2, 0xFFFE),
      Patched(good, "event count FFFFFFFF (32-bit form)", 0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
      WithValue(good, "class name length FFFF", 6, 2, 0xFFFF),
      WithValue(good, "class name CTavrinEvenu", 19, 1, 'u'),
      WithValue(good, "class schema 0", 4, 2, 0),
      WithValue(good, "class schema 2", 4, 2, 2),
      WithValue(good, "object tag 8002 (no such class)", secondTagAt, 2, 0x8002),
      WithValue(good, "object tag 7FFF (an object reference)", secondTagAt, 2, 0x7FFF),
      EveryWordBut(good, "first event's version word other than 1", firstEventAt, 1, 1),
      EveryWordBut(good, "trailing version word other than 1", versionAt, 1, 1),
  };
}

void ReadSession(const Bytes& input, Outcome& out) {
  song::CSessionList list;
  Record(list, 2);
  static const Bytes before = Stored(list);
  const int32_t loadedBefore = list.loaded;
  const int32_t noPerformanceBefore = list.noPerformance;
  out.result = ReadResult(input, [&](core::CArchive& archive) { list.Serialize(archive); });
  const bool same = Stored(list) == before && list.loaded == loadedBefore &&
                    list.noPerformance == noPerformanceBefore;
  out.record = RecordState(same, out.result == "read");
  if (out.result == "read" && list.loaded == 0) out.record += ", not replayed";
  if (out.result == "read" && list.UnreadEventCount() != 0) out.record += ", events skipped";
  out.memory = "not pooled";
  list.Clear();
}

// Read inside a mix: the message is the one the mix's open command shows
// for what the block raised.
void LoadSession(const Bytes& input, Outcome& out) {
  out.message = "none";
  core::CMemFile file(input.data(), static_cast<uint32_t>(input.size()));
  song::CSessionList list;
  try {
    core::CArchive archive(file, core::CArchive::load);
    list.Serialize(archive);
  } catch (const std::exception& failure) {
    out.message = std::string(platform::kAppTitle) + ": " + std::string(song::MixReadFailureText(failure));
  }
  list.Clear();
}


// ---- Mix file and older song file ------------------------------------------

// What a read must not half-install in the song it reads into.
struct SongState {
  std::string mixName;
  float tempo = 0.0f;
  std::array<const tracks::CTrk*, song::kSlotCount> tracks{};
  std::array<std::string, song::kSlotCount> paths;
  size_t events = 0;
  bool operator==(const SongState&) const = default;
};

SongState StateOf(song::CSong& mix) {
  SongState state;
  state.mixName = mix.MixName();
  state.tempo = mix.Tempo();
  for (int s = 0; s < song::kSlotCount; ++s) {
    state.tracks[static_cast<size_t>(s)] = &mix.SlotTrack(s);
    state.paths[static_cast<size_t>(s)] = mix.SlotTrack(s).path;
  }
  state.events = mix.Performance().EventCount();
  return state;
}

// A mix as the program writes it: tracks (empty track files in the scratch
// folder) in the given slots and a recorded performance of events events.
Bytes MixBytes(const song::CPreferences& global, const std::string& name, float tempo,
               const std::vector<std::pair<int, std::string>>& slots, int events) {
  Scratch& scratch = TheScratch();
  song::CSong mix(global);
  mix.EditPreferences().autoPanning = 0;
  for (const auto& [slot, fileName] : slots) {
    const std::string path = scratch.folder.File(fileName);
    EXPECT_TRUE(tracks::WriteTrackFile(*song::testing::MakeTrack(path), path));
    mix.InstallTrack(song::testing::MakeTrack(path), slot);
  }
  {
    auto settings = mix.Settings();
    settings.mixName = name;
    settings.tempo = tempo;
    mix.SetSettings(settings);
  }
  mix.SetMixDirectoryFrom(scratch.folder.File("x.mix"));
  Record(mix.Performance(), events);
  return song::testing::StoredSong(mix);
}

// The song the readers on memory read into, which holds a previous mix
// (in a pool of its own, the size of an older song's), and the sessions the
// open commands run in, one with the previous mix open. Made once for the
// table, taken down with it.
struct SongFiles {
  SongFiles() : global(TheScratch().Home()) {
    Scratch& scratch = TheScratch();
    EXPECT_TRUE(pool.ReserveMemoryPool(song::kOldSongPoolBytes));
    previousMix = MixBytes(global, "Previous", 90.0f, {{2, "previous.trk"}}, 2);
    previousPath = scratch.Put("previous.mix", previousMix);
    MakeSong();
    freeWithPrevious = pool.FreeBytes();
    poolsWithPrevious = tracks::CTrk::LivePools();
    mixSession = std::make_unique<song::CMixSession>(global);
    mixSession->graphicsLoaded = true;
    OpenPrevious();
    songSession = std::make_unique<song::CMixSession>(global);
    songSession->graphicsLoaded = true;
    poolsWithPrevious = tracks::CTrk::LivePools();
  }
  ~SongFiles() {
    core::CPoolScope keep(*core::CurrentPool);
    {
      core::CPoolScope scope(pool);
      reading.reset();
    }
    mixSession.reset();
    songSession.reset();
  }
  SongFiles(const SongFiles&) = delete;
  SongFiles& operator=(const SongFiles&) = delete;

  // A new song in the pool with the previous mix read into it.
  void MakeSong() {
    core::CPoolScope scope(pool);
    reading.reset();
    reading = std::make_unique<song::CSong>(global);
    reading->PrepareRead(TheScratch().folder.path.string() + "/", std::nullopt, std::nullopt);
    song::testing::LoadSong(*reading, previousMix);
    EXPECT_EQ(reading->Loaded(), 1);
    before = StateOf(*reading);
  }
  // A mix read into an open one keeps the tracks of the slots it leaves
  // empty, so the previous mix goes into a new one.
  void OpenPrevious() {
    core::CPoolScope keep(*core::CurrentPool);
    EXPECT_EQ(mixSession->NewMix(false), 1);
    EXPECT_EQ(mixSession->LoadMixFile(previousPath), 1);
    mixBefore = StateOf(*mixSession->Song());
  }

  song::CPreferences global;
  core::CVGlobal pool;
  Bytes previousMix;
  std::string previousPath;
  std::unique_ptr<song::CSong> reading;
  SongState before;
  uint32_t freeWithPrevious = 0;
  int poolsWithPrevious = 0;
  std::unique_ptr<song::CMixSession> mixSession;
  SongState mixBefore;
  std::unique_ptr<song::CMixSession> songSession;
};


std::unique_ptr<SongFiles>& SongFilesSlot() {
  static std::unique_ptr<SongFiles> files;
  return files;
}

SongFiles& TheSongFiles() {
  std::unique_ptr<SongFiles>& files = SongFilesSlot();
  if (files == nullptr) files = std::make_unique<SongFiles>();
  return *files;
}

// The reader as the open commands run it, into the song that holds the
// previous mix. A read that raises nothing but leaves the song's loaded
// flag 0 (an older song file that stopped early) is a failure too. A song
// the read changed is made again, and only then is the pool compared.
void ReadSongFile(const Bytes& input, Outcome& out) {
  Scratch& scratch = TheScratch();
  SongFiles& files = TheSongFiles();
  {
    core::CPoolScope scope(files.pool);
    files.reading->PrepareRead(scratch.folder.path.string() + "/", std::nullopt, std::nullopt);
    out.result = ReadResult(
        input, [&](core::CArchive& archive) { files.reading->Serialize(archive); },
        core::CArchive::kSongBufferSize);
    if (out.result == "read" && files.reading->Loaded() == 0) out.result = "stopped early (not loaded)";
    const bool same = StateOf(*files.reading) == files.before;
    out.record = RecordState(same, out.result == "read");
    if (!same) files.MakeSong();
  }
  scratch.ui.messages.clear();
  out.memory = files.pool.FreeBytes() != files.freeWithPrevious
                   ? std::to_string(files.freeWithPrevious - files.pool.FreeBytes()) + " pool bytes kept"
               : tracks::CTrk::LivePools() != files.poolsWithPrevious ? "a track pool kept"
                                                                      : "all back";
}

// The mix open command, into the open previous mix; a failure must leave
// that mix as it was.
void OpenMixFile(const Bytes& input, Outcome& out) {
  Scratch& scratch = TheScratch();
  SongFiles& files = TheSongFiles();
  std::string at = scratch.Put("bad.mix", input);
  scratch.ui.messages.clear();
  int opened;
  {
    core::CPoolScope keep(*core::CurrentPool);
    opened = files.mixSession->LoadMixFile(at);
  }
  out.message = scratch.Message();
  if (opened == 0 && StateOf(*files.mixSession->Song()) != files.mixBefore) {
    out.record += ", the open mix changed";
  }
  if (opened == 1) files.OpenPrevious();
}

// The song file open command: a new song in a pool of its own.
void OpenSongFile(const Bytes& input, Outcome& out) {
  Scratch& scratch = TheScratch();
  SongFiles& files = TheSongFiles();
  std::string at = scratch.Put("bad.sng", input);
  scratch.ui.messages.clear();
  {
    core::CPoolScope keep(*core::CurrentPool);
    files.songSession->LoadSongFile(at);
  }
  out.message = scratch.Message();
}

uint32_t U32At(const Bytes& bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24);
}

Bytes GoodMix() {
  return MixBytes(TheSongFiles().global, "Good", 128.0f, {{0, "first.trk"}, {1, "second.trk"}}, 3);
}

std::vector<Malformation> BrokenMixes(const Bytes& good) {
  // The version, the two names, 20 bytes of settings, the mix folder, the
  // basic track's two names and the relative flag; then sixteen slot
  // entries (two names and 2164 bytes of settings), the recorded
  // performance (as in its own rows), the 54-byte parameter block, the
  // snapshots, the preferences and the trailer.
  const size_t nameAt = 2;
  const size_t folderAt = nameAt + 1 + good[nameAt] + 1 + good[nameAt + 1 + good[nameAt]] + 20;
  const size_t slotsAt = folderAt + 1 + good[folderAt] + 2 + 4;
  size_t at = slotsAt;
  std::vector<size_t> entryAt;
  for (int s = 0; s < song::kSlotCount; ++s) {
    entryAt.push_back(at);
    at += 1 + good[at];
    at += 1 + good[at];
    at += song::SlotSettingsBytes(song::kMixVersion);
  }
  const size_t performanceAt = at;
  const size_t secondTagAt = performanceAt + 2 + 6 + 12 + 20;
  const size_t blockAt = performanceAt + 2 + 6 + 12 + 3 * 20 + 2 * 2 + 2;
  const size_t preferencesAt =
      blockAt + midi::CMidiDelay::kStoredBytes + song::CPerformanceState::kWords * song::kSnapshotCount * 2;
  // The settings after the names: the tempo, four bytes, the beats per bar.
  const size_t beatsAt = folderAt - 20 + 8;
  EXPECT_EQ(U32At(good, 0) & 0xFFFF, song::kMixVersion);
  EXPECT_EQ(good[beatsAt], 4);
  EXPECT_EQ(std::string(good.begin() + nameAt + 1, good.begin() + nameAt + 5), "Good");
  EXPECT_EQ(std::string(good.begin() + entryAt[0] + 1, good.begin() + entryAt[0] + 10), "first.trk");
  EXPECT_EQ(good[entryAt[2]], 0);
  EXPECT_EQ(std::string(good.begin() + performanceAt + 8, good.begin() + performanceAt + 20), "CTavrinEvent");
  EXPECT_EQ(good[secondTagAt + 1], 0x80);
  EXPECT_EQ(U32At(good, blockAt + 2), 10u);
  EXPECT_EQ(good[preferencesAt + 38], TheSongFiles().global.directories[0].path.size());
  EXPECT_EQ(preferencesAt + Stored(TheSongFiles().global).size() + 14, good.size());
  {
    // The good mix finds its two track files.
    core::CPoolScope scope(TheSongFiles().pool);
    song::CSong check(TheSongFiles().global);
    song::testing::LoadSong(check, good);
    EXPECT_TRUE(!check.IsPlaceholder(0) && !check.IsPlaceholder(1) && check.IsPlaceholder(2));
    EXPECT_EQ(check.Performance().EventCount(), 3u);
  }

  // The cuts: every offset outside the slots' settings, and every 16th
  // offset inside them (the same check for the same missing bytes).
  std::vector<bool> inSettings(good.size(), false);
  for (size_t e = 0; e < entryAt.size(); ++e) {
    const size_t pathAt = entryAt[e] + 1 + good[entryAt[e]];
    const size_t settingsAt = pathAt + 1 + good[pathAt];
    const size_t end = e + 1 < entryAt.size() ? entryAt[e + 1] : performanceAt;
    for (size_t kept = settingsAt; kept < end; ++kept) inSettings[kept] = (kept - settingsAt) % 16 != 0;
  }
  std::vector<size_t> cuts;
  for (size_t kept = 0; kept < good.size(); ++kept) {
    if (!inSettings[kept]) cuts.push_back(kept);
  }

  return {
      CutAt(good, "cut at every offset (every 16th in the slots' settings)", cuts),
      EveryWordBut(good, "version word outside 27 to 30, other than 1 and 9", 0, 27, 30, {1, 9}),
      WithValue(good, "version word 1 (an older song file)", 0, 2, 1),
      WithValue(good, "version word 9 (an older song file)", 0, 2, 9),
      WithValue(good, "mix name length FE", nameAt, 1, 0xFE),
      Patched(good, "mix name length FFFE (16-bit form)", nameAt, {0xFF, 0xFE, 0xFF}),
      Patched(good, "mix name length FFFFFFFF (32-bit form)", nameAt, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
      WithValue(good, "beats per bar 0", beatsAt, 2, 0),
      WithValue(good, "tempo 7FC00000 (not a number)", beatsAt - 8, 4, 0x7FC00000),
      WithValue(good, "tempo 7F7FFFFF (the largest float)", beatsAt - 8, 4, 0x7F7FFFFF),
      WithValue(good, "mix folder length FE", folderAt, 1, 0xFE),
      WithValue(good, "first slot's file name length FE", entryAt[0], 1, 0xFE),
      Patched(good, "first slot's file name length FFFFFFFF (32-bit form)", entryAt[0],
              {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
      WithValue(good, "performance event count FFFE", performanceAt, 2, 0xFFFE),
      Patched(good, "performance event count FFFFFFFF (32-bit form)", performanceAt,
              {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
      WithValue(good, "first event's class name CTavrinEvenu", performanceAt + 19, 1, 'u'),
      WithValue(good, "first event's class schema 0", performanceAt + 4, 2, 0),
      WithValue(good, "first event's class schema 2", performanceAt + 4, 2, 2),
      WithValue(good, "parameter block's count FFFFFFFF", blockAt + 2, 4, 0xFFFFFFFF),
      WithValue(good, "first preferences directory length FE", preferencesAt + 38, 1, 0xFE),
      Patched(good, "first preferences directory length FFFFFFFF (32-bit form)", preferencesAt + 38,
              {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
  };
}

song::testing::OldSongSpec GoodSongSpec() {
  song::testing::OldSongSpec spec;
  spec.samples = {{0, 60, 60, -1, 100}, {1, 60, 60, -1, 200}};
  return spec;
}

Bytes GoodSong() { return song::testing::OldSongBytes(GoodSongSpec()); }

std::vector<Malformation> BrokenSongs(const Bytes& good) {
  // The version, the first track block (its sequence's capacity and length
  // after a 16-bit word), the other track blocks, the sample array, the
  // parameter block, 161 pictures of 66 bytes with 8 bytes after each of
  // the last 14 pairs, the two names and 16 bytes of settings.
  const song::testing::OldSongSpec spec = GoodSongSpec();
  const std::string text(good.begin(), good.end());
  const size_t arrayAt = text.find("CSample") - 8;
  const size_t sampleAt = arrayAt + 2 + 13;
  const size_t blockAt = sampleAt + 30 + 160;
  const size_t tailAt = good.size() - 16 - (1 + 9) - (1 + spec.mixName.size());
  const size_t picturesAt = tailAt - 161 * 66 - 14 * 8;
  EXPECT_EQ(good[0], 9);
  EXPECT_EQ(good[arrayAt], 2);
  EXPECT_EQ(good[tailAt], spec.mixName.size());
  // The settings after the names: the tempo, four bytes, the beats per bar.
  const size_t beatsAt = good.size() - 16 + 8;
  EXPECT_EQ(good[beatsAt], 4);
  EXPECT_EQ(good[picturesAt + 4], 'B');
  EXPECT_EQ(good[picturesAt + 5], 'M');
  EXPECT_EQ(U32At(good, blockAt + 16), 8u);
  // The cuts: every offset up to the second picture and from the names on,
  // and every 8th offset of the other pictures (copies of the first).
  std::vector<size_t> cuts;
  for (size_t kept = 0; kept < good.size(); ++kept) {
    if (kept < picturesAt + 66 || kept >= tailAt || (kept - picturesAt) % 8 == 0) cuts.push_back(kept);
  }
  return {
      CutAt(good, "cut at every offset (every 8th in the pictures after the first)", cuts),
      EveryWordBut(good, "version word other than 1 and 9", 0, 1, 1, {9}),
      WithValue(good, "first track's sequence capacity FFFFFFFF", 4, 4, 0xFFFFFFFF),
      WithValue(good, "first track's sequence length FFFFFFFF", 8, 4, 0xFFFFFFFF),
      WithValue(good, "sample count FFFE", arrayAt, 2, 0xFFFE),
      Patched(good, "sample count FFFFFFFF (32-bit form)", arrayAt, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
      WithValue(good, "class name CSamplf", arrayAt + 14, 1, 'f'),
      WithValue(good, "class schema 8", arrayAt + 4, 2, 8),
      WithValue(good, "sample block size FFFFFFFF", sampleAt, 4, 0xFFFFFFFF),
      WithValue(good, "sample PCM length FFFFFFFF", blockAt + 16, 4, 0xFFFFFFFF),
      WithValue(good, "first picture's file size FFFFFFFF", picturesAt + 6, 4, 0xFFFFFFFF),
      WithValue(good, "first picture's type BX", picturesAt + 5, 1, 'X'),
      WithValue(good, "mix name length FE", tailAt, 1, 0xFE),
      WithValue(good, "beats per bar 0", beatsAt, 2, 0),
      WithValue(good, "tempo 7F7FFFFF (the largest float)", beatsAt - 8, 4, 0x7F7FFFFF),
  };
}

// ---- Sound files ----------------------------------------------------------

std::string SoundCode(uint16_t code) {
  switch (code) {
    case core::kWavLoaded: return "read";
    case core::kWavBadData: return "bad data (FFFD)";
    case core::kWavNotFound: return "not found (FFFE)";
    case core::kWavNoRoom: return "no room (FFFF)";
  }
  return "code " + std::to_string(code);
}

// The reader: the sound file into a sample, in the current pool.
void ReadSound(const Bytes& input, Outcome& out) {
  Scratch& scratch = TheScratch();
  std::string at = scratch.Put("sound.wav", input);
  core::CPoolScope scope(scratch.pool);
  const uint32_t freeBefore = scratch.pool.FreeBytes();
  {
    core::CWavSample sample;
    uint16_t code = sample.LoadWav(at, scratch.WavFolder());
    out.result = SoundCode(code);
    if (code != core::kWavLoaded) {
      std::string reason = sample.reason;
      for (size_t found; (found = reason.find(at)) != std::string::npos;) reason.replace(found, at.size(), "sound.wav");
      out.result += ": " + reason;
      out.record = sample.DataBlock() == nullptr ? "no sample data" : "sample data kept";
    } else {
      out.record = "read";
    }
  }
  if (!fs::is_empty(scratch.WavFolder())) out.record += ", temporary file left";
  out.memory = scratch.Memory(freeBefore, tracks::CTrk::LivePools());
}

// The command: the sound file (named .wav, its type found from its
// contents) imported as a track, into the current pool. ReadSound has just
// written the input there.
void LoadSound(const Bytes&, Outcome& out) {
  Scratch& scratch = TheScratch();
  std::string at = scratch.folder.File("sound.wav");
  const int poolsBefore = tracks::CTrk::LivePools();
  core::CPoolScope scope(scratch.pool);
  const uint32_t freeBefore = scratch.pool.FreeBytes();
  scratch.ui.messages.clear();
  tracks::SongFit fit;
  fit.wavFolder = scratch.WavFolder();
  std::unique_ptr<tracks::CTrk> track =
      tracks::LoadTrackForSong(at, true, tracks::TrackLoadParameters{}, true, fit, false);
  track.reset();
  out.message = scratch.Message();
  if (out.memory == "all back") out.memory = scratch.Memory(freeBefore, poolsBefore);
  if (!fs::is_empty(scratch.WavFolder()) && out.record.find("temporary") == std::string::npos) {
    out.record += ", temporary file left";
  }
}

// The malformations every sound file gets: the cuts, and values written at
// the offsets of its header's fields.
struct Field {
  const char* label;
  size_t at;
  Bytes bytes;
};

FileKind SoundKind(std::string name, Bytes good, std::vector<Field> fields) {
  return {std::move(name), [good] { return good; },
          [fields](const Bytes& file) {
            std::vector<Malformation> broken = {CutAtEveryOffset(file)};
            for (const Field& field : fields) broken.push_back(Patched(file, field.label, field.at, field.bytes));
            return broken;
          },
          ReadSound, LoadSound, {"no sample data"}};
}

std::vector<Field> WavFields() {
  return {{"RIFF size FFFFFFFF", 4, {0xFF, 0xFF, 0xFF, 0xFF}},
          {"format chunk size FFFFFFFF", 16, {0xFF, 0xFF, 0xFF, 0xFF}},
          {"data size FFFFFFFF", 40, {0xFF, 0xFF, 0xFF, 0xFF}},
          {"zero channels", 22, {0, 0}},
          {"zero rate", 24, {0, 0, 0, 0}},
          {"zero bits per sample", 34, {0, 0}}};
}

// ---- Graphics data -----------------------------------------------------------

// An 8-bit edition of three pictures: a 3 x 2 one with the palette, a 5 x 1
// one and a 1 x 1 one.
Bytes GoodGraphics() {
  std::vector<uint32_t> palette(256, 0);
  for (uint32_t i = 0; i < 256; ++i) palette[i] = i * 0x010101;
  const uint8_t pixels[6] = {10, 11, 12, 13, 14, 15};
  return panel::EncodeGraphicsArchive({{"palette", 0, 0, panel::EncodeBitmap(3, 2, 8, pixels, palette)},
                                       {"row", 100, 50, panel::EncodeBitmap(5, 1, 8, pixels, palette)},
                                       {"dot", 639, 479, panel::EncodeBitmap(1, 1, 8, pixels, palette)}});
}

std::vector<Malformation> BrokenGraphics(const Bytes& good) {
  const size_t table = 40, first = 40 + 3 * 40;
  return {CutAtEveryOffset(good),
          WithValue(good, "magic other than LAUR", 4, 1, 'M'),
          WithValue(good, "entry count 10000000", 16, 4, 0x10000000),
          WithValue(good, "table offset FFFFFFF0", 12, 4, 0xFFFFFFF0),
          WithValue(good, "first entry's size FFFFFFFF", table, 4, 0xFFFFFFFF),
          WithValue(good, "second entry's offset FFFFFFF0", table + 40 + 12, 4, 0xFFFFFFF0),
          WithValue(good, "second entry's x 80000000", table + 40 + 16, 4, 0x80000000),
          WithValue(good, "third entry's y 8000", table + 2 * 40 + 20, 4, 0x8000),
          WithValue(good, "first picture's width 0", first + 18, 4, 0),
          WithValue(good, "first picture's height 7FFFFFFF", first + 22, 4, 0x7FFFFFFF),
          WithValue(good, "first picture at 32 bits", first + 28, 2, 32),
          WithValue(good, "first picture's colours used 300", first + 46, 4, 300)};
}

// A 16-bit edition of two pictures (5-6-5 pixels, no masks): a 1 x 1 red
// one, whose pixel and its row's padding read as the red mask, and a 3 x 2
// one.
Bytes GoodGraphics16() {
  const uint8_t pixels[12] = {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x10, 0x42};
  return panel::EncodeGraphicsArchive({{"dot", 0, 0, panel::EncodeBitmap(1, 1, 16, pixels, {})},
                                       {"block", 10, 20, panel::EncodeBitmap(3, 2, 16, pixels, {})}});
}

// The first picture marked as carrying bit-field masks, which a 58-byte
// entry cannot hold, with an info header of infoBytes.
Malformation MasksPastTheEntry(const Bytes& good, std::string label, uint32_t infoBytes) {
  const size_t first = 40 + 2 * 40;
  Bytes patched = good;
  for (size_t i = 0; i < 4; ++i) {
    patched[first + 14 + i] = static_cast<uint8_t>(infoBytes >> (8 * i));
    patched[first + 30 + i] = static_cast<uint8_t>(3u >> (8 * i));
  }
  return Patched(patched, std::move(label), 0, {patched[0]});
}

std::vector<Malformation> BrokenGraphics16(const Bytes& good) {
  const size_t first = 40 + 2 * 40;
  EXPECT_EQ(U32At(good, 40), 14u + 40u + 4u);
  EXPECT_EQ(good[first + 28], 16);
  return {CutAtEveryOffset(good),
          MasksPastTheEntry(good, "first picture's masks after its 40-byte info header, past the entry", 40),
          MasksPastTheEntry(good, "first picture's masks across the end of a 44-byte info header, past the entry",
                            44)};
}

// The reader: the directory, then every picture loaded into a display of
// the edition's depth as the panel loads them (in table order, stopping
// at the first that fails).
void ReadGraphics(const Bytes& input, Outcome& out, int depth) {
  Scratch& scratch = TheScratch();
  scratch.ui.messages.clear();
  panel::CGraphicsArchive archive;
  archive.OpenArchive(std::make_unique<core::CMemFile>(input.data(), static_cast<uint32_t>(input.size())),
                      "tavrin.mdf");
  out.memory = "not pooled";
  if (!archive.ReadDirectory()) {
    out.result = "directory refused";
    out.record = archive.IsOpen() ? "archive open" : "archive closed";
    return;
  }
  panel::CDisplay display;
  panel::DisplayRequest request;
  request.headless = true;
  request.depth = depth;
  // A display of more than 8 bits opens where its edition is installed.
  request.home = scratch.Home();
  if (depth != 8) scratch.Put("home/" + panel::EditionPath("", depth), {0});
  display.OpenDisplay(request);
  std::vector<panel::CGraphicDD> pictures(archive.EntryCount());
  for (uint32_t k = 1; k <= archive.EntryCount(); ++k) {
    panel::CGraphicDD& picture = pictures[k - 1];
    picture.Create(&archive, &display, static_cast<int>(k), false, true);
    if (picture.Load(0, 0, k == 1) == nullptr) {
      out.result = archive.EntryData(static_cast<int>(k)) == nullptr ? "an entry's bytes refused"
                                                                      : "an entry's bitmap refused";
      out.record = "loading stopped";
      return;
    }
  }
  out.result = "read";
  out.record = "read";
}

// The command: the file opened from disk and its directory read, as the
// panel does at start.
void OpenGraphics(const Bytes& input, Outcome& out) {
  Scratch& scratch = TheScratch();
  const std::string at = scratch.Put("tavrin.mdf", input);
  scratch.ui.messages.clear();
  panel::CGraphicsArchive archive;
  if (archive.OpenArchive(at)) archive.ReadDirectory();
  out.message = scratch.Message();
}

std::vector<FileKind> Kinds() {
  const std::vector<int16_t> ramp = Ramp16(16);
  return {
      {"Track file (.trk)", GoodTrack, BrokenTracks, ReadTrack, LoadTrack, {"empty"}},
      {"Performance data (.pfm)", GoodPerformance, BrokenPerformance, ReadPerformance, LoadPerformance,
       {"as before"}},
      {"Preferences (.prf)", GoodPreferences, BrokenPreferences, ReadPreferences, LoadPreferences,
       {"as before"}},
      {"Recorded performance (mix block)", GoodSession, BrokenSessions, ReadSession, LoadSession,
       {"as before"}},
      {"Mix file (.mix)", GoodMix, BrokenMixes, ReadSongFile, OpenMixFile, {"as before"}},
      {"Older song file (.sng)", GoodSong, BrokenSongs, ReadSongFile, OpenSongFile, {"as before"}},
      {"Graphics data (.mdf)", GoodGraphics, BrokenGraphics,
       [](const Bytes& input, Outcome& out) { ReadGraphics(input, out, 8); }, OpenGraphics,
       {"archive closed", "loading stopped"}},
      {"Graphics data, 16-bit (.mdf)", GoodGraphics16, BrokenGraphics16,
       [](const Bytes& input, Outcome& out) { ReadGraphics(input, out, 16); }, OpenGraphics,
       {"archive closed", "loading stopped"}},
      SoundKind("WAV, 16-bit mono 44,100 Hz", CanonicalWav(44100, 1, 16, Pcm16(ramp)), WavFields()),
      SoundKind("WAV, 16-bit stereo 22,050 Hz (converted)", CanonicalWav(22050, 2, 16, Pcm16(ramp)),
                WavFields()),
      SoundKind("AIFF, 16-bit mono 22,050 Hz", core::testing::Aiff(22050, 1, ramp),
                {{"FORM size FFFFFFFF", 4, Be(0xFFFFFFFF, 4)},
                 {"zero channels", 20, Be(0, 2)},
                 {"frame count FFFFFFFF", 22, Be(0xFFFFFFFF, 4)},
                 {"zero rate", 28, Be(0, 10)},
                 {"sound chunk size FFFFFFFF", 42, Be(0xFFFFFFFF, 4)}}),
      SoundKind("AU, 16-bit mono 8,000 Hz", core::testing::Au(8000, 1, ramp),
                {{"header size FFFFFFFF", 4, Be(0xFFFFFFFF, 4)},
                 {"data size FFFFFFFE", 8, Be(0xFFFFFFFE, 4)},
                 {"zero rate", 16, Be(0, 4)},
                 {"zero channels", 20, Be(0, 4)}}),
  };
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The note is the table this test makes, then sections written by hand,
// each from a blank line and a top-level heading on; regenerating the
// table keeps them.
std::string HandWrittenPart(const std::string& note) {
  const size_t at = note.find("\n\n# ");
  return at == std::string::npos ? std::string() : note.substr(at + 1);
}

TEST(BadInput, EveryReaderFailsCleanlyAndTheTableIsCurrent) {
  std::vector<Row> rows;
  for (const FileKind& kind : Kinds()) {
    std::vector<Row> more = RunKind(kind);
    rows.insert(rows.end(), more.begin(), more.end());
  }
  SongFilesSlot().reset();
  for (const Row& row : rows) {
    EXPECT_EQ(row.outcome.result.find("not one of the four kinds"), std::string::npos)
        << row.file << ": " << row.malformation;
  }
  const std::string document = Document(rows) + HandWrittenPart(ReadText(ROBUSTNESS_DOC));
  if (const char* out = std::getenv("ROBUSTNESS_TABLE"); out != nullptr && *out != '\0') {
    std::ofstream(out, std::ios::binary | std::ios::trunc) << document;
    return;
  }
  EXPECT_EQ(ReadText(ROBUSTNESS_DOC), document)
      << "docs/robustness.md is not the table this build makes. If the change in behaviour is "
         "deliberate, regenerate it with scripts/update-robustness-doc and commit it.";
}

}  // namespace
}  // namespace tavrin::robustness
