/*
 * Pins the byte form that CArchive stores and the replace-at-commit behaviour of CDiskFile. The
 * round-trip tests store through an archive into a memory file, compare the result with expected
 * bytes or sizes, and load it back through a second archive. Broken inputs spelled out in hex go
 * straight to a loading archive, to check which exception comes out. Two small classes with known
 * names and schemas serve the object tests, and a counting file shows how often a load turns to
 * the file itself. The disk tests work in the temporary folder and remove what they make there.
 */
#include "core/Archive.h"
#include "core/DiskFile.h"
#include "core/Exceptions.h"
#include "core/MemFile.h"
#include "core/PoolAllocated.h"
#include "core/VGlobal.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavrin::core {
namespace {

using Bytes = std::vector<uint8_t>;

// Reads hex digits two at a time, skipping spaces between bytes, so "5634 FE" gives 56, 34, FE. A
// space may stand between bytes but not inside one, and the digits between two spaces must be even
// in number.
Bytes Hex(const char* text) {
  Bytes bytes;
  for (const char* at = text; *at != '\0';) {
    if (*at == ' ') {
      ++at;
      continue;
    }
    bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(at, 2), nullptr, 16)));
    at += 2;
  }
  return bytes;
}

// Runs write against a storing archive over a memory file and returns a copy of the bytes. Close
// comes before the copy because the archive buffers: without it the tail could still be missing
// from the file. The copy is needed because the file ends with this call.
Bytes Stored(const std::function<void(CArchive&)>& write, uint32_t bufferSize = 4096) {
  CMemFile file;
  CArchive archive(file, CArchive::store, bufferSize);
  write(archive);
  archive.Close();
  return Bytes(file.Data(), file.Data() + file.UsedLength());
}

// Two small classes that live in the current pool and store one word each.
class CAlpha : public CObject, public CPoolAllocated {
 public:
  static const CRuntimeClass runtimeClass;
  const CRuntimeClass* GetRuntimeClass() const override { return &runtimeClass; }
  // One function serves both directions, so what is stored and what is loaded stay the same two
  // bytes. CBeta inherits it, which leaves the tag as the one difference between the stored
  // objects of the two classes.
  void Serialize(CArchive& archive) override {
    if (archive.IsStoring()) {
      archive << value;
    } else {
      archive >> value;
    }
  }
  uint16_t value = 0;
};
// The name and the schema number go into the stored class tag, here "CAlpha" and 1. The function
// is what lets a load make the object from the name alone; its new takes storage from the current
// pool.
const CRuntimeClass CAlpha::runtimeClass = {"CAlpha", 1, [] { return static_cast<CObject*>(new CAlpha); }};

class CBeta : public CAlpha {
 public:
  static const CRuntimeClass runtimeClass;
  const CRuntimeClass* GetRuntimeClass() const override { return &runtimeClass; }
};
// Schema 2 keeps this class apart from CAlpha in the bytes by number as well as by name.
const CRuntimeClass CBeta::runtimeClass = {"CBeta", 2, [] { return static_cast<CObject*>(new CBeta); }};

