/*
 * Fills the performance settings record from presets, copies it to and from the process settings,
 * and stores it as a versioned archive. Apply and Capture mirror each other field by field and
 * leave the version alone. The file functions hand Serialize to the record file helpers and turn
 * their result into a PerformanceLoad or a bool, warning the user when a file is corrupt or cannot
 * be written.
 */
#include "song/settings/Performance.h"

#include "core/Archive.h"
#include "song/settings/RecordFile.h"
#include "song/settings/Preferences.h"
#include "song/settings/ProcessSettings.h"
#include "song/settings/WarningMessage.h"

#include <tuple>

namespace tavrin::song {

namespace {

core::CObject* CreatePerformance() { return new CPerformance; }

// The switches stored one after another after maxVoices, in their order.
constexpr int32_t CPerformance::* kStoredSwitches[] = {
    &CPerformance::barBeatPulse,     &CPerformance::ledMeters,
    &CPerformance::turntableLights,  &CPerformance::panelGraphics,
    &CPerformance::fastPanelUpdates, &CPerformance::mixOnGraphicDisplay,
    &CPerformance::panelOnPlayback,  &CPerformance::useMmx,
    &CPerformance::highSampleRate,
};

// Every field but version; the presets differ only in the ones given.
void SetPreset(CPerformance& record, int32_t maximum, int32_t fastPanelUpdates,
               int32_t highSampleRate, int32_t fill = 4, int32_t normal = 12) {
  // The three queue sizes are in blocks, and each preset keeps Fill <= Normal <= Maximum. With the
  // default arguments Fill is 4 and Normal 12; only the live preset passes its own.
  record.Fill = fill;
  record.Normal = normal;
  record.Maximum = maximum;
  record.maxVoices = 20;
  record.barBeatPulse = 1;
  record.ledMeters = 1;
  record.turntableLights = 1;
  record.panelGraphics = 1;
  record.fastPanelUpdates = fastPanelUpdates;
  record.mixOnGraphicDisplay = 0;
  record.panelOnPlayback = 0;
  record.useMmx = 1;
  record.highSampleRate = highSampleRate;
  record.useVideoRam = 1;
  record.lockAllGraphics = 0;
  record.recordingGain = 0.15;
  record.recordingSilence = 0.035;
  record.preloadGraphics = 0;
}

}  // namespace

const core::CRuntimeClass CPerformance::runtimeClass = {"CPerformance", 9, &CreatePerformance};

// Maximum equals Normal here, 12 blocks each, so a maximum fill queues no further ahead than a
// normal one.
void CPerformance::LoadHighPreset() { SetPreset(*this, 12, 1, 1); }

// A synth bound to these latency settings picks up the new block counts at its next fill. A field
// added to the record has to be added here, in Capture, in SetPreset, in operator== and in
// Serialize.
void CPerformance::Apply(CProcessSettings& settings) const {
  settings.latency.fillBlocks = Fill;
  settings.latency.normalBlocks = Normal;
  settings.latency.maximumBlocks = Maximum;
  settings.latency.maxVoices = maxVoices;
  settings.barBeatPulse = barBeatPulse;
  settings.ledMeters = ledMeters;
  settings.turntableLights = turntableLights;
  settings.panelGraphics = panelGraphics;
  settings.fastPanelUpdates = fastPanelUpdates;
  settings.mixOnGraphicDisplay = mixOnGraphicDisplay;
  settings.panelOnPlayback = panelOnPlayback;
  settings.useMmx = useMmx;
  settings.highSampleRate = highSampleRate;
  settings.useVideoRam = useVideoRam;
  settings.lockAllGraphics = lockAllGraphics;
  settings.recordingGain = recordingGain;
  settings.recordingSilence = recordingSilence;
  settings.preloadGraphics = preloadGraphics;
}

void CPerformance::Capture(const CProcessSettings& settings) {
  Fill = settings.latency.fillBlocks;
  Normal = settings.latency.normalBlocks;
  Maximum = settings.latency.maximumBlocks;
  maxVoices = settings.latency.maxVoices;
  barBeatPulse = settings.barBeatPulse;
  ledMeters = settings.ledMeters;
  turntableLights = settings.turntableLights;
  panelGraphics = settings.panelGraphics;
  fastPanelUpdates = settings.fastPanelUpdates;
  mixOnGraphicDisplay = settings.mixOnGraphicDisplay;
  panelOnPlayback = settings.panelOnPlayback;
  useMmx = settings.useMmx;
  highSampleRate = settings.highSampleRate;
  useVideoRam = settings.useVideoRam;
  lockAllGraphics = settings.lockAllGraphics;
  recordingGain = settings.recordingGain;
  recordingSilence = settings.recordingSilence;
  preloadGraphics = settings.preloadGraphics;
}
void CPerformance::LoadMediumPreset() { SetPreset(*this, 24, 0, 1); }
// From high through medium to low, Maximum grows from 12 to 24 to 36 blocks; medium already gives
// up fast panel updates, and low gives up the high sample rate as well.
void CPerformance::LoadLowPreset() { SetPreset(*this, 36, 0, 0); }
// The shortest queue of the presets: normal fills write at most 2 blocks, and neither kind of fill
// queues more than 4. That shortens the delay before a note is heard but leaves less slack when a
// fill comes late.
void CPerformance::LoadLivePreset() { SetPreset(*this, 4, 1, 1, 2, 4); }

// The version counts too, so a record read from an older file differs from a current one with the
// same settings until it is stored.
bool CPerformance::operator==(const CPerformance& other) const {
  auto fields = [](const CPerformance& r) {
    return std::tie(r.version, r.Fill, r.Normal, r.Maximum, r.maxVoices, r.barBeatPulse,
                    r.ledMeters, r.turntableLights, r.panelGraphics, r.fastPanelUpdates,
                    r.mixOnGraphicDisplay, r.panelOnPlayback, r.useMmx, r.highSampleRate,
                    r.useVideoRam, r.lockAllGraphics, r.recordingGain, r.recordingSilence,
                    r.preloadGraphics);
  };
  return fields(*this) == fields(other);
}

void CPerformance::Serialize(core::CArchive& archive) {
  if (archive.IsStoring()) {
    // Storing uses the current layout whatever version was loaded, so the record's own version is
    // changed before it is written.
    version = kVersion;
    archive << version << Fill << Normal << Maximum << maxVoices;
    // The table's order is the file's order, and the reading loop below walks the same table.
    // Moving or inserting an entry would shift every later field of existing files.
    for (auto field : kStoredSwitches) archive << this->*field;
    archive << recordingGain << recordingSilence << preloadGraphics << useVideoRam
            << lockAllGraphics;
    return;
  }
  // Read into a copy so that a file cut short changes nothing.
  CPerformance read = *this;
  archive >> read.version >> read.Fill >> read.Normal >> read.Maximum >> read.maxVoices;
  for (auto field : kStoredSwitches) archive >> read.*field;
  archive >> read.recordingGain >> read.recordingSilence;
  // Fields an older file lacks keep the record's present values: version 1 has none of the last
  // three, version 2 lacks useVideoRam and lockAllGraphics.
  if (read.version >= 2) archive >> read.preloadGraphics;
  if (read.version >= 3) {
    // Pre-loading is never taken from a current file.
    read.preloadGraphics = 0;
    // These two follow preloadGraphics in the file, so its stored value has to be read first even
    // though it is then replaced by 0.
    archive >> read.useVideoRam >> read.lockAllGraphics;
  }
  *this = read;
}

PerformanceLoad ReadPerformanceFile(const std::string& path, CPerformance& record) {
  switch (ReadRecordFile(path, [&](core::CArchive& archive) { record.Serialize(archive); })) {
    case RecordRead::read: return PerformanceLoad::read;
    case RecordRead::failed: ShowWarning(kWarningLevel2, kPerformanceCorruptText); return PerformanceLoad::corrupt;
    // A file that is there but cannot be opened is reported as missing too, without a warning.
    case RecordRead::missing:
    case RecordRead::unopenable: break;
  }
  return PerformanceLoad::missing;
}

PerformanceLoad LoadPerformanceFile(const std::string& path, CPerformance& record,
                                    CPreferences& applicationPreferences, std::string_view home) {
  PerformanceLoad result = ReadPerformanceFile(path, record);
  // Only a corrupt file resets the application preferences; a missing one leaves them as they are.
  // The performance record is not reset here.
  if (result == PerformanceLoad::corrupt) applicationPreferences.LoadFactoryDefaults(home);
  return result;
}

// The record is not const because storing sets its version, which may have changed even when the
// write fails.
bool SavePerformanceFile(const std::string& path, CPerformance& record) {
  auto failure = WriteRecordFile(path, [&](core::CArchive& archive) { record.Serialize(archive); });
  if (!failure) return true;
  ShowWarning(kWarningLevel1, WriteFailureText(*failure));
  return false;
}

}  // namespace tavrin::song
