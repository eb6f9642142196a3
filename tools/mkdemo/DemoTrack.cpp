/*
 * Turns the plain data of a demo track into a finished track file object. BuildTrack writes the
 * spec's notes into two in-memory MIDI sequences through WriteSequence, copies the performance
 * settings across, and has MakeSample produce one sample object per sound. MakeSample relies on
 * SampleBlock for the bytes: a header, a WAV header and the PCM in one block. The spec is only
 * read, and its sample pointers must stay valid until BuildTrack returns.
 */
#include "DemoTrack.h"

#include "core/Sample.h"
#include "core/VGlobal.h"
#include "midi/MemMidiFile.h"
#include "tracks/DirectionTrack.h"
#include "tracks/Track.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace tavrin::demo {

namespace {

constexpr float kDemoTempo = 120.0f;
constexpr uint8_t kNoteOffVelocity = 0x40;
// The controller whose change marks a segment's end; nothing plays it.
constexpr uint8_t kSegmentEndController = 20;

// Stores the low byte first whatever the host's byte order, as WAV fields require: 0x7FFF becomes
// FF 7F.
void PutU16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void PutU32(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
  at[2] = static_cast<uint8_t>(value >> 16);
  at[3] = static_cast<uint8_t>(value >> 24);
}

struct CEvent {
  uint32_t time;
  // At one time: note-offs first, then markers, then note-ons.
  int order;
  uint8_t status;
  uint8_t data1;
  uint8_t data2;
};

// Each note becomes a note-on and a note-off at time + length, so notes may overlap and be listed
// in any order. A length must be at least 1: the off of a zero-length note would sort ahead of its
// own on.
void WriteSequence(midi::CMemMidiFile& sequence, const std::vector<CDemoNote>& notes,
                   const std::vector<uint32_t>& markers) {
  std::vector<CEvent> events;
  for (const CDemoNote& n : notes) {
    events.push_back({n.time, 2, 0x90, n.note, n.velocity});
    events.push_back({n.time + n.length, 0, 0x80, n.note, kNoteOffVelocity});
  }
  for (uint32_t at : markers) events.push_back({at, 1, 0xB0, kSegmentEndController, 0});
  // Appending needs events in time order. With a note at 0 lasting 240 and the same key again at
  // 240, the off (order 0) precedes the new on (order 2), so the repeat is not cut off at once.
  // Full ties keep their list order.
  std::stable_sort(events.begin(), events.end(), [](const CEvent& a, const CEvent& b) {
    return a.time != b.time ? a.time < b.time : a.order < b.order;
  });
  sequence.BeginWrite(0, 1, 480);
  for (const CEvent& e : events) sequence.AppendEvent(static_cast<int32_t>(e.time), e.status, e.data1, e.data2);
  sequence.FinishWrite();
  sequence.loaded = 1;
}

core::PoolPtr<core::CSample> MakeSample(const CDemoSample& spec) {
  const std::vector<uint8_t> image = SampleBlock(spec.pcm);
  // The image vector dies with this function, so the sample gets its own copy in pool memory.
  auto* block = static_cast<uint8_t*>(core::PoolAlloc(static_cast<uint32_t>(image.size())));
  if (block == nullptr) throw std::bad_alloc();
  std::memcpy(block, image.data(), image.size());
  auto sample = std::make_unique<core::CSample>();
  sample->AttachDataBlock(block, static_cast<uint32_t>(image.size()), core::CSample::kWavPcmOffset);
  // Must agree with the rate SampleBlock writes into both of its headers.
  sample->baseRate = 44100;
  sample->sharedIndex = -1;
  sample->fineTune = 63;
  sample->storedByte1 = 99;
  sample->storedByte2 = 99;
  sample->storedWord6 = 99;
  sample->panSetting = spec.panSetting;
  sample->panPosition = core::PanPositionOf(spec.panSetting);
  sample->lowKey = spec.lowKey;
  sample->highKey = spec.highKey;
  sample->rootKey = spec.rootKey;
  sample->keyTrack = spec.keyTrack;
  std::strncpy(sample->name, spec.name.c_str(), sizeof(sample->name) - 1);
  sample->SetTempoLength(kDemoTempo, 480, 1);
  return sample;
}

}  // namespace