TEST(Archive, NumbersAreLittleEndian) {
  Bytes bytes = Stored([](CArchive& ar) {
    ar << uint8_t{0x12} << int8_t{-1} << uint16_t{0x3456} << int16_t{-2} << uint32_t{0x789ABCDE}
       << int32_t{-3} << 0.995f << 1.0;
  });
  // The groups follow the order of the writes: 0x3456 becomes 56 34, -2 becomes FE FF, 0.995f is
  // the word 3F7EB852 and 1.0 the double 3FF0000000000000, both lowest byte first. Nothing pads
  // the fields: 1+1+2+2+4+4+4+8 makes 26 bytes.
  EXPECT_EQ(bytes, Hex("12 FF 5634 FEFF DEBC9A78 FDFFFFFF 52B87E3F 000000000000F03F"));

  CMemFile file(bytes.data(), static_cast<uint32_t>(bytes.size()));
  CArchive ar(file, CArchive::load);
  uint8_t u8;
  int8_t i8;
  uint16_t u16;
  int16_t i16;
  uint32_t u32;
  int32_t i32;
  float f;
  double d;
  ar >> u8 >> i8 >> u16 >> i16 >> u32 >> i32 >> f >> d;
  EXPECT_EQ(u8, 0x12);
  EXPECT_EQ(i8, -1);
  EXPECT_EQ(u16, 0x3456);
  EXPECT_EQ(i16, -2);
  EXPECT_EQ(u32, 0x789ABCDEu);
  EXPECT_EQ(i32, -3);
  EXPECT_EQ(f, 0.995f);
  EXPECT_EQ(d, 1.0);
  // All 26 bytes have been read, so even one more byte is past the end and must throw rather than
  // leave u8 as it was.
  EXPECT_THROW(ar >> u8, CArchiveException);
}

TEST(Archive, StringsAndCountsTakeTheirThreeLengthForms) {
  struct Case {
    uint32_t length;
    const char* prefix;
  };
  // The lengths sit on both sides of each switch. Up to 254 one byte is enough; from 255 an FF
  // leads a 16-bit length; from 0xFFFE on, FF FFFF leads a 32-bit one. 0xFFFE itself already takes
  // the long form, because FF FEFF is not a length.
  for (const Case& c : {Case{0, "00"}, Case{254, "FE"}, Case{255, "FF FF00"}, Case{0xFFFD, "FF FDFF"},
                        Case{0xFFFE, "FF FFFF FEFF0000"}, Case{0x10000, "FF FFFF 00000100"}}) {
    SCOPED_TRACE(c.length);
    std::string text(c.length, 'x');
    // A repeating alphabet, unlike a single letter, shows text that comes back shifted.
    for (uint32_t i = 0; i < c.length; ++i) text[i] = static_cast<char>('a' + i % 26);
    Bytes bytes = Stored([&](CArchive& ar) { ar.WriteString(text); });
    Bytes prefix = Hex(c.prefix);
    ASSERT_EQ(bytes.size(), prefix.size() + c.length);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + prefix.size()), prefix);
    CMemFile file(bytes.data(), static_cast<uint32_t>(bytes.size()));
    CArchive ar(file, CArchive::load);
    EXPECT_EQ(ar.ReadString(), text);
  }

  struct CountCase {
    uint32_t count;
    const char* bytes;
  };
  // Counts have no one-byte form. 16 bits hold up to 0xFFFE, and FFFF announces a 32-bit count, so
  // 0xFFFF itself needs the long form. 70000 is 0x11170, stored as 70 11 01 00.
  for (const CountCase& c : {CountCase{0, "0000"}, CountCase{0xFFFE, "FEFF"},
                             CountCase{0xFFFF, "FFFF FFFF0000"}, CountCase{70000, "FFFF 70110100"}}) {
    SCOPED_TRACE(c.count);
    Bytes bytes = Stored([&](CArchive& ar) { ar.WriteCount(c.count); });
    EXPECT_EQ(bytes, Hex(c.bytes));
    CMemFile file(bytes.data(), static_cast<uint32_t>(bytes.size()));
    CArchive ar(file, CArchive::load);
    EXPECT_EQ(ar.ReadCount(), c.count);
  }
}

