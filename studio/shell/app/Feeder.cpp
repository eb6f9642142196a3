/*
 * Plays a song on a thread of its own and keeps it apart from the window thread. Start hands the
 * song over; from then on the window thread reaches it only through Push, and Run applies the
 * queued commands before each service pass. Back the other way go a snapshot of the panel, a few
 * atomics, and rings of log lines and messages, which DrainLog and ShowPosted empty. When Run sets
 * parked, the song can come back: TakeBack joins the thread and attaches the real panel, and Stop
 * forces the same at once. Until TakeBack succeeds, the song belongs to the thread.
 */
#include "shell/app/Feeder.h"

#include "mixer/mixer.h"
#include "platform/HostUi.h"
#include "platform/Log.h"
#include "shell/controller/MidiTranslator.h"
#include "song/play/Song.h"
#include "song/play/Synth.h"

#include <SDL.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace tavrin::shell {

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// The feeder whose thread this is, for its log sink.
thread_local CFeeder* postingFeeder = nullptr;

}  // namespace

// Carries out one queued command on the thread that owns the song. A knob command is dropped when
// no runner was given.
void RunSongCommand(song::CSong& song, song::PanelSink& panel, const CSongCommand& command,
                    KnobRunner knobs) {
  using Kind = CSongCommand::Kind;
  const auto steps = static_cast<int16_t>(command.value);
  switch (command.kind) {
    case Kind::Event: song.Events().QueueEvent(command.code, command.value); break;
    case Kind::Knob:
      if (knobs != nullptr) knobs(song, panel, command.code, command.tempoMode, command.pitchMode);
      break;
    case Kind::SelectTrack: song.SelectCurrentTrack(command.value); break;
    case Kind::DragTempo:
      // Compares whole beats only: at a tempo of 120.6 a drag to 120 changes nothing, so the
      // fraction is kept and the mix isn't marked as modified.
      if (command.value != static_cast<int>(std::trunc(song.Tempo()))) {
        song.SetTempo(static_cast<float>(command.value), 1);
        song.MarkModified();
      }
      break;
    case Kind::DragPan: song.SetTrackPan(steps); break;
    case Kind::DragVolume: song.SetTrackVolume(steps); break;
    case Kind::DragPitch: song.SetTrackPitch(steps); break;
    case Kind::VolumeUp: song.TrackVolumeUp(steps); break;
    case Kind::VolumeDown: song.TrackVolumeDown(steps); break;
    case Kind::PanUp: song.TrackPanUp(); break;
    case Kind::PanDown: song.TrackPanDown(); break;
    case Kind::TempoUp: song.TempoUp(static_cast<float>(command.value)); break;
    case Kind::TempoDown: song.TempoDown(static_cast<float>(command.value)); break;
    case Kind::Controller: {
      CMidiAction action;
      action.kind = CMidiAction::Kind::knob;
      action.knob = static_cast<MidiTarget>(command.code);
      // A controller command carries its absolute flag in tempoMode and its target in code.
      // ControllerCommand packs them this way, so the two must change together.
      action.absolute = command.tempoMode;
      action.value = command.value;
      TurnKnob(song, action);
      break;
    }
  }
}

CSongCommand ControllerCommand(const CMidiAction& action) {
  CSongCommand command;
  if (action.kind == CMidiAction::Kind::knob) {
    command.kind = CSongCommand::Kind::Controller;
    command.code = static_cast<int32_t>(action.knob);
    command.value = action.value;
    command.tempoMode = action.absolute;
  } else {
    command.kind = CSongCommand::Kind::Event;
    command.code = action.code;
    command.value = action.state;
  }
  return command;
}

// The feeding thread's host UI: a message is copied into the feeder's ring
// for the window thread and answered at once with its safe answer; the
// wait cursor, progress bars and file dialogs do nothing.
class CFeeder::CPostingHost final : public platform::HostUi {
 public:
  explicit CPostingHost(CFeeder& owner) : feeder(owner) {}
  platform::MessageAnswer ShowMessage(std::string_view text, std::string_view title,
                                      platform::MessageButtons buttons) override {
    CMessage message;
    message.buttons = static_cast<uint8_t>(buttons);
    // One byte less than the buffer, because ShowPosted reads the text up to a terminating zero;
    // longer texts are cut.
    const size_t textBytes = std::min(text.size(), sizeof message.text - 1);
    std::memcpy(message.text, text.data(), textBytes);
    const size_t titleBytes = std::min(title.size(), sizeof message.title - 1);
    std::memcpy(message.title, title.data(), titleBytes);
    // A full ring loses the message and counts it, since the feeding thread must not wait for the
    // window.
    if (!feeder.messages.Push(message)) {
      feeder.droppedMessages.fetch_add(1, std::memory_order_relaxed);
    }
    // The answer can't wait for the user, so a question is taken as No and anything beyond plain
    // Ok or YesNo as Cancel.
    switch (buttons) {
      case platform::MessageButtons::Ok: return platform::MessageAnswer::Ok;
      case platform::MessageButtons::YesNo: return platform::MessageAnswer::No;
      default: return platform::MessageAnswer::Cancel;
    }
  }
  void SetWaitCursor(bool) override {}
  platform::ProgressId CreateProgressBar(const platform::ProgressBarSpec&) override { return 0; }
  void StepProgressBar(platform::ProgressId) override {}
  void RemoveProgressBar(platform::ProgressId) override {}

