/*
 * Turns a sound file into a sample whose data block lies in the current pool. The file is read
 * into an ordinary heap block with space for the sample header in front; a WAV already in the
 * wanted layout is copied to the pool from there, anything else is converted into a scratch file
 * that takes the same path once more. The import functions at the end build on this: one measures
 * how much memory a file needs, another turns that into a pool size, and the last loads into a
 * temporary pool and returns a duplicate from the caller's pool.
 */
#include "core/WavSample.h"

#include "core/DiskFile.h"
#include "core/Exceptions.h"
#include "core/PoolAllocated.h"
#include "core/SoundFile.h"
#include "core/VGlobal.h"
#include "core/WriteFailure.h"
#include "platform/Paths.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace tavrin::core {

namespace {

constexpr uint32_t kRawRate = 11025;
constexpr uint32_t kEightBitFlag = 0x8000;
constexpr uint32_t kFilePanPosition = 0x8001;
constexpr uint32_t kWavPanPosition = 0x7FFF;
constexpr int16_t kFullGain = 0x7FFF;
constexpr uint32_t kTargetRate = 44100;
// The frequency ratio of one semitone, the twelfth root of 2.
constexpr double kSemitone = 1.059463094;
// The sample object, the block header, the WAV header and alignment.
constexpr uint32_t kImportPoolAllowance = 4096;

// Reads little-endian, as WAV headers are stored, byte by byte, so neither alignment nor the
// host's byte order matters. 44 AC 00 00 in hex gives 0xAC44, which is 44100.
uint32_t U32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
         (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

uint16_t U16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

// Keeps at most 79 bytes; the zero fill supplies the terminator, and longer text is cut.
void CopyText(char (&field)[80], const std::string& text) {
  std::memset(field, 0, sizeof(field));
  std::memcpy(field, text.data(), std::min(text.size(), sizeof(field) - 1));
}

std::string InFolder(const std::string& folder, const char* name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// The conversion's scratch file: a name of its own, made exclusively (so
// it is never a file that was there before) in the WAV folder, else in the
// system's temporary folder when that one cannot be written; removed when
// the object goes, on every way out of the conversion.
class CScratchWav {
 public:
  // Tries the WAV folder first, then the temporary one. An unknown temporary folder comes back as
  // an empty string and is skipped, since InFolder would turn it into a name in the working
  // directory.
  explicit CScratchWav(const std::string& wavFolder) {
    std::error_code error;
    const std::string system = std::filesystem::temp_directory_path(error).string();
    for (const std::string& folder : {wavFolder, system}) {
      if (folder.empty()) continue;
      std::string pattern = InFolder(folder, kScratchWavPattern);
      std::vector<char> name(pattern.begin(), pattern.end());
      name.push_back('\0');
      // mkstemps writes the unique name into the buffer, hence the writable copy. 4 is the length
      // of the ".wav" suffix behind the X's and has to change with the pattern.
      const int fd = ::mkstemps(name.data(), 4);
      if (fd >= 0) {
        ::close(fd);
        // Only the name is kept. The empty file stays in place to reserve it until the conversion
        // opens it for writing.
        path = name.data();
        return;
      }
    }
  }
  ~CScratchWav() {
    if (!path.empty()) std::remove(path.c_str());
  }
  CScratchWav(const CScratchWav&) = delete;
  CScratchWav& operator=(const CScratchWav&) = delete;

  // Empty when no folder could take it.
  std::string path;
};

// A zero-filled block of fileBytes + 256 bytes; null when there is no
// memory or the size does not fit the block's 32-bit size.
std::unique_ptr<uint8_t[]> MakeBlock(uint64_t fileBytes) {
  // The bound keeps fileBytes plus the 256 header bytes within 32 bits, so callers can narrow the
  // length and LoadBlock can add the header without wrapping. The largest file accepted is
  // 4,294,967,039 bytes.
  if (fileBytes == 0 || fileBytes > std::numeric_limits<uint32_t>::max() - CSample::kHeaderBytes) {
    return nullptr;
  }
  return std::unique_ptr<uint8_t[]>(new (std::nothrow)
                                        uint8_t[fileBytes + CSample::kHeaderBytes]());
}

}  // namespace

void CWavSample::SetUnreadable(const std::string& path) {
  reason = path + "(from mac:" + name + ") has bad data.\n";
}

uint16_t CWavSample::LoadWav(const std::string& path, const std::string& wavFolder) {
  return LoadFile(path, wavFolder, true);
}

uint16_t CWavSample::LoadWavData(const uint8_t* bytes, size_t size, const std::string& path,
                                 const std::string& wavFolder) {
  reason.clear();
  std::unique_ptr<uint8_t[]> block = MakeBlock(size);
  if (block == nullptr) {
    SetUnreadable(path);
    return kWavBadData;
  }
  // The bytes go behind the header space, the same layout LoadFile produces, so LoadBlock serves
  // both.
  std::memcpy(block.get() + kHeaderBytes, bytes, size);
  return LoadBlock(block.get(), static_cast<uint32_t>(size), path, wavFolder, true);
}

// A file that cannot be opened gives kWavNotFound; one that is empty, too large or fails while
// being read gives kWavBadData. mayConvert is false when Convert reads its own output back, which
// keeps the two from calling each other without end.
uint16_t CWavSample::LoadFile(const std::string& path, const std::string& wavFolder,
                              bool mayConvert) {
  reason.clear();
  std::unique_ptr<CDiskFile> file;
  try {
    file = std::make_unique<CDiskFile>(path, CDiskFile::Mode::Read);
  } catch (const CFileException&) {
    reason = path + " not found.\n";
    return kWavNotFound;
  }
  std::unique_ptr<uint8_t[]> block;
  uint64_t length = 0;
  try {
    length = file->GetLength();
    block = MakeBlock(length);
    // A file that shrank since it was measured counts as unreadable.
    if (block != nullptr && file->Read(block.get() + kHeaderBytes, length) != length) {
      block.reset();
    }
    file->Close();
  } catch (const CFileException&) {
    block.reset();
  }
  file.reset();
  if (block == nullptr) {
    SetUnreadable(path);
    return kWavBadData;
  }
  return LoadBlock(block.get(), static_cast<uint32_t>(length), path, wavFolder, mayConvert);
}

// The block stays with the caller; the pool gets a copy. The pool allocation comes after every
// check and nothing behind it can fail, so an error leaves no pool memory taken.
uint16_t CWavSample::LoadBlock(uint8_t* block, uint32_t fileBytes, const std::string& path,
                               const std::string& wavFolder, bool mayConvert) {
  const uint8_t* bytes = block + kHeaderBytes;
  // The file's first 44 bytes, zero past its end.
  uint8_t head[kWavHeaderBytes] = {};
  // Fields missing from a short file read as zero, so the checks below need no bounds of their
  // own.
  std::memcpy(head, bytes, std::min<uint32_t>(fileBytes, kWavHeaderBytes));

  bool riff = std::memcmp(head, "RIFF", 4) == 0;
  bool canonical = riff && fileBytes >= kWavHeaderBytes && std::memcmp(head + 8, "WAVE", 4) == 0 &&
                   std::memcmp(head + 12, "fmt ", 4) == 0 && U32(head + 16) == 16 &&
                   U16(head + 20) == 1 && std::memcmp(head + 36, "data", 4) == 0;
  uint32_t pcmLength = fileBytes;
  uint32_t bits = 8;
  uint32_t channels = 1;
  uint32_t rate = kRawRate;
  if (riff) {
    uint32_t riffSize = U32(head + 4);
    // The PCM length is the smallest of three limits: the RIFF size less 44, the bytes behind
    // offset 44 and, for a canonical file, the data chunk's size. A 1000-byte file with RIFF size
    // 992 and data size 956 gives min(948, 956, 956) = 948. Each subtraction is guarded, so a tiny
    // size yields 0 instead of wrapping.
    pcmLength = riffSize > kWavHeaderBytes ? riffSize - kWavHeaderBytes : 0;
    pcmLength = std::min(pcmLength, fileBytes > kWavHeaderBytes ? fileBytes - kWavHeaderBytes : 0);
    if (canonical) pcmLength = std::min(pcmLength, U32(head + 40));
    bits = U16(head + 34);
    channels = U16(head + 22);
    rate = U32(head + 24);
  }

  // Higher rates are kept and recorded as the sample's rate, not resampled; lower ones go through
  // the conversion.
  bool keep = canonical && bits == 16 && channels == 1 && rate >= kTargetRate;
  if (!keep) {
    if (!mayConvert) {
      SetUnreadable(path);
      return kWavBadData;
    }
    return Convert(bytes, fileBytes, path, wavFolder);
  }
  // Less than one frame of sound.
  if (pcmLength < 2) {
    // One 16-bit mono frame takes 2 bytes.
    SetUnreadable(path);
    return kWavBadData;
  }

  uint32_t size = fileBytes + kHeaderBytes;
  auto* pooled = static_cast<uint8_t*>(PoolAlloc(size));
  if (pooled == nullptr) {
    reason = path + " does not fit in memory.\n";
    return kWavNoRoom;
  }
  // Header space and file are copied in one go, so the WAV's own header stays in the block and the
  // PCM begins behind both.
  std::memcpy(pooled, block, size);
  AttachDataBlock(pooled, size, kWavPcmOffset);
  SetHeaderU32(kPcmLengthOffset, pcmLength);
  SetHeaderU32(kBitsOffset, bits);
  SetHeaderU32(kChannelsOffset, channels);
  SetHeaderU32(kEightBitOffset, bits == 8 ? kEightBitFlag : 0);
  SetHeaderU32(kPanOffset, kFilePanPosition);
  SetHeaderI16(kGainLeftOffset, kFullGain);
  SetHeaderI16(kGainRightOffset, kFullGain);

  name[0] = '\0';
  CopyText(sourcePath, path);
  fineTune = 63;
  channel = 0;
  storedByte1 = 99;
  lowKey = 21;
  highKey = 108;
  storedByte2 = 99;
  panSetting = 99;
  storedByte3 = 0;
  storedWord4 = 0;
  rootKey = 60;
  keyTrack = 0;
  storedWord5 = 0;
  storedWord6 = 99;
  SetHeaderU32(kPanOffset, kWavPanPosition);
  panPosition = PanPositionOf(panSetting);
  // 64 steps of fineTune make one semitone, and 63 is the neutral value. It was set to 63 above,
  // so the factor is 1 and a 48,000 file stays at 48,000.
  double tuned = rate * std::pow(kSemitone, (fineTune - 63) / 64.0);
  SetHeaderU32(kRateOffset, static_cast<uint32_t>(std::trunc(tuned)));
  hasData = 1;
  baseRate = HeaderU32(kRateOffset);
  return kWavLoaded;
}

// Decodes from memory, writes the scratch file, closes it and loads it through LoadFile. The
// scratch object lives until the return, so the file is deleted only after it has been read back,
// and on each failure as well.
uint16_t CWavSample::Convert(const uint8_t* bytes, uint32_t fileBytes, const std::string& path,
                             const std::string& wavFolder) {
  CScratchWav scratch(wavFolder);
  if (scratch.path.empty()) {
    reason = path + " cannot be converted: no folder for the conversion can be written (" +
             wavFolder + " nor the system's temporary folder).\n";
    return kWavBadData;
  }
  const std::string& temp = scratch.path;
  int result = kSoundOk;
  int writeError = kSoundOk;
  {
    CSoundFile source = CSoundFile::OpenMemoryRead(bytes, fileBytes, nullptr, SoundFormat{}, 0);
    result = source.Error();
    if (result == kSoundOk) {
      // The frames expected, for the first header; closing writes the real count.
      double expected = std::ceil(static_cast<double>(source.Frames()) * kTargetRate / source.Format().rate);
      // 1000 frames at 11,025 give 4000 expected. A value that is negative, not a number or beyond
      // 32 bits becomes 0, because converting such a double to an integer is undefined.
      uint64_t frames = expected >= 0.0 && expected < 4294967296.0 ? static_cast<uint64_t>(expected) : 0;
      CSoundFile destination =
          CSoundFile::OpenWriteWav(temp, MakeSoundFormat(kTargetRate, 2, 0, 1), frames);
      // No more sound than the current pool could take as a block.
      uint64_t room = std::numeric_limits<uint32_t>::max() - kWavPcmOffset;
      // A held pool limits the output to its largest free chunk; in heap mode only the 32-bit size
      // limits it.
      if (CurrentPool->BaseAddress() != nullptr) {
        room = std::min<uint64_t>(room, CurrentPool->LargestFreeChunk());
      }
      // The 300 bytes in front of the PCM come off first, then 2 bytes count as one frame: a free
      // chunk of 1,000,300 bytes allows 500,000 frames.
      uint64_t maxFrames = room > kWavPcmOffset ? (room - kWavPcmOffset) / 2 : 0;
      result = ConvertSound(source, destination, maxFrames);
      // The writer's error is read before closing and kept apart from the conversion's result,
      // since it carries the system's cause used for the message below. An error from closing
      // counts only when there was none earlier, so the first failure is the one reported.
      writeError = destination.Error();
      int closed = destination.Close();
      if (result == kSoundOk) result = closed;
      if (writeError == kSoundOk) writeError = closed;
    }
  }
  if (result == kSoundNoMemory) {
    reason = path + " does not fit in memory.\n";
    return kWavNoRoom;
  }
  // A scratch file that found no room says so (the sound-file library
  // keeps the system's error number).
  const CFileException::Cause cause = CFileException::CauseOf(writeError);
  if (result != kSoundOk && IsWantOfRoom(cause)) {
    reason = path + " cannot be converted in " + platform::PathFolderOrHere(temp) + ": " +
             std::string(WriteFailureText(cause));
    return kWavBadData;
  }
  if (result != kSoundOk) {
    reason = "8-bit and stereo samples not supported.";
    return kWavBadData;
  }
  // Both sound files are gone by now, so the scratch file is complete on disk.
  uint16_t loaded = LoadFile(temp, wavFolder, false);
  if (loaded == kWavLoaded) {
    // LoadBlock stored the scratch file's name, which is about to be deleted, so the original path
    // replaces it.
    CopyText(sourcePath, path);
  } else if (loaded == kWavBadData) {
    // The conversion's output did not read back.
    reason = "8-bit and stereo samples not supported.";
  }
  return loaded;
}

// The need is an upper estimate for both ways of loading, converted or kept as it is. One second
// of 8-bit mono at 11,025 takes about 11,000 bytes on disk but needs 88,200 once converted.
uint16_t MeasureWavImport(const std::string& path, uint32_t& needBytes, std::string& reason) {
  needBytes = 0;
  CSoundFile file = CSoundFile::OpenRead(path);
  if (file.Error() != kSoundOk) {
    reason = path + " not found.\n";
    return kWavNotFound;
  }
  double seconds = file.Duration();
  const SoundFormat format = file.Format();
  file.Close();
  std::error_code error;
  uintmax_t length = std::filesystem::file_size(path, error);
  // Plain integer samples cannot outnumber the file's bytes, whatever its
  // header claims; other encodings may decode to more frames than bytes.
  if (!error && (format.style == 1 || format.style == kStyleSigned) && format.bytesPerSample > 0 &&
      format.channels > 0 && format.rate > 0) {
    // The bound divides the whole file length, header included, by the bytes per frame, so it errs
    // on the large side and never cuts real sound.
    double frameBytes = static_cast<double>(format.bytesPerSample) * format.channels;
    seconds = std::min(seconds, std::floor(static_cast<double>(length) / frameBytes) / format.rate);
  }
  double need = std::trunc(seconds * kTargetRate * 2);
  // A kept file is stored whole, and one above 44,100 outgrows the estimate: a second at 96,000
  // holds 192,000 bytes of PCM against 88,200 estimated.
  if (!error) need = std::max(need, static_cast<double>(length));
  // The cap of about 3,435,973,836 leaves room for the growth in WavImportPoolBytes: 1.2 times
  // that plus the allowance is still below the 32-bit limit.
  constexpr double kLargest = std::numeric_limits<uint32_t>::max() / 1.25;
  needBytes = static_cast<uint32_t>(std::min(need, kLargest));
  return kWavLoaded;
}

// 100,000 bytes give 120,000 + 4,096 = 124,096. A result too large for 32 bits is held at the
// maximum instead of wrapping.
uint32_t WavImportPoolBytes(uint32_t needBytes) {
  double bytes = std::trunc(needBytes * 1.2) + kImportPoolAllowance;
  return bytes >= std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                      : static_cast<uint32_t>(bytes);
}

// Loading into a work pool keeps the original block, WAV header included, out of the caller's
// pool. sample stays null unless the result is kWavLoaded; on success the new sample belongs to
// the caller.
uint16_t ImportWavSample(const std::string& path, float songTempo, const std::string& wavFolder,
                         uint32_t needBytes, CSample*& sample, std::string& reason) {
  sample = nullptr;
  CVGlobal work;
  if (!work.GAllocMemoryPool(WavImportPoolBytes(needBytes))) {
    reason = path + " does not fit in memory.\n";
    return kWavNoRoom;
  }
  // Goes back to the work pool before the pool itself goes.
  PoolPtr<CWavSample> made;
  {
    CPoolScope scope(work);
    made.reset(new (std::nothrow) CWavSample);
    if (made == nullptr) {
      reason = path + " does not fit in memory.\n";
      return kWavNoRoom;
    }
    uint16_t result = made->LoadWav(path, wavFolder);
    if (result != kWavLoaded) {
      // The text is copied out because made is destroyed on return.
      reason = made->reason;
      return result;
    }
    made->SetTempoLength(songTempo, 480, 1);
    made->sharedIndex = -1;
  }
  // The scope has ended, so CurrentPool is the caller's again and the duplicate is allocated
  // there. made must still exist here, since it is the source of the copy.
  CSample* copy = made->Duplicate(nullptr, 0);
  made.reset();
  if (copy == nullptr) {
    reason = path + " does not fit in memory.\n";
    return kWavNoRoom;
  }
  sample = copy;
  return kWavLoaded;
}

}  // namespace tavrin::core
