/*
 * Holds a track's settings and pooled contents, passes settings on to the main track, direction
 * track and samples, and reads and writes the whole as a track file. Serialize leads to Store or
 * Load; a load empties the object, picks a pool sized by TrackPoolBytes or the current one, makes
 * the contents there and then applies pan and volume to them. StoreHeader and LoadContents must
 * keep the same field order, with version tests on the reading side. ReleaseContents is the common
 * way out for the destructor, a new load and a failed one, and destroys the contents before their
 * pool goes.
 */
#include "tracks/Trk.h"

#include "core/Archive.h"
#include "core/Exceptions.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavrin::tracks {

namespace {

// Yields null, so a CTrk has to be constructed directly and not through its runtime class.
core::CObject* CreateTrk() { return nullptr; }

// Raised by TakePool and lowered by DropPool; owned pools should change hands only through those
// two, or LivePools drifts.
int livePools = 0;

// Rounds up to the next multiple of the pool alignment: were that 8, 20 bytes would give (20 + 7)
// / 8 * 8 = 24, and 24 would stay 24.
constexpr uint64_t RoundedToPool(uint64_t bytes) {
  return (bytes + core::kPoolAlignment - 1) / core::kPoolAlignment * core::kPoolAlignment;
}

// The comparison keeps the unsigned subtraction from wrapping: 300 needed against an allowance of
// 276 leaves 24, while 200 leaves 0 and not a huge number.
constexpr uint64_t Beyond(uint64_t needed, uint64_t allowance) {
  return needed > allowance ? needed - allowance : 0;
}

// The fewest file bytes a stored sample takes: its settings and a data
// block of a bare header.
constexpr uint64_t kSmallestStoredSample = core::CSample::kStoredFixedBytes + core::CSample::kHeaderBytes;
// What loading one sample takes beyond its stored block and its allowance:
// the object, the zero bytes behind its data, the rounding of the block.
constexpr uint64_t kSampleLoadExtra =
    Beyond(RoundedToPool(sizeof(core::CSample)) + core::CSample::kLoadSlackBytes +
               core::kPoolAlignment - 1,
           kSampleAllowance);
// The same for the two tracks: each object and its sequence's rounding.
constexpr uint64_t kTracksLoadExtra =
    Beyond(RoundedToPool(sizeof(CTrack)) + core::kPoolAlignment - 1, kTrackAllowance) +
    Beyond(RoundedToPool(sizeof(CDirectionTrack)) + core::kPoolAlignment - 1, kDirectionAllowance);
// A sequence's buffer may run one growth step (16 bits) past its events.
constexpr uint64_t kSequenceGrowth = 0xFFFF;

uint32_t VersionAllowance(uint16_t fileVersion) {
  switch (fileVersion) {
    case 4: return 2;
    case 5: return 16;
    case 6: return 2130;
    case 7: return 2642;
    default: return 0;
  }
}

// The negated test sends NaN to 0 along with zero and negative values. Both limits are needed
// because casting a double outside the range of uint32_t is undefined.
uint32_t SaturatedU32(double value) {
  if (!(value > 0.0)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<uint32_t>::max())) {
    return std::numeric_limits<uint32_t>::max();
  }
  return static_cast<uint32_t>(value);
}

}  // namespace

const core::CRuntimeClass CTrk::runtimeClass = {"CTrk", 8, &CreateTrk};

// The stored estimate comes from the file, so the bound stops a small file from demanding a huge
// pool. The sums run in 64 bits and are cut to 32 only at the end. An estimate of 100,000 within
// the bound, from a version 5 file, gives 100,000 + 16 + 24,576 = 124,592 before the margins for
// samples and tracks.
uint32_t TrackPoolBytes(uint32_t storedEstimate, uint16_t fileVersion, uint64_t fileBytes) {
  uint64_t samplesAtMost = fileBytes / kSmallestStoredSample + 1;
  uint64_t bound = fileBytes + kDirectionAllowance + kTrackAllowance +
                   samplesAtMost * kSampleAllowance + 2 * kSequenceGrowth;
  uint64_t bytes = std::min<uint64_t>(storedEstimate, bound) + VersionAllowance(fileVersion) +
                   kTrackPoolSlack + samplesAtMost * kSampleLoadExtra + kTracksLoadExtra;
  return static_cast<uint32_t>(std::min<uint64_t>(bytes, std::numeric_limits<uint32_t>::max()));
}

