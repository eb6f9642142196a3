// Making a track from one sound file.
#include "core/Exceptions.h"
#include "core/WavSample.h"
#include "tracks/Trk.h"

#include <limits>
#include <new>

namespace tavrin::tracks {

namespace {

// These three numbers are fixed for each import: one note-on and note-off on key 60 at velocity
// 127, in a track set to volume 75.
constexpr uint8_t kImportNote = 60;
constexpr uint8_t kImportVelocity = 127;
constexpr uint8_t kImportVolume = 75;

// Room in an imported track's pool for its main and direction track beside
// the sample.
constexpr uint64_t kImportTracksBytes =
    sizeof(CTrack) + sizeof(CDirectionTrack) + 4 * core::kPoolAlignment;

// The sum is made in 64 bits and capped at the largest uint32_t, because a wrapped total would
// reserve a tiny pool for a huge sound.
uint32_t ImportPoolBytes(uint32_t needBytes) {
  uint64_t bytes = static_cast<uint64_t>(core::WavImportPoolBytes(needBytes)) + kImportTracksBytes;
  return bytes > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                      : static_cast<uint32_t>(bytes);
}

}  // namespace

uint16_t CTrk::ImportWav(const std::string& filePath, float songTempo, const std::string& wavFolder) {
  ReleaseContents();
  message.clear();
  uint32_t need = 0;
  uint16_t result = core::MeasureWavImport(filePath, need, message);
  if (result != core::kWavLoaded) return result;

  if (ownsPool == 1) {
    TakePool(std::make_unique<core::CVGlobal>());
    if (!pool->ReserveMemoryPool(ImportPoolBytes(need))) {
      DropPool();
      message = filePath + " does not fit in memory.\n";
      return core::kWavNoRoom;
    }
  } else {
    sharedPool = core::CurrentPool;
  }

  try {
    core::CPoolScope scope(*ContentsPool());
    core::CSample* made = nullptr;
    result = core::ImportWavSample(filePath, songTempo, wavFolder, need, made, message);
    core::PoolPtr<core::CSample> owned(made);
    if (result != core::kWavLoaded) {
      ReleaseContents();
      return result;
    }
    core::CSample* sample = owned.get();
    samples.Add(std::move(owned));
    tempo = songTempo;

    directionTrack = std::make_unique<CDirectionTrack>();
    midi::CMemMidiFile& sequence = directionTrack->sequence;
    sequence.BeginWrite(0, 1, static_cast<uint16_t>(ticksPerBeat));
    sequence.AppendEvent(0, 0x90, kImportNote, kImportVelocity);
    sequence.AppendEvent(sample->currentTicks, 0x80, kImportNote, kImportVelocity);
    sequence.FinishWrite();
    sequence.loaded = 1;
    directionTrack->hasSequence = 1;
    // Switched on, the sound starts at once from its beginning (a pickup
    // of its own note, held for no time), and the next pass brings it back
    // in step.
    directionTrack->directionMode = kDirectionPickupNote;
    directionTrack->followDelay = 0;
    // The sound repeats every whole bar that holds it: a pass of length 0
    // would cut its note-off to tick 0 and never come round again.
    directionTrack->FitLoopToSequence();
    track = std::make_unique<CTrack>();
    track->sequence.loaded = 1;
    track->hasSequence = 1;
  } catch (const std::exception&) {
    ReleaseContents();
    message = filePath + " does not fit in memory.\n";
    return core::kWavNoRoom;
  }

  pitchFactor = 1.0;
  timeFactor = 1.0;
  pitchRatio = 1.0;
  timeRatio = 1.0;
  autoPitch = 0;
  autoTimeScale = 0;
  compensateKeyShift = 0;
  matchKey = 0;
  SetPan(pan);
  SetVolume(kImportVolume);
  SetPath(filePath);
  loaded = 1;
  fromWav = 1;
  directionTrack->ResetState();
  directionTrack->MarkLoaded();
  return core::kWavLoaded;
}

}  // namespace tavrin::tracks
