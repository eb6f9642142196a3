#pragma once

#include "core/Object.h"
#include "core/PoolAllocated.h"
#include "core/Sample.h"
#include "core/SampleList.h"
#include "core/VGlobal.h"
#include "tracks/DirectionTrack.h"
#include "tracks/Track.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tavrin::tracks {

// Per-sample allowance of the memory estimate; with the track's and the
// direction track's allowances it is part of the stored value, so older
// readers reserve enough.
inline constexpr uint32_t kSampleAllowance = 276;
// Added to every stored estimate when a track file is read.
inline constexpr uint32_t kTrackPoolSlack = 0x6000;
// The version a track file is written with; 4 to 8 are read.
inline constexpr uint16_t kTrackFileVersion = 8;
inline constexpr int kExtraValues = 256;
inline constexpr int kExtraWords = 25;

// The track file object: a track's samples, its main track (CTrack), its
// direction track and the settings that shape how it plays, read from and
// written to a track file (".trk").
//
// The object itself lives on the ordinary heap. Its track, direction track
// and samples live in its own pool (ownsPool 1, the pool made by a load or
// an import) or in the pool that was current when they were made (ownsPool
// 0); destroying them gives them back there, whichever pool is current.
//
// Main thread only.
class CTrk : public core::CObject {
 public:
  static const core::CRuntimeClass runtimeClass;

  CTrk();
  // ReleaseContents.
  ~CTrk() override;
  CTrk(const CTrk&) = delete;
  CTrk& operator=(const CTrk&) = delete;

  const core::CRuntimeClass* GetRuntimeClass() const override { return &runtimeClass; }

  // The whole track file. Storing writes version 8. Loading reads versions
  // 4 to 8 (others: a bad-schema archive error). With ownsPool 1 it first
  // reserves the track pool (TrackPoolBytes of the stored estimate; a
  // refused reservation raises CMemoryException) and reads everything into
  // it. A main or direction track whose sequence cannot be held raises
  // CMemoryException. Stored adaptation ratios are read and dropped. After
  // any exception ReleaseContents leaves the object empty and no pool held.
  void Serialize(core::CArchive& archive) override;
  // Writes this track's settings, main and direction track blocks and
  // extras (items 1 to 18 of the file) followed by other's sample array;
  // the stored estimate counts other's samples.
  void StoreWithSamplesOf(core::CArchive& archive, const CTrk& other);

  // path := fullPath; fileName and directory split at the last '/' or '\'
  // (no separator: directory "\"); name := fileName up to its last '.'
  // (none: empty).
  void SetPath(const std::string& fullPath);
  // name := newName; fileName := newName + ".trk"; path := directory +
  // fileName.
  void SetName(const std::string& newName);

  // Channel 0 to 15 of the main and direction track (with channel forcing)
  // and of every sample.
  void SetChannel(uint8_t newChannel);
  // 0 to 255 percent; both tracks' velocity scale: 1.0 from 100, 0.0 at 0,
  // else value × 0.01.
  void SetVolume(uint8_t value);
  // 0 to 255, 63 = centre; every sample gets trunc(panSetting × 127 / 198)
  // + value - 63, clamped to 0 to 127, as its pan (CSample::SetPan).
  void SetPan(uint8_t value);
  void SetPitch(int16_t value) { pitch = value; }
  // Limited to 100; both tracks get it.
  void SetSwing(uint16_t value);
  // Ticks; both tracks get it.
  void SetTimeShift(int32_t value);
  uint8_t Volume() const { return volume; }
  uint8_t Pan() const { return pan; }
  int16_t Pitch() const { return pitch; }
  uint16_t Swing() const { return swing; }
  int32_t TimeShift() const { return timeShift; }

  // Bytes the track needs: both tracks' estimates (sequence capacity plus
  // 1004 and 356) plus, per sample, trunc(block bytes × factor) + 276.
  uint32_t MemorySize(double factor) const;
  // Destroys the samples, the direction track and the main track in the
  // pool they came from; an owned pool is then released whole, a shared
  // one has its free chunks merged.
  void ReleaseContents();
  // Owning a pool: releases it and takes newPool. Otherwise does nothing
  // (newPool is destroyed).
  void ReplacePool(std::unique_ptr<core::CVGlobal> newPool);
  void ClearOwnsPool() { ownsPool = 0; }
  // The pool the contents live in: the track pool, or the pool current
  // when they were made.
  core::CVGlobal* ContentsPool() const;

  // Each sample goes into the first empty (null) entry, or is appended.
  void AddSamplesTo(std::vector<core::CSample*>& array) const;
  // The first entry holding each sample becomes empty; the length stays.
  void RemoveSamplesFrom(std::vector<core::CSample*>& array) const;