// Files of version 4 to 6 bring no extra values, so on a fresh object these stay through such a
// load and are written out by the next store.
CTrk::CTrk() { std::fill(std::begin(extraValues), std::end(extraValues), 1234.0); }

CTrk::~CTrk() { ReleaseContents(); }

int CTrk::LivePools() { return livePools; }

// An owned pool comes first, then the one noted by a load. The current pool is only a fallback and
// need not be the one that holds contents put in from outside, which is why ReleaseContents looks
// further.
core::CVGlobal* CTrk::ContentsPool() const {
  if (pool != nullptr) return pool.get();
  if (sharedPool != nullptr) return sharedPool;
  return core::CurrentPool;
}

void CTrk::SetPath(const std::string& fullPath) {
  path = fullPath;
  fileName = platform::PathFileName(fullPath);
  directory = platform::PathFolder(fullPath);
  // A path without a folder keeps the stored form's root folder.
  if (directory.empty()) directory = "\\";
  // Only the last dot counts: "beat.v2.trk" gives the name "beat.v2".
  size_t stop = fileName.find_last_of('.');
  name = stop == std::string::npos ? std::string() : fileName.substr(0, stop);
}

void CTrk::SetName(const std::string& newName) {
  name = newName;
  fileName = newName + ".trk";
  // The two parts are joined without a separator, so directory has to end in one.
  path = directory + fileName;
}

void CTrk::SetChannel(uint8_t newChannel) {
  for (CTrack* owned : {track.get(), static_cast<CTrack*>(directionTrack.get())}) {
    if (owned == nullptr) continue;
    owned->midiChan = newChannel;
    owned->forceChannel = 1;
  }
  for (core::CSample* sample : samples) {
    if (sample != nullptr) sample->SetChannel(newChannel);
  }
}

// The volume member keeps the value as given while the scale stops at 1.0: 75 gives 0.75, 150 is
// kept as 150 but plays at 1.0.
void CTrk::SetVolume(uint8_t value) {
  volume = value;
  double scale = value >= 100 ? 1.0 : value * 0.01;
  if (track != nullptr) track->velocityScale = scale;
  if (directionTrack != nullptr) directionTrack->velocityScale = scale;
}

void CTrk::SetPan(uint8_t value) {
  pan = value;
  for (core::CSample* sample : samples) {
    if (sample == nullptr) continue;
    // 63 leaves a sample at its own position and other values move it by the difference: position
    // 100 with value 0 gives 37, with value 127 it gives 164, clamped to 127.
    int combined = core::PanPositionOf(sample->panSetting) + value - 63;
    sample->SetPan(std::clamp(combined, 0, 127));
  }
}

void CTrk::SetSwing(uint16_t value) {
  swing = std::min<uint16_t>(value, 100);
  if (track != nullptr) track->swing = static_cast<int16_t>(swing);
  if (directionTrack != nullptr) directionTrack->swing = static_cast<int16_t>(swing);
}

void CTrk::SetTimeShift(int32_t value) {
  timeShift = value;
  if (track != nullptr) track->timeShift = value;
  if (directionTrack != nullptr) directionTrack->timeShift = value;
}

// A missing track still counts its allowance, since StoreHeader writes an empty one in its place.
// The factor scales sample blocks only: 1,001 bytes at 0.5 count as 500 + 276 = 776. Summing in
// double lets the total pass 32 bits and be capped instead of wrapping.
uint32_t CTrk::Estimate(std::span<core::CSample* const> counted, double factor) const {
  double bytes = (directionTrack != nullptr ? directionTrack->MemorySize() : kDirectionAllowance) +
                 static_cast<double>(track != nullptr ? track->MemorySize() : kTrackAllowance);
  for (const core::CSample* sample : counted) {
    if (sample == nullptr) continue;
    bytes += std::trunc(sample->BlockSize() * factor) + kSampleAllowance;
  }
  return SaturatedU32(bytes);
}

