// The song: the player of one mix. It plays its mix document (the slots,
// their track files and placeholders, the stored settings, the recorded
// performance, the eight snapshots; MixDocument.h) with the clock, the
// service pass, the performance events, the recorder, the knobs and the
// synth and panel it is attached to. The song is stored as a mix file (".mix").
#pragma once

#include "core/Object.h"
#include "core/VGlobal.h"
#include "midi/MidiDelay.h"
#include "song/display/PanelSink.h"
#include "song/document/MixDocument.h"
#include "song/document/RecordingHost.h"
#include "song/document/SessionList.h"
#include "song/document/SlotView.h"
#include "song/play/EventHost.h"
#include "song/play/PerformanceEvents.h"
#include "song/play/PlayMidi.h"
#include "song/play/SongClock.h"
#include "song/recording/PerformanceRecorder.h"
#include "song/settings/Preferences.h"
#include "tracks/Track.h"
#include "tracks/Trk.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::song {

class CSynth;

// Shown (titled kTroubleLoadingTitle) when a track named by a mix fails to
// load; the rest of the mix still loads.
inline constexpr std::string_view kTroubleLoadingText = "Trouble loading this track file.";
inline constexpr std::string_view kTroubleLoadingTitle = "Tavrin";
// The mix-size warning; %d is the memory limit in megabytes.
inline constexpr std::string_view kMemoryWarningFormat =
    "WARNING!\nMixes with more than %d Megs of track data\nmay cause performance problems.\n"
    "Setting your graphics card to 256 colors\ngives the most room for track files.";

// The start codes of StartPlayback: the play key (plays at once over a
// basic track or a requested replay, else waits for the first track key),
// a snapshot recall (kStartRecall + 0 to 7: plays at once from the
// snapshot), and the start that waits for the first track key whatever
// the mix holds (recording a performance starts so).
inline constexpr int32_t kStartPlay = kEventPlay;
inline constexpr int32_t kStartRecall = kEventRecallFirst;
inline constexpr int32_t kStartOnFirstKey = kEventNoCode;

// The memory limit of the mix-size warning, in megabytes (half the installed
// memory; start-up sets it). It starts at 31, the limit of the largest
// memory count. Main thread only.
uint32_t MemoryLimit();
void SetMemoryLimit(uint32_t megabytes);
// Whether the mix-size warning has been shown since the program started or
// since ClearMemoryWarning (a new mix). Process-wide; main thread only.
bool MemoryWarningShown();
void ClearMemoryWarning();

