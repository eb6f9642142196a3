// Reading older song files (versions 1 and 9) and converting them into
// tracks.
//
// The whole file is read into a staging image first; the song changes only
// once every block has loaded and the conversion has made every track and
// every sample copy it needs, so a file that stops early, is cut short or
// does not fit the pool leaves the song as it was.
//
// Ownership of the samples: a converted track owns and destroys its
// samples, so every sample belongs to exactly one owner. A sample goes to
// the first track (in slot order) that plays it; another track that plays
// it gets a copy of it. A sample that plays the PCM of another (a shared
// index) stays a sharing sample only inside the track that owns both, with
// its index renumbered to the track's own array; anywhere else it becomes
// a copy with PCM of its own. Samples no track plays stay with the song
// (COldSongData).
#include "song/files/MixFile.h"

#include "core/Archive.h"
#include "core/Exceptions.h"
#include "core/Graphic.h"
#include "core/Sample.h"
#include "core/VGlobal.h"
#include "platform/Paths.h"
#include "song/document/OldSongData.h"
#include "song/play/Song.h"
#include "song/play/Synth.h"
#include "tracks/BreakTrack.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

namespace tavrin::song {

namespace {

constexpr int kStoredPictures = 133;
constexpr int kButtonPairs = 6;
constexpr int kLightPairs = 8;
constexpr uint32_t kPairTrailerBytes = 8;
// The volume a converted track gets: its tracks keep the velocity scale
// of 0.8 they were read with, and a saved mix restores exactly that.
constexpr uint8_t kConvertedVolume = 80;

// Reads one stored picture and lets it go: the song keeps none of them.
// On false the stream stopped inside the picture and the reader must stop.
bool StoredGraphicIsValid(core::CArchive& archive) {
  core::CGraphic picture;
  picture.Serialize(archive);
  return picture.IsValid();
}

void SkipBytes(core::CArchive& archive, uint64_t count) {
  uint8_t scratch[4096];
  while (count > 0) {
    size_t step = static_cast<size_t>(std::min<uint64_t>(count, sizeof scratch));
    archive.Read(scratch, step);
    count -= step;
  }
}

// Objects of the staging image are made in the pool current while it is
// read; what it still owns at the end goes back there.
class COldSongImage : public CSongHeader {
 public:
  COldSongImage() = default;
  COldSongImage(const COldSongImage&) = delete;
  COldSongImage& operator=(const COldSongImage&) = delete;

  // Reads items 1 to 10 after the version word. False when a block or a
  // picture did not load (the rest is not read).
  bool Read(core::CArchive& archive);
  // Tempo lengths, shared PCM, and each slot's samples as the conversion
  // gives them. Raises CMemoryException when a copy finds no room.
  void Prepare();

  std::array<core::PoolPtr<tracks::CTrack>, kSlotCount> tracks;
  std::array<core::PoolPtr<tracks::CDirectionTrack>, kSlotCount> directions;
  // The song's samples in file order (null entries are holes). Prepare
  // hands each original a slot keeps to that slot's list; what stays here
  // is what no track keeps.
  core::SampleList samples;
  midi::CMidiDelay parameterBlock;

  // After Prepare: each slot's samples in order, originals and copies.
  std::array<core::SampleList, kSlotCount> trackSamples;
  uint16_t bitsPerSample = 16;
  uint16_t sampleRate = 44100;