uint32_t CTrk::MemorySize(double factor) const { return Estimate(samples, factor); }

// A pool replaced here would not be counted down, so any earlier one must go through DropPool
// first, as ReplacePool and Load see to.
void CTrk::TakePool(std::unique_ptr<core::CVGlobal> newPool) {
  pool = std::move(newPool);
  if (pool != nullptr) ++livePools;
}

void CTrk::DropPool() {
  if (pool == nullptr) return;
  pool->FreeMemoryPool();
  pool.reset();
  --livePools;
}

void CTrk::ReleaseContents() {
  // Contents put in from outside (a placeholder's, an older song's) are
  // merged in the pool that holds them.
  core::CVGlobal* home = ContentsPool();
  // The pool has to be found while an object in it still exists: the direction track, else the
  // main track, else the first sample that is not null. With no contents at all, home stays what
  // ContentsPool gave.
  if (ownsPool != 1 && sharedPool == nullptr) {
    const void* made = directionTrack.get();
    if (made == nullptr) made = track.get();
    for (auto at = samples.begin(); made == nullptr && at != samples.end(); ++at) made = *at;
    if (made != nullptr) home = &core::PoolHolding(made);
  }
  samples.clear();
  directionTrack.reset();
  track.reset();
  // Comes after the contents are destroyed, because they lie in the memory released here.
  if (ownsPool == 1) {
    DropPool();
  } else {
    home->CoalesceFreeChunks();
  }
  sharedPool = nullptr;
  loaded = 0;
}

// Destroys no contents, so by this call nothing the track still points to may lie in the old pool.
void CTrk::ReplacePool(std::unique_ptr<core::CVGlobal> newPool) {
  if (ownsPool != 1) return;
  DropPool();
  TakePool(std::move(newPool));
}

// Existing entries keep their index: adding x and y to {a, null, b} gives {a, x, b, y}.
void CTrk::AddSamplesTo(std::vector<core::CSample*>& array) const {
  for (core::CSample* sample : samples) {
    auto empty = std::find(array.begin(), array.end(), nullptr);
    if (empty != array.end()) {
      *empty = sample;
    } else {
      array.push_back(sample);
    }
  }
}

// Matches by address from this track's own list, so it must run before ReleaseContents empties
// that list.
void CTrk::RemoveSamplesFrom(std::vector<core::CSample*>& array) const {
  for (core::CSample* sample : samples) {
    auto entry = std::find(array.begin(), array.end(), sample);
    if (entry != array.end()) *entry = nullptr;
  }
}

void CTrk::Serialize(core::CArchive& archive) {
  if (archive.IsStoring()) {
    Store(archive, samples);
  } else {
    Load(archive);
  }
}

void CTrk::StoreWithSamplesOf(core::CArchive& archive, const CTrk& other) {
  Store(archive, other.samples);
}

// Also changes the object: version and memorySize take the values written. Any change of order or
// width here needs the same change in LoadContents, and a new version if older files are still to
// load.
void CTrk::StoreHeader(core::CArchive& archive, uint32_t estimate) {
  version = kTrackFileVersion;
  memorySize = estimate;
  archive << version << memorySize << key << static_cast<double>(tempo) << bitsPerSample
          << sampleRate << volume << pan << convertedFlag << pitch << swing << timeShift;
  archive << autoPitch << autoTimeScale << compensateKeyShift << matchKey;
  archive << targetKey << keyCompensation << pitchRatio << timeRatio;
  // The reader expects both track blocks in every file, so empty ones stand in for missing tracks.
  CTrack emptyTrack;
  CDirectionTrack emptyDirection;
  (track != nullptr ? *track : emptyTrack).Serialize(archive);
  (directionTrack != nullptr ? *directionTrack : emptyDirection).Serialize(archive);
  for (double value : extraValues) archive << value;
  for (int16_t word : extraWords) archive << word;
}

