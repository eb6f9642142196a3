/*
 * Turns a recorded performance into WAV files. ExportWav is the interactive way in: it refuses,
 * estimates, asks for a file and checks the disk before handing a job to Export. RenderWavAndStems
 * does the rendering: it opens the writers, steps the offline driver until the performance ends,
 * lets the voices ring out, and then finishes and names the files. ExportLength supplies the
 * playing time that both the refusal and the progress marks rest on. A failure at any stage shows
 * its message and returns, leaving the restoring to the destructors.
 */
#include "song/export/WavExport.h"

#include "song/export/Export.h"
#include "song/export/OfflineDriver.h"

#include "core/Exceptions.h"
#include "core/WavWriter.h"
#include "core/WriteFailure.h"
#include "mixer/mixer.h"
#include "platform/HostUi.h"
#include "platform/Paths.h"
#include "song/play/Song.h"
#include "song/settings/ProcessSettings.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace tavrin::song {

namespace {

// Bytes per second the save-time estimate assumes.
constexpr uint32_t kSaveBytesPerSecond = 367001;
// Used only for the byte estimate. The engine's rate is set by the offline driver, so the two must
// agree or the size shown and the disk check no longer fit the file.
constexpr uint32_t kExportRate = 44100;
constexpr uint32_t kBlockBytes = kOfflineBlockBytes;
constexpr uint32_t kProgressSteps = 20;
constexpr double kMegabyte = 1048576.0;
// The most bytes of a track's name a stem's file name takes.
constexpr size_t kLongestStemName = 200;

constexpr std::string_view kCannotCreate = "Wav File Error: Cannot create output file!";
constexpr std::string_view kCannotAscendData =
    "Wav File Error: Cannot Ascend out of the wave data chunk!";
constexpr std::string_view kTroubleAdvancing = "Wav File Error: Trouble advancing wave data.";
constexpr std::string_view kTroubleAdvancingTail = "Wav File Error: Trouble advancing wave data2.";
constexpr std::string_view kTroubleMixerOpen = "Trouble initializing MixerOpen.";
constexpr std::string_view kTooLongText =
    "The export ran past the longest it writes (3 hours) and stopped. Nothing was exported.";

uint64_t lastFreeBytes = 0;

// A write that failed for want of room (a full disk or folder, the
// file-size limit) says so, as the saves do; anything else shows the
// export's own text.
void ShowRenderFailure(const core::CException& failure, std::string_view otherwise) {
  // The pointer form of the cast gives null for other exceptions, which then fall through to the
  // caller's text.
  const auto* file = dynamic_cast<const core::CFileException*>(&failure);
  if (file != nullptr && core::IsWantOfRoom(file->cause)) {
    platform::Host().ShowMessage(core::WriteFailureText(file->cause));
    return;
  }
  platform::Host().ShowMessage(otherwise);
}

// Everything the render changes outside the file but the engine (the
// offline driver puts that back), restored however it ends: the cursor,
// the progress bar, the exporting mark and playback.
class CRenderScope {
 public:
  explicit CRenderScope(CSong& renderedSong) : song(renderedSong) {}
  // Runs on every way out once the scope exists, even when the engine did not open, so
  // EndExportPlayback has to bear a call with no playback started. The bar and the cursor are
  // undone only if they were shown.
  ~CRenderScope() {
    if (progress != 0) platform::Host().RemoveProgressBar(progress);
    if (cursor) platform::Host().SetWaitCursor(false);
    song.EndExportPlayback();
  }
  CRenderScope(const CRenderScope&) = delete;
  CRenderScope& operator=(const CRenderScope&) = delete;

  void ShowCursor() {
    platform::Host().SetWaitCursor(true);
    cursor = true;
  }
  void ShowProgress() {
    platform::ProgressBarSpec spec;
    spec.x = -218;
    spec.y = 164;
    spec.width = 88;
    spec.height = 8;
    spec.steps = kProgressSteps;
    progress = platform::Host().CreateProgressBar(spec);
  }
  void Step() { platform::Host().StepProgressBar(progress); }