 private:
  // A track block that is read and not kept; false when it did not load.
  template <class Track>
  bool SkipTrack(core::CArchive& archive) {
    auto discarded = std::make_unique<Track>();
    discarded->Serialize(archive);
    return discarded->hasSequence == 1;
  }
  std::vector<core::CSample*> Collect(const CSynth& map, int slot) const;
};

bool COldSongImage::Read(core::CArchive& archive) {
  if (!SkipTrack<tracks::CTrack>(archive)) return false;
  if (!SkipTrack<tracks::CBreakTrack>(archive)) return false;
  for (int s = 0; s < kSlotCount; ++s) {
    tracks[static_cast<size_t>(s)] = std::make_unique<tracks::CTrack>();
    tracks[static_cast<size_t>(s)]->Serialize(archive);
    if (tracks[static_cast<size_t>(s)]->hasSequence != 1) return false;
    directions[static_cast<size_t>(s)] = std::make_unique<tracks::CDirectionTrack>();
    directions[static_cast<size_t>(s)]->Serialize(archive);
    if (directions[static_cast<size_t>(s)]->hasSequence != 1) return false;
  }
  if (!SkipTrack<tracks::CTrack>(archive)) return false;

  uint32_t count = archive.ReadCount();
  for (uint32_t i = 0; i < count; ++i) {
    samples.Add(core::PoolPtr<core::CSample>(archive.ReadObjectOf<core::CSample>()));
  }
  parameterBlock.Serialize(archive);

  for (int k = 0; k < kStoredPictures; ++k) {
    if (!StoredGraphicIsValid(archive)) return false;
  }
  for (int k = 0; k < kButtonPairs + kLightPairs; ++k) {
    if (!StoredGraphicIsValid(archive) || !StoredGraphicIsValid(archive)) return false;
    SkipBytes(archive, kPairTrailerBytes);
  }

  mixName = archive.ReadString();
  extraName = archive.ReadString();
  archive >> tempo >> reservedAfterTempo1 >> reservedAfterTempo2 >> sixteenBit >>
      reservedAfterSixteenBit >> beatsPerBar >> loopBars >> trackGainStep;
  RequireBeatsInBar(beatsPerBar);
  tempo = TempoInRange(tempo);
  return true;
}

// The samples a slot plays, in the order its notes first ask for them: the
// direction sequence, then the main sequence. A note plays on its track's
// channel when the track forces it, else on its own.
std::vector<core::CSample*> COldSongImage::Collect(const CSynth& map, int slot) const {
  std::vector<core::CSample*> found;
  for (tracks::CTrack* track : {static_cast<tracks::CTrack*>(directions[static_cast<size_t>(slot)].get()),
                                tracks[static_cast<size_t>(slot)].get()}) {
    midi::CMemMidiFile& sequence = track->sequence;
    if (sequence.Rewind() != 0) continue;
    int32_t time;
    uint8_t message[3];
    while (sequence.ReadEvent(&time, message) == 0) {
      if ((message[0] & 0xF0) != 0x90) continue;
      int channel = track->forceChannel != 0 ? track->midiChan : message[0] & 0x0F;
      core::CSample* sample = map.SampleFor(channel, message[1]);
      if (sample != nullptr && std::find(found.begin(), found.end(), sample) == found.end()) {
        found.push_back(sample);
      }
    }
    sequence.Rewind();
  }
  return found;
}

void COldSongImage::Prepare() {
  // The originals as read, by index: the slots' lists take them out of
  // `samples` as they go.
  const std::vector<core::CSample*> read(samples.begin(), samples.end());
  const size_t count = read.size();
  for (core::CSample* sample : read) {
    if (sample != nullptr) sample->SetTempoLength(tempo, 480, sixteenBit);
  }
  // A shared index names a sample of the same array with PCM of its own.
  std::vector<long> source(count, -1);
  for (size_t i = 0; i < count; ++i) {
    core::CSample* sample = read[i];
    if (sample == nullptr || sample->sharedIndex == -1) continue;
    long named = sample->sharedIndex;
    if (named < 0 || static_cast<size_t>(named) >= count || static_cast<size_t>(named) == i) continue;
    const core::CSample* namedSample = read[static_cast<size_t>(named)];
    if (namedSample == nullptr || namedSample->sharedIndex != -1) continue;
    sample->SetPcmAddress(*namedSample);
    source[i] = named;
  }

  if (!read.empty() && read.front() != nullptr && read.front()->DataBlock() != nullptr) {
    const core::CSample& first = *read.front();
    uint32_t bits = first.HeaderU32(core::CSample::kBitsOffset);
    uint32_t rate = first.HeaderU32(core::CSample::kRateOffset);
    if (bits != 0 && bits <= std::numeric_limits<uint16_t>::max()) bitsPerSample = static_cast<uint16_t>(bits);
    if (rate != 0 && rate <= std::numeric_limits<uint16_t>::max()) sampleRate = static_cast<uint16_t>(rate);
  }

  CSynth map;
  map.BuildNoteMap(read);
  std::unordered_map<const core::CSample*, size_t> indexOf;
  for (size_t i = 0; i < count; ++i) {
    if (read[i] != nullptr) indexOf.emplace(read[i], i);
  }
  // The slot each original goes to; -1 for none.
  std::vector<int> owner(count, -1);
  std::array<std::vector<core::CSample*>, kSlotCount> played;
  for (int s = 0; s < kSlotCount; ++s) {
    played[static_cast<size_t>(s)] = Collect(map, s);
    for (core::CSample* sample : played[static_cast<size_t>(s)]) {
      int& taken = owner[indexOf.at(sample)];
      if (taken == -1) taken = s;
    }
  }

  for (int s = 0; s < kSlotCount; ++s) {
    core::SampleList& list = trackSamples[static_cast<size_t>(s)];
    // Originals kept as sharing samples, with the original they play.
    std::vector<std::pair<size_t, const core::CSample*>> sharing;
    for (core::CSample* sample : played[static_cast<size_t>(s)]) {
      const size_t i = indexOf.at(sample);
      bool keep = owner[i] == s;
      if (keep && sample->sharedIndex != -1) {
        keep = source[i] >= 0 && owner[static_cast<size_t>(source[i])] == s;
        if (keep) sharing.emplace_back(list.size(), read[static_cast<size_t>(source[i])]);
      }
      if (keep) {
        list.Add(samples.Take(i));
        continue;
      }
      if (owner[i] == s) owner[i] = -1;
      core::PoolPtr<core::CSample> copy(sample->Duplicate(nullptr, 0));
      if (copy == nullptr) throw core::CMemoryException("the pool has no room for a copy of a song's sample");
      copy->sharedIndex = -1;
      list.Add(std::move(copy));
    }
    for (const auto& [at, original] : sharing) {
      auto where = std::find(list.begin(), list.end(), original);
      list[at]->sharedIndex = static_cast<int16_t>(where - list.begin());
    }
  }
}

}  // namespace

void CSong::LoadOldSong(core::CArchive& archive, uint16_t /*fileVersion*/) {
  loaded = 0;
  // The whole old song is made in the song's pool.
  core::CPoolScope scope(homePool);
  COldSongImage image;
  if (!image.Read(archive)) return;
  image.Prepare();

  // Everything that can fail is done; the song changes from here on.
  size_t added = 0;
  for (const auto& list : image.trackSamples) added += list.size();
  songSamples.reserve(songSamples.size() + added);
  std::array<std::unique_ptr<tracks::CTrk>, kSlotCount> made;
  for (int s = 0; s < kSlotCount; ++s) {
    auto track = std::make_unique<tracks::CTrk>();
    track->ClearOwnsPool();
    made[static_cast<size_t>(s)] = std::move(track);
  }
  auto leftOver = std::make_unique<COldSongData>();

  for (int s = 0; s < kSlotCount; ++s) EmptySlot(s);

  static_cast<CSongHeader&>(*this) = image;
  loadedTempo = image.tempo;
  tempoSet = 1;
  parameterBlock = image.parameterBlock;

  for (int s = 0; s < kSlotCount; ++s) {
    const size_t at = static_cast<size_t>(s);
    tracks::CTrk& track = *made[at];
    track.track = std::move(image.tracks[at]);
    track.directionTrack = std::move(image.directions[at]);
    track.samples = std::move(image.trackSamples[at]);
    track.tempo = tempo;
    track.bitsPerSample = image.bitsPerSample;
    track.sampleRate = image.sampleRate;
    track.loaded = 1;
    track.SetName(mixName + std::to_string(s));
    track.key = songKey;
    track.convertedFlag = 1;
    track.SetVolume(kConvertedVolume);
    track.MarkLoaded();
  }
  // The samples no track keeps stay with the song.
  leftOver->samples = std::move(image.samples);
  for (int s = 0; s < kSlotCount; ++s) {
    SlotAt(s).track = std::move(made[static_cast<size_t>(s)]);
    SlotTrack(s).AddSamplesTo(songSamples);
  }
  oldSong = std::move(leftOver);
  if (synth != nullptr) synth->BuildNoteMap(songSamples);

  currentTrack = &SlotTrack(events.CurrentSlot());
  loaded = 1;
  fresh = 0;
  modified = 0;
  sharedPool = 0;
  version = kMixVersion;
}


}  // namespace tavrin::song
