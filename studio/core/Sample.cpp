/*
 * Keeps a sample's settings and data block together through loading, storing, duplicating and note
 * setup. Load and Duplicate each build a block and hand it to AttachDataBlock, which makes the
 * sample its owner and sets the PCM address; a sample with a shared index then needs SetPcmAddress
 * before it has PCM to play. The note setters write the values for the current note into the
 * block's header and a few members, starting from stored settings, so each call replaces the last
 * one's result.
 */
#include "core/Sample.h"

#include "core/Archive.h"
#include "core/ConversionTables.h"
#include "core/Exceptions.h"
#include "core/VGlobal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace tavrin::core {

namespace {

CObject* CreateSample() { return new CSample; }

constexpr int kLastNote = 127;

// Converting an out-of-range double to an integer is undefined in C++, so this saturates instead.
// The negated test also sends NaN to 0.
uint32_t TruncToU32(double value) {
  if (!(value > 0.0)) return 0;
  if (value >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(value);
}

// Same saturation for signed values; NaN is the only value unequal to itself and becomes 0.
int32_t TruncToI32(double value) {
  if (value != value) return 0;
  if (value >= 2147483647.0) return 2147483647;
  if (value <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int32_t>(value);
}

// Writing byte by byte keeps the order little-endian on any host and needs no alignment.
void PutU32(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
  at[2] = static_cast<uint8_t>(value >> 16);
  at[3] = static_cast<uint8_t>(value >> 24);
}

void PutU16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

// Writes a character array of 80 bytes: the text up to its NUL, then zeros.
void StoreText(CArchive& archive, const char (&text)[80]) {
  char out[80] = {};
  // The length is capped at 80, so a text without a NUL is copied whole and not read past its
  // array.
  size_t length = strnlen(text, sizeof(out));
  std::memcpy(out, text, length);
  archive.Write(out, sizeof(out));
}

// The 44-byte header of a mono or stereo PCM WAV file holding pcmBytes.
void MakeWavHeader(uint8_t* out, uint32_t pcmBytes, uint32_t rate, uint16_t channels,
                   uint16_t bits) {
  if (channels == 0) channels = 1;
  if (bits == 0) bits = 16;
  // Bits round up to whole bytes: 2 channels of 12 bits give 2 × 2 = 4 bytes per frame.
  uint16_t frameBytes = static_cast<uint16_t>(channels * ((bits + 7) / 8));
  std::memcpy(out, "RIFF", 4);
  // The RIFF size counts what follows its own field: 36 more header bytes and the PCM, so 1000
  // bytes of PCM give 1036. It saturates where the sum would wrap.
  PutU32(out + 4, pcmBytes > 0xFFFFFFFFu - 36 ? 0xFFFFFFFFu : pcmBytes + 36);
  std::memcpy(out + 8, "WAVEfmt ", 8);
  PutU32(out + 16, 16);
  PutU16(out + 20, 1);
  PutU16(out + 22, channels);
  PutU32(out + 24, rate);
  PutU32(out + 28, rate * frameBytes);
  PutU16(out + 32, frameBytes);
  PutU16(out + 34, bits);
  std::memcpy(out + 36, "data", 4);
  PutU32(out + 40, pcmBytes);
}

}  // namespace

const CRuntimeClass CSample::runtimeClass = {"CSample", 9, &CreateSample};

// The product is computed as int, so it does not overflow 8 bits: 99 × 127 / 198 gives 63, and 198
// gives 127.
uint8_t PanPositionOf(uint8_t setting) { return static_cast<uint8_t>(setting * 127 / 198); }

CSample::CSample() = default;

CSample::~CSample() { ReleaseBlock(); }

// Frees only the sample's own block. A borrowed PCM address is forgotten but not freed, since it
// belongs to the other sample.
void CSample::ReleaseBlock() {
  if (dataBlock != nullptr) PoolFree(dataBlock);
  dataBlock = nullptr;
  blockSize = 0;
  pcmOffset = 0;
  pcmAddress = nullptr;
}

uint32_t CSample::HeaderU32(uint32_t offset) const {
  // All four bytes must lie inside the header, so 252 is the last offset accepted. Subtracting
  // from the constant avoids a wrap that offset + 4 could have.
  if (dataBlock == nullptr || offset > kHeaderBytes - 4) return 0;
  const uint8_t* at = dataBlock + offset;
  return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
         (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

void CSample::SetHeaderU32(uint32_t offset, uint32_t value) {
  if (dataBlock == nullptr || offset > kHeaderBytes - 4) return;
  PutU32(dataBlock + offset, value);
}

int16_t CSample::HeaderI16(uint32_t offset) const {
  if (dataBlock == nullptr || offset > kHeaderBytes - 2) return 0;
  // The two bytes join as an int from 0 to 65535; the cast restores the sign, so FF FF reads as
  // -1.
  return static_cast<int16_t>(dataBlock[offset] | (dataBlock[offset + 1] << 8));
}

void CSample::SetHeaderI16(uint32_t offset, int16_t value) {
  if (dataBlock == nullptr || offset > kHeaderBytes - 2) return;
  PutU16(dataBlock + offset, static_cast<uint16_t>(value));
}

void CSample::AttachDataBlock(uint8_t* block, uint32_t blockBytes, uint32_t offset) {
  // Attaching the block already held only updates its size and offset; releasing it first would
  // leave the sample with freed memory.
  if (block != dataBlock) ReleaseBlock();
  dataBlock = block;
  blockSize = blockBytes;
  pcmOffset = offset;
  pcmAddress = block == nullptr ? nullptr : block + offset;
  hasData = block == nullptr ? 0 : 1;
}

void CSample::SetPcmAddress(const CSample& source) {
  // The address is borrowed: it holds only while the source keeps its block. Set the source's own
  // address and length first, as both are read here.
  pcmAddress = source.pcmAddress;
  if (PcmLength() > source.PcmLength()) SetHeaderU32(kPcmLengthOffset, source.PcmLength());
}

CSample* CSample::Duplicate(const uint8_t* pcm, uint32_t pcmBytes) const {
  const uint8_t* source = pcm;
  uint32_t length = pcmBytes;
  // With null PCM the pcmBytes argument is ignored. The address may be borrowed, in which case the
  // duplicate gets its own copy of the other sample's sound.
  if (source == nullptr) {
    source = pcmAddress;
    length = source == nullptr ? 0 : PcmLength();
  }
  if (length > std::numeric_limits<uint32_t>::max() - kHeaderBytes) return nullptr;

  // The smart pointer destroys the half-made copy if the block allocation below fails.
  std::unique_ptr<CSample> copy(new (std::nothrow) CSample);
  if (copy == nullptr) return nullptr;
  copy->baseRate = baseRate;
  copy->sharedIndex = sharedIndex;
  copy->fineTune = fineTune;
  copy->channel = channel;
  copy->panPosition = panPosition;
  copy->storedByte1 = storedByte1;
  copy->lowKey = lowKey;
  copy->highKey = highKey;
  copy->storedByte2 = storedByte2;
  copy->panSetting = panSetting;
  copy->storedByte3 = storedByte3;
  copy->rootKey = rootKey;
  copy->storedWord5 = storedWord5;
  copy->storedWord6 = storedWord6;
  copy->keyTrack = keyTrack;
  copy->currentTicks = currentTicks;
  copy->tempoTicks = tempoTicks;
  std::memcpy(copy->name, name, sizeof(name));
  std::memcpy(copy->sourcePath, sourcePath, sizeof(sourcePath));

  auto* block = static_cast<uint8_t*>(PoolAlloc(length + kHeaderBytes));
  if (block == nullptr) return nullptr;
  // The rate, format, gain and pan fields carry over from the old header; the address and owner
  // words are zeroed and the length is replaced below.
  if (dataBlock != nullptr) {
    std::memcpy(block, dataBlock, kHeaderBytes - 4);
  } else {
    std::memset(block, 0, kHeaderBytes - 4);
  }
  std::memset(block, 0, 8);
  std::memset(block + kHeaderBytes - 4, 0, 4);
  PutU32(block + kPcmLengthOffset, length);
  if (length > 0) std::memcpy(block + kHeaderBytes, source, length);
  // The offset of 256 also tells Store that this block has no WAV header yet.
  copy->AttachDataBlock(block, length + kHeaderBytes, kHeaderBytes);
  return copy.release();
}

void CSample::SetTempoLength(float tempo, uint32_t ticksPerBeat, int sixteenBit) {
  if (hasData == 0) return;
  // This is the header's current rate, which SetNotePitch overwrites, so the result depends on the
  // last note set.
  uint32_t rate = HeaderU32(kRateOffset);
  double ticks = 0.0;
  if (rate != 0) {
    // At 44100 Hz, 176400 bytes give 4 seconds, halved to 2 for 16-bit data. At tempo 120 and 96
    // ticks per beat that is 2 × 2 × 96 = 384 ticks.
    double seconds = static_cast<double>(PcmLength()) / rate;
    if (sixteenBit == 1) seconds /= 2.0;
    ticks = std::trunc(static_cast<double>(tempo) / 60.0 * seconds * ticksPerBeat);
  }
  int32_t result = 0;
  // Values too large for 32 bits saturate; negative ones and NaN fail both tests and leave 0.
  if (ticks >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
    result = std::numeric_limits<int32_t>::max();
  } else if (ticks > 0.0) {
    result = static_cast<int32_t>(ticks);
  }
  tempoTicks = result;
  currentTicks = result;
}

void CSample::Serialize(CArchive& archive) {
  if (archive.IsStoring()) {
    Store(archive);
  } else {
    Load(archive);
  }
}

void CSample::Store(CArchive& archive) const {
  // A block made by Duplicate gains a WAV header before its PCM.
  bool addWavHeader = dataBlock != nullptr && pcmOffset == kHeaderBytes;
  // Without a block the size is still 256, because a zeroed header is written and Load refuses
  // anything shorter.
  uint32_t storedSize = dataBlock == nullptr ? kHeaderBytes : blockSize;
  if (addWavHeader) {
    if (storedSize > std::numeric_limits<uint32_t>::max() - kWavHeaderBytes) {
      throw CArchiveException(CArchiveException::generic, "a sample block too large to store");
    }
    storedSize += kWavHeaderBytes;
  }

  // The fields carry no tags, so order and widths must match Load exactly. They take 30 bytes, and
  // the two texts 160, which makes the fixed 190.
  archive << storedSize << baseRate << sharedIndex << fineTune << channel << panPosition
          << storedByte1 << lowKey << highKey << storedByte2 << panSetting << storedByte3
          << storedWord4 << rootKey << storedWord5 << storedWord6 << keyTrack;
  StoreText(archive, name);
  StoreText(archive, sourcePath);

  // Works on a copy, so storing leaves the sample's own header as it was.
  uint8_t header[kHeaderBytes] = {};
  if (dataBlock != nullptr) std::memcpy(header, dataBlock, kHeaderBytes);
  // Addresses live in memory only.
  std::memset(header, 0, 8);
  std::memset(header + kHeaderBytes - 4, 0, 4);
  archive.Write(header, kHeaderBytes);
  if (dataBlock == nullptr) return;
  if (addWavHeader) {
    uint8_t wav[kWavHeaderBytes];
    uint32_t pcmBytes = PcmLength();
    // The WAV header must not announce more PCM than the block holds, whatever length the sample's
    // header gives.
    if (pcmBytes > blockSize - kHeaderBytes) pcmBytes = blockSize - kHeaderBytes;
    MakeWavHeader(wav, pcmBytes, baseRate, static_cast<uint16_t>(HeaderU32(kChannelsOffset)),
                  static_cast<uint16_t>(HeaderU32(kBitsOffset)));
    archive.Write(wav, kWavHeaderBytes);
  }
  // For a loaded sample these bytes begin with the WAV header already in its block.
  archive.Write(dataBlock + kHeaderBytes, blockSize - kHeaderBytes);
}

void CSample::Load(CArchive& archive) {
  uint32_t storedSize;
  archive >> storedSize >> baseRate >> sharedIndex >> fineTune >> channel >> panPosition >>
      storedByte1 >> lowKey >> highKey >> storedByte2 >> panSetting >> storedByte3 >>
      storedWord4 >> rootKey >> storedWord5 >> storedWord6 >> keyTrack;
  archive.Read(name, sizeof(name));
  archive.Read(sourcePath, sizeof(sourcePath));
  // A stored text may fill all 80 bytes; the forced NUL gives Dump and other readers an end.
  name[sizeof(name) - 1] = '\0';
  sourcePath[sizeof(sourcePath) - 1] = '\0';
  // The stored position is read only to keep the field order; the setting decides.
  panPosition = PanPositionOf(panSetting);

  if (storedSize < kHeaderBytes) {
    throw CArchiveException(CArchiveException::generic, "a sample block shorter than its header");
  }
  // Checked before the allocation, so a damaged size does not first claim pool memory.
  archive.RequireBytes(storedSize);
  if (storedSize > std::numeric_limits<uint32_t>::max() - kLoadSlackBytes) {
    throw CArchiveException(CArchiveException::generic, "a sample block too large");
  }
  uint32_t size = storedSize + kLoadSlackBytes;
  auto* block = static_cast<uint8_t*>(PoolAlloc(size));
  if (block == nullptr) throw CMemoryException("the pool has no room for a sample's data");
  try {
    // The block has no owner until AttachDataBlock, so a failed read has to free it here. The
    // sample's old block is still attached at that point.
    archive.Read(block, storedSize);
  } catch (...) {
    PoolFree(block);
    throw;
  }
  std::memset(block + storedSize, 0, kLoadSlackBytes);
  std::memset(block, 0, 8);
  std::memset(block + kHeaderBytes - 4, 0, 4);

  AttachDataBlock(block, size, kWavPcmOffset);
  // The PCM never reaches past the block, whatever the header says.
  uint64_t pcmBytes = static_cast<uint64_t>(PcmLength()) + kLoadSlackBytes;
  uint32_t room = size - kWavPcmOffset;
  SetHeaderU32(kPcmLengthOffset, pcmBytes > room ? room : static_cast<uint32_t>(pcmBytes));
  // The sound comes from another sample, so the address stays null until SetPcmAddress supplies
  // it.
  if (sharedIndex != -1) pcmAddress = nullptr;
}

void CSample::AssertValid() const {
  // Checks only PCM inside the sample's own block; a borrowed address points into another block,
  // to which this size does not apply.
  if (dataBlock != nullptr && pcmOffset + static_cast<uint64_t>(PcmLength()) > blockSize &&
      pcmAddress == dataBlock + pcmOffset) {
    throw CGeneralException("a sample's PCM runs past its block");
  }
}

void CSample::Dump(std::ostream& out) const {
  out << "CSample: name \"" << name << "\" source \"" << sourcePath << "\" block " << blockSize
      << " pcm " << PcmLength() << " rate " << baseRate << " channel " << int(channel) << " keys "
      << int(lowKey) << "-" << int(highKey) << " root " << int(rootKey) << " pan "
      << int(panSetting) << " shared " << sharedIndex << " ticks " << tempoTicks << "\n";
}

// With keyTrack 0 only the transposition counts. Otherwise the note is
// clamped into the key range, transposed, and clamped again into the MIDI
// notes 0 to 127; its distance to the root then never leaves the tables
// (a root above 127 counts as 127 semitones at most).
void CSample::SetNotePitch(int note, int transposition, const float (&ratio)[128],
                           const float (&inverse)[128]) {
  int distance = 0;
  bool up = true;
  if (keyTrack == 0) {
    distance = std::abs(transposition);
    up = transposition >= 0;
  } else {
    int played = note;
    if (played < lowKey) {
      played = lowKey;
    } else if (played > highKey) {
      played = highKey;
    }
    // The key range limits only the note played; the transposition may carry it outside that
    // range.
    played = std::clamp(played + transposition, 0, kLastNote);
    distance = std::abs(played - static_cast<int>(rootKey));
    up = played >= rootKey;
  }
  // Without key tracking the transposition has no bound of its own, so this keeps the index inside
  // the 128 entries.
  distance = std::min(distance, kLastNote);
  // Rate and length move in opposite directions. Note 60 on root 48 is 12 semitones up: a base
  // rate of 22050 becomes 44100, and 384 ticks become 192.
  double rateFactor = up ? ratio[distance] : inverse[distance];
  double ticksFactor = up ? inverse[distance] : ratio[distance];
  // Starts from baseRate and tempoTicks, not from the current values, so successive notes do not
  // add up.
  SetHeaderU32(kRateOffset, TruncToU32(static_cast<double>(baseRate) * rateFactor));
  currentTicks = TruncToI32(static_cast<double>(tempoTicks) * ticksFactor);
}

void CSample::SetVelocity(int velocity) {
  int v = std::clamp(velocity, 0, kLastNote);
  const CConversionTables& tables = ConversionTables();
  // Both sides get the same gain; panning is left to SetPan.
  SetHeaderI16(kGainLeftOffset, tables.velocityAmp[v]);
  SetHeaderI16(kGainRightOffset, tables.velocityAmp[v]);
  gainLevel = tables.velocityLevel[v];
}

void CSample::SetPan(int pan) {
  int p = std::clamp(pan, 0, kLastNote);
  const CConversionTables& tables = ConversionTables();
  // Changes only the playing pan; panSetting and panPosition keep the sample's own setting.
  SetHeaderU32(kPanOffset, static_cast<uint32_t>(tables.panPosition[p]));
  panLevel = tables.panLevel[p];
}

}  // namespace tavrin::core
