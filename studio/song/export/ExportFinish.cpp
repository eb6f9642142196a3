/*
 * Turns a rendered 16-bit WAV into the file an export asked for, and runs the render that feeds
 * it. A plain WAV request goes straight to the renderer; other requests render into a scratch
 * file, take a gain from the reported peak if a level was asked for, and go through FinishExport.
 * That reads the PCM in chunks, scales it and sends it to the WAV writer or to the sound-file
 * layer, whose output is renamed over the destination at the end. Scratch files are removed by
 * their destructors, so early returns need no cleanup.
 */
#include "song/export/ExportFinish.h"

#include "core/DiskFile.h"
#include "core/Exceptions.h"
#include "core/WriteFailure.h"
#include "core/SoundFile.h"
#include "core/WavWriter.h"
#include "platform/HostUi.h"
#include "song/export/WavExport.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace tavrin::song {

namespace {

struct FormatInfo {
  ExportFormat format;
  const char* name;
  const char* extension;
  const char* title;
  // The sound-file layer's type; none for the program's own WAV.
  const char* soundType;
};

// A null soundType is what routes a format to the WAV writer in FinishExport and makes it count as
// available. Names and extensions must stay lower case, because the lookups lower their input
// before comparing.
constexpr std::array<FormatInfo, 4> kFormats = {{
    {ExportFormat::wav, "wav", ".wav", "WAV", nullptr},
    {ExportFormat::flac, "flac", ".flac", "FLAC", "flac"},
    {ExportFormat::ogg, "ogg", ".ogg", "Ogg Vorbis", "vorbis"},
    {ExportFormat::aiff, "aiff", ".aiff", "AIFF", "aiff"},
}};

const FormatInfo& Info(ExportFormat format) {
  for (const FormatInfo& info : kFormats) {
    if (info.format == format) return info;
  }
  // A value missing from the table falls back to the first entry, so WAV has to stay first. The
  // table is static, which keeps the string views handed out from it valid.
  return kFormats[0];
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  // Taking each byte as unsigned char keeps tolower defined for bytes above 127, as in UTF-8
  // names.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// Frames read and written at a time.
constexpr size_t kChunkFrames = 16384;
constexpr uint32_t kRate = 44100;

// The rendered file: the program's own WAV header, then 16-bit PCM.
struct Rendered {
  std::unique_ptr<core::CDiskFile> file;
  uint16_t channels = 0;
  uint32_t dataBytes = 0;
};

uint32_t Le32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
         (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

// Opens a file the program's WAV writer made; false when it is not one or
// holds less PCM than its header says.
bool OpenRendered(const std::string& path, Rendered& rendered) {
  rendered.file = std::make_unique<core::CDiskFile>(path, core::CDiskFile::Mode::Read);
  std::array<uint8_t, core::CWavWriter::kHeaderBytes> header{};
  // This read also leaves the file at the first PCM byte, where FinishExport carries on.
  if (rendered.file->Read(header.data(), header.size()) != header.size()) return false;
  const uint16_t channels = static_cast<uint16_t>(header[22] | (header[23] << 8));
  const uint32_t dataBytes = Le32(header.data() + 42);
  // Rebuilding the header from the two fields just read and comparing every byte rejects a file
  // whose other fields differ, with no need to parse them.
  if (header != core::MakeWavHeader(channels, dataBytes)) return false;
  if (channels != core::CWavWriter::kExportChannels && channels != core::CWavWriter::kRecordingChannels) {
    return false;
  }
  // Summed in 64 bits, since a data size near 4 GiB plus the header would wrap in 32. Bytes beyond
  // the stated PCM are accepted and not read.
  if (rendered.file->GetLength() < header.size() + static_cast<uint64_t>(dataBytes)) return false;
  rendered.channels = channels;
  rendered.dataBytes = dataBytes;
  return true;
}

// Puts a finished scratch file in place of the destination: its data on
// the disk first, so a crash leaves the old file or the whole new one.
bool PutInPlace(const std::string& scratch, const std::string& destination, std::string& reason) {
  // fsync needs a descriptor, so the finished file is opened again. The reason is taken from errno
  // before close, which could overwrite it.
  const int fd = ::open(scratch.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) {
    reason = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return false;
  }
  ::close(fd);
  // rename swaps the name in one step but cannot cross file systems, so the scratch file has to
  // lie beside the destination.
  if (::rename(scratch.c_str(), destination.c_str()) != 0) {
    reason = std::strerror(errno);
    return false;
  }
  return true;
}

void Fail(const std::string& destination, const std::string& reason) {
  platform::Host().ShowMessage("Export Error: Cannot write " + destination + ": " + reason);
}

// A file failure that is a want of room reads as the saves say it.
void Fail(const std::string& destination, const core::CException& failure) {
  const auto* file = dynamic_cast<const core::CFileException*>(&failure);
  if (file != nullptr && core::IsWantOfRoom(file->cause)) {
    Fail(destination, std::string(core::WriteFailureText(file->cause)));
    return;
  }
  Fail(destination, std::string(failure.what()));
}

}  // namespace

std::optional<ExportFormat> ExportFormatNamed(std::string_view name) {
  const std::string lower = Lower(name);
  for (const FormatInfo& info : kFormats) {
    if (lower == info.name) return info.format;
  }
  return std::nullopt;
}

std::optional<ExportFormat> ExportFormatOfPath(std::string_view path) {
  // The ".aif" spelling is tested apart because the table holds one extension per format. A file
  // named just ".wav" has no extension by std::filesystem's rules and gives none.
  const std::string extension = Lower(std::filesystem::path(path).extension().string());
  if (extension == ".aif") return ExportFormat::aiff;
  for (const FormatInfo& info : kFormats) {
    if (extension == info.extension) return info.format;
  }
  return std::nullopt;
}

std::string_view ExportFormatName(ExportFormat format) { return Info(format).name; }
std::string_view ExportFormatExtension(ExportFormat format) { return Info(format).extension; }
std::string_view ExportFormatTitle(ExportFormat format) { return Info(format).title; }

bool ExportFormatAvailable(ExportFormat format) {
  const char* type = Info(format).soundType;
  return type == nullptr || core::CSoundFile::CanWrite(type);
}

std::string ExportFormatUnavailableText(ExportFormat format) {
  return std::string(Info(format).title) +
         " files cannot be written on this machine: its sound-file library has no writer for them "
         "(on Debian, the libsox-fmt-all package brings them)";
}

uint32_t NormalizeTarget(double db) {
  return static_cast<uint32_t>(std::lround(32767.0 * std::pow(10.0, db / 20.0)));
}

uint32_t NormalizeGain(uint32_t peak, double db) {
  if (peak == 0) return kUnityGain;
  const uint64_t target = NormalizeTarget(db);
  // Adding half the peak makes the division round to nearest. For -6 dB the target is 16,422; with
  // a peak of 20,000 the gain is 53,812, and ApplyGain then takes 20,000 to 16,422.
  return static_cast<uint32_t>((target * kUnityGain + peak / 2) / peak);
}

int16_t ApplyGain(int16_t sample, uint32_t gain) {
  // Working on the magnitude makes both signs round alike: at gain 32,768, 3 becomes 2 and -3
  // becomes -2. Widening first lets -32,768 be negated without overflow.
  const int64_t magnitude = sample < 0 ? -static_cast<int64_t>(sample) : sample;
  const int64_t scaled = (magnitude * gain + kUnityGain / 2) / kUnityGain;
  const int64_t value = sample < 0 ? -scaled : scaled;
  // The clamp matters for stems: they take the mix's gain, and a stem may peak higher than the mix
  // does.
  return static_cast<int16_t>(std::clamp<int64_t>(value, -32768, 32767));
}

CExportScratch::CExportScratch(const std::string& destination) {
  std::string pattern = core::ScratchPattern(destination);
  // mkostemp fills in the pattern in place and creates the file for its owner alone; the fchmod
  // below widens that to 0644, which a later rename carries to the destination.
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    // Saved first, because building the exception's arguments could change errno.
    const int error = errno;
    throw core::CFileException(core::CFileException::CauseOf(error), error, destination, std::strerror(error));
  }
  ::fchmod(fd, 0644);
  ::close(fd);
  path = pattern;
}

CExportScratch::~CExportScratch() {
  if (!path.empty()) ::unlink(path.c_str());
}

bool FinishExport(const std::string& renderedPath, const std::string& destination,
                  const CExportFinish& finish) {
  Rendered rendered;
  try {
    if (!OpenRendered(renderedPath, rendered)) {
      Fail(destination, "the rendered sound is incomplete");
      return false;
    }
  } catch (const core::CException&) {
    Fail(destination, "the rendered sound cannot be read");
    return false;
  }
  const uint32_t frameBytes = rendered.channels * 2u;
  const uint64_t frames = rendered.dataBytes / frameBytes;
  // The buffer holds whole frames, so a full chunk ends on a frame boundary: 16,384 stereo frames
  // are 65,536 bytes.
  std::vector<uint8_t> bytes(kChunkFrames * frameBytes);

  // Reads the next chunk and scales it in place; the bytes read.
  auto next = [&](uint64_t& left) -> size_t {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(left, bytes.size()));
    // A short read counts as failure. The callers loop only while bytes are left, so 0 cannot be
    // mistaken for a normal end.
    if (rendered.file->Read(bytes.data(), want) != want) return 0;
    left -= want;
    if (finish.gain != kUnityGain) {
      for (size_t at = 0; at + 1 < want; at += 2) {
        // Samples are put together from low and high byte, which gives the same result whatever
        // the machine's byte order.
        const auto sample = static_cast<int16_t>(bytes[at] | (bytes[at + 1] << 8));
        const auto scaled = static_cast<uint16_t>(ApplyGain(sample, finish.gain));
        bytes[at] = static_cast<uint8_t>(scaled);
        bytes[at + 1] = static_cast<uint8_t>(scaled >> 8);
      }
    }
    return want;
  };