void CTrk::Store(core::CArchive& archive, std::span<core::CSample* const> stored) {
  StoreHeader(archive, Estimate(stored, 1.0));
  // Null entries are left out of both the count and the objects, because LoadContents rejects a
  // null sample.
  uint32_t count = static_cast<uint32_t>(std::count_if(
      stored.begin(), stored.end(), [](const core::CSample* s) { return s != nullptr; }));
  archive.WriteCount(count);
  for (const core::CSample* sample : stored) {
    if (sample != nullptr) archive.WriteObject(sample);
  }
}

void CTrk::Load(core::CArchive& archive) {
  ReleaseContents();
  try {
    LoadContents(archive);
  } catch (...) {
    // LoadContents has unwound by now, its pool scope included, so the pool is no longer in use
    // there when it is dropped.
    ReleaseContents();
    throw;
  }
}

void CTrk::LoadContents(core::CArchive& archive) {
  loaded = 0;
  uint16_t fileVersion;
  archive >> fileVersion;
  if (fileVersion < 4 || fileVersion > 8) {
    throw core::CArchiveException(core::CArchiveException::badSchema,
                                  "track file version " + std::to_string(fileVersion));
  }
  version = fileVersion;
  uint32_t storedEstimate;
  archive >> storedEstimate;
  memorySize = storedEstimate;
  // The version word and the estimate are behind us.
  uint64_t fileBytes = archive.BytesLeft() + 6;

  if (ownsPool == 1) {
    TakePool(std::make_unique<core::CVGlobal>());
    if (!pool->ReserveMemoryPool(TrackPoolBytes(storedEstimate, fileVersion, fileBytes))) {
      throw core::CMemoryException("the track pool cannot be reserved");
    }
  } else {
    sharedPool = core::CurrentPool;
  }
  // The pool is settled before this line, so the tracks and samples read below are made in it.
  core::CPoolScope scope(*ContentsPool());

  double storedTempo;
  archive >> key >> storedTempo >> bitsPerSample;
  tempo = static_cast<float>(storedTempo);
  // Version 4 has no sample rate; the member keeps its earlier value, 44,100 on a fresh object.
  if (fileVersion >= 5) archive >> sampleRate;
  archive >> volume >> pan >> convertedFlag >> pitch >> swing >> timeShift;
  if (fileVersion >= 6) {
    archive >> autoPitch >> autoTimeScale >> compensateKeyShift >> matchKey;
  } else {
    // Versions 4 and 5 store no adaptation switches. All but autoPitch are turned on; that one is
    // on only for a track without a key, so key 0 gives 1 and key 5 gives 0.
    autoTimeScale = 1;
    compensateKeyShift = 1;
    matchKey = 1;
    autoPitch = key == 0 ? 1 : 0;
  }
  if (fileVersion >= 7) {
    // A track file brings no adaptation ratios of its own; the mix file
    // restores them per slot.
    double ignored;
    for (int i = 0; i < 4; ++i) archive >> ignored;
  }
  targetKey = 0.0;
  keyCompensation = 1.0;
  pitchRatio = 1.0;
  timeRatio = 1.0;

  // A sequence that does not load is one the pool cannot hold: stop with
  // the memory failure rather than read on from the middle of it.
  track = std::make_unique<CTrack>();
  track->Serialize(archive);
  if (track->hasSequence != 1) throw core::CMemoryException("the pool cannot hold the track's sequence");
  directionTrack = std::make_unique<CDirectionTrack>();
  directionTrack->Serialize(archive);
  if (directionTrack->hasSequence != 1) {
    throw core::CMemoryException("the pool cannot hold the direction sequence");
  }
  if (fileVersion >= 7) {
    for (double& value : extraValues) archive >> value;
    for (int16_t& word : extraWords) archive >> word;
  }

  uint32_t count = archive.ReadCount();
  for (uint32_t i = 0; i < count; ++i) {
    // Owned here until the list takes it, so an exception in between does not leave the sample
    // behind in the pool.
    core::PoolPtr<core::CSample> sample(archive.ReadObjectOf<core::CSample>());
    if (sample == nullptr) {
      throw core::CArchiveException(core::CArchiveException::generic, "a track file with a null sample");
    }
    samples.Add(std::move(sample));
  }
  // Pan and volume were read before the samples and tracks existed, so they are set again here to
  // reach them.
  SetPan(pan);
  SetVolume(volume);
  loaded = 1;
  // Marking comes last so that no reset follows it; IsLoaded and IsEmpty go by this bit of the
  // direction track, not by the loaded member.
  directionTrack->ResetState();
  directionTrack->MarkLoaded();
}

