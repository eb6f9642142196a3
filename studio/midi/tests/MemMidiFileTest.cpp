/*
 * Checks the in-memory event sequence from writing to reading, storing and loading. Tests build a
 * sequence with BeginWrite, AppendEvent and FinishWrite in that order, since the byte count in the
 * header is filled in only at the end, then compare raw bytes or read the events back after
 * Rewind. Stored blocks, some of them damaged on purpose, are loaded through an archive to see
 * what is accepted, what raises an exception and what the pool gets back. Buffers built here grow
 * on the heap, while loaded ones depend on the pool current at the load.
 */
#include "midi/MemMidiFile.h"

#include "core/Archive.h"
#include "core/Exceptions.h"
#include "core/VGlobal.h"
#include "midi/MidiEvent.h"
#include "platform/testing/ScriptedHostUi.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <vector>

namespace tavrin::midi {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies the used bytes, the four header bytes included, and leaves the read position alone.
Bytes Stream(const CMemMidiFile& sequence) {
  return Bytes(sequence.Data(), sequence.Data() + sequence.UsedLength());
}

// Serializes into a heap file and returns a copy that outlives it. The archive is closed before
// the copy, so that nothing it may still hold is missed.
Bytes StoreBlock(CMemMidiFile& sequence) {
  core::CMemFile file;
  core::CArchive ar(file, core::CArchive::store);
  sequence.Serialize(ar);
  ar.Close();
  return Bytes(file.Data(), file.Data() + file.UsedLength());
}

// Offers a scripted host and a pool of 65,536 bytes. The pool is not made current here; tests that
// load blocks open their own CPoolScope.
class MemMidiFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousHost = platform::SetHost(&ui);
    ASSERT_TRUE(pool.ReserveMemoryPool(1 << 16));
  }
  void TearDown() override { platform::SetHost(previousHost); }

  platform::CScriptedHostUi ui;
  platform::HostUi* previousHost = nullptr;
  core::CVGlobal pool;
};