TEST(Archive, AStoredLengthNeverReadsPastTheData) {
  struct Case {
    const char* name;
    const char* bytes;
  };
  // Each input promises more than it holds: 5 characters with 3 present, 256 with 1, 0x7FFFFFFF
  // with 2, then a 16-bit length cut in half and no length at all. All of them must end as
  // endOfFile.
  for (const Case& c : {Case{"short form", "05 414243"}, Case{"16-bit form", "FF 0001 41"},
                        Case{"32-bit form", "FF FFFF FFFFFF7F 4142"}, Case{"cut length", "FF FF"},
                        Case{"empty", ""}}) {
    SCOPED_TRACE(c.name);
    Bytes bytes = Hex(c.bytes);
    CMemFile file(bytes.data(), static_cast<uint32_t>(bytes.size()));
    CArchive ar(file, CArchive::load);
    try {
      ar.ReadString();
      ADD_FAILURE() << "read a string the data does not hold";
    } catch (const CArchiveException& e) {
      EXPECT_EQ(e.cause, CArchiveException::endOfFile);
    }
  }
  // FF FEFF stands where a 16-bit length would be, but 0xFFFE is no length in this form, so the
  // read is refused instead of being taken as 65,534 characters.
  Bytes unknown = Hex("FF FEFF 00");
  CMemFile file(unknown.data(), static_cast<uint32_t>(unknown.size()));
  CArchive ar(file, CArchive::load);
  EXPECT_THROW(ar.ReadString(), CArchiveException);
}

// Small fields, strings and blocks are mixed so that they fall across buffer ends at different
// places for each size. The blocks grow to 19 * 250 = 4750 bytes, which is more than even the
// 4096-byte reference buffer holds at once.
TEST(Archive, BufferSizeDoesNotChangeTheBytes) {
  Bytes block(5000);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7);
  auto write = [&](CArchive& ar) {
    for (int i = 0; i < 20; ++i) {
      ar << static_cast<uint32_t>(i) << static_cast<uint8_t>(i);
      ar.WriteString(std::string(static_cast<size_t>(i * 13), 'q'));
      ar.Write(block.data(), static_cast<size_t>(i) * 250);
    }
  };
  Bytes reference = Stored(write, 4096);
  for (uint32_t size : {16u, 100u, CArchive::kSongBufferSize}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(Stored(write, size), reference);
    CMemFile file(reference.data(), static_cast<uint32_t>(reference.size()));
    // The loading archive gets the varied buffer size too, so refilling is tested as well as
    // flushing.
    CArchive ar(file, CArchive::load, size);
    for (int i = 0; i < 20; ++i) {
      uint32_t word;
      uint8_t byte;
      ar >> word >> byte;
      ASSERT_EQ(word, static_cast<uint32_t>(i));
      ASSERT_EQ(byte, i);
      ASSERT_EQ(ar.ReadString().size(), static_cast<size_t>(i * 13));
      Bytes back(static_cast<size_t>(i) * 250);
      ar.Read(back.data(), back.size());
      ASSERT_TRUE(std::equal(back.begin(), back.end(), block.begin()));
    }
    // Reading back exactly what was written must use up the data, with no padding left by a
    // buffer.
    EXPECT_EQ(ar.BytesLeft(), 0u);
  }
}

TEST(Archive, ObjectTagsNumberClassesAndObjectsInOneSequence) {
  CAlpha a1, a2, a3;
  CBeta b1, b2;
  a1.value = 0x11;
  a2.value = 0x22;
  a3.value = 0x33;
  b1.value = 0x44;
  b2.value = 0x55;
  Bytes bytes = Stored([&](CArchive& ar) {
    // The order matters: a first and a repeated CAlpha, a null, a first CBeta, then each class
    // again after the other. The null is stored as 0000 and takes no number, which is why CBeta is
    // 4.
    for (const CObject* object : std::initializer_list<const CObject*>{&a1, &a2, nullptr, &b1, &a3, &b2}) {
      ar.WriteObject(object);
    }
  });
  // CAlpha is 1, a1 2, a2 3, CBeta 4, b1 5, a3 6, b2 7.
  EXPECT_EQ(bytes, Hex("FFFF 0100 0600 43416C706861 1100"
                       "0180 2200"
                       "0000"
                       "FFFF 0200 0500 43426574 61 4400"
                       "0180 3300"
                       "0480 5500"));

  CMemFile file(bytes.data(), static_cast<uint32_t>(bytes.size()));
  CArchive ar(file, CArchive::load);
  std::vector<std::unique_ptr<CAlpha>> read;
  // The loader is told which class to expect at each place. The third place holds the null, which
  // comes back as a null pointer under the class asked for.
  for (const CRuntimeClass* expected : {&CAlpha::runtimeClass, &CAlpha::runtimeClass,
                                        &CAlpha::runtimeClass, &CBeta::runtimeClass,
                                        &CAlpha::runtimeClass, &CBeta::runtimeClass}) {
    read.emplace_back(static_cast<CAlpha*>(ar.ReadObject(*expected)));
  }
  ASSERT_EQ(read[2], nullptr);
  EXPECT_EQ(read[0]->value, 0x11);
  EXPECT_EQ(read[1]->value, 0x22);
  EXPECT_TRUE(read[3]->IsKindOf(CBeta::runtimeClass));
  EXPECT_EQ(read[4]->value, 0x33);
  EXPECT_EQ(read[5]->value, 0x55);
}