void CTrk::TrackOn() {
  if (directionTrack != nullptr) directionTrack->TrackOn();
}
void CTrk::TrackOff() {
  if (directionTrack != nullptr) directionTrack->TrackOff();
}
void CTrk::TrackKeyDown() {
  if (directionTrack != nullptr) directionTrack->TrackKeyDown();
}
void CTrk::TrackKeyUp() {
  if (directionTrack != nullptr) directionTrack->TrackKeyUp();
}
void CTrk::Latch() {
  if (directionTrack != nullptr) directionTrack->Latch();
}
void CTrk::Unlatch() {
  if (directionTrack != nullptr) directionTrack->Unlatch();
}
void CTrk::Mute() {
  if (directionTrack != nullptr) directionTrack->Mute();
}
void CTrk::Unmute() {
  if (directionTrack != nullptr) directionTrack->Unmute();
}
// Passes the pitch as it is now; a later SetPitch only changes the member and does not reach the
// direction track by itself.
void CTrk::TransposeOn() {
  if (directionTrack != nullptr && pitch != 0) directionTrack->TransposeOn(pitch);
}
void CTrk::TransposeOff() {
  if (directionTrack != nullptr) directionTrack->TransposeOff();
}
void CTrk::MarkLoaded() {
  if (directionTrack != nullptr) directionTrack->MarkLoaded();
}
void CTrk::ResetState() {
  if (directionTrack != nullptr) directionTrack->ResetState();
}
void CTrk::Select() {
  if (directionTrack != nullptr) directionTrack->Select();
}
void CTrk::Deselect() {
  if (directionTrack != nullptr) directionTrack->Deselect();
}
bool CTrk::IsOn() const { return directionTrack != nullptr && directionTrack->IsOn(); }
bool CTrk::IsLatched() const { return directionTrack != nullptr && directionTrack->IsLatched(); }
bool CTrk::IsMuted() const { return directionTrack != nullptr && directionTrack->IsMuted(); }
bool CTrk::IsTransposed() const { return directionTrack != nullptr && directionTrack->IsTransposed(); }
bool CTrk::IsKeyHeld() const { return directionTrack != nullptr && directionTrack->IsKeyHeld(); }
// False again after ReleaseContents, since the direction track that carries the bit is gone.
bool CTrk::IsLoaded() const { return directionTrack != nullptr && directionTrack->IsLoaded(); }
bool CTrk::IsSelected() const { return directionTrack != nullptr && directionTrack->IsSelected(); }
uint16_t CTrk::DirectionMode() const {
  return directionTrack != nullptr ? directionTrack->directionMode : 0;
}
uint16_t CTrk::TrackMode() const { return directionTrack != nullptr ? directionTrack->trackMode : 0; }
uint32_t CTrk::LoopBeats() const { return directionTrack != nullptr ? directionTrack->LoopBeats() : 0; }
void CTrk::SetLoopBeats(uint16_t beats) {
  if (directionTrack != nullptr) directionTrack->SetLoopBeats(beats);
}

}  // namespace tavrin::tracks