TEST_F(MemMidiFileTest, TimesTakeTheirShortestVariableLengthForm) {
  struct Case {
    int32_t time;
    Bytes bytes;
  };
  // Values on both sides of the points where a further byte is needed. Seven bits go in a byte,
  // with the top bit set on all but the last: 480 = 3 × 128 + 96 gives 0x83, 0x60.
  const Case cases[] = {
      {0, {0x00}},
      {127, {0x7F}},
      {128, {0x81, 0x00}},
      {480, {0x83, 0x60}},
      {16383, {0xFF, 0x7F}},
      {16384, {0x81, 0x80, 0x00}},
      {2097152, {0x81, 0x80, 0x80, 0x00}},
      {(1 << 28) - 1, {0xFF, 0xFF, 0xFF, 0x7F}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    CMemMidiFile sequence;
    sequence.BeginWrite(0, 1, 480);
    sequence.AppendEvent(c.time, 0x90, 1, 2);
    sequence.FinishWrite();
    // The count covers the time bytes and the three message bytes but not the header itself; for
    // 480 it is 2 + 3 = 5.
    Bytes expected = {0, 0, 0, static_cast<uint8_t>(c.bytes.size() + 3)};
    expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
    expected.insert(expected.end(), {0x90, 1, 2});
    EXPECT_EQ(Stream(sequence), expected);

    // Starts at a value no event can have, so a read that leaves it untouched fails even for time
    // 0.
    int32_t time = -1;
    uint8_t message[3];
    ASSERT_EQ(sequence.Rewind(), 0);
    ASSERT_EQ(sequence.ReadEvent(&time, message), 0);
    EXPECT_EQ(time, c.time);
    EXPECT_EQ(sequence.ReadEvent(&time, message), CMemMidiFile::kEnd);
  }
}

TEST_F(MemMidiFileTest, AnEmptySequenceIsItsZeroHeader) {
  CMemMidiFile sequence;
  sequence.BeginWrite(0, 1, 480);
  sequence.FinishWrite();
  EXPECT_EQ(Stream(sequence), (Bytes{0, 0, 0, 0}));
  EXPECT_FALSE(sequence.HasEvents());
  EXPECT_EQ(sequence.Rewind(), CMemMidiFile::kEnd);
  int32_t time;
  uint8_t message[3];
  EXPECT_EQ(sequence.ReadEvent(&time, message), CMemMidiFile::kEnd);
  // With nothing to read the two queries differ: kNoTime here, but 0 from LastEventTime.
  EXPECT_EQ(sequence.FirstNoteOnTime(), CMemMidiFile::kNoTime);
  EXPECT_EQ(sequence.LastEventTime(), 0);
}

TEST_F(MemMidiFileTest, AOneNoteSequenceIsThirteenBytes) {
  CMemMidiFile sequence;
  sequence.BeginWrite(0, 1, 480);
  sequence.AppendEvent(0, 0x90, 0x3C, 0x7F);
  sequence.AppendEvent(960, 0x80, 0x3C, 0x7F);
  sequence.FinishWrite();
  // The count is 4 + 5 = 9 because 960 = 7 × 128 + 64 needs two time bytes, 0x87 and 0x40. With
  // the four header bytes that makes thirteen.
  EXPECT_EQ(Stream(sequence),
            (Bytes{0x00, 0x00, 0x00, 0x09, 0x00, 0x90, 0x3C, 0x7F, 0x87, 0x40, 0x80, 0x3C, 0x7F}));
  EXPECT_EQ(sequence.Position(), 0u);
  EXPECT_EQ(sequence.LastEventTime(), 960);

  // LastEventTime has read to the end, so the events can only be read again after a Rewind.
  ASSERT_EQ(sequence.Rewind(), 0);
  CMidiEvent event;
  ASSERT_EQ(sequence.ReadEvent(event), 0);
  EXPECT_EQ(event.Describe(), "0 Chan 0 NoteOn Key 60 Vel 127");
  ASSERT_EQ(sequence.ReadEvent(event), 0);
  EXPECT_EQ(event.GetTicks(), 960);
  EXPECT_EQ(event.Length(), 3);
  EXPECT_EQ(sequence.ReadEvent(event), CMemMidiFile::kEnd);

  std::ostringstream out;
  // The reads above stopped at the end, yet both events are listed, so the dump has to go back to
  // the start by itself.
  sequence.DumpWithEvents(out);
  EXPECT_EQ(out.str(),
            "CMemMidiFile:Format: 0 Ntrks: 1 ppq: 480\n"
            "Ticks: 0 | msg(3):0 Chan 0 NoteOn Key 60 Vel 127\n"
            "Ticks: 960 | msg(3):960 Chan 0 NoteOff Key 60 Vel 127\n");
}

TEST_F(MemMidiFileTest, FirstNoteOnTimeLooksAheadWithoutMoving) {
  CMemMidiFile controllers;
  controllers.BeginWrite(0, 1, 480);
  controllers.AppendEvent(0, 0xB0, 7, 100);
  controllers.AppendEvent(10, 0xB1, 10, 64);
  // A NoteOn on channel 5: the search must look at the upper half of the status byte, not for 0x90
  // alone. The later NoteOn at 480 shows that it stops at the first.
  controllers.AppendEvent(240, 0x95, 40, 90);
  controllers.AppendEvent(480, 0x90, 41, 90);
  controllers.FinishWrite();
  ASSERT_EQ(controllers.Rewind(), 0);
  EXPECT_EQ(controllers.FirstNoteOnTime(), 240);
  // Position 4 is the first event, just behind the header, where Rewind had left it.
  EXPECT_EQ(controllers.Position(), 4u);

  CMemMidiFile noNotes;
  noNotes.BeginWrite(0, 1, 480);
  noNotes.AppendEvent(5, 0xB0, 7, 100);
  noNotes.AppendEvent(700, 0x80, 7, 0);
  noNotes.FinishWrite();
  noNotes.Rewind();
  // The NoteOff at 700 does not count as a note; its time is returned because it was the last
  // event read.
  EXPECT_EQ(noNotes.FirstNoteOnTime(), 700);
}

TEST_F(MemMidiFileTest, ABufferBuiltAtRunTimeGrowsIn1024ByteSteps) {
  CMemMidiFile sequence;
  sequence.BeginWrite(0, 1, 480);
  EXPECT_EQ(sequence.Capacity(), 1024u);
  for (int i = 0; i < 255; ++i) sequence.AppendEvent(0, 0x90, 1, 1);  // 4 + 255 * 4 = 1024
  EXPECT_EQ(sequence.Capacity(), 1024u);
  // The first event that does not fit. Time 5 still takes one byte, so the used length becomes
  // 1,028, and it tells this event from the 255 at time 0 when the last time is read below.
  sequence.AppendEvent(5, 0x90, 1, 1);
  EXPECT_EQ(sequence.Capacity(), 2048u);
  EXPECT_EQ(sequence.UsedLength(), 1028u);
  EXPECT_EQ(sequence.LastEventTime(), 5);
}

TEST_F(MemMidiFileTest, TheSequenceBlockStoresAndLoadsIntoThePool) {
  CMemMidiFile sequence;
  sequence.BeginWrite(0, 1, 480);
  sequence.AppendEvent(0, 0x90, 0x3C, 0x7F);
  sequence.AppendEvent(960, 0x80, 0x3C, 0x7F);
  sequence.FinishWrite();
  Bytes block = StoreBlock(sequence);
  // Little-endian fields: growStep 1,024, capacity 1,024, used length 13, format 0, one track, 480
  // ticks per beat. The count inside the stream that follows stays big-endian.
  Bytes expected = {0x00, 0x04, 0x00, 0x04, 0x00, 0x00, 0x0D, 0x00, 0x00, 0x00,
                    0x00, 0x00, 0x01, 0x00, 0xE0, 0x01};
  Bytes stream = Stream(sequence);
  expected.insert(expected.end(), stream.begin(), stream.end());
  EXPECT_EQ(block, expected);

  // Must be open before Serialize, as the buffer is taken from the pool current at the load.
  core::CPoolScope scope(pool);
  auto loaded = std::make_unique<CMemMidiFile>();
  core::CMemFile file(block.data(), static_cast<uint32_t>(block.size()));
  core::CArchive ar(file, core::CArchive::load);
  loaded->Serialize(ar);
  EXPECT_TRUE(loaded->IsLoaded());
  // The stored capacity is kept because it lies below the limit of 13 + 65,536 bytes.
  EXPECT_EQ(loaded->Capacity(), 1024u);
  EXPECT_EQ(Stream(*loaded), stream);
  EXPECT_EQ(loaded->GetTicksPerBeat(), 480);
  EXPECT_EQ(loaded->GetTrackCount(), 1);
  EXPECT_EQ(loaded->LastEventTime(), 960);
  // Storing the loaded sequence gives the same bytes, although LastEventTime has just moved its
  // read position.
  EXPECT_EQ(StoreBlock(*loaded), block);

  // A buffer from the pool does not grow past its capacity.
  loaded->BeginWrite(0, 1, 480);
  for (int i = 0; i < 255; ++i) loaded->AppendEvent(0, 0x90, 1, 1);
  // The 255 events filled the buffer exactly (4 + 255 × 4 = 1,024), so these five bytes, two of
  // them for time 300, have no room.
  EXPECT_THROW(loaded->AppendEvent(300, 0x90, 1, 1), core::CMemoryException);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "From CMemMF::Realloc -- cannot fullfill GlobalReAlloc() request.");
  EXPECT_EQ(ui.messages[0].title, "Tavrin Error");
  // The refused event adds nothing to the used length.
  EXPECT_EQ(loaded->UsedLength(), 1024u);

  // Destroyed while the pool is still alive, so that the next line can show its buffer went back.
  loaded.reset();
  EXPECT_EQ(pool.FreeBytes(), pool.PoolSize());
}

