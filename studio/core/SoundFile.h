#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct sox_format_t;

namespace tavrin::core {

// Error codes of the sound-file layer: 0 success, the decoder's own codes
// (2000 to 2005, end of data -1) and the checks this layer adds on top.
enum SoundError : int {
  kSoundOk = 0,
  kSoundEndOfData = -1,
  kSoundBadHeader = 2000,
  kSoundBadFormat = 2001,
  kSoundNoMemory = 2002,
  kSoundNotPermitted = 2003,
  kSoundNotSupported = 2004,
  kSoundInvalid = 2005,
  // The decoder gave no handle (not found, unknown type, bad header).
  kSoundCannotOpen = 3000,
  // A channel count other than 1, 2 or 4.
  kSoundBadChannels = 3001,
  // A rate of zero, below zero or not a number.
  kSoundBadRate = 3002,
  // The data ended before the frame count the header promised.
  kSoundTruncated = 3003,
  // A call from a thread other than the one that first used the layer.
  kSoundWrongThread = 3004,
};

// Sample style of a format description: 2 = signed integers; any other
// value leaves the type's default.
inline constexpr uint32_t kStyleSigned = 2;

// A format description. Zero in a field leaves that field to the file or
// the type's default.
struct SoundFormat {
  // Frames per second.
  double rate = 0.0;
  // 1 to 3 (4 for 32-bit data when read).
  uint32_t bytesPerSample = 0;
  // kStyleSigned; when read, 1 for unsigned data and 0 for anything else.
  uint32_t style = 0;
  // 1, 2 or 4.
  uint32_t channels = 0;
};

// A description from the caller's values: bytes per sample outside 1 to 3
// and channels other than 1, 2 or 4 become 0 (left to the file), a style
// other than kStyleSigned becomes 0 (the type's default).
SoundFormat MakeSoundFormat(double rate, int bytesPerSample, int style, int channels);

// The level up to which the decoder's messages reach the log: 1 failures,
// 2 warnings (the default), 3 information, 4 and above debugging. Failure
// messages also become the reason text of the handle being opened.
void SetSoundMessageLevel(unsigned level);

// One open sound file or memory stream over the decoder. A handle that
// failed to open carries a nonzero Error() and a reason; every operation on
// it does nothing. Closing (also by destruction) finishes a written file's
// header.
//
// The decoder is started once per process, at the first open, and stopped
// at exit. It is not thread-safe: every call must come from the thread that
// opened the first handle (the main thread); calls from elsewhere fail with
// kSoundWrongThread.
//
// Samples travel as signed 32-bit values, left-justified (a 16-bit value v
// is v << 16), channels interleaved.
class CSoundFile {
 public:
  CSoundFile() = default;
  ~CSoundFile();
  CSoundFile(CSoundFile&& other) noexcept;
  CSoundFile& operator=(CSoundFile&& other) noexcept;
  CSoundFile(const CSoundFile&) = delete;
  CSoundFile& operator=(const CSoundFile&) = delete;

  // Opens a file for reading, its type found from its contents. The format
  // is checked: 1, 2 or 4 channels and a positive rate.
  static CSoundFile OpenRead(const std::string& path);
  // Creates a WAV file with the given format (zero fields take the WAV
  // defaults). frames, when known, goes into the first header; closing
  // rewrites it with the frames written.
  static CSoundFile OpenWriteWav(const std::string& path, const SoundFormat& format,
                                 uint64_t frames = 0);
  // Creates a file of the named type ("flac", "aiff", "vorbis", ...)
  // whatever the path's extension, with the given format (zero fields take
  // the type's defaults; a style other than kStyleSigned leaves the
  // encoding and its sample size to the type, as compressed types want)
  // and, when compression is a number, that quality or
  // compression level of the type (Ogg Vorbis: -1 to 10); NaN leaves the
  // type's default.
  static CSoundFile OpenWrite(const std::string& path, const char* type, const SoundFormat& format,
                              uint64_t frames = 0, double compression = std::nan(""));
  // Whether the decoder on this machine has a writer for the named type.
  static bool CanWrite(const char* type);
  // Reads bytes at data (kept by the caller while the handle is open). With
  // a type name ("raw", "wav", ...) the format and frame count describe the
  // data; "raw" needs rate, channels and bytes per sample, and takes 1-byte
  // data as unsigned unless the style says signed. With a null type it is
  // found from the contents and the description is ignored; data shorter
  // than 256 bytes is then read from a copy padded with zeros to 256 bytes
  // (the decoder cannot type shorter streams), so a type without a length
  // in its header may read up to 255 zero bytes more. Not seekable.
  static CSoundFile OpenMemoryRead(const void* data, size_t bytes, const char* type,
                                   const SoundFormat& format, uint64_t frames);
  // Writes into the caller's buffer of bytes, of the given type (required).
  // frames is the number of frames that will be written: typed headers
  // are written once, with it. The stream keeps at most bytes - 1 bytes
  // (the memory writer ends the data with a zero byte) and drops the rest
  // without an error, so give one byte more than the data and its header;
  // a "raw" stream whose frames do not fit is refused (kSoundNoMemory).
  static CSoundFile OpenMemoryWrite(void* buffer, size_t bytes, const char* type,
                                    const SoundFormat& format, uint64_t frames);

  bool IsOpen() const { return handle != nullptr; }
  int Error() const { return error; }
  const std::string& ErrorText() const { return errorText; }

  // The type's name ("wav", "aiff", ...); empty when not open.
  std::string TypeName() const;
  SoundFormat Format() const;
  // Frames the header reports; 0 when unknown.
  uint64_t Frames() const;
  // Frames ÷ rate, in seconds; 0 when unknown.
  double Duration() const;

  // Reads up to frames frames into out (frames × channels values). Fewer
  // only at the end of the data; 0 at the end or on failure. Reaching the
  // end before the reported frame count sets kSoundTruncated.
  size_t ReadFrames(int32_t* out, size_t frames);
  // Writes frames frames; false (and Error() set) when fewer were taken.
  bool WriteFrames(const int32_t* in, size_t frames);
  // Frames read or written so far.
  uint64_t FramesDone() const { return framesDone; }

  // Finishes and closes; returns Error() (a failed close sets it).
  int Close();

 private:
  static CSoundFile Failed(int code, std::string text);
  void Adopt(sox_format_t* opened, bool reading);
  bool Usable();

  sox_format_t* handle = nullptr;
  int error = kSoundOk;
  std::string errorText;
  uint64_t framesDone = 0;
  bool reading = false;
  // The zero-padded copy a short memory stream is read from.
  std::vector<uint8_t> ownedData;
};

// Converts everything from a reading handle into a writing handle, frame by
// frame: different rates are resampled (ratio destination ÷ source) while
// the channel count changes; with equal rates several channels become one
// by their average (the 16-bit values summed, divided with the sign kept)
// and one channel becomes several by repetition; other channel changes
// fail with kSoundNotSupported. Stops at the first error and returns it
// (0 = success, the input's truncation included). Averaged and resampled
// values pass as 16 bits, rounded from wider data; a plain copy passes them
// as read. More than maxFrames output frames stop it with kSoundNoMemory
// (a few bytes of some types decode to very many frames). Closes neither
// handle.
int ConvertSound(CSoundFile& source, CSoundFile& destination, uint64_t maxFrames = UINT64_MAX);

// The 16-bit value of a left-justified 32-bit sample, rounded to nearest
// and clipped.
int16_t SampleTo16(int32_t value);

}  // namespace tavrin::core