 private:
  CSong& song;
  bool cursor = false;
  platform::ProgressId progress = 0;
};

}  // namespace

// Whole-number division with a floor of 1 for both figures. One minute of stereo 16-bit sound is
// 10,584,000 bytes, which gives 10,335 kilobytes and 28 seconds; 500 bytes give 1 and 1.
CExportEstimate EstimateExport(uint32_t bytes) {
  CExportEstimate estimate;
  estimate.bytes = bytes;
  estimate.kilobytes = bytes < 1024 ? 1 : bytes / 1024;
  estimate.seconds = bytes / kSaveBytesPerSecond;
  if (estimate.seconds < 1) estimate.seconds = 1;
  return estimate;
}

std::string EstimateText(const CExportEstimate& estimate) {
  char text[160];
  if (estimate.kilobytes < 1024) {
    std::snprintf(text, sizeof text,
                  estimate.seconds < 2
                      ? "This file will be about %d K and will take up to %d second to save."
                      : "This file will be about %d K and will take up to %d seconds to save.",
                  static_cast<int>(estimate.kilobytes), static_cast<int>(estimate.seconds));
  } else {
    std::snprintf(text, sizeof text,
                  "This file will be about %1.1f Meg. and will take up to %d seconds to save.",
                  static_cast<double>(estimate.kilobytes / 1024),
                  static_cast<int>(estimate.seconds));
  }
  return text;
}

std::string DiskSpaceText(uint32_t bytes, uint64_t freeBytes) {
  char text[200];
  // Both figures are cut to whole megabytes before printing, so 10,584,000 bytes show as 10.0.
  std::snprintf(text, sizeof text,
                "This mix will generate a .wav file of %2.1f Megabytes.\nYou only have %1.1f "
                "Megs. free on this disk!",
                std::trunc(bytes / kMegabyte), std::trunc(static_cast<double>(freeBytes) / kMegabyte));
  return text;
}

uint64_t FreeDiskBytes(const std::string& path) {
  struct statvfs info {};
  if (statvfs(platform::PathFolderOrHere(path).c_str(), &info) == 0) {
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize. Widening before the
    // product matters where the fields are 32 bits: 2,000,000 blocks of 4,096 bytes are
    // 8,192,000,000.
    lastFreeBytes = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
  }
  return lastFreeBytes;
}

CExportLength ExportLength(const CMixDocument& mix) {
  const CSessionList& performance = mix.Performance();
  const CSessionList::CReplayEnd end = performance.ReplayEnd();
  const tracks::CTrack* basic = mix.SlotTrack(kBasicTrack).track.get();
  // Ticks per beat come from the basic track; 480 stands in when that slot holds no track.
  const auto division = static_cast<int32_t>(basic != nullptr ? basic->Division() : 480);
  CExportLength length;
  length.endTicks = end.lastTime;
  if (end.stops) {
    // The ending starts at the stop and ends the export when it is over,
    // whether or not events follow.
    uint64_t ending = 0;
    // The fade wins when both endings are switched on, and a negative fade length counts as none.
    // With neither, the export ends at the stop itself.
    if (mix.Preferences().fadeOutStop != 0) {
      ending = static_cast<uint64_t>(std::max(mix.Preferences().fadeOutTicks, 0));
    } else if (mix.Preferences().downbeatStop != 0) {
      // One bar and one beat more: 4 beats at 480 ticks give 4 * 480 + 480 = 2,400 ticks after the
      // stop.
      ending = uint64_t{mix.Settings().beatsPerBar} * static_cast<uint64_t>(division) + static_cast<uint64_t>(division);
    }
    // Replaces the last event's time instead of extending it, so events recorded after the stop's
    // ending do not lengthen the export.
    length.endTicks = end.stopTime + ending;
  }
  length.seconds = performance.ReplaySeconds(length.endTicks, mix.Settings().tempo, division);
  // A block of song time at the fastest tempo stays far below this margin.
  constexpr uint64_t kMarginTicks = 65536;
  // With the clock's top at 16,777,215, the last end accepted is tick 16,711,679.
  length.reachable = length.endTicks <= kSongTimeMask - kMarginTicks;
  return length;
}