 protected:
  platform::FileDialogResult ShowFileDialog(const platform::FileDialogRequest&) override {
    return {};
  }

 private:
  CFeeder& feeder;
};

CFeeder::CFeeder(song::CSynth& feedSynth)
    : synth(feedSynth), postingHost(std::make_unique<CPostingHost>(*this)) {}

CFeeder::~CFeeder() { Stop(); }

bool CFeeder::Start(song::CSong& played, song::PanelSink* panel, int32_t code) {
  // Refuses while an earlier song has not been taken back, even if its thread has already parked.
  if (song != nullptr) return false;
  song = &played;
  realPanel = panel;
  parked.store(false, std::memory_order_relaxed);
  halt.store(false, std::memory_order_relaxed);
  performanceEnded.store(false, std::memory_order_relaxed);
  bankInForce.store(false, std::memory_order_relaxed);
  songTime.store(0, std::memory_order_relaxed);
  // Whatever was left from a playback before goes with it.
  while (commands.Pop()) {
  }
  snapshot.SetSong(&played);
  // From here the song draws into the snapshot, so the thread never touches the real panel.
  played.Attach(&snapshot, &synth);
  // The thread's start orders everything above before its first step.
  thread = std::thread([this, code] { Run(code); });
  return true;
}

// Returns false, without waiting, while the thread still runs, so it can be asked again and again.
// After parking, the join has only the thread's last few steps to wait for.
bool CFeeder::TakeBack() {
  if (song == nullptr || !Parked()) return false;
  if (thread.joinable()) thread.join();
  song->Attach(realPanel, &synth);
  snapshot.SetSong(nullptr);
  // The panel gets the final state the thread published. Messages still in their ring stay there
  // for ShowPosted.
  if (realPanel != nullptr) snapshot.Apply(*realPanel);
  DrainLog();
  song = nullptr;
  realPanel = nullptr;
  return true;
}

void CFeeder::Stop() {
  if (song == nullptr) return;
  halt.store(true, std::memory_order_release);
  // Blocks until Run has seen halt, which it checks once per pass, and has finished its closing
  // steps. If playback had already ended by itself this returns at once.
  parked.wait(false, std::memory_order_acquire);
  TakeBack();
}

bool CFeeder::Push(const CSongCommand& command) {
  // Never waits: with the queue full the command is lost and counted, and the caller learns it
  // from the result.
  if (commands.Push(command)) return true;
  ++droppedCommands;
  return false;
}

void CFeeder::PostLine(std::string_view text) {
  // The log sink is a plain function without an object, so the feeder is found through the
  // thread's own pointer; on any other thread the line is dropped.
  CFeeder* feeder = postingFeeder;
  if (feeder == nullptr) return;
  CLine line;
  // The length travels with the line, so the text may fill the whole buffer without a terminating
  // zero.
  line.bytes = static_cast<uint16_t>(std::min(text.size(), sizeof line.text));
  std::memcpy(line.text, text.data(), line.bytes);
  if (!feeder->lines.Push(line)) feeder->droppedLines.fetch_add(1, std::memory_order_relaxed);
}

void CFeeder::DrainLog() {
  while (std::optional<CLine> line = lines.Pop()) {
    platform::WriteLog(std::string_view(line->text, line->bytes));
  }
}

void CFeeder::ShowPosted() {
  while (std::optional<CMessage> message = messages.Pop()) {
    platform::Host().ShowMessage(message->text, message->title,
                                 static_cast<platform::MessageButtons>(message->buttons));
  }
}

CFeedingFigures CFeeder::Figures() const {
  CFeedingFigures all = figures;
  all.droppedCommands = droppedCommands;
  all.droppedLines = droppedLines.load(std::memory_order_relaxed);
  all.droppedMessages = droppedMessages.load(std::memory_order_relaxed);
  return all;
}

void CFeeder::Drain() {
  while (std::optional<CSongCommand> command = commands.Pop()) {
    RunSongCommand(*song, snapshot, *command, knobRunner);
  }
}

