/*
 * Drives a song without the sound card: Open swaps the engine to the offline rate, then each Step
 * runs the song's pass, fills one engine block and moves the time line on, in that order.
 * Constructing the driver lends the song its own clock; the destructor takes it back and reopens
 * the engine. RingBlock goes straight to Synthesize, so it moves neither time line.
 */
#include "song/export/OfflineDriver.h"

#include "mixer/mixer.h"
#include "platform/Timer.h"
#include "song/play/Song.h"
#include "song/play/Synth.h"
#include "song/settings/ProcessSettings.h"

#include <cmath>

namespace tavrin::song {

namespace {

constexpr uint32_t kOfflineRate = 44100;

}  // namespace

COfflineDriver::COfflineDriver(CSong& drivenSong, OfflineTimeLine timeLine, CSynth* songSynth)
    : song(drivenSong), synth(songSynth), line(timeLine) {
  if (line == OfflineTimeLine::milliseconds) {
    if (synth != nullptr) synth->SetOffline(true);
  } else {
    ReadWallClock();
  }
  song.SetClock(&clock);
}

COfflineDriver::~COfflineDriver() {
  song.SetClock(nullptr);
  if (line == OfflineTimeLine::milliseconds && synth != nullptr) synth->SetOffline(false);
  if (opened) ReopenMixer(ProcessSettings());
}

void COfflineDriver::ReadWallClock() {
  if (line == OfflineTimeLine::exportClock) clock.Set(platform::MillisecondsNow());
}

bool COfflineDriver::Open() {
  // Set before the engine is touched, so that a failed open is still undone by the destructor.
  opened = true;
  MixerClose();
  MixerOpen(ProcessSettings().latency.maxVoices, kOfflineRate);
  return MixerError() <= 256;
}

uint32_t COfflineDriver::SongTime() const {
  if (line == OfflineTimeLine::milliseconds) return song.SongTime();
  return exportClock.SongTime();
}

bool COfflineDriver::Step(uint8_t* block) {
  bool good = true;
  if (line == OfflineTimeLine::exportClock) {
    good = song.ServiceAt(SongTime());
  } else {
    song.Service();
  }
  Synthesize(block);
  elapsedMs += kBlockMilliseconds;
  if (line == OfflineTimeLine::exportClock) {
    exportClock.Advance(song.ClockRate());
  } else {
    // Only the difference between whole totals is added, so fractions are not lost: the sums 1.45,
    // 2.90 and 4.35 advance the clock by 1, 1 and 2.
    const auto whole = static_cast<uint32_t>(std::trunc(elapsedMs));
    clock.Advance(whole - wholeMs);
    wholeMs = whole;
  }
  return good;
}

void COfflineDriver::RingBlock(uint8_t* block) { Synthesize(block); }

void COfflineDriver::RenderGroupsInto(uint8_t* blocks, uint32_t groupCount, uint32_t* sounding) {
  groupBlocks = blocks;
  groups = blocks != nullptr ? groupCount : 0;
  groupsSounding = sounding;
}

void COfflineDriver::Synthesize(uint8_t* block) {
  if (groupBlocks == nullptr) {
    MixerSynthesizeBlock(block);
    return;
  }
  uint32_t sounding = 0;
  MixerSynthesizeGroups(block, groupBlocks, groups, &sounding);
  if (groupsSounding != nullptr) *groupsSounding |= sounding;
}

}  // namespace tavrin::song
