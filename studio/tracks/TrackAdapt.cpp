/*
 * Fits a loaded track to a song's key and tempo. LoadTrackForSong loads or imports the track,
 * DecideAdaptation turns its settings and the song's into a pitch factor and a time factor, and a
 * factor other than 1 sends the track through ConvertTrack, first for pitch and then for time.
 * ConvertTrack rebuilds both tracks and the samples beside the old ones and swaps them in only
 * when complete. The decision also writes ratios, factors and the new key back into the track, so
 * it must run before the conversions.
 */
#include "tracks/TrackAdapt.h"

#include "core/SampleConvert.h"
#include "core/WavSample.h"
#include "tracks/TrackFile.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <new>

namespace tavrin::tracks {

namespace {

constexpr double kPoolMargin = 1.2;
constexpr int kKeysPerOctave = 12;
constexpr uint8_t kImportNote = 60;
constexpr uint8_t kImportVelocity = 127;
constexpr uint32_t kTicksPerBeat = 480;

constexpr platform::ProgressBarSpec kProgressBar{85, 48, 88, 8, 1};

// Ties the bar's life to a scope, so each return from LoadTrackForSong removes it. An id of 0
// means no bar exists, and ConvertTrack then skips its steps. Copying is deleted because two
// owners would remove the same bar twice.
class CProgress {
 public:
  CProgress(bool show, uint32_t steps) {
    if (!show || steps == 0) return;
    platform::ProgressBarSpec spec = kProgressBar;
    spec.steps = steps;
    id = platform::Host().CreateProgressBar(spec);
  }
  ~CProgress() {
    if (id != 0) platform::Host().RemoveProgressBar(id);
  }
  CProgress(const CProgress&) = delete;
  CProgress& operator=(const CProgress&) = delete;
  platform::ProgressId Id() const { return id; }

