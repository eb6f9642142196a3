// The last step of an export, after the render: the rendered WAV file (the
// program's own 16-bit stereo form, a scratch file beside the destination)
// scaled by a gain and/or written in another format through the sound-file
// layer, into a file beside the destination that takes its place only when
// complete. A WAV export at unity gain skips this step: the render's own
// file is the result.
//
// The gain is fixed point, 65,536 = 1. A sample s becomes
//   sign(s) × floor((|s| × gain + 32,768) ÷ 65,536)
// (rounded to nearest, halves away from zero), clamped to -32,768..32,767.
//
// Main thread only (the sound-file layer is).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::song {

class CSong;

enum class ExportFormat { wav, flac, ogg, aiff };

// The gain that leaves every sample as it is.
inline constexpr uint32_t kUnityGain = 65536;
// The levels a normalized export may be asked for, in dB below full scale.
inline constexpr double kLowestNormalizeDb = -60.0;
inline constexpr double kHighestNormalizeDb = 0.0;
// The Ogg Vorbis quality of an export (the encoder's scale from -1 to 10;
// 5 is about 160 kbit/s for 44,100 Hz stereo).
inline constexpr double kOggQuality = 5.0;

// A format by its name ("wav", "flac", "ogg", "aiff"; any case).
std::optional<ExportFormat> ExportFormatNamed(std::string_view name);
// A format by a file name's extension (.wav, .flac, .ogg, .aif, .aiff; any
// case); none for another extension or none at all.
std::optional<ExportFormat> ExportFormatOfPath(std::string_view path);
// "wav", "flac", "ogg", "aiff".
std::string_view ExportFormatName(ExportFormat format);
// The extension a name without one gets: ".wav", ".flac", ".ogg", ".aiff".
std::string_view ExportFormatExtension(ExportFormat format);
// "WAV", "FLAC", "Ogg Vorbis", "AIFF".
std::string_view ExportFormatTitle(ExportFormat format);

// Whether files of the format can be written on this machine (WAV always:
// the program writes it itself; the others need the sound-file layer's
// writer for them).
bool ExportFormatAvailable(ExportFormat format);
// What to say when it is not.
std::string ExportFormatUnavailableText(ExportFormat format);

// The sample value a level in dB below full scale stands for:
// round(32,767 × 10^(db ÷ 20)), 33 at -60 dB, 32,767 at 0 dB.
uint32_t NormalizeTarget(double db);
// The gain that brings a peak to the level: round(target × 65,536 ÷ peak),
// so that the peak sample itself becomes ±target. A peak of 0 (a silent
// export) gives unity: silence stays silence.
uint32_t NormalizeGain(uint32_t peak, double db);
// One sample through a gain, by the rule above.
int16_t ApplyGain(int16_t sample, uint32_t gain);

// A name beside a destination for a file on its way there ("NAME.XXXXXX",
// made unique and empty at once), removed when this goes unless Keep was
// called. Raises core::CFileException when the folder takes no file.
class CExportScratch {
 public:
  explicit CExportScratch(const std::string& destination);
  ~CExportScratch();
  CExportScratch(const CExportScratch&) = delete;
  CExportScratch& operator=(const CExportScratch&) = delete;

  const std::string& Path() const { return path; }
  // The file is no longer removed (it was renamed or is to stay).
  void Keep() { path.clear(); }

 private:
  std::string path;
};

struct CExportFinish {
  ExportFormat format = ExportFormat::wav;
  uint32_t gain = kUnityGain;
};

// Reads the rendered file `rendered` once, scales it by finish.gain and
// writes it in finish.format beside `destination`, which it replaces only
// when complete; `rendered` itself is left for its owner to remove. True
// on success; otherwise false after one message through the host, and
// `destination` is as it was.
bool FinishExport(const std::string& rendered, const std::string& destination,
                  const CExportFinish& finish);

// What an export writes beyond the plain WAV file.
struct CExportRequest {
  ExportFormat format = ExportFormat::wav;
  // The level the export's peak is scaled to; none: the samples as rendered.
  std::optional<double> normalizeDb;
};

// What a finished export did to its level.
struct CExportOutcome {
  // The largest sample magnitude of the render, 0 to 32,768 (0 also when
  // the plain WAV was rendered, which does not ask for it).
  uint32_t peak = 0;
  uint32_t gain = kUnityGain;
};

// The export of the song's recorded performance into `destination`: a
// plain WAV is rendered there directly (RenderWav); anything else is
// rendered into a scratch file beside it, whose peak (the WAV writer's)
// sets the gain, and finished from it. Returns kRenderOk, or
// kRenderFailed after showing a message; the scratch file is gone either
// way and `destination` changes only on success. With `outcome`, a
// success leaves the peak and gain there.
int RenderExport(CSong& song, const std::string& destination, const CExportRequest& request,
                 CExportOutcome* outcome = nullptr);

struct CStemFile;

// RenderExport with stems, from one replay (RenderWavAndStems): the mix
// into `destination` (none when empty) and each stem into its file, which
// should end in the format's extension. A plain WAV export with stems is
// rendered in place, its files taking their names only once all are
// complete. Otherwise every file is rendered into a scratch file beside
// it and finished from there in the requested format, and every stem
// takes the mix's gain (the mix's peak decides it, whether or not the mix
// is written), so that the stems still add up to the mix, within one unit
// of rounding a stem. A failure then leaves only files that are complete.
// `written` receives the stems written (not those of slots that never
// sounded).
int RenderExportWithStems(CSong& song, const std::string& destination, const std::vector<CStemFile>& stems,
                          const CExportRequest& request, CExportOutcome* outcome = nullptr,
                          std::vector<std::string>* written = nullptr);

}  // namespace tavrin::song