// A tag for a known class is its index with the top bit set, so 16 bits leave room for indices
// below 0x7FFF. Storing 40,000 objects first pushes the index of CBeta past that.
TEST(Archive, IndicesFrom7FFFTakeThe32BitForm) {
  std::vector<CAlpha> alphas(40000);
  CBeta beta;
  Bytes bytes = Stored([&](CArchive& ar) {
    for (const CAlpha& alpha : alphas) ar.WriteObject(&alpha);
    ar.WriteObject(&beta);
    // The second write of the same object is what produces a tag that refers to CBeta by index;
    // the first one spells the class out. The object is stored in full both times.
    ar.WriteObject(&beta);
  });
  // CBeta becomes index 40002 (9C42) after CAlpha and its 40000 objects.
  size_t lastTag = bytes.size() - 8;
  EXPECT_EQ(Bytes(bytes.begin() + static_cast<long>(lastTag), bytes.end()), Hex("FF7F 429C0080 0000"));

  // The loader has to count classes and objects just as the writer did, or the last tag would lead
  // to the wrong entry. Each object can be deleted as soon as it is read, because the numbering
  // goes on without it.
  CMemFile file(bytes.data(), static_cast<uint32_t>(bytes.size()));
  CArchive ar(file, CArchive::load);
  for (size_t i = 0; i < alphas.size(); ++i) delete ar.ReadObject(CAlpha::runtimeClass);
  delete ar.ReadObject(CBeta::runtimeClass);
  std::unique_ptr<CObject> last(ar.ReadObject(CBeta::runtimeClass));
  EXPECT_TRUE(last->IsKindOf(CBeta::runtimeClass));
}

TEST(Archive, BadTagsAreFormatErrors) {
  struct Case {
    const char* name;
    const char* bytes;
    CArchiveException::Cause cause;
  };
  const Case cases[] = {
      {"reference to an object", "FFFF 0100 0600 43416C706861 1100 0200", CArchiveException::badIndex},
      {"class index never defined", "0580", CArchiveException::badIndex},
      {"class index of an object", "FFFF 0100 0600 43416C706861 1100 0280", CArchiveException::badIndex},
      {"another class", "FFFF 0200 0500 4342657461 1100", CArchiveException::badClass},
      {"another schema", "FFFF 0200 0600 43416C706861 1100", CArchiveException::badSchema},
      {"empty class name", "FFFF 0100 0000", CArchiveException::badClass},
      {"cut inside the name", "FFFF 0100 0600 43416C", CArchiveException::endOfFile},
      {"cut inside the object", "FFFF 0100 0600 43416C706861 11", CArchiveException::endOfFile},
      {"big class tag with no class", "FF7F 05000080", CArchiveException::badIndex},
  };
  // A pool of known size makes a leak visible: CAlpha takes its storage from the current pool, so
  // whatever a failed read left behind would be missing from the 4096 free bytes.
  CVGlobal pool;
  ASSERT_TRUE(pool.ReserveMemoryPool(4096));
  CPoolScope scope(pool);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = Hex(c.bytes);
    CMemFile file(bytes.data(), static_cast<uint32_t>(bytes.size()));
    CArchive ar(file, CArchive::load);
    try {
      // Three reads are more than any case can satisfy. Some inputs begin with a whole object, so
      // the first read succeeds and the bad tag is met by the second: after CAlpha as 1 and its
      // object as 2, both 0200 and 0280 point at an object where a class is needed.
      for (int i = 0; i < 3; ++i) delete ar.ReadObject(CAlpha::runtimeClass);
      ADD_FAILURE() << "no error";
    } catch (const CArchiveException& e) {
      EXPECT_EQ(e.cause, c.cause);
    }
    // A partly read object is gone with the exception.
    EXPECT_EQ(pool.FreeBytes(), 4096u);
  }
}

