#include "core/SoundFile.h"

#include "core/Resampler.h"
#include "platform/Log.h"

#include <sox.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define STUDIO_LEAK_CHECKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define STUDIO_LEAK_CHECKS 1
#endif
#endif
#if defined(STUDIO_LEAK_CHECKS)
#include <sanitizer/lsan_interface.h>
#endif

namespace tavrin::core {

namespace {

constexpr size_t kConvertFrames = 512;
// The decoder finds a memory stream's type from its first 256 bytes and
// fails on shorter streams; a shorter one is typed from a zero-padded copy.
constexpr size_t kDetectBytes = 256;

unsigned messageLevel = 2;
// The text of the decoder's last failure message, taken into the reason of
// a handle that fails to open.
std::string lastFailure;

void HandleMessage(unsigned level, const char* sourceName, const char* format, va_list arguments) {
  char text[512];
  std::vsnprintf(text, sizeof(text), format, arguments);
  if (level == 1) lastFailure = text;
  if (level > messageLevel) return;
  std::string line = "sound files: ";
  line += level == 1 ? "failure: " : level == 2 ? "warning: " : "";
  line += text;
  if (level >= 4 && sourceName != nullptr) {
    line += " (";
    line += sourceName;
    line += ")";
  }
  platform::WriteLog(line);
}

// The decoder, started at the first use and stopped at exit.
struct Session {
  Session() : owner(std::this_thread::get_id()) {
    sox_globals.output_message_handler = HandleMessage;
    sox_globals.verbosity = 6;
    started = sox_init() == SOX_SUCCESS;
  }
  ~Session() {
    if (started) sox_quit();
  }
  std::thread::id owner;
  bool started = false;
};

// Starts the decoder when needed; false on the wrong thread or when it
// did not start.
int Enter() {
  static Session session;
  if (std::this_thread::get_id() != session.owner) return kSoundWrongThread;
  if (!session.started) return kSoundNotSupported;
  lastFailure.clear();
  return kSoundOk;
}

// The decoder's Ogg Vorbis reader and writer never free the state they
// allocate when a file opens (under a kilobyte per file, kept until the
// process ends). While one lives around such an opening, the leak checks of
// the sanitizer builds look away; elsewhere it does nothing.
class COggOpening {
 public:
  explicit COggOpening(bool ogg) : active(ogg) {
#if defined(STUDIO_LEAK_CHECKS)
    if (active) __lsan_disable();
#endif
  }
  ~COggOpening() {
#if defined(STUDIO_LEAK_CHECKS)
    if (active) __lsan_enable();
#endif
  }
  COggOpening(const COggOpening&) = delete;
  COggOpening& operator=(const COggOpening&) = delete;

