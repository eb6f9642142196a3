// The real-time service of the song: the song clock, the start and end of
// playback, the service pass and its tick processing, the tempo, the knobs
// on the current track and what the panel shows while the song plays.
#include "core/Sample.h"
#include "mixer/mixer.h"
#include "platform/Log.h"
#include "platform/Timer.h"
#include "song/document/KnobRanges.h"
#include "song/play/Song.h"
#include "song/play/Synth.h"
#include "song/settings/ProcessSettings.h"
#include "tracks/DirectionTrack.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>

namespace tavrin::song {

namespace {

// 1/60000 as the single-precision float the tempo arithmetic uses.
constexpr float kPerMinute = 1.6666666851961054e-05f;
// The fills (each followed by a millisecond's wait) that bring a freshly
// opened sound card to its queue before the clock starts.
constexpr int kPrimingFills = 25;
// The fills after all notes were released at the end of playback.
constexpr int kReleaseFills = 50;
// Room for 125 bytes of messages and the 3 of one more.
constexpr int kPassCapacity = 125;
constexpr size_t kPassBuffer = 128;
// A current-track change is shown at most this often without Fast Panel.
constexpr uint32_t kTrackShowMs = 250;
constexpr int16_t kPanStep = 9;

class CPlatformClock final : public CSongClock {
 public:
  uint32_t Now() override { return platform::MillisecondsNow(); }
  void Sleep(uint32_t milliseconds) override { platform::SleepMilliseconds(milliseconds); }
};

// Switches a track off in its state word only: bits 0 to 7 clear, loaded
// and selected kept.
void ClearPerformanceBits(tracks::CDirectionTrack& track) {
  track.state.state = static_cast<uint16_t>(track.state.state & ~uint16_t{0xFF});
}

// Marks a service pass as running for its length.
class CPassScope {
 public:
  explicit CPassScope(bool& flag) : running(flag) { running = true; }
  // Runs on every way out of the pass, an exception included. A flag left set would make
  // MayBeginPass refuse all later passes.
  ~CPassScope() { running = false; }
  CPassScope(const CPassScope&) = delete;
  CPassScope& operator=(const CPassScope&) = delete;