  // Makes the track from one sound file (songTempo in beats per minute):
  // one sample (converted through a scratch file in wavFolder when it is not
  // 16-bit mono at 44,100 or more), a direction sequence with a note-on of
  // key 60 at tick 0 and its note-off at the sample's length in ticks,
  // looping every whole bar that holds the sound (FitLoopToSequence) and
  // entered at once (direction mode 1, follow delay 0), an empty main track, volume 75, no adaptation, names from the path,
  // loaded and fromWav 1. Returns core::kWavLoaded, kWavNotFound,
  // kWavBadData or kWavNoRoom with the reason in `message`; on failure the
  // object is left empty.
  uint16_t ImportWav(const std::string& filePath, float songTempo, const std::string& wavFolder);

  // The direction track's state operations; each does nothing without a
  // direction track, and the queries answer false.
  void TrackOn();
  void TrackOff();
  void TrackKeyDown();
  void TrackKeyUp();
  void Latch();
  void Unlatch();
  void Mute();
  void Unmute();
  // Nothing when pitch is 0.
  void TransposeOn();
  void TransposeOff();
  void MarkLoaded();
  void ResetState();
  void Select();
  void Deselect();
  bool IsOn() const;
  bool IsLatched() const;
  bool IsMuted() const;
  bool IsTransposed() const;
  bool IsKeyHeld() const;
  bool IsLoaded() const;
  bool IsSelected() const;
  // A slot's track is empty when its loaded bit is clear.
  bool IsEmpty() const { return !IsLoaded(); }
  uint16_t DirectionMode() const;
  uint16_t TrackMode() const;
  // The direction track's loop length in beats; 0 without one.
  uint32_t LoopBeats() const;
  void SetLoopBeats(uint16_t beats);

  // Track pools made by CTrk objects and not yet released (diagnostics).
  static int LivePools();

  // The track's own pool when ownsPool is 1; null otherwise and before a
  // load.
  std::unique_ptr<core::CVGlobal> pool;
  uint32_t memorySize = 0;
  int32_t ownsPool = 1;
  uint16_t version = kTrackFileVersion;
  int32_t loaded = 0;
  int16_t key = 0;
  float tempo = 120.0f;
  uint32_t ticksPerBeat = 480;
  uint16_t sampleRate = 44100;
  uint16_t bitsPerSample = 16;
  uint8_t volume = 0;
  uint8_t pan = 63;
  core::PoolPtr<CTrack> track;
  core::PoolPtr<CDirectionTrack> directionTrack;
  // ReleaseContents destroys them.
  core::SampleList samples;
  std::string name = "noname";
  std::string fileName = "unnamed.trk";
  std::string directory;
  std::string path;
  std::string loadedFromPath;
  uint16_t convertedFlag = 0;
  int16_t pitch = 0;
  uint16_t swing = 50;
  int32_t timeShift = 0;
  double pitchFactor = 1.0;
  double timeFactor = 1.0;
  double targetKey = 0.0;
  double keyCompensation = 1.0;
  double pitchRatio = 1.0;
  double timeRatio = 1.0;
  int32_t autoPitch = 1;
  int32_t autoTimeScale = 1;
  int32_t compensateKeyShift = 1;
  int32_t matchKey = 1;
  double extraValues[kExtraValues];
  int16_t extraWords[kExtraWords] = {};
  int32_t fromWav = 0;
  // The reason of a failed ImportWav.
  std::string message;

 private:
  void Store(core::CArchive& archive, std::span<core::CSample* const> stored);
  void StoreHeader(core::CArchive& archive, uint32_t estimate);
  void Load(core::CArchive& archive);
  void LoadContents(core::CArchive& archive);
  uint32_t Estimate(std::span<core::CSample* const> counted, double factor) const;
  void TakePool(std::unique_ptr<core::CVGlobal> newPool);
  void DropPool();

  // The pool the contents were made in when the track owns none.
  core::CVGlobal* sharedPool = nullptr;
};

// The pool bytes a track file of fileBytes in all reserves for its stored
// estimate: the estimate plus the version's allowance (version 4: 2, 5: 16,
// 6: 2130, 7: 2642, 8: 0) and kTrackPoolSlack, where the estimate is first
// bounded by what a file of that size can hold (its bytes, the per-object
// allowances of as many samples as fit in it and a sequence's growth
// step each), plus a margin for what loading adds beyond the allowances
// (each object's rounding to the pool's alignment, the zero bytes behind
// each sample's data).
uint32_t TrackPoolBytes(uint32_t storedEstimate, uint16_t fileVersion, uint64_t fileBytes);

}  // namespace tavrin::tracks
