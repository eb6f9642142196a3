// The feeding thread: while a song plays, its service passes run on a
// thread of the program's own, woken by the sound device's consumption
// (MixerWaitDevice: SDL's callback posts a semaphore after each chunk it
// takes; the null device keeps time by its clock), so no frame, dialog or
// file work of the window thread delays a fill.
//
// Ownership: the window thread (or the headless verb's main thread) owns
// the song, the synth and the engine while the song is stopped. Start
// hands them over: the feeding thread starts the playback (opening the
// card, priming it, raising itself with platform::BeginFeeding through the
// synth) and owns them until the song has stopped; then it parks (ends)
// and says so (Parked), and only TakeBack gives them back. The window may
// wait for the feeding side (Stop); the feeding side never waits for the
// window.
//
// What crosses while the feeding side owns the song, each one way:
// - commands in (Push): a bounded lock-free queue of plain values
//   (core::CSpscRing), drained at the start of every pass; a push on a
//   full queue is dropped and counted;
// - a halt in (Stop): one atomic flag, never dropped;
// - the panel out: a snapshot sink (song::CSnapshotPanel) published after
//   every pass, applied to the real panel by ApplyPanel;
// - a few atomics out: the bank in force, the replay's end, the song time;
// - log lines out: WriteLog on the feeding thread posts them into a ring
//   of fixed-size lines, written by DrainLog on the window thread;
// - messages out: platform::Host() on the feeding thread is a host that
//   posts a message into a ring of fixed-size messages and answers at once
//   with its safe answer (Ok, No, Cancel); ShowPosted shows them on the
//   window thread.
#pragma once

#include "core/SpscRing.h"
#include "song/play/SnapshotPanel.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace tavrin::platform {
class HostUi;
}

namespace tavrin::song {
class CSong;
class CSynth;
class PanelSink;
}  // namespace tavrin::song

namespace tavrin::shell {

struct CMidiAction;

// One input for a playing song, as plain values.
struct CSongCommand {
  enum class Kind : uint8_t {
    // The song's event queue gets (code, value): a key's code and state.
    Event,
    // A knob key (code) with the knobs' modes as the window's panel shows
    // them (RunKnobAction).
    Knob,
    // The current track becomes slot `value`.
    SelectTrack,
    // A dragged knob's value: tempo (whole beats), the current track's
    // pan, volume or pitch.
    DragTempo,
    DragPan,
    DragVolume,
    DragPitch,
    // The random player's knob turns: by `value` steps.
    VolumeUp,
    VolumeDown,
    PanUp,
    PanDown,
    TempoUp,
    TempoDown,
    // A controller's knob (shell/controller's TurnKnob): `code` its
    // MidiTarget, `value` the value to set or the steps to turn it,
    // `tempoMode` set when the value is absolute.
    Controller,
  };
  Kind kind = Kind::Event;
  int32_t code = 0;
  int32_t value = 0;
  bool tempoMode = false;
  bool pitchMode = false;
};

// What a controller's action becomes: a key's code and state as an Event,
// a knob as a Controller command.
CSongCommand ControllerCommand(const CMidiAction& action);

// What a Knob command runs (the window's knob keys; see CStudioInput).
using KnobRunner = void (*)(song::CSong& song, song::PanelSink& panel, int code, bool tempoMode,
                            bool pitchMode);

// Runs one command on the song, on its owner's thread, showing on `panel`;
// a Knob command through `knobs` (nothing when null).
void RunSongCommand(song::CSong& song, song::PanelSink& panel, const CSongCommand& command,
                    KnobRunner knobs);

// What the feeding side measured, over every playback it ran.
struct CFeedingFigures {
  uint64_t playbacks = 0;
  uint64_t passes = 0;
  // Milliseconds from each playback's start to its park.
  uint64_t playingMs = 0;
  // The engine's counts of each playback's card opening.
  uint32_t lateFills = 0;
  uint32_t behindFills = 0;
  // The slowest pass of a running clock (not the priming nor the ring-out,
  // which wait by design), the longest wait between passes, and the
  // slowest wake-up: the time from what ended a wait (the device's take,
  // or the deadline) to running; of those, the slowest after a deadline.
  double slowestPassMs = 0;
  double longestWaitMs = 0;
  double slowestWakeMs = 0;
  double slowestDeadlineWakeMs = 0;
  // The sound device of the last playback, as deviceNamer said it once
  // the card was open (empty: never open, or no namer).
  std::string device;
  uint32_t chunkFrames = 0;
  // Commands dropped on a full queue, log lines and messages dropped on a
  // full ring.
  uint64_t droppedCommands = 0;
  uint64_t droppedLines = 0;
  uint64_t droppedMessages = 0;
};

class CFeeder {
 public:
  static constexpr size_t kQueueCapacity = 256;