  const char* type = Info(finish.format).soundType;
  if (type == nullptr) {
    try {
      core::CWavWriter writer(destination, rendered.channels);
      uint64_t left = rendered.dataBytes;
      while (left > 0) {
        const size_t got = next(left);
        if (got == 0) {
          Fail(destination, "the rendered sound ends early");
          return false;
        }
        writer.WriteBlock(bytes.data(), static_cast<uint32_t>(got));
      }
      // Closing inside the try reports a failure to complete the file just like a failed write.
      writer.Close();
    } catch (const core::CException& error) {
      Fail(destination, error);
      return false;
    }
    return true;
  }

  // RenderExport asks this before its render, but FinishExport can also be called directly, so it
  // asks again before creating a scratch file.
  if (!core::CSoundFile::CanWrite(type)) {
    platform::Host().ShowMessage(ExportFormatUnavailableText(finish.format));
    return false;
  }
  try {
    // Declared before the sound file, so on an early return the sound file is destroyed first and
    // its scratch file removed after it.
    CExportScratch scratch(destination);
    const double compression = finish.format == ExportFormat::ogg ? kOggQuality : std::nan("");
    // AIFF holds the samples as they are; FLAC and Vorbis encode the
    // 16-bit signal their own way.
    const int style = finish.format == ExportFormat::aiff ? static_cast<int>(core::kStyleSigned) : 0;
    core::CSoundFile out = core::CSoundFile::OpenWrite(
        scratch.Path(), type, core::MakeSoundFormat(kRate, 2, style, rendered.channels), frames, compression);
    if (out.Error() != core::kSoundOk) {
      Fail(destination, out.ErrorText());
      return false;
    }
    std::vector<int32_t> samples(kChunkFrames * rendered.channels);
    uint64_t left = rendered.dataBytes;
    while (left > 0) {
      const size_t got = next(left);
      if (got == 0) {
        Fail(destination, "the rendered sound ends early");
        return false;
      }
      for (size_t i = 0; i < got / 2; ++i) {
        const auto sample = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        // Moves the 16-bit value to the top half of the 32-bit sample: -32,768 becomes
        // -2,147,483,648, the lowest value that fits. Multiplying avoids shifting a negative
        // number.
        samples[i] = static_cast<int32_t>(sample) * 65536;
      }
      // The count is in frames, not samples: 65,536 bytes of stereo are 32,768 samples but 16,384
      // frames.
      if (!out.WriteFrames(samples.data(), got / frameBytes)) {
        Fail(destination, out.ErrorText());
        return false;
      }
    }
    // Closing can still write data and fail, so it has to succeed before the file is synced and
    // renamed.
    if (out.Close() != core::kSoundOk) {
      Fail(destination, out.ErrorText());
      return false;
    }
    std::string reason;
    if (!PutInPlace(scratch.Path(), destination, reason)) {
      Fail(destination, reason);
      return false;
    }
    // After the rename the scratch name is no longer ours; without this the destructor would try
    // to unlink it.
    scratch.Keep();
  } catch (const core::CException& error) {
    Fail(destination, error);
    return false;
  }
  return true;
}

