#pragma once

#include "core/Object.h"
#include "core/PoolAllocated.h"

#include <cstdint>

namespace tavrin::core {

// One sound of a track: a data block (a 256-byte header and the sound) with
// the settings that decide which channel and keys play it, its root key and
// its pan. The object and its block live in the pool that was current when
// they were made and go back there when the sample is destroyed.
//
// The header's words for the PCM address (offset 0) and the owner handle
// (offset 252) cannot hold a 64-bit address: the sample keeps both as
// members, and the header carries zero there, in memory and in files.
//
// Own PCM sits 300 bytes into a block in the WAV-file layout (256 header
// bytes and a 44-byte WAV header) and 256 bytes into a block made by
// Duplicate. Stored blocks are always in the WAV-file layout: a duplicate
// is written with a 44-byte WAV header describing its PCM between header
// and PCM, so every stored sample loads with its PCM at offset 300.
class CSample : public CObject, public CPoolAllocated {
 public:
  static const CRuntimeClass runtimeClass;

  static constexpr uint32_t kHeaderBytes = 256;
  static constexpr uint32_t kWavPcmOffset = 300;
  static constexpr uint32_t kWavHeaderBytes = 44;
  // Zero bytes a load appends: the mixer reads up to 64 samples past a
  // voice's end.
  static constexpr uint32_t kLoadSlackBytes = 192;
  static constexpr uint32_t kStoredFixedBytes = 190;
  static constexpr int kNoteSlots = 6;

  // Header fields by byte offset (little-endian).
  static constexpr uint32_t kPcmLengthOffset = 16;
  static constexpr uint32_t kGainLeftOffset = 48;
  static constexpr uint32_t kGainRightOffset = 50;
  static constexpr uint32_t kRateOffset = 56;
  static constexpr uint32_t kBitsOffset = 60;
  static constexpr uint32_t kChannelsOffset = 64;
  static constexpr uint32_t kEightBitOffset = 68;
  static constexpr uint32_t kPanOffset = 72;

  struct NoteSlot {
    // 0x80: the slot is free.
    uint8_t note = 0x80;
    // The mixer's voice handle.
    uint16_t voice = 0;
  };

  CSample();
  ~CSample() override;
  CSample(const CSample&) = delete;
  CSample& operator=(const CSample&) = delete;

  const CRuntimeClass* GetRuntimeClass() const override { return &runtimeClass; }
  // The stored form: 190 bytes of settings and then the data block. A load
  // raises endOfFile when the block is longer than the data left, a format
  // error when it is shorter than its header, and CMemoryException when the
  // current pool has no room for it.
  void Serialize(CArchive& archive) override;
  void AssertValid() const override;
  void Dump(std::ostream& out) const override;

  // A new sample from the current pool with this one's settings and a fresh
  // block holding pcmBytes of the given PCM at offset 256; with null PCM,
  // this sample's own PCM and PCM length. Null when the pool has no room.
  CSample* Duplicate(const uint8_t* pcm, uint32_t pcmBytes) const;

  // Sets tempoTicks and currentTicks to the sample's length in ticks at the
  // tempo (beats per minute) and the header's rate; sixteenBit 1 means the
  // PCM length counts bytes of 16-bit data. Does nothing without data.
  void SetTempoLength(float tempo, uint32_t ticksPerBeat, int sixteenBit);

  const uint8_t* GetPcmAddress() const { return pcmAddress; }
  // Plays the PCM of another sample of the same array (resolves
  // sharedIndex). The PCM length is cut to the source's when longer, so a
  // sharing sample never plays past the PCM it borrows.
  void SetPcmAddress(const CSample& source);

  void SetChannel(uint8_t newChannel) { channel = newChannel; }

  // Note settings: what a note makes of the sample before the synth starts
  // a voice for it (CSynth::PlayNote). One thread at a time; they allocate
  // nothing.
  //
  // Sets the header's current playback rate (Hz) and currentTicks for the
  // note and a transposition in semitones, from the 128-entry tables of
  // semitone ratios and their inverses.
  void SetNotePitch(int note, int transposition, const float (&ratio)[128],
                    const float (&inverse)[128]);
  // Velocity 0 to 127 (more counts as 127): gainLevel and the header's
  // linear gain pair.
  void SetVelocity(int velocity);
  // Pan 0 to 127 (more counts as 127): panLevel and the header's pan
  // position.
  void SetPan(int pan);

  // Takes a block of PoolAlloc from the current pool: blockBytes in all, the sound's PCM
  // pcmOffset bytes in. The old block goes back to the current pool.
  void AttachDataBlock(uint8_t* block, uint32_t blockBytes, uint32_t pcmOffset);

  uint8_t* DataBlock() const { return dataBlock; }
  uint32_t BlockSize() const { return blockSize; }
  // Where this sample's own PCM starts in its block.
  uint32_t PcmOffset() const { return pcmOffset; }
  uint32_t PcmLength() const { return HeaderU32(kPcmLengthOffset); }

  // Header fields; 0 (and no effect) without a block.
  uint32_t HeaderU32(uint32_t offset) const;
  void SetHeaderU32(uint32_t offset, uint32_t value);
  int16_t HeaderI16(uint32_t offset) const;
  void SetHeaderI16(uint32_t offset, int16_t value);

  uint32_t baseRate = 0;
  int32_t hasData = 0;
  NoteSlot noteSlots[kNoteSlots];
  uint16_t activeVoices = 0;
  int16_t fineTune = 0;
  uint8_t channel = 0;
  // 0 to 127, derived from panSetting.
  uint8_t panPosition = 0;
  uint8_t storedByte1 = 0;
  uint8_t lowKey = 0;
  uint8_t highKey = 0;
  uint8_t storedByte2 = 0;
  // 0 to 198, 99 = centre.
  uint8_t panSetting = 0;
  uint8_t storedByte3 = 0;
  uint32_t storedWord4 = 0;
  uint8_t rootKey = 0;
  uint8_t keyTrack = 0;
  char name[80] = {};
  char sourcePath[80] = {};
  int32_t currentTicks = 0;
  int32_t tempoTicks = 0;
  // -1: own data; else the index in the same array of the sample whose PCM
  // this one plays.
  int16_t sharedIndex = 0;
  uint16_t storedWord5 = 0;
  uint16_t storedWord6 = 0;
  int16_t gainLevel = 0;
  int16_t panLevel = 0;

 private:
  void Store(CArchive& archive) const;
  void Load(CArchive& archive);
  void ReleaseBlock();

  uint8_t* dataBlock = nullptr;
  uint32_t blockSize = 0;
  uint32_t pcmOffset = 0;
  const uint8_t* pcmAddress = nullptr;
};

// trunc(panSetting * 127 / 198): the 0 to 127 pan of a 0 to 198 setting.
uint8_t PanPositionOf(uint8_t panSetting);

}  // namespace tavrin::core
