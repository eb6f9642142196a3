// What the fuzz targets share: an expectation that stops the run as a
// finding, and loading and storing a record through the archive on memory.
#pragma once

#include "core/Archive.h"
#include "core/Exceptions.h"
#include "core/MemFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#define Check(condition)                                                                  \
  do {                                                                                    \
    if (!(condition)) {                                                                   \
      std::fprintf(stderr, "expectation failed at line %d: %s\n", __LINE__, #condition); \
      std::abort();                                                                       \
    }                                                                                     \
  } while (false)

namespace tavrin::fuzz {

// Loads bytes into record; false when one of the archive's four kinds of
// failure stopped it. Anything else escapes and is a finding.
template <class Record>
bool Load(Record& record, const uint8_t* data, size_t size) {
  core::CMemFile file(data, static_cast<uint32_t>(size));
  try {
    core::CArchive archive(file, core::CArchive::load);
    record.Serialize(archive);
    return true;
  } catch (const core::CException&) {
    return false;
  }
}

// The record's stored bytes.
template <class Record>
std::vector<uint8_t> Stored(Record& record) {
  core::CMemFile file;
  core::CArchive archive(file, core::CArchive::store);
  record.Serialize(archive);
  archive.Close();
  return std::vector<uint8_t>(file.Data(), file.Data() + file.UsedLength());
}

}  // namespace tavrin::fuzz