// Thread: main thread only, every operation. The song's own objects (the
// document's placeholders and their tracks, the scratch tracks) come from
// the pool current when the song is made, and go back there when it is
// destroyed, whatever pool is current then. Tracks put into slots are
// owned by the song from then on.
//
// Re-entry: a service pass (Service, ServiceAt) runs to its end before
// another may begin. A pass asked for from inside a pass (a panel call, a
// message box's nested loop) or, for Service, while the export runs does
// nothing (a debug build says so in the log). A pass never throws: a
// failure inside it is caught, written to the log once per song, and the
// pass ends there. The run-time state (playing, armed, ending, exporting,
// the tempo-changed mark) changes only through the operations below.
class CSong : public core::CObject,
              public CMixDocument,
              public CSlotView,
              public CEventHost,
              public CRecordingHost {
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

  // The mix file. Storing writes the document (WriteMix). Loading reads versions 27 to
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
  // Puts slot 0 to 15's placeholder back: its track leaves the mix's
  // sample array and goes to taken, or is destroyed when taken is null.
  // modified 1, fresh 0 when the slot held a track; nothing otherwise.
  void RemoveTrack(int slot, std::unique_ptr<tracks::CTrk>* taken = nullptr);
  // Destroys a track taken out of this song.
  void DestroyTrack(std::unique_ptr<tracks::CTrk> track);
  // Locates a track file a mix names (TrackLocator.cpp). Returns whether it
  // was found and sets found to the path to use (empty when not).
  virtual bool FindTrackFile(const std::string& stored, std::string& found);

  CPerformanceEvents& Events() { return events; }
  const CPerformanceEvents& Events() const { return events; }
  CPerformanceRecorder& Recorder() { return recorder; }

  // The millisecond timer of the song clock (the platform's until another
  // is given; not owned).
  void SetClock(CSongClock* clock);

  // Playback. StartPlayback starts it for a start code (kStartPlay,
  // kStartRecall + 0 to 7, kStartOnFirstKey; any other event code waits
  // for the first key too); the requests (Recorder().requests) are set
  // before.
  void StartPlayback(int32_t code);
  // The export's start: replay requested, the exporting mark set, no panel
  // calls, the clock on the export's time line. Returns whether the song
  // plays.
  bool StartExportPlayback();
  // The export's end: the exporting mark cleared and playback ended when
  // it still runs.
  void EndExportPlayback();
  // One service pass at the song clock's time. No-op while stopped, while
  // exporting and inside a pass.
  void Service();
  // One service pass at song time `time` (ticks), the export's step: the
  // queued events, the fill and the tick at that time. No-op while stopped
  // and inside a pass. False when the pass failed (it is logged).
  bool ServiceAt(uint32_t time);
  void ProcessTick(uint32_t time);
  void PrepareTracks();
  // Ends playback now (the stop sequence with the sound card, the tracks
  // off, the modes cleared, the requests dropped).
  void EndPlayback();
  // Releases every voice the synth started (nothing without a synth).
  void ReleaseAllNotes();
  // The export has reached the end of the performance: the song ends, or
  // the replay has passed its last event with no fade or bar wait running.
  bool PerformanceEnded() const;
  // The song time in ticks now, from the clock: the whole ticks of the
  // milliseconds since clockStart at clockRate, 0 to 2^24 - 1, wrapping.
  uint32_t SongTime() const;

  // The user's tempo (SetTempo with show 1): from now on the tempo no
  // longer follows loaded tracks (the tempo-changed mark); a new tempo
  // marks the mix modified.
  void ChangeTempo(float newTempo);
  // ChangeTempo by n beats per minute up or down.
  void TempoUp(float n);
  void TempoDown(float n);
  // Whether the user changed the tempo of this song (ChangeTempo).
  bool TempoChanged() const { return tempoChanged != 0; }
  // The knobs on the current track; each does nothing without one or on a
  // placeholder. A value that changes marks the mix modified.
  void SetTrackPan(int16_t pan);
  void TrackPanUp();
  void TrackPanDown();
  void SetTrackVolume(int16_t volume);
  void TrackVolumeUp(int16_t n);
  void TrackVolumeDown(int16_t n);
  void SetTrackPitch(int16_t semitones);
  void TrackPitchUp(int16_t n);
  void TrackPitchDown(int16_t n);
  void SelectCurrentTrack(int slot);
  // The slot of the current track, or -1 when it is none of the slots'.
  int CurrentTrackSlot() const;
  // "<mixName> / <size> Meg", the size of all track files with one decimal.
  std::string MixInfoText() const;
  // Shows the mix line (MixInfoText), the tempo and no track selected.
  void ShowMixInfo();
  void RefreshPanel();
  void ShowBeat(uint32_t time);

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
  bool IsExporting() const { return exporting != 0; }
  bool IsArmed() const override { return armed != 0; }
  void Disarm() override { armed = 0; }
  // Opens and primes the sound card, puts song time 0 at the timer's now,
  // clears armed and marks a recording started; returns 0.
  uint32_t StartClock() override;
  // The fade-out, the wait for the next bar, or the end at once, by the
  // mix's preferences.
  void BeginEnding(uint32_t time) override;
  float Tempo() const override { return tempo; }
  // Clamps to 1 to 999 (NaN: 1), takes the division from the basic track's
  // sequence and the clock rate from both, keeping the song time.
  void SetTempo(float newTempo, int show) override;
  bool FastPanel() const override;
  void FillMaximum() override;
  void ShowCurrentTrack() override;

  // CRecordingHost.
  bool IsEnding() const override { return ending != 0; }
  bool EndingBegun() const override {
    return ending != 0 || mixVolume.fadeRunning != 0 || downbeatWait != 0;
  }
  void FillNormal() override;
  bool TransposeInForce() const override { return events.Modes().TransposeInForce(); }
  bool PanelOnPlayback() const override;
  PanelSink& Panel() override { return *panel; }

  // The track the knobs act on (a slot's track or placeholder).
  tracks::CTrk* CurrentTrack() { return currentTrack; }
  const tracks::CTrk* CurrentTrack() const { return currentTrack; }
  // The knobs act on slot 0 to 15's track from now on; the current slot of
  // the events and the panel stay as they are (SelectCurrentTrack moves
  // all three).
  void SetKnobTrack(int slot);
  // The knobs act on none of the slots' tracks (slot 0's placeholder).
  void ClearKnobTrack();
  // Ticks per millisecond x 2^32, rounded: the rate the song clock counts
  // with.
  uint64_t ClockRate() const { return clockRate; }
  // The song time of the current or last service pass.
  uint32_t LastTime() const { return lastTime; }

 protected:
  // Plays the messages one pump of a tick gave (the synth's dispatch); a
  // test can watch them here.
  virtual void PlayMessages(const uint8_t* bytes, int count, uint32_t time);

 private:
  void LoadMix(core::CArchive& archive, uint16_t fileVersion);
  // Puts the slot's track back to its placeholder, destroying the track.
  void EmptySlot(int slot);
  void CheckMemory();
  // Reads an older song file (versions 1 and 9) after its version word
  // and converts it into tracks (OldSongFile.cpp).
  void LoadOldSong(core::CArchive& archive, uint16_t fileVersion);
  // The start steps both starts share, up to the clock start.
  void BeginPlayback(int32_t code, bool fromInput);
  // One pass once the time is known.
  void RunPass();
  // The current track when it is a slot's track file, not a placeholder.
  tracks::CTrk* KnobTrack();
  void ShowTempo(float value, int show);

  const CPreferences& globalPreferences;
  // Whether a service pass may begin now (no pass running; for Service,
  // no export either); a debug build logs a refused one.
  bool MayBeginPass(bool exportStep) const;
  void ReportPassFailure(const char* what);

  // Run-time state, changed only by the playback operations.
  int32_t playing = 0;
  int32_t armed = 0;
  int32_t ending = 0;
  int32_t exporting = 0;
  // Set by ChangeTempo: a loaded track no longer sets the tempo.
  int32_t tempoChanged = 0;
  bool inPass = false;
  bool passFailureReported = false;

  // Segment copies of each slot's direction track (the basic track uses
  // slot 0's).
  std::array<core::PoolPtr<tracks::CTrack>, kSlotCount> scratch;
  CPerformanceEvents events;
  CPerformanceRecorder recorder;
  CNullPanelSink nullPanel;
  PanelSink* panel = &nullPanel;
  CSynth* synth = nullptr;
  CSongClock* clock = &SystemClock();
  // Counts RefreshPanel calls for the meters (every third).
  int meterCounter = 0;
  // Timer milliseconds of the last current-track change the panel showed.
  uint32_t trackShownAt = 0;
  bool trackShowPending = false;

  // The track the knobs act on (a slot's track or placeholder).
  tracks::CTrk* currentTrack = nullptr;

  // Song clock: timer milliseconds of song time 0, ticks per millisecond,
  // and the rate the clock counts with (ClockRate).
  uint32_t clockStart = 0;
  float ticksPerMs = 0.0f;
  uint64_t clockRate = 0;
  int32_t division = 480;
  // The song time of the current service pass.
  uint32_t lastTime = 0;
  // The master volume's track step and the fade-out (length 1000 ticks).
  CMixVolume mixVolume;
  uint32_t fadeEnd = 0;
  int32_t downbeatWait = 0;
  uint32_t downbeatTime = 0;
  // What the beat display last showed (0: nothing yet).
  uint32_t lastBeat = 0;
  uint32_t lastBar = 0;
};

}  // namespace tavrin::song
