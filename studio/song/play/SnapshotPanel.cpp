/*
 * Turns panel calls into stored values stamped from one rising serial, so that a burst of calls on
 * one thread becomes a short replay on another. The Show methods touch only the feeding side's
 * `state` and serial; Publish copies the state out, and Apply compares its serials with those
 * applied before. Because `state` is never cleared, a publication overwritten before the window
 * takes it loses no value that still counts.
 */
#include "song/play/SnapshotPanel.h"

#include "song/play/Song.h"
#include "tracks/Trk.h"

#include <algorithm>
#include <cstring>

namespace tavrin::song {

namespace {

// Keeps at most 127 bytes, leaving the last place for the terminator: a 200-byte name is cut to
// its first 127.
void CopyText(char (&to)[CPanelSnapshot::kTextBytes], std::string_view text) {
  const size_t bytes = std::min(text.size(), sizeof to - 1);
  std::memcpy(to, text.data(), bytes);
  to[bytes] = '\0';
}

}  // namespace

// Reads the track here and stores plain values, so the replay can go through ShowTrackValues
// without the song. With no song, or a slot outside 0 to 15, nothing is stamped.
void CSnapshotPanel::ShowTrack(int slot) {
  if (song == nullptr || slot < 0 || slot > 15) return;
  const tracks::CTrk& track = song->SlotTrack(slot);
  ShowTrackValues(slot, track.name, track.Pan(), track.Volume(), track.Pitch());
}

void CSnapshotPanel::ShowTrackValues(int slot, std::string_view name, int16_t pan, int16_t volume,
                                     int16_t pitch) {
  state.trackSlot = slot;
  CopyText(state.trackName, name);
  state.trackPan = pan;
  state.trackVolume = volume;
  state.trackPitch = pitch;
  state.serials[CPanelSnapshot::kTrack] = Next();
}

void CSnapshotPanel::ShowPanKnob(int16_t value) {
  state.pan = value;
  state.serials[CPanelSnapshot::kPan] = Next();
}

void CSnapshotPanel::ShowVolumeKnob(int16_t value) {
  state.volume = value;
  state.serials[CPanelSnapshot::kVolume] = Next();
}

void CSnapshotPanel::ShowPitchKnob(int16_t value) {
  state.pitch = value;
  state.serials[CPanelSnapshot::kPitch] = Next();
}

void CSnapshotPanel::ShowTempoKnob(int32_t tempo, bool always) {
  state.tempo = tempo;
  state.serials[CPanelSnapshot::kTempo] = Next();
  // A later call without `always` leaves this serial alone, so the request to show the knob
  // survives until it is applied.
  if (always) state.tempoShownSerial = state.serials[CPanelSnapshot::kTempo];
}

void CSnapshotPanel::ShowBeat(uint32_t beat, uint32_t bar) {
  state.beat = beat;
  state.serials[CPanelSnapshot::kBeat] = Next();
  // With beat 5, bar 3 and then beat 6, bar 0 between two applies, the replay sends beat 6 with
  // bar 3.
  if (bar != 0) {
    state.bar = bar;
    state.barSerial = state.serials[CPanelSnapshot::kBeat];
  }
}

void CSnapshotPanel::ShowMeters(uint32_t left, uint32_t right) {
  state.leftPeak = left;
  state.rightPeak = right;
  state.serials[CPanelSnapshot::kMeters] = Next();
}

void CSnapshotPanel::ShowTrackLights(const CPerformanceState& record, bool animate) {
  state.lights = record;
  state.serials[CPanelSnapshot::kLights] = Next();
  if (animate) state.animateSerial = state.serials[CPanelSnapshot::kLights];
}

// The lights take the lower serial, so the replay sends them before the mixing screen unless a
// later lights call moves them behind it.
void CSnapshotPanel::ShowMixingScreen(bool playing) {
  // The real panel takes the lights from the song's state words when it
  // shows the mixing screen; the window's must not read the song, so they
  // go with the call.
  if (song != nullptr) ShowTrackLights(song->Events().PanelState(), false);
  state.mixingPlaying = playing;
  state.serials[CPanelSnapshot::kMixingScreen] = Next();
}

void CSnapshotPanel::ShowMixInfo(std::string_view text, int32_t tempo) {
  CopyText(state.mixInfo, text);
  state.mixTempo = tempo;
  state.serials[CPanelSnapshot::kMixInfo] = Next();
}

void CSnapshotPanel::PreloadGraphics() { state.serials[CPanelSnapshot::kPreload] = Next(); }

void CSnapshotPanel::ExportStarted() { state.serials[CPanelSnapshot::kExport] = Next(); }

void CSnapshotPanel::Publish() noexcept {
  buffers[back] = state;
  // Release: the window side that takes this index sees the copy whole.
  back = middle.exchange(back | kFresh, std::memory_order_acq_rel) & ~kFresh;
}

bool CSnapshotPanel::Apply(PanelSink& real) {
  // Without this check, an Apply with nothing new would swap the front buffer for an older one.
  // Only this side clears kFresh, so a publication that lands between the load and the exchange is
  // simply the one taken.
  if ((middle.load(std::memory_order_acquire) & kFresh) == 0) return false;
  front = middle.exchange(front, std::memory_order_acq_rel) & ~kFresh;
  const CPanelSnapshot& shown = buffers[front];

  // Each part that changed, at the serial that orders it: the tempo at
  // its latest call that showed the knob (when one came since), as that
  // one switched the knob's mode.
  struct CChange {
    uint64_t serial;
    int part;
  };
  std::array<CChange, CPanelSnapshot::kPartCount> changes{};
  size_t count = 0;
  for (int part = 0; part < CPanelSnapshot::kPartCount; ++part) {
    const uint64_t called = shown.serials[static_cast<size_t>(part)];
    if (called <= applied[static_cast<size_t>(part)]) continue;
    uint64_t order = called;
    // With the tempo shown at 5, the volume at 6 and a plain tempo call at 7, the tempo is
    // replayed at 5 with its latest value, before the volume; order 7 would put it last.
    if (part == CPanelSnapshot::kTempo && shown.tempoShownSerial > applied[static_cast<size_t>(part)]) {
      order = shown.tempoShownSerial;
    }
    changes[count++] = CChange{order, part};
  }
  if (count == 0) return false;
  std::sort(changes.begin(), changes.begin() + static_cast<std::ptrdiff_t>(count),
            [](const CChange& a, const CChange& b) { return a.serial < b.serial; });
  for (size_t i = 0; i < count; ++i) {
    const auto since = applied[static_cast<size_t>(changes[i].part)];
    switch (changes[i].part) {
      case CPanelSnapshot::kTrack:
        real.ShowTrackValues(shown.trackSlot, shown.trackName, shown.trackPan, shown.trackVolume,
                             shown.trackPitch);
        break;
      case CPanelSnapshot::kPan: real.ShowPanKnob(shown.pan); break;
      case CPanelSnapshot::kVolume: real.ShowVolumeKnob(shown.volume); break;
      case CPanelSnapshot::kPitch: real.ShowPitchKnob(shown.pitch); break;
      case CPanelSnapshot::kTempo: real.ShowTempoKnob(shown.tempo, shown.tempoShownSerial > since); break;
      case CPanelSnapshot::kBeat: real.ShowBeat(shown.beat, shown.barSerial > since ? shown.bar : 0); break;
      case CPanelSnapshot::kMeters: real.ShowMeters(shown.leftPeak, shown.rightPeak); break;
      case CPanelSnapshot::kLights: real.ShowTrackLights(shown.lights, shown.animateSerial > since); break;
      case CPanelSnapshot::kMixingScreen: real.ShowMixingScreen(shown.mixingPlaying); break;
      case CPanelSnapshot::kMixInfo: real.ShowMixInfo(shown.mixInfo, shown.mixTempo); break;
      case CPanelSnapshot::kPreload: real.PreloadGraphics(); break;
      case CPanelSnapshot::kExport: real.ExportStarted(); break;
      default: break;
    }
  }
  // Updated only after the loop, as the cases still need the old serials to tell whether a bar, an
  // animation or a tempo display is new.
  applied = shown.serials;
  return true;
}

}  // namespace tavrin::song
