// The song: one mix. Sixteen track slots and the basic track, each always
// holding a track file (an empty slot its own placeholder), the mix's
// tempo, key and names, the performance events with their eight snapshots,
// the recorded performance, the song parameter block and the mix's copy of
// the preferences. The song stores itself as a mix file (".mix").
#pragma once

#include "core/Object.h"
#include "core/VGlobal.h"
#include "midi/MidiDelay.h"
#include "song/EventHost.h"
#include "song/PanelSink.h"
#include "song/PerformanceEvents.h"
#include "song/Preferences.h"
#include "song/SessionList.h"
#include "song/SlotView.h"
#include "tracks/Track.h"
#include "tracks/Trk.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::song {

class CSynth;

// The mix file version written; 27 to 30 are read here (1 and 9 are the
// older song files).
inline constexpr uint16_t kMixVersion = 30;
inline constexpr uint16_t kOldestMixVersion = 27;
inline constexpr std::string_view kEmptyTrackName = "Empty Track";
// Shown (titled kTroubleLoadingTitle) when a track named by a mix fails to
// load; the rest of the mix still loads.
inline constexpr std::string_view kTroubleLoadingText = "Trouble loading this track file.";
inline constexpr std::string_view kTroubleLoadingTitle = "Tavrin";
// The mix-size warning; %d is the memory limit in megabytes.
inline constexpr std::string_view kMemoryWarningFormat =
    "WARNING!\nMixes with more than %d Megs of track data\nmay cause performance problems.\n"
    "Setting your graphics card to 256 colors\ngives the most room for track files.";

// The memory limit of the mix-size warning, in megabytes (half the installed
// memory; start-up sets it). It starts at 31, the limit of the largest
// memory count. Main thread only.
uint32_t MemoryLimit();
void SetMemoryLimit(uint32_t megabytes);
// Whether the mix-size warning has been shown since the program started or
// since ClearMemoryWarning (a new mix). Process-wide; main thread only.
bool MemoryWarningShown();
void ClearMemoryWarning();

// Main thread only. The song's own objects (placeholders, their tracks, the
// scratch tracks) come from the pool current when the song is made, and go
// back there when it is destroyed, whatever pool is current then. Tracks put
// into slots are owned by the song from then on.
class CSong : public core::CObject, public CSlotView, public CEventHost {
 public:
  static const core::CRuntimeClass runtimeClass;

  // A new song with the mix's copy of globalPreferences; the song keeps a
  // reference to them (a mix read takes their directories). Every slot and
  // the basic track hold their placeholders; the snapshots are the initial
  // ones; the parameter block has the song's settings.
  explicit CSong(const CPreferences& globalPreferences);
  ~CSong() override;
  CSong(const CSong&) = delete;
  CSong& operator=(const CSong&) = delete;

  const core::CRuntimeClass* GetRuntimeClass() const override { return &runtimeClass; }

  // The mix file. Storing writes version 30. Loading reads versions 27 to
  // 30 (any other version: a bad-schema archive error; 1 and 9 are read by
  // the older song reader). A load first reads every byte of the mix into a
  // staging image, so a file that is cut short or malformed raises the
  // archive's exception and leaves the song exactly as it was. Only then are
  // the named track files located and loaded (a track that is not found
  // leaves its slot as it was; one that fails to load shows
  // kTroubleLoadingText and leaves its slot empty) and the whole image
  // installed. mixDirectory becomes openDirectory. A memory exception while
  // loading the tracks releases them and leaves the song as it was.
  void Serialize(core::CArchive& archive) override;

  // Puts track into slot 0 to 15 and takes ownership of it. The slot's
  // previous track leaves the mix's sample array; it is destroyed (and the
  // placeholder comes back before the new track goes in) unless previous is
  // given, which then receives it (null when the slot held its
  // placeholder). The pan becomes the slot's default pan with Auto Panning
  // on in the mix's preferences, else the track's own. The first track with
  // a key sets the song's key, the first with a tempo above 0 the tempo
  // (SetTempo with show 1) and loadedTempo, each once per mix and never
  // over a tempo or key set by a mix read. modified 1, fresh 0; the track
  // takes the slot as its channel and adds its samples to songSamples. The
  // memory check may show the mix-size warning. Returns 0, or -1 (and
  // nothing changes) for a null track or a slot out of range.
  int InstallTrack(std::unique_ptr<tracks::CTrk> track, int slot,
                   std::unique_ptr<tracks::CTrk>* previous = nullptr);
  // The basic track and every slot hold their placeholders.
  bool AllSlotsEmpty() const;
  bool IsPlaceholder(int slot) const;
  // Slot 0 to 15, or kBasicTrack: the track file in it (its placeholder
  // when empty).
  tracks::CTrk& SlotTrack(int slot);
  const tracks::CTrk& SlotTrack(int slot) const;
  tracks::CTrk& Placeholder(int slot);
  // mixDirectory := path up to and including its last '/' or '\' (empty
  // when it has neither).
  void SetMixDirectoryFrom(const std::string& path);
  // Locates a track file a mix names: the stored path when a file of that
  // name opens, else the path with every '\' turned into '/'. Returns
  // whether it was found and sets found to the path to use.
  virtual bool FindTrackFile(const std::string& stored, std::string& found);

  CPerformanceEvents& Events() { return events; }
  const CPerformanceEvents& Events() const { return events; }
  CSessionList& Performance() { return *performance; }
  const CSessionList& Performance() const { return *performance; }

