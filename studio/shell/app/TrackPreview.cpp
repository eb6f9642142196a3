#include "shell/app/TrackPreview.h"

#include "core/Sample.h"
#include "core/VGlobal.h"
#include "mixer/mixer.h"
#include "platform/HostUi.h"
#include "song/play/SongClock.h"
#include "song/play/Synth.h"
#include "tracks/DirectionTrack.h"
#include "tracks/Track.h"
#include "tracks/Trk.h"

#include <SDL.h>

#include <system_error>

namespace tavrin::shell {

namespace {

constexpr uint32_t kTicksPerBeat = 480;
// One engine block is kBlockUnits / kBlockHz milliseconds at both rates
// (64 frames at 44,100 Hz, 32 at 22,050 Hz).
constexpr uint64_t kBlockUnits = 64000;
constexpr uint64_t kBlockHz = 44100;
// How long Stop lets released voices ring out at most.
constexpr uint32_t kRingOutMs = 2000;
// Bytes the sequence may write in one call (3 a message), and the
// rounds of one step when more are due.
constexpr int kMessageRoom = 126;
constexpr int kRounds = 32;

}  // namespace

std::atomic<int> CTrackPreview::threads{0};

uint32_t PreviewTick(uint64_t blocks, uint64_t rate) {
  // Ticks x 2^32 after the blocks, floored, as the export's clock sums
  // them: whole milliseconds at the rate, then the part of one.
  const uint64_t units = blocks * kBlockUnits;
  const uint64_t fixed = units / kBlockHz * rate + units % kBlockHz * rate / kBlockHz;
  return static_cast<uint32_t>(fixed >> 32);
}

CTrackPreview::CTrackPreview(song::CSynth& previewSynth) : synth(previewSynth) {}

CTrackPreview::~CTrackPreview() { Stop(); }

bool CTrackPreview::Start(tracks::CTrk& played, float tempo, bool withThread) {
  Stop();
  if (played.directionTrack == nullptr) return false;
  const tracks::CDirectionTrack& direction = *played.directionTrack;
  // The copy's sequence is built at run time, on the heap like the copy.
  sequence.reset(new (core::HeapPool()) tracks::CTrack);
  sequence->CopySettings(direction);
  sequence->beatsPerBar = direction.beatsPerBar;
  sequence->velocityScale = direction.velocityScale;
  sequence->timeShift = direction.timeShift;
  sequence->swing = direction.swing;
  sequence->CopySequence(direction);
  sequence->sequence.ticksPerBeat = direction.sequence.ticksPerBeat;
  sequence->Rewind(0);
  sequence->playState = tracks::kPlayOn;
  track = &played;

  synth.BuildNoteMap(played.samples);
  for (core::CSample* sample : played.samples) {
    if (sample != nullptr) sample->SetTempoLength(tempo, kTicksPerBeat, 1);
  }
  rate = tempo > 0.0f ? song::ClockRate(static_cast<int32_t>(kTicksPerBeat), tempo) : 0;
  blocksPlayed = 0;
  tick = 0;
  savedVolume = synth.MasterVolume();
  synth.SetMasterVolume(1.0f);
  synth.OpenSoundCard();
  running = true;
  started = true;
  threaded = withThread;
  if (!withThread) return true;
  ++threads;
  try {
    thread = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    --threads;
    Stop();
    platform::Host().ShowMessage(kNoPlaybackThreadText, kInternalErrorTitle);
    return false;
  }
  return true;
}

void CTrackPreview::Stop() {
  if (!started) return;
  running = false;
  if (thread.joinable()) {
    thread.join();
    --threads;
  }
  // The notes the sequence left sounding are released rather than played
  // to their ends, so that a long sound does not hold the dialog.
  synth.AllNotesOff();
  const uint32_t begun = SDL_GetTicks();
  while (synth.ActiveVoices() > 0 && SDL_GetTicks() - begun < kRingOutMs) {
    if (synth.FillNormal() == 0) SDL_Delay(1);
  }
  synth.CloseSoundCard();
  synth.SetMasterVolume(savedVolume);
  sequence.reset();
  track = nullptr;
  threaded = false;
  started = false;
}

void CTrackPreview::Run() {
  while (Step() != 0) {
  }
  MixerFillDS(kPreviewFillBlocks, kPreviewAheadBlocks);
}

int CTrackPreview::Step() {
  if (!running) return 0;
  const uint32_t written = MixerFillDS(kPreviewFillBlocks, kPreviewAheadBlocks);
  blocksPlayed += written;
  tick = PreviewTick(blocksPlayed, rate);
  PlayDue();
  // Nothing was due at the card: the next block is a millisecond away.
  if (written == 0 && threaded) SDL_Delay(1);
  return 1;
}

void CTrackPreview::PlayDue() {
  uint8_t buffer[kMessageRoom + 3] = {};
  for (int round = 0; round < kRounds; ++round) {
    int length = 0;
    const int16_t result = sequence->GetEvents(tick, buffer, kMessageRoom, length);
    for (int p = 0; p + 3 <= length; p += 3) {
      const uint8_t status = buffer[p];
      const int channel = status & 0x0F;
      if (status >= 0x90 && status <= 0x9F) {
        synth.NoteOn(channel, buffer[p + 1], buffer[p + 2], 0, tick);
      } else if (status >= 0x80 && status <= 0x8F) {
        synth.NoteOff(channel, buffer[p + 1], buffer[p + 2], tick);
      }
    }
    if (result <= 0 || length <= kMessageRoom) return;
  }
}

}  // namespace tavrin::shell