// Reads over given bytes and counts what the archive asks of it.
class CCountingFile final : public CMemFile {
 public:
  using CMemFile::CMemFile;
  size_t Read(void* into, size_t count) override {
    ++reads;
    return CMemFile::Read(into, count);
  }
  uint64_t GetPosition() const override {
    ++positions;
    return CMemFile::GetPosition();
  }
  uint64_t GetLength() const override {
    ++lengths;
    return CMemFile::GetLength();
  }
  int reads = 0;
  // Mutable because the const queries count their own calls.
  mutable int positions = 0;
  mutable int lengths = 0;
};

// Fields come from the buffer: the file is read once a buffer and asked
// its position and length once per load, however many fields and bounds
// checks there are; a load that starts inside the file and runs out still
// names the byte it wanted to read up to.
TEST(Archive, ALoadReadsThroughItsBufferAndAsksTheFileOnce) {
  constexpr int kFields = 3000;
  // Four bytes that do not belong to the archive come first, so a load that wrongly started at 0
  // or measured from there would fail.
  Bytes bytes = Hex("AABBCCDD");
  const Bytes stored = Stored([](CArchive& ar) {
    for (int i = 0; i < kFields; ++i) {
      ar << static_cast<uint8_t>(i) << static_cast<uint16_t>(i * 3) << static_cast<uint32_t>(i * 70001);
      if (i % 100 == 0) ar.WriteString("field " + std::to_string(i));
    }
  });
  bytes.insert(bytes.end(), stored.begin(), stored.end());

  CCountingFile file(bytes.data(), static_cast<uint32_t>(bytes.size()));
  // The file is moved before the archive is made, since the archive takes its start from the
  // position it finds.
  file.Seek(4);
  constexpr uint32_t kBuffer = 256;
  CArchive ar(file, CArchive::load, kBuffer);
  for (int i = 0; i < kFields; ++i) {
    // Seven is the size of the three fields that follow, 1 + 2 + 4. Asking before each round adds
    // 3000 bounds checks, none of which may reach the file.
    ar.RequireBytes(7);
    uint8_t a = 0;
    uint16_t b = 0;
    uint32_t c = 0;
    ar >> a >> b >> c;
    ASSERT_EQ(a, static_cast<uint8_t>(i));
    ASSERT_EQ(b, static_cast<uint16_t>(i * 3));
    ASSERT_EQ(c, static_cast<uint32_t>(i * 70001));
    if (i % 100 == 0) {
      ASSERT_EQ(ar.ReadString(), "field " + std::to_string(i));
    }
  }
  EXPECT_EQ(ar.BytesLeft(), 0u);
  // The stored part is 21,318 bytes: 3000 * 7 plus 318 for 30 short strings. That is 83 full
  // buffers and a rest, so 84 reads are needed and 85 are allowed.
  EXPECT_LE(file.reads, static_cast<int>(stored.size() / kBuffer) + 2);
  EXPECT_EQ(file.positions, 1);
  EXPECT_EQ(file.lengths, 1);

  // The record outlives a single archive, so it is cleared first; otherwise an earlier failure
  // could pass for this one.
  LastEndOfData() = {};
  uint32_t more = 0;
  EXPECT_THROW(ar >> more, CArchiveException);
  EXPECT_TRUE(LastEndOfData().seen);
  EXPECT_EQ(LastEndOfData().length, bytes.size());
  // Both numbers are offsets in the whole file, the four leading bytes included: the failed read
  // of a 32-bit word started at the end and wanted four bytes more.
  EXPECT_EQ(LastEndOfData().wantedUpTo, bytes.size() + 4);
}