 private:
  bool& running;
};

}  // namespace

CSongClock& SystemClock() {
  static CPlatformClock clock;
  return clock;
}

// A null clock brings back the platform clock, so the pointer is never null after this call.
void CSong::SetClock(CSongClock* newClock) { clock = newClock != nullptr ? newClock : &SystemClock(); }

// Ticks per millisecond as a fixed-point number whose upper 32 bits hold the whole ticks. A
// division of 480 at tempo 120 gives 0.96 ticks per millisecond, stored as 4123168604.
uint64_t ClockRate(int32_t division, float tempo) {
  const double ticksPerMillisecond = static_cast<double>(division) * static_cast<double>(tempo) / 60000.0;
  return static_cast<uint64_t>(std::llround(ticksPerMillisecond * 4294967296.0));
}

uint32_t CSong::SongTime() const {
  // The unsigned subtraction stays right when the millisecond counter wraps after the clock was
  // started.
  const uint32_t elapsed = clock->Now() - clockStart;
  return SongTicks(elapsed, clockRate);
}

void CSong::SetTempo(float newTempo, int show) {
  if (newTempo > 999.0f) newTempo = 999.0f;
  // Written as a negated comparison so that a NaN tempo, which fails every comparison, also
  // becomes 1.
  if (!(newTempo >= 1.0f)) newTempo = 1.0f;
  const tracks::CTrack* basic = SlotTrack(kBasicTrack).track.get();
  division = static_cast<int32_t>(basic != nullptr ? basic->Division() : 480);
  // ShowBeat and BeginEnding divide by the division, so it must never be 0.
  if (division <= 0) division = 480;
  ticksPerMs = static_cast<float>(division) * newTempo * kPerMinute;
  const uint64_t rate = song::ClockRate(division, newTempo);
  if (exporting != 0) {
    clockRate = rate;
  } else {
    // The new rate alone would make the song time jump, because it applies to all the time since
    // the start. The start is therefore moved by the difference: 10000 ms in, going from tempo 120
    // to 150 at division 480 turns 9600 ticks into 12000, and 2400 extra ticks at 1.2 per
    // millisecond move the start 2000 ms later, back to 9600. An export gets its times from
    // ServiceAt and needs no such correction.
    const uint32_t before = SongTime();
    clockRate = rate;
    const uint32_t after = SongTime();
    const int32_t drift = static_cast<int32_t>(after - before);
    clockStart += static_cast<uint32_t>(
        static_cast<int32_t>(std::trunc(static_cast<float>(drift) / ticksPerMs + 0.5f)));
  }
  if (playing != 0) FillNormal();
  ShowTempo(newTempo, show);
  tempo = newTempo;
}

void CSong::ShowTempo(float value, int show) {
  panel->ShowTempoKnob(static_cast<int32_t>(std::trunc(value)), show == 1);
}

void CSong::ChangeTempo(float newTempo) {
  const float before = tempo;
  SetTempo(newTempo, 1);
  tempoChanged = 1;
  // Compared after SetTempo has limited the value, so a turn of the knob beyond 999 or below 1
  // that changes nothing does not mark the song as modified.
  if (tempo != before) modified = 1;
}

void CSong::TempoUp(float n) { ChangeTempo(tempo + n); }

void CSong::TempoDown(float n) { ChangeTempo(tempo - n); }

// Puts every track into its starting state: the basic track on, the direction tracks of all slots
// off, and the knobs on slot 0, which is also the current slot that ResetForPlayback sets.
void CSong::PrepareTracks() {
  tracks::CDirectionTrack& basic = DirectionTrack(kBasicTrack);
  basic.playState = tracks::kPlayOn;
  basic.ResetDirection(0);
  basic.forceChannel = 0;
  if (loopBars != 0) basic.SetLoopBars(loopBars, beatsPerBar);
  currentTrack = &SlotTrack(0);

  for (int s = 0; s < kSlotCount; ++s) {
    tracks::CDirectionTrack& direction = DirectionTrack(s);
    ClearPerformanceBits(direction);
    direction.playState = tracks::kPlayOff;
    direction.ResetDirection(0);
    direction.latchedMirror = 0;
    direction.segmentRestart = 1;
    direction.quantizeWaiting = 0;
    direction.slotIndex = static_cast<int16_t>(s);

    // The slot's settings live in its direction track. The main and scratch tracks get their own
    // copies here, so all three agree when playback starts.
    tracks::CTrack& main = MainTrack(s);
    main.Rewind(0);
    main.midiChan = direction.midiChan;
    main.velocityOffset = direction.velocityOffset;
    main.ignoreNoteOff = direction.ignoreNoteOff;
    main.longRelease = direction.longRelease;
    main.playState = direction.trackMode != 0 ? tracks::kPlayOn : tracks::kPlayOff;

    tracks::CTrack& copy = ScratchTrack(s);
    copy.playState = tracks::kPlayOff;
    copy.forceChannel = direction.forceChannel;
    copy.midiChan = direction.midiChan;
    copy.longRelease = direction.longRelease;
    copy.ignoreNoteOff = direction.ignoreNoteOff;
    copy.velocityOffset = direction.velocityOffset;
    // In the two play-once modes the scratch track must stop at its end instead of looping.
    const bool once = direction.directionMode == tracks::kDirectionSegmentOnce ||
                      direction.directionMode == tracks::kDirectionSegmentOnceGrid;
    copy.loopEnabled = once ? 0 : 1;
    copy.ended = 0;
    copy.BeginRecording();
  }
}

void CSong::StartPlayback(int32_t code) { BeginPlayback(code, true); }

bool CSong::StartExportPlayback() {
  recorder.requests = static_cast<uint16_t>(recorder.requests | kRequestReplay);
  // Set before BeginPlayback, because SetTempo reads it to decide whether the clock start needs
  // correcting.
  exporting = 1;
  BeginPlayback(kEventNoCode, false);
  return playing != 0;
}

void CSong::EndExportPlayback() {
  // Cleared first so that live passes are allowed again. ProcessTick does not end playback during
  // an export, so it is ended here.
  exporting = 0;
  if (playing != 0) EndPlayback();
}

// Brings the song from stopped to playing. The order matters: tracks and tempo first, then the
// events and the recorder, then the choice between starting at once and waiting armed, and the
// clock last. A song left armed counts as playing, but its clock stands still until StartClock
// runs.
void CSong::BeginPlayback(int32_t code, bool fromInput) {
  // The ending of the last playback must not reach the first recorded tick.
  ending = 0;
  mixVolume.fadeRunning = 0;
  downbeatWait = 0;
  PrepareTracks();
  SetTempo(tempo, 1);
  // Needs the division that SetTempo has just taken from the basic track.
  for (core::CSample* sample : songSamples) {
    if (sample != nullptr) sample->SetTempoLength(tempo, static_cast<uint32_t>(division), sixteenBit);
  }
  events.ResetForPlayback();
  if (synth != nullptr) synth->BuildNoteMap(songSamples);

  if (recorder.BeginPlayback(*this, *this) == 1) modified = 1;

  if (ProcessSettings().preloadGraphics != 0) {
    for (core::CSample* sample : songSamples) {
      if (sample != nullptr) sample->SetVelocity(0);
    }
    panel->PreloadGraphics();
  }

  armed = 0;
  // Play starts at once unless the basic track is a placeholder and no replay was asked for. A
  // snapshot recall also starts at once, with the snapshot's tracks: code 36 recalls index 2. Any
  // other code leaves the song armed.
  if (!fromInput) {
    // The export's time line starts at once.
  } else if (code == kEventPlay) {
    armed = IsPlaceholder(kBasicTrack) && !recorder.ReplayRequested() ? 1 : 0;
  } else if (code >= kEventRecallFirst && code < kEventRecallFirst + kSnapshotCount) {
    events.RecallSnapshot(code - kEventRecallFirst, 1);
  } else {
    armed = 1;
  }

  // Comes after a possible recall, so the track lights shown below already have the recalled
  // tracks.
  events.CapturePanelState();
  mixVolume = CMixVolume{};
  // The fresh CMixVolume has a step of 0, so the mix's own step has to be put back after the
  // reset.
  mixVolume.trackGainStep = trackGainStep;
  fadeEnd = 0;
  downbeatWait = 0;
  downbeatTime = 0;
  ending = 0;
  events.ClearQueue();
  lastBeat = 0;
  lastBar = 0;

  clockStart = clock->Now();
  lastTime = 0;
  playing = 1;

  if (fromInput) {
    panel->ShowMixingScreen(true);
    panel->ShowTrackLights(events.PanelState(), false);
  }
  // An armed song skips this; StartClock opens and primes the sound card for it later.
  if (armed == 0 && fromInput) {
    if (synth != nullptr) synth->OpenSoundCard();
    for (int k = 0; k < kPrimingFills; ++k) {
      FillNormal();
      clock->Sleep(1);
    }
    // Priming waited between its fills, so the clock is started over. Otherwise the first pass
    // would find those ticks already gone by.
    clockStart = clock->Now();
    lastTime = SongTime();
  }
}

// Starts the clock of an armed song and returns its first time. The panel is drawn before the
// priming, so that drawing takes nothing from the song time.
uint32_t CSong::StartClock() {
  if (synth != nullptr) synth->OpenSoundCard();
  lastTime = 0;
  RefreshPanel();
  for (int k = 0; k < kPrimingFills; ++k) {
    FillNormal();
    clock->Sleep(1);
  }
  clockStart = clock->Now();
  lastTime = SongTime();
  // With this cleared, the pass whose event started the clock goes on to its tick processing
  // instead of waiting for the next pass.
  armed = 0;
  recorder.ClockStarted();
  return lastTime;
}

// Allows one pass at a time, and during an export only the steps the export asks for itself. A
// live pass in between would overwrite the export's time with the clock's.
bool CSong::MayBeginPass(bool exportStep) const {
  if (!inPass && (exportStep || exporting == 0)) return true;
#ifndef NDEBUG
  platform::WriteLog(inPass ? "a service pass was asked for inside a pass; nothing done"
                            : "a service pass was asked for while exporting; nothing done");
#endif
  return false;
}

void CSong::ReportPassFailure(const char* what) {
  // Passes come in quick succession, and one lasting fault would otherwise fill the log with the
  // same line.
  if (passFailureReported) return;
  passFailureReported = true;
  platform::WriteLog(std::string("a service pass failed and ended early: ") + what);
}

void CSong::Service() {
  if (playing == 0 || !MayBeginPass(false)) return;
  CPassScope pass(inPass);
  try {
    // While the song is armed the clock stands still and lastTime stays as it is, but the pass
    // still runs, because the events it takes from the queue are what can start the song.
    if (armed == 0) {
      FillNormal();
      lastTime = SongTime();
    }
    RunPass();
  } catch (const std::exception& failure) {
    ReportPassFailure(failure.what());
  } catch (...) {
    ReportPassFailure("an unknown exception");
  }
}

// One pass at a time given by the caller instead of the clock. False means that an exception ended
// the pass early; a pass that was not due or not allowed returns true.
bool CSong::ServiceAt(uint32_t time) {
  if (playing == 0 || !MayBeginPass(true)) return true;
  CPassScope pass(inPass);
  try {
    lastTime = time;
    RunPass();
    return true;
  } catch (const std::exception& failure) {
    ReportPassFailure(failure.what());
  } catch (...) {
    ReportPassFailure("an unknown exception");
  }
  return false;
}

void CSong::RunPass() {
  while (events.QueuedCount() > 0) {
    const CQueuedEvent next = events.NextEvent();
    // lastTime goes in by reference: an event that starts the clock replaces it, and ProcessTick
    // below then works with the new time.
    events.DispatchEvent(next.code, next.keyState, lastTime);
  }
  if (armed != 0 || playing == 0) return;
  if (ending == 0) FillNormal();
  ProcessTick(lastTime);
  // ProcessTick may have ended playback and closed the mixing screen, which must not be drawn on
  // afterwards.
  if (playing != 0) RefreshPanel();
}

void CSong::PlayMessages(const uint8_t* bytes, int count, uint32_t time) {
  if (synth != nullptr) PlayMidi(*synth, *this, mixVolume, bytes, count, time);
}

// Handles one moment of the song: replay and recording, then the basic track, then the slots in
// order, and at last the check for the end. The panel state is captured after the replay step, so
// the lights show what the replay changed.
void CSong::ProcessTick(uint32_t t) {
  recorder.ReplayTick(*this, *this, t);
  events.CapturePanelState();
  recorder.RecordTick(*this, *this, t);

  uint8_t buffer[kPassBuffer];
  int length = 0;
  int16_t result = DirectionTrack(kBasicTrack)
                       .ProcessDirection(t, buffer, kPassCapacity, length, MainTrack(kBasicTrack),
                                         ScratchTrack(0));
  // Results 1 and 2 mean there are messages to play. They go out at once because every track fills
  // the same buffer.
  if (result == 1 || result == 2) PlayMessages(buffer, length, t);

  for (int s = 0; s < kSlotCount; ++s) {
    tracks::CTrack& copy = ScratchTrack(s);
    result = DirectionTrack(s).ProcessDirection(t, buffer, kPassCapacity, length, MainTrack(s),
                                                copy);
    if (result == 1 || result == 2) PlayMessages(buffer, length, t);
    // The scratch track is asked separately, after the direction track has had its turn with it,
    // and can add messages of its own.
    if (copy.playState != tracks::kPlayOff) {
      result = copy.GetEvents(t, buffer, kPassCapacity, length);
      if (result == 1 || result == 2) PlayMessages(buffer, length, t);
    }
  }

  if ((mixVolume.fadeRunning != 0 && t >= fadeEnd) || (downbeatWait != 0 && t >= downbeatTime)) {
    ending = 1;
  }
  // In an export only the flag is set; PerformanceEnded reports it, and EndExportPlayback does the
  // closing.
  if (ending != 0 && exporting == 0) EndPlayback();
}

// Lets the sound finish, closes the card, and only then marks the song as stopped. This blocks
// until the voices are silent or the release fills are done.
void CSong::EndPlayback() {
  if (synth != nullptr && synth->SoundCardOpen()) {
    if (globalPreferences.muteOnStop != 0) {
      synth->FillMaximum();
      synth->AllNotesOff();
      for (int k = 0; k < kReleaseFills; ++k) {
        synth->FillNormal();
        clock->Sleep(1);
      }
    } else {
      // Every voice rings out; the queue is kept topped up meanwhile.
      while (synth->ActiveVoices() > 0) {
        // A fill that returns 0 is followed by a short wait, so the loop does not spin while the
        // last voices ring.
        if (synth->FillNormal() == 0) clock->Sleep(1);
      }
    }
    synth->CloseSoundCard();
  }
  playing = 0;
  armed = 0;
  ClearPerformanceBits(DirectionTrack(kBasicTrack));
  for (int s = 0; s < kSlotCount; ++s) ClearPerformanceBits(DirectionTrack(s));
  // The modes go before the capture, so the panel state that remains shows neither tracks nor
  // modes.
  events.ClearModes();
  events.CapturePanelState();
  panel->ShowMixingScreen(false);
  recorder.EndPlayback();
}

void CSong::ReleaseAllNotes() {
  if (synth != nullptr) synth->AllNotesOff();
}

bool CSong::PerformanceEnded() const {
  if (playing == 0 || ending != 0) return true;
  // A finished replay is not the end while a fade or a downbeat wait is still running; ProcessTick
  // sets the ending flag when that is over.
  return performance.ReplayFinished() && mixVolume.fadeRunning == 0 && downbeatWait == 0;
}

// Asks for the end of playback. The fade has priority over the downbeat wait, and with neither
// preference the song ends at the next check in ProcessTick. A second call while a fade or wait
// runs leaves its times alone, so repeated stops cannot put off the end.
void CSong::BeginEnding(uint32_t t) {
  if (preferences.fadeOutStop != 0) {
    if (mixVolume.fadeRunning == 0) {
      mixVolume.fadeStart = t;
      fadeEnd = t + static_cast<uint32_t>(preferences.fadeOutTicks);
      mixVolume.fadeRunning = 1;
    }
  } else if (preferences.downbeatStop != 0) {
    if (downbeatWait == 0) {
      const uint32_t beat = static_cast<uint32_t>(division);
      downbeatTime = t - (t % beat) + static_cast<uint32_t>(beatsPerBar) * beat;
      downbeatWait = 1;
    }
  } else {
    ending = 1;
  }
}

void CSong::RefreshPanel() {
  // Fills the sound queue as far as it goes before the panel work, which can take a while.
  if (synth != nullptr) synth->FillMaximum();
  const CProcessSettings& settings = ProcessSettings();
  if (settings.barBeatPulse != 0) ShowBeat(lastTime);
  if (settings.ledMeters != 0) {
    // The meters are drawn on one refresh in three.
    if (meterCounter == 0) panel->ShowMeters(MixerLeftPeak(), MixerRightPeak());
    meterCounter = (meterCounter + 1) % 3;
  }
  panel->ShowTrackLights(events.PanelState(), settings.turntableLights != 0);

  tracks::CTrk* slotTrack = &SlotTrack(events.CurrentSlot());
  const uint32_t now = clock->Now();
  if (currentTrack != slotTrack) {
    currentTrack = slotTrack;
    // The change is remembered until it may be drawn. Without fast updates, a track shown at 1000
    // ms holds back the next one until 1251 ms, and only the latest track is then drawn.
    trackShowPending = true;
  }
  if (trackShowPending && settings.panelGraphics != 0 &&
      (settings.fastPanelUpdates != 0 || now - trackShownAt > kTrackShowMs)) {
    panel->ShowTrack(events.CurrentSlot());
    trackShownAt = now;
    trackShowPending = false;
  }
}

// Beats run from 1 to 4 and bars from 1 to 8. With a division of 480 and 4 beats per bar, tick
// 4320 is beat 2 of bar 3.
void CSong::ShowBeat(uint32_t t) {
  const uint32_t beatTicks = static_cast<uint32_t>(division);
  const uint32_t beat = (t / beatTicks) % 4 + 1;
  const uint32_t bar = (t / (static_cast<uint32_t>(beatsPerBar) * beatTicks)) % 8 + 1;
  if (beat == lastBeat) return;
  // A bar of 0 tells the panel that the bar has not changed.
  panel->ShowBeat(beat, bar != lastBar ? bar : 0);
  lastBeat = beat;
  lastBar = bar;
}

// The track the knobs act on, or null when it is a placeholder. Every setter and step method for
// pan, volume and pitch goes through here, so knobs do nothing on an empty slot.
tracks::CTrk* CSong::KnobTrack() {
  if (currentTrack == nullptr) return nullptr;
  for (int s = 0; s <= kBasicTrack; ++s) {
    if (currentTrack == &Placeholder(s)) return nullptr;
  }
  return currentTrack;
}

int CSong::CurrentTrackSlot() const {
  for (int s = 0; s < kSlotCount; ++s) {
    if (currentTrack == &SlotTrack(s)) return s;
  }
  return -1;
}

void CSong::SetTrackPan(int16_t pan) {
  tracks::CTrk* track = KnobTrack();
  if (track == nullptr) return;
  pan = std::clamp<int16_t>(pan, 0, kMaxPan);
  // Compared after the clamp and before the store, so setting the same value again does not mark
  // the song as modified.
  if (pan != track->Pan()) modified = 1;
  track->SetPan(static_cast<uint8_t>(pan));
  if (playing != 0) FillNormal();
  panel->ShowPanKnob(pan);
}

void CSong::TrackPanUp() {
  const tracks::CTrk* track = KnobTrack();
  if (track != nullptr && track->Pan() <= kMaxPan - kPanStep) {
    SetTrackPan(static_cast<int16_t>(track->Pan() + kPanStep));
  }
}

void CSong::TrackPanDown() {
  const tracks::CTrk* track = KnobTrack();
  // A step that would pass the limit is not taken at all: pan 9 goes to 0, but pan 8 stays at 8.
  // The volume and pitch steps stop at their limits instead.
  if (track != nullptr && track->Pan() > kPanStep - 1) {
    SetTrackPan(static_cast<int16_t>(track->Pan() - kPanStep));
  }
}

void CSong::SetTrackVolume(int16_t volume) {
  tracks::CTrk* track = KnobTrack();
  if (track == nullptr) return;
  volume = std::clamp<int16_t>(volume, 0, kMaxVolume);
  if (volume != track->Volume()) modified = 1;
  track->SetVolume(static_cast<uint8_t>(volume));
  if (playing != 0) FillNormal();
  panel->ShowVolumeKnob(volume);
}

void CSong::TrackVolumeUp(int16_t n) {
  const tracks::CTrk* track = KnobTrack();
  if (track != nullptr) {
    // Added up as int and limited before the cast, so a large step cannot wrap around.
    SetTrackVolume(static_cast<int16_t>(std::min<int>(track->Volume() + n, kMaxVolume)));
  }
}

void CSong::TrackVolumeDown(int16_t n) {
  const tracks::CTrk* track = KnobTrack();
  if (track != nullptr) {
    SetTrackVolume(static_cast<int16_t>(std::max<int>(track->Volume() - n, 0)));
  }
}

void CSong::SetTrackPitch(int16_t semitones) {
  tracks::CTrk* track = KnobTrack();
  if (track == nullptr) return;
  semitones = std::clamp<int16_t>(semitones, -kMaxPitch, kMaxPitch);
  if (semitones != track->Pitch()) modified = 1;
  track->SetPitch(semitones);
  // While transpose is in force the new pitch is heard at once, and pitch 0 switches the
  // transposition off. Otherwise the pitch is only stored.
  if (TransposeInForce()) {
    tracks::CDirectionTrack& direction = *track->directionTrack;
    if (semitones != 0) {
      direction.TransposeOn(semitones);
    } else {
      direction.TransposeOff();
    }
  }
  panel->ShowPitchKnob(semitones);
}

void CSong::TrackPitchUp(int16_t n) {
  const tracks::CTrk* track = KnobTrack();
  if (track != nullptr) {
    SetTrackPitch(static_cast<int16_t>(std::min<int>(track->Pitch() + n, kMaxPitch)));
  }
}

void CSong::TrackPitchDown(int16_t n) {
  const tracks::CTrk* track = KnobTrack();
  if (track != nullptr) {
    SetTrackPitch(static_cast<int16_t>(std::max<int>(track->Pitch() - n, -kMaxPitch)));
  }
}

void CSong::SelectCurrentTrack(int slot) {
  if (slot < 0 || slot >= kSlotCount) return;
  // The event state has to follow, or the next RefreshPanel would put the knobs back on the old
  // slot.
  events.SetCurrentSlot(static_cast<int16_t>(slot));
  currentTrack = &SlotTrack(slot);
  panel->ShowTrack(slot);
}

// Moves only the knobs, not the current slot of the events, so a RefreshPanel during playback
// takes them back to that slot.
void CSong::SetKnobTrack(int slot) {
  if (slot < 0 || slot >= kSlotCount) return;
  currentTrack = &SlotTrack(slot);
}

// KnobTrack treats a placeholder as no track, so the knobs have no effect after this.
void CSong::ClearKnobTrack() { currentTrack = &Placeholder(0); }

std::string CSong::MixInfoText() const {
  double bytes = 0.0;
  for (int s = 0; s <= kBasicTrack; ++s) bytes += SlotTrack(s).MemorySize(1.0);
  char size[32];
  // The factor is 1/1048576: a total of 3145728 is shown as 3.0 Meg. The loop above includes the
  // basic track.
  std::snprintf(size, sizeof size, "%1.1f Meg", bytes * 9.536743e-7);
  return mixName + " / " + size;
}

void CSong::ShowMixInfo() {
  panel->ShowMixInfo(MixInfoText(), static_cast<int32_t>(std::trunc(tempo)));
}

bool CSong::FastPanel() const {
  return ProcessSettings().fastPanelUpdates != 0 && panel != &nullPanel;
}

bool CSong::PanelOnPlayback() const { return ProcessSettings().panelOnPlayback != 0; }

void CSong::FillMaximum() {
  // A song without a synth still runs its passes; the fills simply do nothing.
  if (synth != nullptr) synth->FillMaximum();
}

void CSong::FillNormal() {
  if (synth != nullptr) synth->FillNormal();
}

void CSong::ShowCurrentTrack() { panel->ShowTrack(events.CurrentSlot()); }

}  // namespace tavrin::song
