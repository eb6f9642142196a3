#pragma once

#include "platform/HostUi.h"
#include "tracks/Trk.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tavrin::tracks {

// The title of the out-of-memory messages of a track's conversion.
inline constexpr std::string_view kConvertErrorTitle = "Tavrin Error";
// The result of a conversion that ran out of memory.
inline constexpr uint16_t kConvertNoMemory = 0xFFFF;
// The semitone ratio the key arithmetic uses.
inline constexpr double kSemitoneRatio = 1.059463094;
// The stretch factor is kept within these.
inline constexpr double kMinStretch = 0.00390625;
inline constexpr double kMaxStretch = 8.0;

// How a track is fitted to the song: the eight load parameters of a track
// file object. The defaults are those of a plain load: no adaptation.
struct TrackLoadParameters {
  // Key 1 to 12 to shift to when matchKey is off; 0 = none.
  double targetKey = 0.0;
  // Extra stretch that undoes the length change of a key shift.
  double keyCompensation = 1.0;
  // Resampling on top of the key shift (pitch and length together); zero
  // or less counts as 1.
  double pitchRatio = 1.0;
  // Time-stretch factor; zero or less counts as 1.
  double timeRatio = 1.0;
  int32_t autoPitch = 0;
  int32_t autoTimeScale = 0;
  int32_t compensateKeyShift = 0;
  int32_t matchKey = 0;
};

// The song a track is loaded for.
struct SongFit {
  // 0 = none, 1 to 12.
  int16_t key = 0;
  // Beats per minute.
  float tempo = 120.0f;
  // 1: the song's tempo is the target; 0: the track keeps its own. A sound
  // file's import sets it to 1.
  int32_t tempoSet = 0;
  // Where a sound file that needs converting makes its temporary file.
  std::string wavFolder;
};

// Loads a track file, or imports a sound file when the upper-cased path's
// last extension contains ".WAV", and fits it to the song: the key factor m
// from the track's and the song's key (or targetKey without matchKey), the
// difference folded into -6 ... 6; keyCompensation 1 / m when a key shift
// meets a tempo change; the song's tempo matched by speed (autoPitch, only
// without a key shift) or by stretch (autoTimeScale); the stretch factor
// timeRatio × keyCompensation kept within 1/256 ... 8; the resampling
// factor m × pitchRatio. The track stores both factors (pitchFactor,
// timeFactor) and its new key, its samples are resampled and then
// stretched where a factor is not exactly 1, and a track made from a sound
// file gets its length in ticks and its direction sequence again.
//
// useMixPool: the track gets no pool of its own (it lives in the current
// pool). applyParameters 0: the track keeps the parameters it was stored
// with. showProgress: a progress bar steps once per converted sample.
//
// Returns the track, or null after one message: the load's own (titled
// "Error Loading Track"; a file that cannot be opened shows none),
// "Unrecognized .wav file format.", or "Out of Memory during Pitch
// Shifting!" / "Out of Memory during Time Stretching." titled "Tavrin
// Error"; nothing of the track is left then. The wait cursor shows
// throughout. Main thread only.
std::unique_ptr<CTrk> LoadTrackForSong(const std::string& path, bool useMixPool,
                                       const TrackLoadParameters& parameters, bool applyParameters,
                                       SongFit& song, bool showProgress);

// Converts every sample of the track: resampled by factor (pitch and length,
// ResampleSample) or time-stretched by factor (StretchSample). A track that
// owns its pool gets a new pool of trunc(need × 1.2) bytes, need being
// its memory estimate at the factor and room for the rebuilt objects; the
// main and direction track are rebuilt there (settings and sequences
// copied, state kept) and the old pool is released. Returns 0, or
// kConvertNoMemory with the track as it was (the caller deletes it).
// progress: a bar to step once per sample, or 0.
uint16_t PitchShiftTrack(CTrk& track, double factor, platform::ProgressId progress = 0);
uint16_t TimeStretchTrack(CTrk& track, double factor, platform::ProgressId progress = 0);

// The key change in semitones that the track's pitchFactor stands for: 0
// when it is 1, else -ln(pitchFactor) / ln(1.059463094).
double SemitonesOfPitch(const CTrk& track);

// The decision of LoadTrackForSong on a loaded track, without converting:
// stores the parameters when apply is set, works out and stores
// pitchFactor, timeFactor, keyCompensation, pitchRatio, timeRatio and the
// new key.
struct AdaptDecision {
  double pitchFactor = 1.0;
  double timeFactor = 1.0;
};
AdaptDecision DecideAdaptation(CTrk& track, const TrackLoadParameters& parameters, bool applyParameters,
                               const SongFit& song);

}  // namespace tavrin::tracks