// The clock's range is tested before the length, so a performance that breaks both limits is
// reported as unreachable. Exactly three hours still passes, since only a greater length is
// refused.
std::string ExportRefusal(const CMixDocument& mix) {
  const CExportLength length = ExportLength(mix);
  char text[300];
  if (!length.reachable) {
    std::snprintf(text, sizeof text,
                  "This mix's recorded performance runs to song time %llu ticks, past the %u the "
                  "song clock counts to, so its replay would never end. Nothing was exported.",
                  static_cast<unsigned long long>(length.endTicks), kSongTimeMask);
    return text;
  }
  if (length.seconds > kLongestPerformanceSeconds) {
    // Minutes are rounded up so the text cannot contradict itself: 10,801 seconds read as 181
    // minutes, not as the 180 that are allowed.
    std::snprintf(text, sizeof text,
                  "This mix's recorded performance runs for %.0f minutes, longer than the %u hours "
                  "an export writes. Nothing was exported.",
                  std::ceil(length.seconds / 60.0), kLongestPerformanceSeconds / 3600);
    return text;
  }
  return {};
}

int ExportWav(CSong& song) {
  platform::HostUi& host = platform::Host();
  if (song.Performance().noPerformance != 0) {
    host.ShowMessage(kNoPerformanceText);
    return 0;
  }
  if (const std::string refusal = ExportRefusal(song); !refusal.empty()) {
    host.ShowMessage(refusal);
    return 0;
  }
  const uint32_t bytes =
      song.Performance().ExportByteCount(song.Tempo(), kExportRate, 2, song.Settings().sixteenBit);
  song.Performance().Rewind();
  const CExportEstimate estimate = EstimateExport(bytes);

  platform::FileDialogRequest request;
  request.save = true;
  request.title = std::string(kSaveWavTitle);
  request.filter = std::string(kWavFilter);
  request.defaultExtension = "*.wav";
  request.startFolder = song.Preferences().directories[CPreferences::kExportDirectory].path;
  std::string name = song.MixName();
  // Only the last extension is replaced: "a.b.mix" suggests "a.b.wav", and a name without a dot
  // just gains ".wav".
  const size_t dot = name.find_last_of('.');
  request.defaultName = (dot == std::string::npos ? name : name.substr(0, dot)) + ".wav";
  request.askBeforeOverwrite = true;
  request.infoText = EstimateText(estimate);
  const platform::FileDialogResult chosen = host.RunFileDialog(request);
  if (!chosen.accepted) return 0;

  const uint64_t freeBytes = FreeDiskBytes(chosen.path);
  // A disk with exactly the estimated room is accepted. The check comes before the panel is told,
  // so backing out here or in the dialog leaves the panel as it was.
  if (freeBytes < bytes) {
    host.ShowMessage(DiskSpaceText(bytes, freeBytes));
    return 0;
  }
  song.Panel().ExportStarted();
  CExportJob job;
  job.mixPath = song.Settings().mixName;
  job.outPath = chosen.path;
  const CExportResult result = Export(song, job);
  // The render's failures have been shown; a refusal is said here.
  if (!result.error.text.empty()) host.ShowMessage(result.error.text);
  // Success is judged by the error and not by its text, because a render that failed has shown its
  // own message and may leave the text empty.
  return result.error ? 0 : 1;
}

int RenderWav(CSong& song, const std::string& path, uint32_t* peak) {
  return RenderWavAndStems(song, path, {}, nullptr, peak);
}

