// Feeds arbitrary bytes to the readers of the song's records: the
// performance data (.pfm), the preferences (.prf) and the recorded
// performance block. The first byte picks the reader. A read that fails
// must leave the record as it was; a record that reads is stored again and
// must read back to the same stored bytes.

#include "FuzzSupport.h"
#include "core/Archive.h"
#include "core/Exceptions.h"
#include "core/MemFile.h"
#include "song/document/SessionList.h"
#include "song/settings/Performance.h"
#include "song/settings/Preferences.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace tavrin;
using fuzz::Load;
using fuzz::Stored;

void Performance(const uint8_t* data, size_t size) {
  song::CPerformance record;
  const song::CPerformance before = record;
  if (!Load(record, data, size)) {
    Check(record == before);
    return;
  }
  // Compared as stored bytes (a NaN read from a file equals nothing), and
  // after one more round: version 3 ignores the stored pre-load switch that
  // version 2 kept, so the first store of an older file may differ.
  std::vector<uint8_t> bytes = Stored(record);
  song::CPerformance again;
  Check(Load(again, bytes.data(), bytes.size()));
  bytes = Stored(again);
  song::CPerformance third;
  Check(Load(third, bytes.data(), bytes.size()));
  Check(Stored(third) == bytes);
}

void Preferences(const uint8_t* data, size_t size) {
  song::CPreferences record("/home/");
  const song::CPreferences before = record;
  if (!Load(record, data, size)) {
    Check(record == before);
    return;
  }
  std::vector<uint8_t> bytes = Stored(record);
  song::CPreferences again("/other/");
  Check(Load(again, bytes.data(), bytes.size()));
  Check(Stored(again) == bytes);
}

void Session(const uint8_t* data, size_t size) {
  song::CSessionList list;
  if (!Load(list, data, size)) {
    Check(list.EventCount() == 0);
    return;
  }
  std::vector<uint8_t> bytes = Stored(list);
  song::CSessionList again;
  Check(Load(again, bytes.data(), bytes.size()));
  Check(again.EventCount() == list.EventCount());
  Check(Stored(again) == bytes);
  list.Clear();
  again.Clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t* body = data + 1;
  const size_t bodySize = size - 1;
  switch (data[0] % 3) {
    case 0: Performance(body, bodySize); break;
    case 1: Preferences(body, bodySize); break;
    default: Session(body, bodySize); break;
  }
  return 0;
}