  explicit CFeeder(song::CSynth& synth);
  // Stops a playback still fed and takes the song back.
  ~CFeeder();
  CFeeder(const CFeeder&) = delete;
  CFeeder& operator=(const CFeeder&) = delete;

  // Window thread, the song stopped: hands the song over and starts the
  // feeding thread, which attaches it to the snapshot sink, starts its
  // playback with `code` (song::CSong::StartPlayback) and feeds it until
  // it stops. `panel` is the real sink it goes back to (null: none).
  // False, and nothing done, while a song is already handed over.
  bool Start(song::CSong& song, song::PanelSink* panel, int32_t code);
  // Window thread: a song is handed over and not yet taken back.
  bool Feeding() const { return song != nullptr; }
  // Either thread: the feeding side has parked (the song stopped); the
  // song waits for TakeBack.
  bool Parked() const { return parked.load(std::memory_order_acquire); }
  // Window thread: once parked, joins the thread, attaches the song to
  // its real panel again and applies the last snapshot to it; then the
  // window owns the song. False (nothing done) before the park.
  bool TakeBack();
  // Window thread: ends the playback at once (the card closed without the
  // ending's ring-out), waits for the park and takes the song back.
  // Nothing while no song is handed over.
  void Stop();

  // Window thread: queues a command for the next pass; false when the
  // queue is full (the command is dropped and counted).
  bool Push(const CSongCommand& command);
  // Window thread: applies what the feeding side published since the
  // last call to `real`; whether anything was applied.
  bool ApplyPanel(song::PanelSink& real) { return snapshot.Apply(real); }
  // Window thread: writes the lines the feeding side posted.
  void DrainLog();
  // Window thread, outside a pass and a modal loop's step: shows the
  // messages the feeding side posted, in turn, through platform::Host().
  void ShowPosted();

  // As of the last pass: the bank in force, the replay ended (the song's
  // PerformanceEnded), the song time in ticks.
  bool BankInForce() const { return bankInForce.load(std::memory_order_relaxed); }
  bool PerformanceEnded() const { return performanceEnded.load(std::memory_order_relaxed); }
  uint32_t SongTime() const { return songTime.load(std::memory_order_relaxed); }

  // Window thread, while nothing is handed over (or parked): the figures.
  CFeedingFigures Figures() const;

  // What Knob commands run; set before Start.
  KnobRunner knobRunner = nullptr;
  // Names the sound device; called on the feeding thread once a playback's
  // card is open (not in a pass).
  std::string (*deviceNamer)() = nullptr;

  // Tests: runs on the feeding thread at the end of every pass, after the
  // snapshot is published (a stall there delays the next fill).
  void (*afterPass)(void* context) = nullptr;
  void* afterPassContext = nullptr;

 private:
  struct CLine {
    uint16_t bytes = 0;
    char text[510] = {};
  };
  struct CMessage {
    uint8_t buttons = 0;
    char text[512] = {};
    char title[64] = {};
  };
  class CPostingHost;
  static void PostLine(std::string_view line);
  void Run(int32_t code);
  void Drain();

  song::CSynth& synth;
  // Set while handed over; only the window thread writes it.
  song::CSong* song = nullptr;
  song::PanelSink* realPanel = nullptr;
  std::thread thread;
  song::CSnapshotPanel snapshot;
  core::CSpscRing<CSongCommand, kQueueCapacity> commands;
  core::CSpscRing<CLine, 32> lines;
  core::CSpscRing<CMessage, 4> messages;
  std::unique_ptr<platform::HostUi> postingHost;
  std::atomic<bool> parked{false};
  std::atomic<bool> halt{false};
  std::atomic<bool> bankInForce{false};
  std::atomic<bool> performanceEnded{false};
  std::atomic<uint32_t> songTime{0};
  std::atomic<uint64_t> droppedLines{0};
  std::atomic<uint64_t> droppedMessages{0};
  // Written by the feeding thread while it runs, read after the park.
  CFeedingFigures figures;
  uint64_t droppedCommands = 0;
};

}  // namespace tavrin::shell
