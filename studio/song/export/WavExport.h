// The WAV export: the mix's recorded performance replayed offline, as fast
// as the machine allows, into a stereo 16-bit 44,100 Hz WAV file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrin::song {

class CSong;

inline constexpr int kRenderOk = 0;
inline constexpr int kRenderFailed = 0xFFFF;

// The longest the export lets voices ring on after the performance ends
// before it releases them (a looped sample never ends by itself).
inline constexpr uint32_t kLongestTailBlocks = 30 * 44100 / 64;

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
// disk, tells the panel and renders. Returns 1 when a file was written.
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

}  // namespace tavrin::song