 private:
  platform::ProgressId id = 0;
};

// A key difference folded into -6 ... 6 (both ends kept).
double FoldKeys(double difference) {
  if (difference > 6) return difference - kKeysPerOctave;
  if (difference < -6) return difference + kKeysPerOctave;
  return difference;
}

// A ratio that gives no usable factor counts as 1.
double Usable(double ratio) { return std::isfinite(ratio) && ratio > 0.0 ? ratio : 1.0; }

bool IsWavPath(const std::string& path) {
  size_t dot = path.find_last_of('.');
  if (dot == std::string::npos) return false;
  std::string extension = path.substr(dot);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  // The test is for containment, so an extension such as ".wave" passes too.
  return extension.find(".WAV") != std::string::npos;
}

// A new main track carrying other's settings and sequence.
void CopyTrack(CTrack& made, const CTrack& other) {
  made.CopySettings(other);
  // CopySettings leaves out these five fields, so they are carried over one by one.
  made.beatsPerBar = other.beatsPerBar;
  made.velocityScale = other.velocityScale;
  made.timeShift = other.timeShift;
  made.swing = other.swing;
  made.playState = other.playState;
  if (other.sequence.HasEvents()) {
    made.CopySequence(other);
  } else {
    // CopySequence writes nothing for a source without events; this branch gives the new track a
    // finished, empty sequence instead.
    made.sequence.BeginWrite(other.sequence.format, other.sequence.trackCount, other.sequence.ticksPerBeat);
    made.sequence.FinishWrite();
  }
  made.sequence.format = other.sequence.format;
  made.sequence.trackCount = other.sequence.trackCount;
  made.sequence.ticksPerBeat = other.sequence.ticksPerBeat;
  made.sequence.loaded = other.sequence.loaded;
  made.hasSequence = other.hasSequence;
  // Only the sequence's read position goes back to the start. The pending event is not set up
  // here; that takes CTrack::Rewind, which the direction track gets through ResetDirection.
  made.sequence.Rewind();
}

using SampleConverter = core::CSample* (*)(const core::CSample&, double);

// The pool a converted track needs: its estimate at the factor with the
// margin, and room for the objects rebuilt in it. 0 when it exceeds 32 bits.
uint32_t ConvertedPoolBytes(const CTrk& track, double factor) {
  // The sum is kept in double so that large samples cannot wrap a 32-bit total before the check at
  // the end. A missing track still counts its allowance.
  double need = (track.directionTrack != nullptr ? track.directionTrack->MemorySize() : kDirectionAllowance) +
                static_cast<double>(track.track != nullptr ? track.track->MemorySize() : kTrackAllowance);
  for (const core::CSample* sample : track.samples) {
    if (sample != nullptr) need += std::trunc(sample->BlockSize() * factor) + kSampleAllowance;
  }
  double objects = sizeof(CTrack) + sizeof(CDirectionTrack) + 2.0 * core::kPoolAlignment +
                   static_cast<double>(track.samples.size()) * (sizeof(core::CSample) + 2.0 * core::kPoolAlignment);
  // The margin applies to the estimate only; object sizes are added afterwards. A need of
  // 1,000,000 bytes gives 1,200,000 plus the objects.
  double bytes = std::trunc(need * kPoolMargin) + objects;
  // Written as a negated comparison so that NaN, like an oversized total, also gives 0, which
  // ConvertTrack reports as no memory.
  if (!(bytes < static_cast<double>(std::numeric_limits<uint32_t>::max()))) return 0;
  return static_cast<uint32_t>(bytes);
}

uint16_t ConvertTrack(CTrk& track, double factor, SampleConverter convert, platform::ProgressId progress) {
  core::CVGlobal* oldPool = track.ContentsPool();
  std::unique_ptr<core::CVGlobal> newPool;
  // A track that does not own its pool is rebuilt inside the pool it already uses, where old and
  // new contents exist together until the swap.
  if (track.ownsPool == 1) {
    uint32_t bytes = ConvertedPoolBytes(track, factor);
    if (bytes == 0) return kConvertNoMemory;
    newPool = std::make_unique<core::CVGlobal>();
    if (!newPool->ReserveMemoryPool(bytes)) return kConvertNoMemory;
  }
  core::CVGlobal& target = newPool != nullptr ? *newPool : *oldPool;

  // Everything new is made before anything old goes, so a failure leaves
  // the track whole (and a sample that plays another's PCM never loses it
  // halfway).
  core::PoolPtr<CTrack> madeTrack;
  core::PoolPtr<CDirectionTrack> madeDirection;
  core::SampleList made;
  auto discard = [&] {
    made.clear();
    madeDirection.reset();
    madeTrack.reset();
  };
  {
    core::CPoolScope scope(target);
    try {
      if (track.track != nullptr) {
        madeTrack = std::make_unique<CTrack>();
        CopyTrack(*madeTrack, *track.track);
      }
      if (track.directionTrack != nullptr) {
        const CDirectionTrack& old = *track.directionTrack;
        madeDirection = std::make_unique<CDirectionTrack>();
        CopyTrack(*madeDirection, old);
        madeDirection->CopyDirectionSettings(old);
        // CopyDirectionSettings does not cover the state word or its latched mirror, so both are
        // copied here to keep the track's performance state.
        madeDirection->state = old.state;
        madeDirection->latchedMirror = old.latchedMirror;
        // Comes after the sequence and the mode are in place, because it logs the sequence's first
        // event and the mode decides how a note-on is logged. The logs themselves are not copied.
        madeDirection->ResetDirection(0);
      }
      made.reserve(track.samples.size());
      for (const core::CSample* sample : track.samples) {
        if (sample == nullptr) {
          // An empty slot stays empty, so every other sample keeps its index.
          made.Add(nullptr);
          continue;
        }
        core::PoolPtr<core::CSample> converted(convert(*sample, factor));
        if (converted == nullptr) {
          discard();
          return kConvertNoMemory;
        }
        made.Add(std::move(converted));
        if (progress != 0) platform::Host().StepProgressBar(progress);
      }
    } catch (...) {
      discard();
      return kConvertNoMemory;
    }
  }

  // The assignments release the old objects while their pool still exists; ReplacePool has to come
  // last.
  track.samples = std::move(made);
  track.track = std::move(madeTrack);
  track.directionTrack = std::move(madeDirection);
  if (newPool != nullptr) track.ReplacePool(std::move(newPool));
  return 0;
}

// The direction sequence of a track made from a sound file: its sample from
// tick 0 to its length in ticks at the song's tempo.
void RebuildWavDirection(CTrk& track, float songTempo) {
  if (track.samples.empty() || track.samples[0] == nullptr || track.directionTrack == nullptr) return;
  core::CSample& sample = *track.samples[0];
  // Must precede the reads of currentTicks below, which place the note-off and set the loop
  // length. At 120 beats per minute a two-second sample is 4 beats, or 1920 ticks.
  sample.SetTempoLength(songTempo, kTicksPerBeat, 1);
  midi::CMemMidiFile& sequence = track.directionTrack->sequence;
  sequence.BeginWrite(0, 1, static_cast<uint16_t>(kTicksPerBeat));
  sequence.AppendEvent(0, 0x90, kImportNote, kImportVelocity);
  sequence.AppendEvent(sample.currentTicks, 0x80, kImportNote, kImportVelocity);
  sequence.FinishWrite();
  sequence.loaded = 1;
  track.directionTrack->hasSequence = 1;
  track.directionTrack->SetLoopTicks(static_cast<uint32_t>(std::max(sample.currentTicks, 0)));
}

}  // namespace

AdaptDecision DecideAdaptation(CTrk& track, const TrackLoadParameters& parameters, bool applyParameters,
                               const SongFit& song) {
  if (applyParameters) {
    track.targetKey = parameters.targetKey;
    track.keyCompensation = parameters.keyCompensation;
    track.pitchRatio = parameters.pitchRatio;
    track.timeRatio = parameters.timeRatio;
    track.autoPitch = parameters.autoPitch;
    track.autoTimeScale = parameters.autoTimeScale;
    track.compensateKeyShift = parameters.compensateKeyShift;
    track.matchKey = parameters.matchKey;
  }
  track.pitchRatio = Usable(track.pitchRatio);
  track.timeRatio = Usable(track.timeRatio);
  track.keyCompensation = Usable(track.keyCompensation);

  const double trackKey = track.key;
  const double songKey = song.key;
  double d = 0.0;
  // Key 0 counts as unknown, and no shift is made when the song's or the track's key is 0. With
  // matchKey set, the target key is ignored.
  if (track.matchKey != 0) {
    if (trackKey != songKey && trackKey != 0 && songKey != 0) d = FoldKeys(songKey - trackKey);
  } else if (track.targetKey != 0 && trackKey != 0 && track.targetKey != trackKey && songKey != 0) {
    d = FoldKeys(track.targetKey - trackKey);
  }
  // A shift of 0 gives exactly 1.0, which the equality tests below and in LoadTrackForSong depend
  // on.
  const double m = d == 0.0 ? 1.0 : std::pow(kSemitoneRatio, -d);

  const double trackTempo = track.tempo;
  const double songTempo = song.tempo;
  if (track.compensateKeyShift != 0 && m != 1.0 && trackTempo != songTempo && trackTempo > 0 && song.tempoSet != 0) {
    // The pitch step scales length by m, so the inverse in the time factor restores it. Otherwise
    // keyCompensation keeps the value it had.
    track.keyCompensation = 1.0 / m;
  }
  const double v = song.tempoSet != 0 ? songTempo : trackTempo;

  bool bySpeed = false;
  // Without a key shift, tempo can be matched by speed alone: track tempo 120 and song tempo 100
  // give a ratio of 1.2. A fixed timeRatio of 1.2 already brings 120 down to 100, so nothing is
  // left to correct.
  if (track.autoPitch != 0 && m == 1.0) {
    double w = trackTempo;
    if (track.autoTimeScale == 0) w /= track.timeRatio;
    if (w != v && w > 0) {
      track.pitchRatio = w / v;
      bySpeed = true;
    }
  }
  // Runs only when speed did not already match the tempo, so the correction is not applied twice.
  // A fixed pitchRatio is taken out of the track tempo first, since it changes the tempo as well.
  if (!bySpeed && track.autoTimeScale != 0) {
    double w = trackTempo;
    if (track.autoPitch == 0) w /= track.pitchRatio;
    if (w != v && w > 0) track.timeRatio = w / v;
  }

  AdaptDecision decision;
  decision.timeFactor = std::clamp(track.timeRatio * track.keyCompensation, kMinStretch, kMaxStretch);
  decision.pitchFactor = m * track.pitchRatio;
  track.pitchFactor = decision.pitchFactor;
  track.timeFactor = decision.timeFactor;

  if (track.key != 0 && m != 1.0) {
    // Wraps the shifted key into 1 to 12: key 2 with d = -3 gives -1, then 11. Storing it means a
    // second call finds the keys equal and does not shift again.
    int key = track.key + static_cast<int>(std::round(d));
    if (key < 1) key += kKeysPerOctave;
    if (key > kKeysPerOctave) key -= kKeysPerOctave;
    track.key = static_cast<int16_t>(key);
  }
  return decision;
}

std::unique_ptr<CTrk> LoadTrackForSong(const std::string& path, bool useMixPool,
                                       const TrackLoadParameters& parameters, bool applyParameters,
                                       SongFit& song, bool showProgress) {
  platform::CWaitCursor wait;
  std::unique_ptr<CTrk> track;
  if (IsWavPath(path)) {
    // Makes DecideAdaptation use the song's tempo for an imported sound. The caller's song is
    // changed even when the import then fails.
    song.tempoSet = 1;
    track = std::make_unique<CTrk>();
    if (useMixPool) track->ClearOwnsPool();
    if (track->ImportWav(path, song.tempo, song.wavFolder) != core::kWavLoaded) {
      platform::Host().ShowMessage("Unrecognized .wav file format.");
      return nullptr;
    }
  } else {
    track = LoadTrackFile(path, useMixPool);
    if (track == nullptr) return nullptr;
  }

  AdaptDecision decision = DecideAdaptation(*track, parameters, applyParameters, song);
  const double p = decision.pitchFactor;
  const double a = decision.timeFactor;
  uint32_t count = static_cast<uint32_t>(track->samples.size());
  // One step per sample for each conversion that will run: 8 samples with both factors active make
  // 16 steps, and with neither there is no bar.
  CProgress progress(showProgress, (p != 1.0 ? count : 0) + (a != 1.0 ? count : 0));

  if (p != 1.0 && PitchShiftTrack(*track, p, progress.Id()) != 0) {
    platform::Host().ShowMessage("Out of Memory during Pitch Shifting!", kConvertErrorTitle);
    return nullptr;
  }
  if (a != 1.0 && TimeStretchTrack(*track, a, progress.Id()) != 0) {
    platform::Host().ShowMessage("Out of Memory during Time Stretching.", kConvertErrorTitle);
    return nullptr;
  }
  // Stretching changes the imported sample's length, so its single note and its loop are rebuilt
  // to match.
  if (track->fromWav != 0 && a != 1.0) {
    try {
      RebuildWavDirection(*track, song.tempo);
    } catch (...) {
      platform::Host().ShowMessage("Out of Memory during Time Stretching.", kConvertErrorTitle);
      return nullptr;
    }
  }
  return track;
}

uint16_t PitchShiftTrack(CTrk& track, double factor, platform::ProgressId progress) {
  return ConvertTrack(track, factor, &core::ResampleSample, progress);
}

uint16_t TimeStretchTrack(CTrk& track, double factor, platform::ProgressId progress) {
  return ConvertTrack(track, factor, &core::StretchSample, progress);
}

double SemitonesOfPitch(const CTrk& track) {
  if (track.pitchFactor == 1.0) return 0.0;
  // Inverts the power taken in DecideAdaptation: a factor of kSemitoneRatio to the power -3 gives
  // 3. Any speed change in pitchRatio is counted too.
  return -std::log(track.pitchFactor) / std::log(kSemitoneRatio);
}

}  // namespace tavrin::tracks
