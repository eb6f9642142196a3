/*
 * Builds a new sample from an existing one with its rate or duration changed by a factor. Each
 * entry point decodes the PCM to 16-bit frames, runs them through a converter into a zeroed area,
 * and passes the part actually filled to MakeResult, which duplicates the settings around it. The
 * source is not changed, the result is 16-bit mono and belongs to the caller, and a refused format
 * or factor or a lack of memory gives null.
 */
#include "core/SampleConvert.h"

#include "core/FastResampler.h"
#include "core/SoundFile.h"
#include "core/TimeStretch.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

namespace tavrin::core {

namespace {

constexpr double kAreaMargin = 1.5;
constexpr size_t kReadFrames = 4096;
// The header's 8-bit flag.
constexpr uint32_t kEightBitFlag = 0x8000;

// The sample's PCM as interleaved 16-bit frames, read through a raw memory
// stream of the sound-file layer (8-bit PCM is unsigned, as in WAV files).
bool DecodePcm(const CSample& sample, std::vector<int16_t>& pcm, uint32_t& channels) {
  channels = sample.HeaderU32(CSample::kChannelsOffset);
  uint32_t bits = sample.HeaderU32(CSample::kBitsOffset);
  if (channels != 1 && channels != 2) return false;
  if (bits != 8 && bits != 16) return false;
  uint32_t bytesPerSample = bits / 8;
  // A sample without a PCM address counts as empty, which is a success with no frames and not an
  // error.
  uint32_t bytes = sample.GetPcmAddress() == nullptr ? 0 : sample.PcmLength();
  // An incomplete last frame is dropped: 1003 bytes of 16-bit stereo give 250 frames.
  uint64_t frames = bytes / (bytesPerSample * channels);
  pcm.clear();
  if (frames == 0) return true;
  pcm.resize(static_cast<size_t>(frames) * channels);

  // The rate only completes the stream's format; the number of frames comes from the byte count
  // above.
  double rate = sample.baseRate > 0 ? sample.baseRate : 44100.0;
  SoundFormat format = MakeSoundFormat(rate, static_cast<int>(bytesPerSample),
                                       bits == 8 ? 0 : static_cast<int>(kStyleSigned), static_cast<int>(channels));
  CSoundFile stream = CSoundFile::OpenMemoryRead(sample.GetPcmAddress(), static_cast<size_t>(frames) * bytesPerSample * channels,
                                                 "raw", format, frames);
  if (!stream.IsOpen() || stream.Error() != kSoundOk) return false;
  std::vector<int32_t> block(kReadFrames * channels);
  size_t done = 0;
  while (done < frames) {
    size_t want = std::min<size_t>(kReadFrames, static_cast<size_t>(frames) - done);
    size_t got = stream.ReadFrames(block.data(), want);
    // Without this exit a stream that ends early would keep the loop running forever.
    if (got == 0) break;
    for (size_t i = 0; i < got * channels; ++i) pcm[done * channels + i] = SampleTo16(block[i]);
    done += got;
  }
  stream.Close();
  // A stream that ends early leaves zeros, as the output area would.
  return true;
}

// trunc(bytes × margin), or 0 when it does not fit 32 bits.
uint64_t AreaBytes(double bytes) {
  double area = std::trunc(bytes * kAreaMargin);
  // The negated test also catches NaN. Callers raise a result of 0 to the converter's own frame
  // count.
  if (!(area >= 0.0) || area > static_cast<double>(std::numeric_limits<uint32_t>::max())) return 0;
  return static_cast<uint64_t>(area);
}

CSample* MakeResult(const CSample& sample, const std::vector<int16_t>& area, size_t frames) {
  uint64_t bytes = static_cast<uint64_t>(frames) * sizeof(int16_t);
  if (bytes > std::numeric_limits<uint32_t>::max() - CSample::kHeaderBytes) return nullptr;
  // Only the first frames values of the area are copied, so its unused margin does not reach the
  // sample.
  CSample* copy = sample.Duplicate(reinterpret_cast<const uint8_t*>(area.data()), static_cast<uint32_t>(bytes));
  if (copy == nullptr) return nullptr;
  // Duplicate copied the source's header, which may describe 8-bit or stereo data, so the format
  // fields must be rewritten. The rate fields stay those of the source.
  copy->SetHeaderU32(CSample::kBitsOffset, 16);
  copy->SetHeaderU32(CSample::kChannelsOffset, 1);
  copy->SetHeaderU32(CSample::kEightBitOffset, sample.HeaderU32(CSample::kEightBitOffset) & ~kEightBitFlag);
  // The converted PCM is its own, also when the source borrowed it.
  copy->sharedIndex = -1;
  return copy;
}

}  // namespace

CSample* ResampleSample(const CSample& sample, double factor) {
  try {
    std::vector<int16_t> pcm;
    uint32_t channels = 1;
    if (!DecodePcm(sample, pcm, channels)) return nullptr;
    CFastResampler used(factor, channels);
    if (!used.Valid()) return nullptr;
    size_t inFrames = pcm.size() / channels;
    uint64_t outFrames = inFrames == 0 ? 0 : used.OutputFrames(inFrames);
    uint64_t areaFrames = AreaBytes(static_cast<double>(sample.PcmLength()) * factor) / sizeof(int16_t);
    // The area is sized from source bytes, which can fall short for 8-bit data. With 4000 bytes of
    // 8-bit mono and factor 2 it holds 12000 / 2 = 6000 values, while about 8000 frames come out.
    if (areaFrames < outFrames) areaFrames = outFrames;
    // Keeps the area's size in bytes within 32 bits.
    if (areaFrames > std::numeric_limits<uint32_t>::max() / sizeof(int16_t)) return nullptr;
    std::vector<int16_t> area(static_cast<size_t>(areaFrames), 0);
    size_t made = used.Process(pcm.data(), inFrames, area.data(), area.size());
    return MakeResult(sample, area, made);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

CSample* StretchSample(const CSample& sample, double factor) {
  try {
    std::vector<int16_t> pcm;
    uint32_t channels = 1;
    if (!DecodePcm(sample, pcm, channels)) return nullptr;
    CTimeStretch stretch(factor, sample.baseRate, channels);
    if (!stretch.Valid()) return nullptr;
    size_t inFrames = pcm.size() / channels;
    uint64_t outFrames = stretch.OutputFrames(inFrames);
    // The stretched length is rounded to a whole byte before the margin: 1001 bytes at 1.5 give
    // 1502, then 2253 with the margin, so 1126 values.
    double rounded = std::trunc(static_cast<double>(sample.PcmLength()) * factor + 0.5);
    uint64_t areaFrames = AreaBytes(rounded) / sizeof(int16_t);
    if (areaFrames < outFrames) areaFrames = outFrames;
    if (areaFrames > std::numeric_limits<uint32_t>::max() / sizeof(int16_t)) return nullptr;
    std::vector<int16_t> area(static_cast<size_t>(areaFrames), 0);
    size_t made = stretch.ProcessFast(pcm.data(), inFrames, area.data(), area.size());
    // The sample's length follows the frames made, not the size of the area.
    return MakeResult(sample, area, made);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace tavrin::core