 private:
  [[maybe_unused]] bool active;
};

bool GoodChannels(uint32_t channels) { return channels == 1 || channels == 2 || channels == 4; }

// Reads count bytes at offset; false when they are not all there.
using ReadAt = std::function<bool(uint64_t offset, uint8_t* out, size_t count)>;

uint32_t Le32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
         (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

uint32_t Be32(const uint8_t* at) {
  return (static_cast<uint32_t>(at[0]) << 24) | (static_cast<uint32_t>(at[1]) << 16) |
         (static_cast<uint32_t>(at[2]) << 8) | static_cast<uint32_t>(at[3]);
}

// An AIFF comment chunk: a 16-bit count, then per comment a time stamp, a
// marker, a 16-bit text length and the text, padded to even. The decoder
// allocates each text before it reads it and keeps the memory when the
// read fails.
bool CommentsFit(const ReadAt& read, uint64_t at, uint64_t length) {
  uint8_t count[2];
  if (length < 2 || !read(at, count, 2)) return false;
  uint64_t used = 2;
  for (uint32_t i = 0; i < static_cast<uint32_t>((count[0] << 8) | count[1]); ++i) {
    uint8_t comment[8];
    if (used + 8 > length || !read(at + used, comment, 8)) return false;
    uint64_t text = static_cast<uint64_t>((comment[6] << 8) | comment[7]);
    used += 8 + text + (text & 1);
    if (used > length) return false;
  }
  return true;
}

// An AIFF marker chunk: a 16-bit count, then per marker an id, a position
// and a name (a length byte and the text, padded to even). The decoder
// reads as many markers as the count says, past the chunk's end if need
// be, and does not come back from the end of a memory stream.
bool MarkersFit(const ReadAt& read, uint64_t at, uint64_t length) {
  uint8_t count[2];
  if (length < 2 || !read(at, count, 2)) return false;
  uint64_t used = 2;
  for (uint32_t i = 0; i < static_cast<uint32_t>((count[0] << 8) | count[1]); ++i) {
    uint8_t marker[7];
    if (used + 7 > length || !read(at + used, marker, 7)) return false;
    uint64_t name = 1 + marker[6];
    used += 6 + name + (name & 1);
    if (used > length) return false;
  }
  return true;
}

// The decoder allocates what some headers ask for (an AU header's length,
// the text chunks of RIFF and AIFF files) before it reads, and ends the
// process when that fails. These sizes must fit the bytes there are; the
// sound chunk of a WAV file may be cut short (the frame count check catches
// that).
// Channel counts are checked here too, before the decoder sizes buffers by
// them. kSoundOk, kSoundBadHeader or kSoundBadChannels.
int CheckHeaders(const ReadAt& read, uint64_t size) {
  uint8_t head[12];
  if (!read(0, head, sizeof(head))) return kSoundOk;
  // The four magic words of the Sun/NeXT/DEC family, two in each byte order.
  // Their header: magic, header length, data length, encoding, rate,
  // channels; the decoder sizes its buffers by the channels before it
  // returns.
  bool auBig = std::memcmp(head, ".snd", 4) == 0 || std::memcmp(head, "\0ds.", 4) == 0;
  bool auLittle = std::memcmp(head, "dns.", 4) == 0 || std::memcmp(head, ".sd\0", 4) == 0;
  if (auBig || auLittle) {
    uint32_t headerLength = auBig ? Be32(head + 4) : Le32(head + 4);
    if (headerLength > size) return kSoundBadHeader;
    uint8_t rest[12];
    if (!read(12, rest, sizeof(rest))) return kSoundBadHeader;
    uint32_t channels = auBig ? Be32(rest + 8) : Le32(rest + 8);
    return GoodChannels(channels) ? kSoundOk : kSoundBadChannels;
  }
  bool riff = std::memcmp(head, "RIFF", 4) == 0;
  bool rifx = std::memcmp(head, "RIFX", 4) == 0;
  bool form = std::memcmp(head, "FORM", 4) == 0;
  if (!riff && !rifx && !form) return kSoundOk;
  const char* sound = "data";
  uint64_t at = 12;
  for (int chunks = 0; chunks < 100000; ++chunks) {
    uint8_t chunk[8];
    // An AIFF file may not end inside a chunk header: the reader would
    // take the bytes there are as one.
    if (!read(at, chunk, sizeof(chunk))) return form && at < size ? kSoundBadHeader : kSoundOk;
    uint64_t length = riff ? Le32(chunk + 4) : Be32(chunk + 4);
    // A WAV file's sound may be cut short: the frame count check finds it.
    // The AIFF reader goes on reading chunks after a short sound chunk, so
    // there the sound must fit too, and the chunks after it are checked.
    if (!form && std::memcmp(chunk, sound, 4) == 0) return kSoundOk;
    if (length > size - at - 8) return kSoundBadHeader;
    if (form && std::memcmp(chunk, "MARK", 4) == 0 && !MarkersFit(read, at + 8, length)) return kSoundBadHeader;
    if (form && std::memcmp(chunk, "COMT", 4) == 0 && !CommentsFit(read, at + 8, length)) return kSoundBadHeader;
    // The channel count of the format chunk, before the decoder sizes
    // anything by it.
    bool format = form ? std::memcmp(chunk, "COMM", 4) == 0 : std::memcmp(chunk, "fmt ", 4) == 0;
    uint8_t words[4];
    if (format && length >= 4 && read(at + 8, words, sizeof(words))) {
      uint32_t channels = form ? (words[0] << 8) | words[1]
                               : riff ? words[2] | (words[3] << 8) : (words[2] << 8) | words[3];
      if (!GoodChannels(channels)) return kSoundBadChannels;
    }
    at += 8 + length + (length & 1);
  }
  return kSoundBadHeader;
}

void Describe(const SoundFormat& format, uint64_t frames, const char* type, sox_signalinfo_t& signal,
              sox_encodinginfo_t& encoding) {
  signal = sox_signalinfo_t{};
  signal.rate = format.rate;
  signal.channels = format.channels;
  signal.precision = format.bytesPerSample * 8;
  signal.length = frames * format.channels;
  // The decoder's initialiser leaves opposite_endian alone, and a stray
  // value there swaps the bytes of raw data.
  encoding = sox_encodinginfo_t{};
  sox_init_encodinginfo(&encoding);
  encoding.opposite_endian = sox_false;
  encoding.bits_per_sample = format.bytesPerSample * 8;
  if (format.style == kStyleSigned) {
    encoding.encoding = SOX_ENCODING_SIGN2;
  } else if (type != nullptr && std::string(type) == "raw") {
    encoding.encoding = format.bytesPerSample == 1 ? SOX_ENCODING_UNSIGNED : SOX_ENCODING_SIGN2;
  } else {
    encoding.encoding = SOX_ENCODING_UNKNOWN;
  }
}

std::string Reason(const char* fallback) {
  return lastFailure.empty() ? std::string(fallback) : lastFailure;
}

// A format that a handle for writing must have.
int CheckWriteFormat(const SoundFormat& format, std::string& text) {
  if (!GoodChannels(format.channels)) {
    text = "a sound file is written with 1, 2 or 4 channels";
    return kSoundBadChannels;
  }
  if (!(format.rate > 0.0) || !std::isfinite(format.rate)) {
    text = "a sound file is written at a positive rate";
    return kSoundBadRate;
  }
  return kSoundOk;
}

}  // namespace

SoundFormat MakeSoundFormat(double rate, int bytesPerSample, int style, int channels) {
  SoundFormat format;
  format.rate = rate;
  format.bytesPerSample = bytesPerSample >= 1 && bytesPerSample <= 3 ? bytesPerSample : 0;
  format.style = style == static_cast<int>(kStyleSigned) ? kStyleSigned : 0;
  format.channels = channels == 1 || channels == 2 || channels == 4 ? channels : 0;
  return format;
}

void SetSoundMessageLevel(unsigned level) { messageLevel = level; }

int16_t SampleTo16(int32_t value) {
  if (value >= 0x7FFF8000) return 32767;
  return static_cast<int16_t>((static_cast<int64_t>(value) + 0x8000) >> 16);
}

CSoundFile::~CSoundFile() { Close(); }

CSoundFile::CSoundFile(CSoundFile&& other) noexcept
    : handle(std::exchange(other.handle, nullptr)),
      error(other.error),
      errorText(std::move(other.errorText)),
      framesDone(other.framesDone),
      reading(other.reading),
      ownedData(std::move(other.ownedData)) {}

CSoundFile& CSoundFile::operator=(CSoundFile&& other) noexcept {
  if (this != &other) {
    Close();
    handle = std::exchange(other.handle, nullptr);
    error = other.error;
    errorText = std::move(other.errorText);
    framesDone = other.framesDone;
    reading = other.reading;
    ownedData = std::move(other.ownedData);
  }
  return *this;
}

CSoundFile CSoundFile::Failed(int code, std::string text) {
  CSoundFile file;
  file.error = code;
  file.errorText = std::move(text);
  return file;
}

void CSoundFile::Adopt(sox_format_t* opened, bool forReading) {
  handle = opened;
  reading = forReading;
  if (handle->sox_errno != 0) {
    error = handle->sox_errno;
    errorText = handle->sox_errstr;
    return;
  }
  if (!forReading) return;
  // What the decoder does not refuse itself.
  if (!GoodChannels(handle->signal.channels)) {
    error = kSoundBadChannels;
    errorText = "the sound has " + std::to_string(handle->signal.channels) +
                " channels; 1, 2 or 4 are read";
  } else if (!(handle->signal.rate > 0.0) || !std::isfinite(handle->signal.rate)) {
    error = kSoundBadRate;
    errorText = "the sound has no usable rate";
  }
}

bool CSoundFile::Usable() {
  if (handle == nullptr || error != kSoundOk) return false;
  if (int entered = Enter(); entered != kSoundOk) {
    error = entered;
    errorText = "the sound-file layer was called from a second thread";
    return false;
  }
  return true;
}

CSoundFile CSoundFile::OpenRead(const std::string& path) {
  if (int entered = Enter(); entered != kSoundOk) return Failed(entered, "the decoder is unavailable");
  bool ogg = false;
  {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (file == nullptr) return Failed(kSoundCannotOpen, "the file cannot be opened");
    std::error_code failed;
    uint64_t size = std::filesystem::file_size(path, failed);
    ReadAt read = [&](uint64_t offset, uint8_t* out, size_t count) {
      return offset + count <= size && fseeko(file.get(), static_cast<off_t>(offset), SEEK_SET) == 0 &&
             std::fread(out, 1, count, file.get()) == count;
    };
    int checked = failed ? kSoundOk : CheckHeaders(read, size);
    if (checked == kSoundBadChannels) return Failed(checked, "the sound has a channel count other than 1, 2 or 4");
    if (checked != kSoundOk) return Failed(checked, "a header of the file is longer than the file");
    uint8_t magic[4];
    ogg = !failed && read(0, magic, sizeof(magic)) && std::memcmp(magic, "OggS", 4) == 0;
  }
  sox_format_t* opened = nullptr;
  {
    COggOpening away(ogg);
    opened = sox_open_read(path.c_str(), nullptr, nullptr, nullptr);
  }
  if (opened == nullptr) return Failed(kSoundCannotOpen, Reason("the file cannot be decoded"));
  CSoundFile file;
  file.Adopt(opened, true);
  return file;
}

CSoundFile CSoundFile::OpenWriteWav(const std::string& path, const SoundFormat& format,
                                    uint64_t frames) {
  std::string text;
  if (int bad = CheckWriteFormat(format, text); bad != kSoundOk) return Failed(bad, text);
  if (int entered = Enter(); entered != kSoundOk) return Failed(entered, "the decoder is unavailable");
  SoundFormat wav = format;
  if (wav.bytesPerSample == 0) wav.bytesPerSample = 2;
  sox_signalinfo_t signal;
  sox_encodinginfo_t encoding;
  Describe(wav, frames, "wav", signal, encoding);
  sox_format_t* opened = sox_open_write(path.c_str(), &signal, &encoding, "wav", nullptr, nullptr);
  if (opened == nullptr) return Failed(kSoundCannotOpen, Reason("the file cannot be created"));
  CSoundFile file;
  file.Adopt(opened, false);
  return file;
}

CSoundFile CSoundFile::OpenWrite(const std::string& path, const char* type, const SoundFormat& format,
                                 uint64_t frames, double compression) {
  if (type == nullptr) return Failed(kSoundInvalid, "a file is written with a type");
  std::string text;
  if (int bad = CheckWriteFormat(format, text); bad != kSoundOk) return Failed(bad, text);
  if (int entered = Enter(); entered != kSoundOk) return Failed(entered, "the decoder is unavailable");
  if (!CanWrite(type)) return Failed(kSoundNotSupported, std::string("no writer for ") + type + " files");
  sox_signalinfo_t signal;
  sox_encodinginfo_t encoding;
  Describe(format, frames, type, signal, encoding);
  // Compressed types choose their own encoding of the signal's precision.
  if (format.style != kStyleSigned) encoding.bits_per_sample = 0;
  if (!std::isnan(compression)) encoding.compression = compression;
  sox_format_t* opened = nullptr;
  {
    COggOpening away(std::strcmp(type, "vorbis") == 0 || std::strcmp(type, "ogg") == 0);
    opened = sox_open_write(path.c_str(), &signal, &encoding, type, nullptr, nullptr);
  }
  if (opened == nullptr) return Failed(kSoundCannotOpen, Reason("the file cannot be created"));
  CSoundFile file;
  file.Adopt(opened, false);
  return file;
}

bool CSoundFile::CanWrite(const char* type) {
  if (type == nullptr || Enter() != kSoundOk) return false;
  const sox_format_handler_t* handler = sox_find_format(type, sox_false);
  return handler != nullptr && handler->startwrite != nullptr && handler->write != nullptr;
}

CSoundFile CSoundFile::OpenMemoryRead(const void* data, size_t bytes, const char* type,
                                      const SoundFormat& format, uint64_t frames) {
  if (data == nullptr || bytes == 0) return Failed(kSoundCannotOpen, "no data");
  if (int entered = Enter(); entered != kSoundOk) return Failed(entered, "the decoder is unavailable");
  sox_format_t* opened = nullptr;
  void* buffer = const_cast<void*>(data);
  ReadAt read = [&](uint64_t offset, uint8_t* out, size_t count) {
    if (offset + count > bytes) return false;
    std::memcpy(out, static_cast<const uint8_t*>(data) + offset, count);
    return true;
  };
  int checked = CheckHeaders(read, bytes);
  if (checked == kSoundBadChannels) return Failed(checked, "the sound has a channel count other than 1, 2 or 4");
  if (checked != kSoundOk) return Failed(checked, "a header of the data is longer than the data");
  std::string found;
  if (type == nullptr && bytes < kDetectBytes) {
    std::vector<uint8_t> padded(kDetectBytes, 0);
    std::memcpy(padded.data(), data, bytes);
    sox_format_t* probe = sox_open_mem_read(padded.data(), padded.size(), nullptr, nullptr, nullptr);
    if (probe == nullptr) return Failed(kSoundCannotOpen, Reason("the data cannot be decoded"));
    found = probe->filetype == nullptr ? "" : probe->filetype;
    sox_close(probe);
    if (found.empty()) return Failed(kSoundCannotOpen, "the data cannot be decoded");
    // Read the padded copy too: some readers loop at the end of a header
    // that the zeros completed.
    CSoundFile file;
    file.ownedData = std::move(padded);
    opened = sox_open_mem_read(file.ownedData.data(), file.ownedData.size(), nullptr, nullptr,
                               found.c_str());
    if (opened == nullptr) return Failed(kSoundCannotOpen, Reason("the data cannot be decoded"));
    file.Adopt(opened, true);
    return file;
  } else if (type == nullptr) {
    opened = sox_open_mem_read(buffer, bytes, nullptr, nullptr, nullptr);
  } else {
    sox_signalinfo_t signal;
    sox_encodinginfo_t encoding;
    Describe(format, frames, type, signal, encoding);
    opened = sox_open_mem_read(buffer, bytes, &signal, &encoding, type);
  }
  if (opened == nullptr) return Failed(kSoundCannotOpen, Reason("the data cannot be decoded"));
  CSoundFile file;
  file.Adopt(opened, true);
  return file;
}

CSoundFile CSoundFile::OpenMemoryWrite(void* buffer, size_t bytes, const char* type,
                                       const SoundFormat& format, uint64_t frames) {
  if (buffer == nullptr || bytes == 0 || type == nullptr) {
    return Failed(kSoundInvalid, "a memory stream needs a buffer and a type");
  }
  std::string text;
  if (int bad = CheckWriteFormat(format, text); bad != kSoundOk) return Failed(bad, text);
  if (int entered = Enter(); entered != kSoundOk) return Failed(entered, "the decoder is unavailable");
  SoundFormat described = format;
  if (described.bytesPerSample == 0) described.bytesPerSample = 2;
  if (std::string(type) == "raw" &&
      frames * described.channels * described.bytesPerSample >= static_cast<uint64_t>(bytes)) {
    return Failed(kSoundNoMemory, "the frames do not fit the memory stream");
  }
  sox_signalinfo_t signal;
  sox_encodinginfo_t encoding;
  Describe(described, frames, type, signal, encoding);
  sox_format_t* opened = sox_open_mem_write(buffer, bytes, &signal, &encoding, type, nullptr);
  if (opened == nullptr) return Failed(kSoundCannotOpen, Reason("the stream cannot be opened"));
  CSoundFile file;
  file.Adopt(opened, false);
  return file;
}

std::string CSoundFile::TypeName() const {
  return handle == nullptr || handle->filetype == nullptr ? std::string() : handle->filetype;
}

SoundFormat CSoundFile::Format() const {
  SoundFormat format;
  if (handle == nullptr) return format;
  format.rate = handle->signal.rate;
  uint32_t bits = handle->encoding.bits_per_sample;
  if (bits == 0) bits = handle->signal.precision;
  format.bytesPerSample = (bits + 7) / 8;
  format.style = handle->encoding.encoding == SOX_ENCODING_SIGN2 ? kStyleSigned
                 : handle->encoding.encoding == SOX_ENCODING_UNSIGNED ? 1
                                                                      : 0;
  format.channels = handle->signal.channels;
  return format;
}

uint64_t CSoundFile::Frames() const {
  if (handle == nullptr || handle->signal.channels == 0) return 0;
  uint64_t length = handle->signal.length;
  if (length == SOX_UNKNOWN_LEN) return 0;
  return length / handle->signal.channels;
}

double CSoundFile::Duration() const {
  if (handle == nullptr || !(handle->signal.rate > 0.0)) return 0.0;
  return static_cast<double>(Frames()) / handle->signal.rate;
}

size_t CSoundFile::ReadFrames(int32_t* out, size_t frames) {
  if (!reading || !Usable() || frames == 0) return 0;
  uint32_t channels = handle->signal.channels;
  size_t samples = sox_read(handle, out, frames * channels);
  size_t got = samples / channels;
  framesDone += got;
  if (got == 0) {
    if (handle->sox_errno != 0) {
      error = handle->sox_errno;
      errorText = handle->sox_errstr;
    } else if (framesDone < Frames()) {
      error = kSoundTruncated;
      errorText = "the sound ends after " + std::to_string(framesDone) + " of " +
                  std::to_string(Frames()) + " frames";
    }
  }
  return got;
}

bool CSoundFile::WriteFrames(const int32_t* in, size_t frames) {
  if (reading || !Usable()) return false;
  size_t samples = frames * handle->signal.channels;
  size_t put = sox_write(handle, in, samples);
  framesDone += put / handle->signal.channels;
  if (put == samples) return true;
  error = handle->sox_errno != 0 ? handle->sox_errno : kSoundEndOfData;
  errorText = handle->sox_errstr[0] != '\0' ? handle->sox_errstr : "the sound could not be written";
  return false;
}

int CSoundFile::Close() {
  if (handle == nullptr) return error;
  if (Enter() != kSoundOk) {
    // Closing on the wrong thread would race the decoder: leave the handle.
    handle = nullptr;
    if (error == kSoundOk) error = kSoundWrongThread;
    return error;
  }
  int result = sox_close(handle);
  handle = nullptr;
  if (result != SOX_SUCCESS && error == kSoundOk) {
    error = result;
    errorText = Reason("the sound file could not be finished");
  }
  return error;
}

int ConvertSound(CSoundFile& source, CSoundFile& destination, uint64_t maxFrames) {
  bool tooLong = false;
  auto put = [&](const int32_t* frames, size_t count) {
    if (count > maxFrames - destination.FramesDone()) {
      tooLong = true;
      return false;
    }
    return destination.WriteFrames(frames, count);
  };
  if (source.Error() != kSoundOk) return source.Error();
  if (destination.Error() != kSoundOk) return destination.Error();
  if (!source.IsOpen() || !destination.IsOpen()) return kSoundInvalid;
  SoundFormat in = source.Format();
  SoundFormat out = destination.Format();
  const uint32_t inChannels = in.channels;
  const uint32_t outChannels = out.channels;
  std::vector<int32_t> input(kConvertFrames * inChannels);

  if (in.rate != out.rate) {
    CResampler resampler(out.rate / in.rate, inChannels, outChannels);
    if (!resampler.Valid()) return kSoundNotSupported;
    std::vector<int32_t> output(CResampler::kFillFrames * outChannels);
    int result = resampler.Run(
        [&](int16_t* frames, size_t room) -> long {
          size_t want = std::min(room, kConvertFrames);
          size_t got = source.ReadFrames(input.data(), want);
          if (got == 0 && source.Error() != kSoundOk) return -1;
          for (size_t i = 0; i < got * inChannels; ++i) frames[i] = SampleTo16(input[i]);
          return static_cast<long>(got);
        },
        [&](const int16_t* frames, size_t count) {
          for (size_t i = 0; i < count * outChannels; ++i) {
            output[i] = static_cast<int32_t>(frames[i]) * 65536;
          }
          return put(output.data(), count);
        });
    if (result == 0) return kSoundOk;
    if (tooLong) return kSoundNoMemory;
    if (source.Error() != kSoundOk) return source.Error();
    if (destination.Error() != kSoundOk) return destination.Error();
    return kSoundInvalid;
  }

  if (inChannels != outChannels && inChannels != 1 && outChannels != 1) return kSoundNotSupported;
  std::vector<int32_t> output(kConvertFrames * outChannels);
  for (;;) {
    size_t got = source.ReadFrames(input.data(), kConvertFrames);
    if (got == 0) return source.Error();
    const int32_t* frames = input.data();
    if (inChannels == outChannels) {
      output.assign(frames, frames + got * inChannels);
    } else if (outChannels == 1) {
      for (size_t f = 0; f < got; ++f) {
        int32_t sum = 0;
        for (uint32_t c = 0; c < inChannels; ++c) sum += SampleTo16(frames[f * inChannels + c]);
        output[f] = (sum / static_cast<int32_t>(inChannels)) * 65536;
      }
    } else {
      for (size_t f = 0; f < got; ++f) {
        for (uint32_t c = 0; c < outChannels; ++c) output[f * outChannels + c] = frames[f];
      }
    }
    if (!put(output.data(), got)) return tooLong ? kSoundNoMemory : destination.Error();
  }
}

}  // namespace tavrin::core