TEST_F(MemMidiFileTest, BadSequenceBlocksFailWithoutReadingPastTheData) {
  // growStep 1024, capacity, used length, format 0, one track, 480 ppq.
  auto header = [](uint32_t capacity, uint32_t used) {
    Bytes bytes = {0x00, 0x04};
    for (uint32_t value : {capacity, used}) {
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    bytes.insert(bytes.end(), {0x00, 0x00, 0x01, 0x00, 0xE0, 0x01});
    return bytes;
  };
  struct Case {
    const char* name;
    Bytes bytes;
    bool endOfFile;
  };
  // The huge stream passes the capacity check, since its used length is the smaller value. It must
  // then end as a short file and not as a lack of memory, so the claimed length has to be held
  // against the bytes present before the pool is asked.
  const Case cases[] = {
      {"more used than capacity", header(8, 9), false},
      {"stream cut short", header(1024, 13), true},
      {"huge stream", header(0xFFFFFFFF, 0xFFFFFFF0), true},
      {"fixed part cut", Bytes{0x00, 0x04, 0x00}, true},
  };
  core::CPoolScope scope(pool);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMemMidiFile sequence;
    core::CMemFile file(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
    core::CArchive ar(file, core::CArchive::load);
    try {
      sequence.Serialize(ar);
      ADD_FAILURE() << "loaded";
    } catch (const core::CArchiveException& e) {
      EXPECT_EQ(e.cause == core::CArchiveException::endOfFile, c.endOfFile);
    }
    // The sequence is still alive here, so the memory must be back because of the failed load
    // itself and not through the destructor.
    EXPECT_EQ(pool.FreeBytes(), pool.PoolSize());
  }

  // An empty block is loaded; one the pool cannot hold is not, and its
  // stream stays unread.
  Bytes empty = header(0, 0);
  // Capacity and used length are both 0: such a block counts as loaded, but Rewind finds no event
  // in it.
  CMemMidiFile none;
  core::CMemFile emptyFile(empty.data(), static_cast<uint32_t>(empty.size()));
  core::CArchive emptyArchive(emptyFile, core::CArchive::load);
  none.Serialize(emptyArchive);
  EXPECT_TRUE(none.IsLoaded());
  EXPECT_EQ(none.Rewind(), CMemMidiFile::kEnd);

  // 131,072 bytes are asked for. Even limited to 8 + 65,536 = 65,544 the buffer is larger than the
  // 65,536-byte pool.
  Bytes big = header(0x20000, 8);
  big.insert(big.end(), {0, 0, 0, 4, 0, 0x90, 1, 2});
  CMemMidiFile tooBig;
  core::CMemFile bigFile(big.data(), static_cast<uint32_t>(big.size()));
  core::CArchive bigArchive(bigFile, core::CArchive::load);
  tooBig.Serialize(bigArchive);
  EXPECT_FALSE(tooBig.IsLoaded());
  // The eight stream bytes are still unread, so the archive stands right behind the fixed fields.
  EXPECT_EQ(bigArchive.BytesLeft(), 8u);

  // A stored capacity far beyond the stream gets a buffer only a little
  // larger than the stream.
  core::CVGlobal roomy;
  ASSERT_TRUE(roomy.ReserveMemoryPool(1 << 20));
  // Takes over from the smaller pool. The sequence is declared after scope and pool, so it is
  // destroyed first and its buffer can still go back.
  core::CPoolScope roomyScope(roomy);
  Bytes wide = header(0xFFFFFF00, 8);
  wide.insert(wide.end(), {0, 0, 0, 4, 0, 0x90, 1, 2});
  CMemMidiFile clamped;
  core::CMemFile wideFile(wide.data(), static_cast<uint32_t>(wide.size()));
  core::CArchive wideArchive(wideFile, core::CArchive::load);
  clamped.Serialize(wideArchive);
  EXPECT_TRUE(clamped.IsLoaded());
  EXPECT_EQ(clamped.Capacity(), 8u + CMemMidiFile::kLoadedSpareBytes);
}

TEST_F(MemMidiFileTest, AStreamCutAnywhereEndsAtTheLastWholeEvent) {
  CMemMidiFile source;
  source.BeginWrite(0, 1, 480);
  // The four times need one, two, three and four bytes, so the cuts below fall inside every length
  // of time as well as inside messages.
  source.AppendEvent(0, 0x90, 60, 100);
  source.AppendEvent(200, 0x80, 60, 0);
  source.AppendEvent(20000, 0x90, 62, 100);
  source.AppendEvent(3000000, 0x80, 62, 0);
  source.FinishWrite();
  Bytes stream = Stream(source);
  // Event ends: 4 + 4, + 5, + 6, + 7.
  const size_t ends[] = {8, 13, 19, 26};
  core::CPoolScope scope(pool);
  // Runs from no stream at all to the whole one. Cuts below 4 split the header, and between 4 and
  // 25 its count still claims all 22 event bytes.
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    SCOPED_TRACE(cut);
    Bytes block = {0x00, 0x04};
    uint32_t length = static_cast<uint32_t>(cut);
    // Writes the cut length twice, as capacity and as used length; being equal, they pass the
    // check of one against the other.
    for (int n = 0; n < 2; ++n) {
      for (int i = 0; i < 4; ++i) block.push_back(static_cast<uint8_t>(length >> (8 * i)));
    }
    block.insert(block.end(), {0x00, 0x00, 0x01, 0x00, 0xE0, 0x01});
    block.insert(block.end(), stream.begin(), stream.begin() + static_cast<long>(cut));
    CMemMidiFile sequence;
    core::CMemFile file(block.data(), static_cast<uint32_t>(block.size()));
    core::CArchive ar(file, core::CArchive::load);
    sequence.Serialize(ar);
    int whole = 0;
    // Counts the events that end within the cut: at 15 bytes the ends 8 and 13 are reached, so two
    // are whole.
    for (size_t end : ends) whole += cut >= end ? 1 : 0;
    int read = 0;
    int32_t time;
    uint8_t message[3];
    // The result is ignored because short cuts have no event to go back to; the reads that follow
    // must then stop at once.
    sequence.Rewind();
    while (sequence.ReadEvent(&time, message) == 0) ++read;
    EXPECT_EQ(read, whole);
    // A read that breaks off inside an event must not leave the position beyond the data.
    EXPECT_LE(sequence.Position(), sequence.UsedLength());
  }
}

}  // namespace
}  // namespace tavrin::midi