std::vector<CStemFile> StemFilesIn(const CMixDocument& mix, const std::string& folder,
                                   std::string_view extension) {
  std::vector<CStemFile> stems;
  std::string base = folder;
  if (!base.empty() && base.back() != '/') base += '/';
  // Files are numbered by slot and not by their place in the list: with only slots 0 and 2 loaded
  // the names begin "01-" and "03-". The number also keeps apart two tracks of the same name.
  for (int s = 0; s < kSlotCount; ++s) {
    if (mix.IsPlaceholder(s)) continue;
    std::string name = mix.SlotTrack(s).name.substr(0, kLongestStemName);
    for (char& c : name) {
      // The cast keeps bytes from 0x80 up, as in accented letters, from comparing as negative
      // where char is signed, which would turn them into '_'.
      if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
    }
    char number[8];
    std::snprintf(number, sizeof number, "%02d-", s + 1);
    stems.push_back(CStemFile{s, base + number + name + std::string(extension)});
  }
  return stems;
}

int RenderWavAndStems(CSong& song, const std::string& mixPath, const std::vector<CStemFile>& stems,
                      std::vector<std::string>* written, uint32_t* mixPeak) {
  platform::HostUi& host = platform::Host();
  const CExportLength length = ExportLength(song);
  // Checked here as well as in ExportWav, since this function can be called directly, and before
  // any writer exists.
  if (const std::string refusal = ExportRefusal(song); !refusal.empty()) {
    host.ShowMessage(refusal);
    return kRenderFailed;
  }
  std::unique_ptr<core::CWavWriter> writer;
  std::vector<std::unique_ptr<core::CWavWriter>> stemWriters;
  try {
    if (!mixPath.empty()) {
      writer = std::make_unique<core::CWavWriter>(mixPath, core::CWavWriter::kExportChannels);
    }
    for (const CStemFile& stem : stems) {
      stemWriters.push_back(
          std::make_unique<core::CWavWriter>(stem.path, core::CWavWriter::kExportChannels));
    }
  } catch (const core::CException& failure) {
    ShowRenderFailure(failure, kCannotCreate);
    return kRenderFailed;
  }

  // The playing time decides the progress steps.
  const double lengthMs = 1000.0 * length.seconds;

  COfflineDriver driver(song, OfflineTimeLine::exportClock);
  // Declared after the driver and so destroyed before it: playback ends while the song still has
  // the driver's clock, and only then are the clock and the engine put back.
  CRenderScope scope(song);
  if (!driver.Open()) {
    host.ShowMessage(kTroubleMixerOpen);
    return kRenderFailed;
  }
  // Each slot's voices are a group of the engine's, rendered apart.
  std::vector<uint8_t> slotBlocks;
  // Has to start at 0, because the driver only ORs bits in, one for each slot, over all the blocks
  // of the replay and the tail.
  uint32_t sounding = 0;
  if (!stems.empty()) {
    slotBlocks.resize(kSlotCount * kBlockBytes);
    // The driver keeps both pointers for every later block, so slotBlocks must not be resized from
    // here on.
    driver.RenderGroupsInto(slotBlocks.data(), kSlotCount, &sounding);
  }
  scope.ShowCursor();
  if (!song.StartExportPlayback()) return kRenderOk;
  scope.ShowProgress();
  // A performance of 60 seconds moves the bar every 3,000 ms.
  const double progressStep = lengthMs / kProgressSteps;
  double nextMark = progressStep;

  uint8_t block[kBlockBytes];
  // The mix's peak when no file of it keeps one.
  uint32_t peak = 0;
  auto write = [&] {
    if (writer != nullptr) {
      writer->WriteBlock(block, kBlockBytes);
    } else if (mixPeak != nullptr) {
      for (uint32_t at = 0; at < kBlockBytes; at += 2) {
        // Samples are low byte first. The bytes 0x00 0x80 make -32,768, whose magnitude fits only
        // because it is widened to 32 bits before abs.
        const auto sample = static_cast<int16_t>(block[at] | (block[at + 1] << 8));
        peak = std::max(peak, static_cast<uint32_t>(std::abs(static_cast<int32_t>(sample))));
      }
    }
    for (size_t i = 0; i < stems.size(); ++i) {
      // Blocks lie in slot order whatever the order of the stems: slot 3 starts at byte 768.
      stemWriters[i]->WriteBlock(slotBlocks.data() + stems[i].slot * kBlockBytes, kBlockBytes);
    }
  };
  uint32_t stepsShown = 0;
  // However the replay runs, it stops at the longest export (a minute
  // past, for the ending rules' arithmetic) and writes nothing.
  constexpr double kHardStopMs = 1000.0 * (kLongestPerformanceSeconds + 60);
  try {
    while (!song.PerformanceEnded()) {
      // A failed pass returns before write, so its block reaches no file.
      if (!driver.Step(block)) {
        host.ShowMessage(kTroubleAdvancing);
        return kRenderFailed;
      }
      write();
      // A loop and not an if, because one block can cross several marks when the performance is
      // shorter than about 29 ms (20 blocks). A length of zero has no marks, and its steps are
      // left to the loop after the replay.
      while (stepsShown < kProgressSteps && progressStep > 0.0 && driver.ElapsedMilliseconds() >= nextMark) {
        driver.ReadWallClock();
        scope.Step();
        ++stepsShown;
        nextMark += progressStep;
      }
      if (driver.ElapsedMilliseconds() > kHardStopMs) {
        host.ShowMessage(kTooLongText);
        return kRenderFailed;
      }
    }
    // Fills the bar when the performance ended before the last marks were reached.
    for (; stepsShown < kProgressSteps; ++stepsShown) scope.Step();
  } catch (const core::CException& failure) {
    ShowRenderFailure(failure, kTroubleAdvancing);
    return kRenderFailed;
  }

  try {
    // The voices still sounding ring out; with mute on stop they are
    // released first, as at the end of playback.
    if (song.Preferences().muteOnStop != 0) song.ReleaseAllNotes();
    uint32_t tailBlocks = 0;
    // A voice still sounding as long again after the release is cut off.
    while (MixerActiveVoices() >= 1 && tailBlocks <= 2 * kLongestTailBlocks) {
      // The release comes after 20,671 blocks, about 30 seconds. The loop's bound lets at most
      // 41,343 blocks through, about a minute. Only the engine runs here, so the song starts no
      // new notes during the tail.
      if (tailBlocks++ == kLongestTailBlocks) song.ReleaseAllNotes();
      driver.RingBlock(block);
      write();
    }
  } catch (const core::CException& failure) {
    ShowRenderFailure(failure, kTroubleAdvancingTail);
    return kRenderFailed;
  }

  try {
    // Every file complete first, then all take their names; the stems of
    // slots that never sounded are dropped with their writers.
    std::vector<core::CWavWriter*> keep;
    for (size_t i = 0; i < stems.size(); ++i) {
      // Bit n stands for slot n, so slot 3 is kept when 0x8 is set. Tail blocks count too.
      if ((sounding & (1u << stems[i].slot)) == 0) continue;
      stemWriters[i]->Finish();
      keep.push_back(stemWriters[i].get());
      if (written != nullptr) written->push_back(stems[i].path);
    }
    if (writer != nullptr) writer->Finish();
    for (core::CWavWriter* stem : keep) stem->Close();
    if (writer != nullptr) writer->Close();
  } catch (const core::CException& failure) {
    // Paths were listed as their files were finished, before any had its name, so after a failure
    // the list is emptied rather than left to promise files.
    if (written != nullptr) written->clear();
    ShowRenderFailure(failure, kCannotAscendData);
    return kRenderFailed;
  }
  if (mixPeak != nullptr) *mixPeak = writer != nullptr ? writer->Peak() : peak;
  return kRenderOk;
}

}  // namespace tavrin::song