int RenderExport(CSong& song, const std::string& destination, const CExportRequest& request,
                 CExportOutcome* outcome) {
  // This path leaves outcome untouched, so the caller keeps the values it passed in.
  if (request.format == ExportFormat::wav && !request.normalizeDb) return RenderWav(song, destination);
  if (!ExportFormatAvailable(request.format)) {
    platform::Host().ShowMessage(ExportFormatUnavailableText(request.format));
    return kRenderFailed;
  }
  std::unique_ptr<CExportScratch> rendered;
  try {
    rendered = std::make_unique<CExportScratch>(destination);
  } catch (const core::CException& error) {
    Fail(destination, error);
    return kRenderFailed;
  }
  uint32_t peak = 0;
  if (RenderWav(song, rendered->Path(), &peak) != kRenderOk) return kRenderFailed;
  CExportFinish finish;
  finish.format = request.format;
  // Without a requested level the gain stays at unity and only the format changes.
  if (request.normalizeDb) finish.gain = NormalizeGain(peak, *request.normalizeDb);
  if (!FinishExport(rendered->Path(), destination, finish)) return kRenderFailed;
  if (outcome != nullptr) *outcome = CExportOutcome{peak, finish.gain};
  return kRenderOk;
}

int RenderExportWithStems(CSong& song, const std::string& destination, const std::vector<CStemFile>& stems,
                          const CExportRequest& request, CExportOutcome* outcome,
                          std::vector<std::string>* written) {
  if (request.format == ExportFormat::wav && !request.normalizeDb) {
    return RenderWavAndStems(song, destination, stems, written);
  }
  if (!ExportFormatAvailable(request.format)) {
    platform::Host().ShowMessage(ExportFormatUnavailableText(request.format));
    return kRenderFailed;
  }
  // A scratch file beside every destination; the render writes there.
  std::unique_ptr<CExportScratch> mixScratch;
  // Held by pointer because CExportScratch can be neither copied nor moved, which a growing vector
  // would require.
  std::vector<std::unique_ptr<CExportScratch>> stemScratches;
  std::vector<CStemFile> scratchStems;
  // Follows the file being prepared, so that the message names the stem that failed rather than
  // the mix.
  std::string failing = destination;
  try {
    if (!destination.empty()) mixScratch = std::make_unique<CExportScratch>(destination);
    for (const CStemFile& stem : stems) {
      failing = stem.path;
      stemScratches.push_back(std::make_unique<CExportScratch>(stem.path));
      // Added for each stem in order, so index i means the same stem in both lists in the loop
      // below.
      scratchStems.push_back(CStemFile{stem.slot, stemScratches.back()->Path()});
    }
  } catch (const core::CException& error) {
    Fail(failing, error);
    return kRenderFailed;
  }
  uint32_t peak = 0;
  std::vector<std::string> rendered;
  if (RenderWavAndStems(song, mixScratch != nullptr ? mixScratch->Path() : std::string(), scratchStems,
                        &rendered, &peak) != kRenderOk) {
    return kRenderFailed;
  }
  CExportFinish finish;
  finish.format = request.format;
  if (request.normalizeDb) finish.gain = NormalizeGain(peak, *request.normalizeDb);
  if (mixScratch != nullptr && !FinishExport(mixScratch->Path(), destination, finish)) return kRenderFailed;
  for (size_t i = 0; i < stems.size(); ++i) {
    // The render reports the scratch paths it wrote, so the search is by scratch path and not by
    // final name. A stem missing from that list is skipped, and its destination is left alone.
    if (std::find(rendered.begin(), rendered.end(), scratchStems[i].path) == rendered.end()) continue;
    if (!FinishExport(scratchStems[i].path, stems[i].path, finish)) return kRenderFailed;
    // Recorded only after its finish succeeded, so when a later stem fails, the list still names
    // just the stems already in place.
    if (written != nullptr) written->push_back(stems[i].path);
  }
  if (outcome != nullptr) *outcome = CExportOutcome{peak, finish.gain};
  return kRenderOk;
}

}  // namespace tavrin::song