std::vector<uint8_t> SampleBlock(const std::vector<int16_t>& pcm) {
  // Two bytes per mono sample: 1000 samples give 2000 bytes, which is also the value of the data
  // chunk's size field.
  const uint32_t pcmBytes = static_cast<uint32_t>(pcm.size() * 2);
  std::vector<uint8_t> block(core::CSample::kWavPcmOffset + pcmBytes, 0);
  uint8_t* header = block.data();
  PutU32(header + core::CSample::kPcmLengthOffset, pcmBytes);
  PutU16(header + core::CSample::kGainLeftOffset, 0x7FFF);
  PutU16(header + core::CSample::kGainRightOffset, 0x7FFF);
  PutU32(header + core::CSample::kRateOffset, 44100);
  PutU32(header + core::CSample::kBitsOffset, 16);
  PutU32(header + core::CSample::kChannelsOffset, 1);
  PutU32(header + core::CSample::kPanOffset, 0x8001);
  uint8_t* wav = header + core::CSample::kHeaderBytes;
  std::memcpy(wav, "RIFF", 4);
  // The RIFF size leaves out its own eight bytes of tag and size, so 44 - 8 = 36 header bytes
  // count: 2000 PCM bytes give 2036.
  PutU32(wav + 4, pcmBytes + 36);
  std::memcpy(wav + 8, "WAVEfmt ", 8);
  PutU32(wav + 16, 16);
  PutU16(wav + 20, 1);
  PutU16(wav + 22, 1);
  PutU32(wav + 24, 44100);
  // Bytes per second: 44100 frames of 2 bytes each.
  PutU32(wav + 28, 88200);
  PutU16(wav + 32, 2);
  PutU16(wav + 34, 16);
  std::memcpy(wav + 36, "data", 4);
  PutU32(wav + 40, pcmBytes);
  uint8_t* out = block.data() + core::CSample::kWavPcmOffset;
  // The cast keeps the two's complement bits, so -2 is stored as FE FF.
  for (size_t i = 0; i < pcm.size(); ++i) PutU16(out + 2 * i, static_cast<uint16_t>(pcm[i]));
  return block;
}

std::unique_ptr<tracks::CTrk> BuildTrack(const CDemoTrack& spec) {
  auto track = std::make_unique<tracks::CTrk>();
  track->ClearOwnsPool();
  track->tempo = kDemoTempo;
  track->key = spec.key;
  // Fitted to a song only by key: the notes follow the song's clock, so
  // stretching the sounds to another tempo would only change their length.
  track->autoPitch = 0;
  track->autoTimeScale = 0;
  track->matchKey = spec.key != 0 ? 1 : 0;
  track->compensateKeyShift = spec.key != 0 ? 1 : 0;

  track->track = std::make_unique<tracks::CTrack>();
  track->directionTrack = std::make_unique<tracks::CDirectionTrack>();
  tracks::CTrack& mainTrack = *track->track;
  tracks::CDirectionTrack& direction = *track->directionTrack;
  if (!spec.main.empty()) WriteSequence(mainTrack.sequence, spec.main, {});
  // WriteSequence sets this flag itself, but it is skipped for an empty main list, so the flag is
  // set here for both cases.
  mainTrack.sequence.loaded = 1;
  mainTrack.hasSequence = 1;
  mainTrack.loopTicks = spec.mainLoop;
  WriteSequence(direction.sequence, spec.direction, spec.segmentEnds);
  direction.hasSequence = 1;
  direction.loopTicks = spec.directionLoop;
  direction.directionMode = spec.directionMode;
  direction.trackMode = spec.trackMode;
  direction.followDelay = spec.followDelay;
  direction.quantizeTicks = spec.quantizeTicks;
  direction.chordDelay = spec.chordDelay;
  direction.sequenceSilence = spec.sequenceSilence;
  direction.longRelease = spec.longRelease;
  direction.ignoreNoteOff = spec.ignoreNoteOff;
  mainTrack.ignoreNoteOff = spec.ignoreNoteOff;
  // Each entry indexes the array directly and must be a valid slot; a duplicate changes nothing.
  for (int slot : spec.cancels) direction.cancelDirections[slot] = 1;

  for (const CDemoSample* sample : spec.samples) track->samples.Add(MakeSample(*sample));
  track->SetName(spec.name);
  track->SetVolume(spec.volume);
  track->SetPan(63);
  track->SetSwing(spec.swing);
  track->SetTimeShift(spec.timeShift);
  track->loaded = 1;
  track->ResetState();
  track->MarkLoaded();
  return track;
}

}  // namespace tavrin::demo