  // Where the song puts what it shows (a null sink until attached) and the
  // synth that plays it (none until attached). Not owned.
  void Attach(PanelSink* sink, CSynth* songSynth);

  // CSlotView.
  tracks::CDirectionTrack& DirectionTrack(int slot) override;
  tracks::CTrack& MainTrack(int slot) override;
  tracks::CTrack& ScratchTrack(int slot) override;
  int16_t KeyOffset(int slot) const override;
  int16_t Volume(int slot) const override;
  void SetVolume(int slot, int16_t value) override;
  int16_t Pan(int slot) const override;
  void SetPan(int slot, int16_t value) override;
  int16_t Pitch(int slot) const override;
  void SetPitch(int slot, int16_t semitones) override;

  // CEventHost. A stopped song answers not playing and not armed; the
  // performance events call the rest only while it plays.
  bool IsPlaying() const override { return playing != 0; }
  bool IsArmed() const override { return armed != 0; }
  void Disarm() override { armed = 0; }
  // Puts song time 0 at the timer's now and clears armed; returns 0.
  uint32_t StartClock() override;
  // Ends at once: ending := 1.
  void BeginEnding(uint32_t time) override;
  float Tempo() const override { return tempo; }
  // Clamps to 1 to 999 (NaN: 1), takes the division from the basic track's
  // sequence and the clock rate from both, keeping the song time.
  void SetTempo(float newTempo, int show) override;
  bool FastPanel() const override;
  void FillMaximum() override;
  void ShowCurrentTrack() override;

  // Stored in the mix file.
  uint16_t version = kMixVersion;
  std::string mixName = "Untitled Mix";
  std::string extraName = "unnamed";
  // Ends in a separator.
  std::string mixDirectory;
  std::string savePath;
  // Beats per minute.
  float tempo = 120.0f;
  float loadedTempo = 120.0f;
  uint16_t ticksPerBeat = 480;
  // 0 = none, 1 to 12.
  int16_t songKey = 0;
  int32_t tempoSet = 0;
  int32_t keySet = 0;
  uint8_t sixteenBit = 1;
  uint16_t beatsPerBar = 4;
  // Bars the basic track's direction sequence loops over; 0 = no loop.
  uint16_t loopBars = 0;
  float trackGainStep = 0.0f;
  uint8_t storedByte1 = 0;
  uint8_t storedByte2 = 0;
  uint8_t storedByte4 = 1;
  uint8_t storedByte5 = 80;
  uint8_t storedByte6 = 63;
  // 1: the mix's track files lie in mixDirectory under their file names.
  int32_t tracksRelative = 0;
  midi::CMidiDelay parameterBlock;
  CPreferences preferences;
  uint32_t trailerValue1 = 65535;
  uint16_t trailerValue2 = 65535;
  int32_t trailerValue4 = -1;

  // Every sample of every slot track (null entries where tracks left); the
  // synth's note map is built from it. Not owned.
  std::vector<core::CSample*> songSamples;
  // The track the knobs act on (a slot's track or placeholder).
  tracks::CTrk* currentTrack = nullptr;

  // 1 when the last mix read completed.
  int32_t loaded = 0;
  // 1 until a track is first installed or a mix is read.
  int32_t fresh = 1;
  int32_t modified = 0;
  // 1: tracks loaded for this song live in the current pool, not their own.
  int32_t sharedPool = 0;
  // The directory the mix being read is opened from (set by the opener);
  // a mix read makes it the mixDirectory.
  std::string openDirectory;

  // Run-time state.
  int32_t playing = 0;
  int32_t armed = 0;
  int32_t ending = 0;
  int32_t exporting = 0;
  // Song clock: timer milliseconds of song time 0, ticks per millisecond,
  // and round(ticks per millisecond x 256).
  uint32_t clockStart = 0;
  float ticksPerMs = 0.0f;
  int32_t clockRate = 0;
  int32_t division = 480;
  // Set by TempoUp and TempoDown: a loaded track no longer sets the tempo.
  int32_t tempoChanged = 0;

 private:
  struct CSlot {
    std::unique_ptr<tracks::CTrk> placeholder;
    // Null while the slot holds its placeholder.
    std::unique_ptr<tracks::CTrk> track;
  };

  // The song time in ticks now, from the clock.
  uint32_t SongTime() const;
  CSlot& SlotAt(int slot);
  const CSlot& SlotAt(int slot) const;
  static std::unique_ptr<tracks::CTrk> MakePlaceholder();
  void StoreMix(core::CArchive& archive);
  void LoadMix(core::CArchive& archive, uint16_t fileVersion);
  // Puts the slot's track back to its placeholder, destroying the track.
  void EmptySlot(int slot);
  void CheckMemory();

  const CPreferences& globalPreferences;
  // The pool the song's own objects came from.
  core::CVGlobal& homePool;
  std::array<CSlot, kSlotCount + 1> slots;
  // Segment copies of each slot's direction track (the basic track uses
  // slot 0's).
  std::array<tracks::CTrack*, kSlotCount> scratch{};
  CPerformanceEvents events;
  std::unique_ptr<CSessionList> performance;
  CNullPanelSink nullPanel;
  PanelSink* panel = &nullPanel;
  CSynth* synth = nullptr;
};

}  // namespace tavrin::song
