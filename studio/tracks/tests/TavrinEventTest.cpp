/*
 * Pins the stored form of CTavrinEvent byte by byte, and what a load does with good, foreign and
 * truncated data. Store and Load run the record against an archive over a memory file, so the
 * tests compare plain byte vectors. One 20-byte record serves as expected output, as input and as
 * the base of the altered inputs.
 */
#include "tracks/TavrinEvent.h"

#include "core/Archive.h"
#include "core/Exceptions.h"
#include "core/MemFile.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tavrin::tracks {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Store(const core::CObject& object, bool tagged) {
  core::CMemFile file;
  core::CArchive ar(file, core::CArchive::store);
  if (tagged) {
    ar.WriteObject(&object);
  } else {
    // Serialize also loads, so it is not const; the cast lets a const record be stored without its
    // class header.
    const_cast<core::CObject&>(object).Serialize(ar);
  }
  ar.Close();
  return Bytes(file.Data(), file.Data() + file.UsedLength());
}

void Load(core::CObject& object, const Bytes& bytes) {
  core::CMemFile file(bytes.data(), static_cast<uint32_t>(bytes.size()));
  core::CArchive ar(file, core::CArchive::load);
  object.Serialize(ar);
}

// Low byte first: version 1, time 0x01020304, kind, slot 5, state 0x0103, then 120.0 as a double:
// 2 + 4 + 2 + 2 + 2 + 8 = 20 bytes.
const Bytes kTempoEvent = {0x01, 0x00, 0x04, 0x03, 0x02, 0x01, 0x02, 0x00, 0x05, 0x00,
                           0x03, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x5E, 0x40};

TEST(TavrinEventTest, NewRecordHasItsDefaults) {
  CTavrinEvent event;
  EXPECT_EQ(event.version, 1);
  EXPECT_EQ(event.loaded, 1);
  EXPECT_EQ(event.kind, 0);
  EXPECT_EQ(event.slot, 0);
  EXPECT_EQ(event.state, 0);
  EXPECT_EQ(event.realValue, 0.0);
  EXPECT_EQ(event.time, 0u);
}

TEST(TavrinEventTest, StoresTwentyBytesAndLoadsThemBack) {
  CTavrinEvent event;
  event.time = 0x01020304;
  event.kind = kEventTempo;
  event.slot = 5;
  event.state = 0x0103;
  event.realValue = 120.0;
  EXPECT_EQ(Store(event, false), kTempoEvent);

  CTavrinEvent back;
  Load(back, kTempoEvent);
  EXPECT_EQ(back.loaded, 1);
  EXPECT_EQ(back.time, 0x01020304u);
  EXPECT_EQ(back.kind, kEventTempo);
  EXPECT_EQ(back.slot, 5);
  EXPECT_EQ(back.state, 0x0103);
  EXPECT_EQ(back.realValue, 120.0);
}

TEST(TavrinEventTest, TaggedFormCarriesClassNameAndSchemaOne) {
  CTavrinEvent event;
  Bytes expected = {0xFF, 0xFF, 0x01, 0x00, 0x0C, 0x00, 'C', 'T', 'a', 'v', 'r', 'i', 'n', 'E', 'v', 'e', 'n', 't',
                    0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Store(event, true), expected);
}

TEST(TavrinEventTest, OtherVersionLoadsOnlyItsVersionWord) {
  Bytes bytes = kTempoEvent;
  // A version other than 1 ends the load without an exception; the cleared loaded flag is what
  // tells the caller.
  bytes[0] = 0x02;
  CTavrinEvent event;
  event.time = 77;
  event.state = 9;
  Load(event, bytes);
  EXPECT_EQ(event.loaded, 0);
  EXPECT_EQ(event.time, 77u);
  EXPECT_EQ(event.state, 9);
  EXPECT_EQ(event.version, 1);
}

TEST(TavrinEventTest, RecordCutShortRaisesEndOfFileAndKeepsFields) {
  // The cuts fall inside the version, inside the time and one byte before the end. At 19 bytes the
  // time is complete in the data, yet the field keeps 77, so it is assigned only after the whole
  // record is read.
  for (size_t cut : {size_t{1}, size_t{4}, size_t{19}}) {
    Bytes bytes(kTempoEvent.begin(), kTempoEvent.begin() + static_cast<std::ptrdiff_t>(cut));
    CTavrinEvent event;
    event.time = 77;
    try {
      Load(event, bytes);
      FAIL() << "no error for " << cut << " bytes";
    } catch (const core::CArchiveException& e) {
      EXPECT_EQ(e.cause, core::CArchiveException::endOfFile);
    }
    EXPECT_EQ(event.time, 77u) << cut;
    EXPECT_EQ(event.loaded, 0) << cut;
  }
}

}  // namespace
}  // namespace tavrin::tracks
