// The WAV export: the mix's recorded performance replayed offline, as fast
// as the machine allows, into a stereo 16-bit 44,100 Hz WAV file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::song {

class CMixDocument;
class CSong;

inline constexpr int kRenderOk = 0;
inline constexpr int kRenderFailed = 0xFFFF;

// The longest the export lets voices ring on after the performance ends
// before it releases them (a looped sample never ends by itself).
inline constexpr uint32_t kLongestTailBlocks = 30 * 44100 / 64;

// The most sound one export renders, and the longest a scripted
// performance runs: three hours (1.9 GB of WAV), beyond any performance
// played by hand. A longer one is refused before anything is written.
inline constexpr uint32_t kLongestPerformanceSeconds = 3 * 3600;

// How far the export of the song's recorded performance runs: to the song
// tick where the replay has passed every event or, from the first stop
// event, where the mix's ending rule (fade, downbeat) ends it; and the
// seconds of sound to there at the song's tempo and the performance's.
struct CExportLength {
  uint64_t endTicks = 0;
  double seconds = 0.0;
  // The song clock reaches the end (it counts to 16,777,215 ticks and
  // starts again at 0; a margin keeps the last pass before the turn).
  bool reachable = true;
};
CExportLength ExportLength(const CMixDocument& mix);
// Why the recorded performance cannot be exported, for the user; empty when
// it can. A performance whose end lies past the song clock's range (it
// counts to 16,777,215 ticks and starts again at 0) would never end; one
// longer than kLongestPerformanceSeconds is refused for its size.
std::string ExportRefusal(const CMixDocument& mix);

inline constexpr std::string_view kNoPerformanceText =
    "Sorry, you don't have any performance data to export.\nPlease record a performance.";
inline constexpr std::string_view kSaveWavTitle = "Save Wav File As...";
inline constexpr std::string_view kWavFilter = "Wav Files (*.wav)|*.wav||";

// The size and time the save dialog shows for a performance of `bytes`
// bytes of sound.
struct CExportEstimate {
  uint32_t bytes = 0;
  uint32_t kilobytes = 1;
  uint32_t seconds = 1;
};
CExportEstimate EstimateExport(uint32_t bytes);
// The dialog's information line for the estimate.
std::string EstimateText(const CExportEstimate& estimate);
// The message shown when the disk holds less than the estimate.
std::string DiskSpaceText(uint32_t bytes, uint64_t freeBytes);
// The free bytes of the file system holding `path` (its folder); the last
// value obtained when the query fails (0 before any).
uint64_t FreeDiskBytes(const std::string& path);

// The export command: asks for the file (with the estimate), checks the
// disk, tells the panel and exports (Export), saying a refusal. Returns 1
// when a file was written.
// Main thread only.
int ExportWav(CSong& song);

// Renders the song's recorded performance into `path`: the offline driver
// reopens the engine at 44,100 Hz without the sound card, the song replays
// on the export clock block by block, then the voices still sounding ring
// out.
// The file is written beside `path` and takes its place only when
// complete. The engine is reopened with the process settings afterwards
// and playback stopped, whatever happened. Returns kRenderOk, or
// kRenderFailed after showing a message. With `peak`, a successful render
// leaves there the largest sample magnitude it wrote (0 to 32,768).
int RenderWav(CSong& song, const std::string& path, uint32_t* peak = nullptr);

// A stem: the part of one slot of the mix alone, in a file of its own.
struct CStemFile {
  // 0 to 15.
  int slot = 0;
  std::string path;
};

// The stems of the song's loaded slots in `folder`, slot 0 first, each
// named by its slot's number from 01, its track's name and `extension`:
// "01-Kick.wav". A name's '/' and control characters become '_', and it is
// cut to 200 bytes.
std::vector<CStemFile> StemFilesIn(const CMixDocument& mix, const std::string& folder,
                                   std::string_view extension = ".wav");

// RenderWav with stems: one replay renders the mix into mixPath (none when
// empty; the bytes RenderWav writes) and, besides it, each stem's slot
// alone into the stem's file, from time 0 to the end of the mix's tail.
// Where neither the mix nor a stem saturates, the stems add up to the mix
// exactly. A stem whose slot never had a voice sounding is not written;
// `written` (when given) receives the paths of those that are. Every file
// is written beside its name, and they take their names only once all are
// complete: a render that fails leaves none of them (the files there
// before stay as they were); only a failure while they take their names
// can leave those renamed before it. With `mixPeak`, a successful render
// leaves there the largest sample magnitude of the mix (0 to 32,768),
// whether or not its file is written. Returns kRenderOk, or kRenderFailed
// after showing a message.
int RenderWavAndStems(CSong& song, const std::string& mixPath, const std::vector<CStemFile>& stems,
                      std::vector<std::string>* written = nullptr, uint32_t* mixPeak = nullptr);

}  // namespace tavrin::song