void CFeeder::Run(int32_t code) {
  song::CSong& played = *song;
  // Named for the system's tools (top -H, a debugger).
  pthread_setname_np(pthread_self(), "studio-feeding");
  // The pointer, log sink and host must be in place before StartPlayback, so that whatever it logs
  // or shows already goes through the rings.
  postingFeeder = this;
  const platform::LogSink previousSink = platform::SetThreadLogSink(&CFeeder::PostLine);
  platform::HostUi* previousHost = platform::SetThreadHost(postingHost.get());
  const Clock::time_point began = Clock::now();
  played.StartPlayback(code);
  bool cardOpened = false;
  // The card may open in StartPlayback or only in a later pass, so this is called after both. The
  // first time it finds the card open it notes the chunk size and device, and after that it does
  // nothing.
  auto noteCard = [&] {
    if (cardOpened || !synth.SoundCardOpen()) return;
    cardOpened = true;
    figures.chunkFrames = MixerChunkFrames();
    if (deviceNamer != nullptr) figures.device = deviceNamer();
  };
  noteCard();
  while (played.IsPlaying()) {
    // Commands go in before the pass, so that this pass already plays with them.
    Drain();
    if (halt.load(std::memory_order_acquire)) {
      // At once, without the ending's ring-out.
      synth.CloseSoundCard();
      played.EndPlayback();
      break;
    }
    // The passes that start the clock (priming the card) and end playback
    // (letting voices ring out) wait by design; the others are timed.
    const bool running = !played.IsArmed();
    const Clock::time_point begin = Clock::now();
    played.Service();
    const Clock::time_point end = Clock::now();
    ++figures.passes;
    noteCard();
    // The state before the pass and after it must both be normal playing, which keeps the starting
    // and the ending pass out of the figure.
    if (running && played.IsPlaying()) {
      figures.slowestPassMs = std::max(figures.slowestPassMs, MillisecondsBetween(begin, end));
    }
    // The window thread reads these copies instead of asking the song, which may be in the middle
    // of a pass.
    bankInForce.store(played.Events().Modes().BankInForce(), std::memory_order_relaxed);
    performanceEnded.store(played.PerformanceEnded(), std::memory_order_relaxed);
    songTime.store(played.LastTime(), std::memory_order_relaxed);
    snapshot.Publish();
    if (afterPass != nullptr) afterPass(afterPassContext);
    // The pass may have ended playback; waiting for the device would then only delay parking.
    if (!played.IsPlaying()) break;
    const uint32_t wait = synth.FeedWaitMicroseconds();
    const Clock::time_point slept = Clock::now();
    const uint32_t lateUs = MixerWaitDevice(wait);
    const Clock::time_point woke = Clock::now();
    if (running && played.IsPlaying()) {
      const double lateMs = static_cast<double>(lateUs) / 1000.0;
      figures.longestWaitMs = std::max(figures.longestWaitMs, MillisecondsBetween(slept, woke));
      figures.slowestWakeMs = std::max(figures.slowestWakeMs, lateMs);
      // A wake that came at or after the deadline was the deadline's.
      if (MillisecondsBetween(slept, woke) * 1000.0 >= static_cast<double>(wait)) {
        figures.slowestDeadlineWakeMs = std::max(figures.slowestDeadlineWakeMs, lateMs);
      }
    }
  }
  // The engine counts per opening of the card, and keeps the counts until
  // the next opening.
  if (cardOpened) {
    uint32_t behind = 0;
    figures.lateFills += MixerLateFills(&behind);
    figures.behindFills += behind;
  }
  // Set here whatever the song last reported, so a halted playback counts as ended too.
  performanceEnded.store(true, std::memory_order_relaxed);
  songTime.store(played.LastTime(), std::memory_order_relaxed);
  snapshot.Publish();
  ++figures.playbacks;
  figures.playingMs += static_cast<uint64_t>(MillisecondsBetween(began, Clock::now()));
  // Undone in the reverse order of the setup and before parking, while the feeder is sure to exist
  // still.
  platform::SetThreadHost(previousHost);
  platform::SetThreadLogSink(previousSink);
  postingFeeder = nullptr;
  // SDL keeps per-thread data (its error text) for a thread it did not
  // make until that thread lets it go.
  SDL_TLSCleanup();
  // This must come after every use of the song, the figures and the snapshot, because the window
  // thread may take the song back at once. The release store makes all earlier writes visible to
  // whoever sees parked set, and the notify wakes a waiting Stop.
  parked.store(true, std::memory_order_release);
  parked.notify_all();
}

}  // namespace tavrin::shell