TEST(DiskFile, AReplacementTakesThePlaceOfTheFileOnlyAtCommit) {
  // The process number keeps test runs at the same time from sharing the file.
  std::string path = ::testing::TempDir() + "archive-replace-" + std::to_string(::getpid());
  {
    CDiskFile file(path, CDiskFile::Mode::Create);
    CArchive ar(file, CArchive::store);
    ar.WriteString("old");
    ar.Close();
  }
  auto contents = [&] {
    CDiskFile file(path, CDiskFile::Mode::Read);
    CArchive ar(file, CArchive::load);
    return ar.ReadString();
  };
  {
    CDiskFile file(path, CDiskFile::Mode::Replace);
    CArchive ar(file, CArchive::store);
    ar.WriteString("abandoned");
    // Closing the archive sends its bytes to the file, but without Commit they do not reach the
    // path, so the old contents must still be there.
    ar.Close();
  }
  EXPECT_EQ(contents(), "old");
  {
    CDiskFile file(path, CDiskFile::Mode::Replace);
    CArchive ar(file, CArchive::store);
    ar.WriteString("new");
    ar.Close();
    // Commit comes after the archive is closed; before that, text could still be in the archive's
    // buffer and would not be in the file put in place.
    file.Commit();
  }
  EXPECT_EQ(contents(), "new");
  std::remove(path.c_str());
  try {
    CDiskFile missing(path, CDiskFile::Mode::Read);
    ADD_FAILURE() << "opened a missing file";
  } catch (const CFileException& e) {
    EXPECT_EQ(e.cause, CFileException::fileNotFound);
  }
}

TEST(DiskFile, NamesTooLongForTheScratchSuffixAreStillReplaced) {
  const std::string folder = ::testing::TempDir() + "long-names-" + std::to_string(::getpid()) + "/";
  std::filesystem::create_directories(folder);
  auto contents = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // 255 bytes is the longest name; "é" is two bytes, so its name is cut
  // between characters.
  std::string twoByte;
  while (twoByte.size() < 250) twoByte += "\xC3\xA9";
  // The scratch suffix takes 7 bytes. A name of 248 fits with it exactly, 248 + 7 = 255, while 249
  // is the first that must be shortened. The last name is 125 two-byte characters and ".mix", 254
  // bytes.
  for (const std::string& name : {std::string(248, 'a'), std::string(249, 'b'), std::string(255, 'c'),
                                  twoByte + ".mix"}) {
    SCOPED_TRACE(name.size());
    const std::string path = folder + name;
    // The stream is a temporary, so the old contents are written and the file is closed before the
    // replacement starts.
    std::ofstream(path, std::ios::binary) << "old";
    {
      CDiskFile file(path, CDiskFile::Mode::Replace);
      file.Write("new", 3);
      file.Commit();
    }
    EXPECT_EQ(contents(path), "new");
    const std::string pattern = ScratchPattern(path);
    const std::string scratchName = pattern.substr(folder.size());
    EXPECT_LE(scratchName.size(), 255u);
    EXPECT_EQ(scratchName.substr(scratchName.size() - 7), ".XXXXXX");
    // Whole characters only.
    EXPECT_NE(static_cast<unsigned char>(scratchName[scratchName.size() - 8]), 0xC3);
    std::filesystem::remove(path);
    // With the replaced file removed, an empty folder proves that no scratch file stayed behind.
    EXPECT_TRUE(std::filesystem::is_empty(folder));
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tavrin::core
