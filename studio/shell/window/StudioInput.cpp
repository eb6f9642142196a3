/*
 * Routes the studio's input by the screen on show: the mixing studio and quit screen, the main
 * menu, or the recording studio. In the mixing studio, keys, mouse and controller buttons mostly
 * end in CodeDown and CodeUp. While a feeder runs the song on another thread, codes, knob steps
 * and drag values are pushed to it as CSongCommand; otherwise they act on the song here. Route
 * first calls SyncFeeder, which takes back a parked song and replays the events held since the
 * stop key, so input keeps its order.
 */
#include "shell/window/StudioInput.h"

#include "panel/PanelTables.h"
#include "panel/SongUI.h"
#include "platform/HostUi.h"
#include "platform/VirtualKeys.h"
#include "shell/app/Feeder.h"
#include "shell/dialogs/Commands.h"
#include "shell/window/RecordingStudio.h"
#include "song/document/KnobRanges.h"
#include "song/files/MixOpening.h"
#include "song/files/RecordingJournal.h"
#include "song/play/Song.h"
#include "song/settings/Preferences.h"
#include "tracks/DirectionTrack.h"
#include "tracks/TrackAdapt.h"
#include "tracks/Trk.h"

#include <algorithm>
#include <cmath>

namespace tavrin::shell {

using Kind = CInputEvent::Kind;

namespace {

// Values that panel.Screen() returns. 2 and 5 also occur and are written out where they are used:
// RouteNow sends 2 with the mixing studio and 5 with the main menu.
constexpr int kScreenMixing = 0;
constexpr int kScreenQuit = 3;
constexpr int kScreenRecording = 4;
constexpr int kScreenMainMenu = 6;

// A track code is the slot number itself, 0 to 15, which is why it can go straight to SelectTrack.
bool IsTrackCode(int code) { return code >= 0 && code <= 15; }
// The one-step knob codes. They are kept apart from the jumps because a held key repeats a step
// while the song is stopped, but not a jump or a show code.
bool IsStepCode(int code) {
  return code == kCodeRightKnobUp || code == kCodeRightKnobDown || code == kCodeLeftKnobDown ||
         code == kCodeLeftKnobUp;
}
// Steps, jumps and the codes that just show a knob's value. CodeDown hands these to KnobAction
// before anything else.
bool IsKnobCode(int code) {
  switch (code) {
    case kCodeLeftKnobJumpDown:
    case kCodeLeftKnobJumpUp:
    case kCodeRightKnobJumpUp:
    case kCodeRightKnobJumpDown:
    case kCodeShowVolume:
    case kCodeShowPitch:
    case kCodeShowPan:
    case kCodeShowTempo: return true;
    default: return IsStepCode(code);
  }
}

// The track letters a press on a light gives.
bool IsTrackLetter(int code) {
  // These are the codes the panel gives for a light, not slot numbers; LeftDown sends them through
  // KeyToCode like a typed key.
  return std::find(panel::kLightKeys.begin(), panel::kLightKeys.end(), code) !=
         panel::kLightKeys.end();
}

}  // namespace

// Works out a bubble's size and its place on the screen. The origin is added to the anchor's
// position, and the screen size bounds the result.
CBubblePlace PlaceBubble(const CBubble& bubble, int textWidth, int height, int originX,
                         int originY, int screenWidth, int screenHeight) {
  int w = textWidth;
  // A text of one to three characters without a space gets padding, less the longer it is, and
  // each space takes 6 off. With textWidth 10 a one-letter text gets 18; with textWidth 60 and two
  // spaces the result is 48.
  const auto spaces = static_cast<int>(std::count(bubble.text.begin(), bubble.text.end(), ' '));
  if (spaces == 0) {
    if (bubble.text.size() == 1) w += 8;
    if (bubble.text.size() == 2) w += 6;
    if (bubble.text.size() == 3) w += 4;
  }
  w -= 6 * spaces;
  CBubblePlace place;
  place.width = w;
  place.height = height;
  // No anchor size means no item to point at, so the bubble is centred on the screen and the
  // origin isn't used.
  if (bubble.anchorWidth <= 0 || bubble.anchorHeight <= 0) {
    place.left = (screenWidth - w) / 2;
    place.top = (screenHeight - height) / 2;
    return place;
  }
  const int x = bubble.anchorX;
  const int y = bubble.anchorY;
  const int aw = bubble.anchorWidth;
  const int ah = bubble.anchorHeight;
  // An anchor more than four times as tall as the bubble holds it at its own centre. A lower one
  // gets it directly above, with its left edge at the anchor's middle: with origin 0, an anchor at
  // 100,200 sized 40 by 30 and a bubble height of 16, the bubble lands at 120,184.
  if (4 * height < ah) {
    place.top = y + ah / 2 + originY - height / 2;
    place.left = x + originX + aw / 2 - w / 2;
  } else {
    place.top = originY + y - height;
    place.left = x + aw / 2 + originX;
  }
  // Pulls a bubble that would run over the right edge back in: left 620 and width 50 on a screen
  // 640 wide become left 590.
  if (place.left + w > screenWidth) place.left = screenWidth - w;
  return place;
}

CStudioInput::CStudioInput(panel::CSongUI& songPanel, song::CMixSession& mixSession,
                           CCommands& studioCommands, std::string tracks)
    : panel(songPanel), session(mixSession), commands(studioCommands),
      tracksFolder(std::move(tracks)) {}

// The result may be null, and the event handlers test it before use. StartPlaying, BeginPlayback
// and OpenTrackMenu rely on their callers having done so.
song::CSong* CStudioInput::Song() { return session.Song(); }

// True while the feeding side has the song. This is the question to ask before changing the song:
// when it holds, the work goes out through feeder->Push.
bool CStudioInput::Fed() const { return feeder != nullptr && feeder->Feeding(); }

// Being fed counts as playing without a look at the song, which then belongs to the other thread.
// That includes the ring-out after a stop key, until SyncFeeder takes the song back.
bool CStudioInput::Playing() {
  if (Fed()) return true;
  song::CSong* song = Song();
  return song != nullptr && song->IsPlaying();
}

// The state KeyToCode needs to read a key. The bank comes from the feeder while it has the song,
// and from the song's own modes otherwise.
CKeyContext CStudioInput::Context() {
  CKeyContext context;
  if (Fed()) {
    context.playing = true;
    context.secondBank = feeder->BankInForce();
    return context;
  }
  song::CSong* song = Song();
  context.playing = song != nullptr && song->IsPlaying();
  context.secondBank = song != nullptr && song->Events().Modes().BankInForce();
  return context;
}

// Takes the song back once the feeder has parked, then finishes a stop that was waiting on it.
// Returns true when this very call did the taking back, and false while the feeding goes on or
// when there was nothing to take.
bool CStudioInput::SyncFeeder() {
  bool took = false;
  if (Fed() && feeder->Parked()) {
    panel.SetFeeding(false, false);
    feeder->TakeBack();
    took = true;
  }
  if (Fed()) return false;
  // The second half of a stop key pressed while fed; AfterStopKey left it for the moment the song
  // is back.
  if (stopAsked) {
    stopAsked = false;
    panel.ShowMixing(mixingHelp);
    commands.DeselectAll();
  }
  // What came after the stop key, in its order, now that the song is
  // stopped and this thread's again.
  std::vector<CInputEvent> waiting;
  // Swapped out so that held is empty during the replay. The events go to RouteNow because Route
  // would call SyncFeeder again from inside it. If one of them starts playback, those after it act
  // on a playing song.
  waiting.swap(held);
  for (const CInputEvent& event : waiting) RouteNow(event);
  return took;
}

// The song must not be null. Without a feeder it plays on this thread, and QueueAndService drives
// it.
void CStudioInput::BeginPlayback(int code) {
  song::CSong* song = Song();
  if (feeder == nullptr) {
    song->StartPlayback(code);
    return;
  }
  // The order matters: the record request is read while the song is still this thread's, and the
  // knob runner is set before Start so that it is in place when the first knob command arrives.
  stopAsked = false;
  panel.SetFeeding(true, song->Recorder().RecordRequested());
  feeder->knobRunner = &CStudioInput::RunKnobAction;
  feeder->Start(*song, &panel, code);
}

// Called after the stop event has gone out through QueueAndService. On this thread the studio is
// shown stopped at once; with a fed song just stopAsked is set, and that flag also makes Route
// hold the input that follows.
void CStudioInput::AfterStopKey() {
  if (Fed()) {
    // The song may ring out or fade first: the window takes it back once
    // the feeding side has parked, and then shows the stopped studio.
    stopAsked = true;
    return;
  }
  panel.ShowMixing(mixingHelp);
  commands.DeselectAll();
}

// No song means no preferences, so the bubbles count as off; HelpBubblesOn does the same.
bool CStudioInput::TrackBubblesOn() {
  song::CSong* song = Song();
  return song != nullptr && song->Preferences().trackNameBubbles != 0;
}

bool CStudioInput::HelpBubblesOn() {
  song::CSong* song = Song();
  return song != nullptr && song->Preferences().helpBubbles != 0;
}

// Hands a code to the song by whichever way is open: a command to the feeder, or the song's own
// queue followed by Service. On this thread kNoCode queues nothing but still services the song;
// while fed it does nothing.
void CStudioInput::QueueAndService(int code, int state) {
  song::CSong* song = Song();
  if (song == nullptr) return;
  if (Fed()) {
    if (code == kNoCode) return;
    // The watcher sees a code before it is passed on, here and on the path without a feeder, and
    // isn't told of kNoCode.
    if (queueWatcher) queueWatcher(code, state);
    CSongCommand command;
    command.kind = CSongCommand::Kind::Event;
    command.code = code;
    command.value = state;
    feeder->Push(command);
    return;
  }
  if (code != kNoCode) {
    if (queueWatcher) queueWatcher(code, state);
    song->Events().QueueEvent(code, state);
  }
  song->Service();
}

// SyncFeeder comes first so that events held earlier run before this one.
void CStudioInput::Route(const CInputEvent& event) {
  SyncFeeder();
  // After a stop key the song may still ring out on the feeding side: what
  // comes meanwhile waits for the stopped song, as it would have waited
  // for a ring-out on this thread.
  if (Fed() && stopAsked) {
    // Once kHeldEvents are waiting, further events are dropped, so the ones replayed are the
    // earliest.
    if (held.size() < kHeldEvents) held.push_back(event);
    return;
  }
  RouteNow(event);
}

// Sends the event to the handler of the current screen; on a screen number not listed it is
// dropped. Controller events branch off first, because RunControllerAction does its own screen
// test.
void CStudioInput::RouteNow(const CInputEvent& event) {
  if (event.kind == CInputEvent::Kind::Controller) {
    RunControllerAction(event.controller);
    return;
  }
  switch (panel.Screen()) {
    case kScreenMixing:
    case 2:
    case kScreenQuit:
      HandleMixingInput(event);
      break;
    case 5:
    case kScreenMainMenu:
      HandleMenuInput(event);
      break;
    case kScreenRecording:
      HandleRecordingInput(event);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------
// Bubbles

void CStudioInput::CloseHelpBubble() {
  // Clearing helpItem as well lets the next mouse move over the same item show the bubble again.
  helpBubble = CBubble{};
  helpItem = kNoCode;
}

void CStudioInput::CloseTrackBubble() {
  // -1 matches no slot, so the next move over a light opens its bubble afresh.
  trackBubble = CBubble{};
  trackBubbleSlot = -1;
}

void CStudioInput::CloseBubbles() {
  CloseHelpBubble();
  CloseTrackBubble();
}

// slot must be a valid slot number. Both callers check the range and that the song isn't playing,
// since the track's name is read straight from the song.
void CStudioInput::ShowTrackBubble(int slot) {
  song::CSong* song = Song();
  if (song == nullptr) return;
  const panel::PanelRect area = panel.PictureArea(panel::LightArea(slot));
  trackBubble.shown = true;
  trackBubble.text = song->SlotTrack(slot).name;
  trackBubble.anchorX = area.left;
  trackBubble.anchorY = area.top;
  trackBubble.anchorWidth = area.right - area.left;
  trackBubble.anchorHeight = area.bottom - area.top;
  trackBubbleSlot = slot;
  // The bubble's track is the one the Load Track dialog and the Recording
  // Studio act on; the selection, the song's current track and so the
  // knobs stay with the selected track.
  commands.MakeWorkingTrack(slot);
}

// Anchors the bubble to a picture on the panel and remembers that picture in helpItem, which the
// mouse handlers compare against. The text is copied, so the view needn't outlive the call.
void CStudioInput::ShowHelpBubble(int anchor, std::string_view text, int) {
  const panel::PanelRect area = panel.PictureArea(anchor);
  helpBubble.shown = true;
  helpBubble.text = std::string(text);
  helpBubble.anchorX = area.left;
  helpBubble.anchorY = area.top;
  helpBubble.anchorWidth = area.right - area.left;
  helpBubble.anchorHeight = area.bottom - area.top;
  helpItem = anchor;
}

// ---------------------------------------------------------------------
// Keys on the mixing studio and the quit screen

void CStudioInput::RunKnobAction(song::CSong& played, song::PanelSink& shown, int code, bool tempoMode,
                   bool pitchMode) {
  // Uses no member, just what it is given, so the feeder can run it for a fed song and KnobAction
  // can run it here. The two modes say what each knob stands for: tempo or pan on the left, pitch
  // or volume on the right.
  tracks::CTrk* track = played.CurrentTrack();
  switch (code) {
    case kCodeLeftKnobUp:
      if (tempoMode) {
        played.TempoUp(1);
      } else {
        played.TrackPanUp();
      }
      break;
    case kCodeLeftKnobDown:
      if (tempoMode) {
        played.TempoDown(1);
      } else {
        played.TrackPanDown();
      }
      break;
    case kCodeRightKnobUp:
      if (pitchMode) {
        played.TrackPitchUp(1);
      } else {
        played.TrackVolumeUp(1);
      }
      break;
    case kCodeRightKnobDown:
      if (pitchMode) {
        played.TrackPitchDown(1);
      } else {
        played.TrackVolumeDown(1);
      }
      break;
    case kCodeLeftKnobJumpDown:
    case kCodeLeftKnobJumpUp:
      if (tempoMode) {
        // The fraction goes before the jump: from 120.7 a jump up asks for 130. The knob then
        // shows the tempo read back from the song, not the sum asked for.
        const float jump = code == kCodeLeftKnobJumpDown ? -10.0f : 10.0f;
        played.ChangeTempo(std::trunc(played.Tempo()) + jump);
        shown.ShowTempoKnob(static_cast<int32_t>(std::trunc(played.Tempo())), true);
      } else if (track != nullptr) {
        const int pan = track->Pan();
        int next = song::kCentrePan;
        // A jump stops at the centre on the way across: from above kCentrePan a jump down lands on
        // kCentrePan, and the next one on 0.
        if (code == kCodeLeftKnobJumpDown) next = pan <= song::kCentrePan ? 0 : song::kCentrePan;
        if (code == kCodeLeftKnobJumpUp) {
          next = pan >= song::kCentrePan ? song::kMaxPan : song::kCentrePan;
        }
        // The mix is marked as changed if the value moves; a jump at the end of the range leaves
        // the mark alone.
        if (next != pan) played.MarkModified();
        track->SetPan(static_cast<uint8_t>(next));
        shown.ShowPanKnob(static_cast<int16_t>(next));
      }
      break;
    case kCodeRightKnobJumpUp:
    case kCodeRightKnobJumpDown:
      if (track == nullptr) break;
      // In pitch mode both jump directions do the same: they put the pitch back to 0.
      if (pitchMode) {
        if (track->Pitch() != 0) played.MarkModified();
        track->SetPitch(0);
        // directionTrack can be null; where there is one, its transposing is switched off along
        // with the pitch.
        if (track->directionTrack != nullptr) track->directionTrack->TransposeOff();
        shown.ShowPitchKnob(0);
      } else {
        const int volume = track->Volume();
        int next = 0;
        if (code == kCodeRightKnobJumpUp) {
          // Goes to the next quarter mark beyond the present volume: 60 goes up to 75 or down to
          // 50, and a volume already on 75 goes up to kMaxVolume or down to 50.
          next = volume < 25 ? 25 : volume < 50 ? 50 : volume < 75 ? 75 : song::kMaxVolume;
        } else {
          next = volume > 75 ? 75 : volume > 50 ? 50 : volume > 25 ? 25 : 0;
        }
        if (next != volume) played.MarkModified();
        track->SetVolume(static_cast<uint8_t>(next));
        shown.ShowVolumeKnob(static_cast<int16_t>(next));
      }
      break;
    case kCodeShowVolume:
      // Without a current track the show codes fall back to volume 75, pitch 0 and the centre pan.
      shown.ShowVolumeKnob(track != nullptr ? track->Volume() : 75);
      break;
    case kCodeShowPitch:
      shown.ShowPitchKnob(track != nullptr ? track->Pitch() : 0);
      break;
    case kCodeShowPan:
      shown.ShowPanKnob(track != nullptr ? track->Pan() : song::kCentrePan);
      break;
    case kCodeShowTempo:
      shown.ShowTempoKnob(static_cast<int32_t>(std::trunc(played.Tempo())), true);
      break;
    default:
      break;
  }
}

// The knob modes are read from the panel at the time of the key and travel with the command, so a
// later switch of a knob doesn't change what a waiting command means.
void CStudioInput::KnobAction(int code) {
  song::CSong* song = Song();
  if (song == nullptr) return;
  if (Fed()) {
    CSongCommand command;
    command.kind = CSongCommand::Kind::Knob;
    command.code = code;
    command.tempoMode = panel.LeftKnobIsTempo();
    command.pitchMode = panel.RightKnobIsPitch();
    feeder->Push(command);
    return;
  }
  RunKnobAction(*song, panel, code, panel.LeftKnobIsTempo(), panel.RightKnobIsPitch());
}

// Turns a knob drag into a command for the fed song. The feeder must exist, which the caller makes
// sure of with Fed(). Knob::none means no knob was dragged, and nothing is sent.
void CStudioInput::PushDrag(const panel::CSongUI::CKnobDrag& drag) {
  using Knob = panel::CSongUI::CKnobDrag::Knob;
  CSongCommand command;
  command.value = drag.value;
  switch (drag.knob) {
    case Knob::none: return;
    case Knob::tempo: command.kind = CSongCommand::Kind::DragTempo; break;
    case Knob::pan: command.kind = CSongCommand::Kind::DragPan; break;
    case Knob::volume: command.kind = CSongCommand::Kind::DragVolume; break;
    case Knob::pitch: command.kind = CSongCommand::Kind::DragPitch; break;
  }
  feeder->Push(command);
}

// Both bubbles go first, as their anchors lie on the screen being left.
void CStudioInput::BackToMenu() {
  CloseBubbles();
  panel.ShowMainMenu(menuHelp);
}

// Starts the song unless all its slots are empty, in which case it tells the user and redraws the
// studio. The flag decides whether that refusal also drops the pending recorder requests: the path
// from CodeDown does so, the one from CodeUp leaves them.
void CStudioInput::StartPlaying(int code, bool clearRequestsWhenEmpty) {
  song::CSong* song = Song();
  if (song->AllSlotsEmpty()) {
    if (clearRequestsWhenEmpty) song->Recorder().requests = 0;
    platform::Host().ShowMessage(kLoadBeforePlayingText);
    panel.ShowMixing(mixingHelp);
    return;
  }
  commands.DeselectAll();
  // The request is set before BeginPlayback, since after it the song may belong to the feeder.
  // kEventPlay asks for a replay; the other start codes don't add that request.
  if (code == song::kEventPlay) song->Recorder().requests |= song::kRequestReplay;
  BeginPlayback(code);
}

// Copies the Ctrl state that came with the event, which corrects a flag left over when a dialog
// took the key-up. While the song plays the flag stays off.
void CStudioInput::FollowCtrl(bool ctrlHeld) { keys.ctrlFlag = ctrlHeld && !Playing(); }

// Handles a typed key and also a mouse press, which LeftDown passes in as a key. The quit screen
// has its own small set of keys and goes no further. Elsewhere the Ctrl flag is settled first,
// because the chord mark is taken from it.
void CStudioInput::KeyDown(int key, bool system, bool repeat, bool ctrlHeld) {
  song::CSong* song = Song();
  if (song == nullptr) return;
  if (panel.Screen() == kScreenQuit) {
    // The screen's text offers its Return button, so the Return key is one.
    if (key == platform::kVkBack || key == platform::kVkReturn) {
      BackToMenu();
    } else if (key == 'Q' && ctrlHeld) {
      quitRequested = true;
    }
    return;
  }
  FollowCtrl(ctrlHeld);
  // Marks change on the first press, not on repeats. Once Ctrl with a letter has started the song,
  // FollowCtrl clears the flag, and a repeat would wipe the mark that KeyUp needs. A plain press
  // clears an old mark.
  if (!repeat) MarkChord(key, keys.ctrlFlag && key >= 'A' && key <= 'Z');
  const int code = keys.KeyToCode(key, system ? kAltKeyDown : kKeyDown, Context());
  // Alt with a track key never triggers the track.
  if (system && IsTrackCode(code)) return;
  if (repeat) {
    // With a key held while playing, the arrows go on turning the knobs, and other keys just give
    // the song its service call. While stopped, the step codes are the ones that repeat.
    if (Playing()) {
      switch (key) {
        case platform::kVkLeft: KnobAction(kCodeLeftKnobDown); break;
        case platform::kVkUp: KnobAction(kCodeRightKnobUp); break;
        case platform::kVkRight: KnobAction(kCodeLeftKnobUp); break;
        case platform::kVkDown: KnobAction(kCodeRightKnobDown); break;
        default: QueueAndService(kNoCode, 0); break;
      }
    } else if (IsStepCode(code)) {
      KnobAction(code);
    }
    return;
  }
  CodeDown(code);
}

// Acts on a code, whether it came from a key, the mouse or a controller. While playing, a knob
// code both turns the knob and goes on to the song as an event; while stopped, a track code
// selects its track and the switch below picks the command.
void CStudioInput::CodeDown(int code) {
  song::CSong* song = Song();
  if (song == nullptr) return;
  if (IsKnobCode(code)) KnobAction(code);
  if (Playing()) {
    QueueAndService(code, kKeyDown);
    if (code == song::kEventStop) AfterStopKey();
    return;
  }
  if (code != kNoCode) CloseBubbles();
  if (IsTrackCode(code)) {
    commands.SelectTrack(code);
    return;
  }
  // Every command leaves the Ctrl flag clear: a box or dialog it opens
  // takes the Ctrl key-up, and a playing song has no Ctrl flag.
  auto resetCtrl = [this] { keys.KeyToCode(platform::kVkControl, kKeyUp, CKeyContext{}); };
  switch (code) {
    // These codes all start playback and are passed on unchanged, so the song is told which one it
    // was.
    case song::kEventPlay:
    case 34: case 35: case 36: case 37: case 38: case 39: case 40: case 41:
      resetCtrl();
      StartPlaying(code, true);
      break;
    case 77:
      if (song->AllSlotsEmpty()) {
        song->Recorder().requests = 0;
        platform::Host().ShowMessage(kLoadBeforeRecordingText);
        panel.ShowMixing(mixingHelp);
        break;
      }
      resetCtrl();
      commands.DeselectAll();
      CloseTrackBubble();
      // Recording asks for replay and record together, and the bits must be in place before
      // BeginPlayback, which reads RecordRequested to tell the panel.
      song->Recorder().requests |= song::kRequestReplay | song::kRequestRecord;
      panel.DrawTransportButton(panel::kTransportRecord, true);
      panel.DrawTransportButton(panel::kTransportPlay, true);
      BeginPlayback(77);
      break;
    case panel::kCodeNewMix:
      commands.NewMix();
      resetCtrl();
      panel.RefreshTexts();
      break;
    case 62: commands.SelectAllToggle(); resetCtrl(); break;
    case 63: commands.LoadTrack(); resetCtrl(); break;
    case 64: commands.CopyTrack(); resetCtrl(); break;
    case 65: commands.PasteTrack(); resetCtrl(); break;
    case 66: commands.CutTrack(); resetCtrl(); break;
    case 67: commands.DeleteTracks(); resetCtrl(); break;
    case panel::kCommandOpenMix:
    case panel::kCommandSaveMix:
    case panel::kCommandOptions:
    case panel::kCommandSaveMixAs:
      if (code == panel::kCommandOpenMix) commands.OpenMix();
      if (code == panel::kCommandSaveMix) commands.SaveMix();
      if (code == panel::kCommandOptions) commands.Options();
      if (code == panel::kCommandSaveMixAs) commands.SaveMixAs();
      resetCtrl();
      // The texts belong to the mixing studio, so they are redrawn if the command left that screen
      // up.
      if (panel.Screen() == kScreenMixing) panel.RefreshTexts();
      break;
    case 69:
      resetCtrl();
      BackToMenu();
      break;
    case 99:
      resetCtrl();
      song->Performance().Clear();
      // The user gave the recording up: its journal goes with it.
      if (session.journal != nullptr) session.journal->Discard();
      break;
    default:
      break;
  }
}

void CStudioInput::MarkChord(int key, bool chord) {
  // A code from a mouse press can arrive here as key, so values outside the table are passed over.
  if (key >= 0 && key < static_cast<int>(chordKeys.size())) chordKeys[static_cast<size_t>(key)] = chord;
}

// The counterpart of KeyDown; the quit screen takes no releases. The chord test comes before
// KeyToCode so that a command letter's release isn't turned into a code at all, and that one
// release uses up the mark.
void CStudioInput::KeyUp(int key, bool system, bool ctrlHeld) {
  song::CSong* song = Song();
  if (song == nullptr) return;
  if (panel.Screen() == kScreenQuit) return;
  FollowCtrl(ctrlHeld);
  // The release of a letter pressed for a Ctrl command is the command's:
  // it never releases a track, even once the command has started the song.
  if (key >= 0 && key < static_cast<int>(chordKeys.size()) &&
      chordKeys[static_cast<size_t>(key)]) {
    chordKeys[static_cast<size_t>(key)] = false;
    return;
  }
  const int code = keys.KeyToCode(key, kKeyUp, Context());
  // Alt with a track key, which KeyDown left alone, selects the current track at its release,
  // provided the song is playing. A fed song gets this as a command.
  if (system && IsTrackCode(code)) {
    if (Fed()) {
      CSongCommand command;
      command.kind = CSongCommand::Kind::SelectTrack;
      command.value = code;
      feeder->Push(command);
    } else if (Playing()) {
      song->SelectCurrentTrack(code);
    }
    return;
  }
  CodeUp(code);
}

// A playing song needs releases as well as presses, so the code is queued with kKeyUp. In a
// stopped studio, a knob step and the two panel commands below are what a release can do.
void CStudioInput::CodeUp(int code) {
  if (Song() == nullptr) return;
  if (IsStepCode(code)) KnobAction(code);
  if (Playing()) {
    QueueAndService(code, kKeyUp);
    if (code == song::kEventStop) AfterStopKey();
    return;
  }
  if (code == panel::kCommandBackToMenu) {
    BackToMenu();
  } else if (code == panel::kCommandPlay) {
    CloseTrackBubble();
    StartPlaying(song::kEventPlay, false);
  }
}

void CStudioInput::ControllerAction(const CMidiAction& action) {
  // Through Route, so what comes while a stopped song rings out on the
  // feeding side waits for it as the keys do.
  CInputEvent event;
  event.kind = CInputEvent::Kind::Controller;
  event.controller = action;
  Route(event);
}

// Works on screens 0 and 2; elsewhere, the quit screen included, controller actions are dropped.
void CStudioInput::RunControllerAction(const CMidiAction& action) {
  song::CSong* song = Song();
  const int screen = panel.Screen();
  if (song == nullptr || (screen != kScreenMixing && screen != 2)) return;
  if (action.kind == CMidiAction::Kind::knob) {
    if (Fed()) {
      // The feeding thread owns the song: the turn is its command.
      feeder->Push(ControllerCommand(action));
      return;
    }
    // On this thread the knob is turned directly, and a playing song then gets its service call
    // with no code queued.
    TurnKnob(*song, action);
    if (Playing()) QueueAndService(kNoCode, 0);
    return;
  }
  // Buttons go past KeyDown and KeyUp, so no Ctrl, Alt or chord handling applies to them.
  if (action.state == kKeyDown) {
    CodeDown(action.code);
  } else {
    CodeUp(action.code);
  }
}

// ---------------------------------------------------------------------
// The mouse on the mixing studio and the quit screen

void CStudioInput::QuitCheck() {
  // Moves to the quit screen, first offering to save unless all slots are empty. Leaving the
  // program takes a further step on that screen, which sets quitRequested.
  song::CSong* song = Song();
  // A save the user wanted and did not get keeps the studio on the mix.
  if (song != nullptr && !song->AllSlotsEmpty() &&
      !song::OfferToSave(*song, kSaveChangesText, [this] { commands.SaveMixAs(); })) {
    return;
  }
  CloseBubbles();
  panel.ShowQuit(quitHelp);
}

// With the track menu open, a press closes it and does nothing on the panel beneath.
void CStudioInput::LeftDown(int x, int y, bool ctrlHeld) {
  CloseHelpBubble();
  if (menu.active) {
    menu.active = false;
    return;
  }
  song::CSong* song = Song();
  if (song == nullptr) return;
  CloseTrackBubble();
  // The panel answers with the code of what was hit, which then runs as a key press. For a light
  // while the song plays, kEventMouseTrigger is queued ahead of that press, so the song meets it
  // first.
  const int code = panel.PressAt(x, y, song);
  if (IsTrackLetter(code) && Playing()) QueueAndService(song::kEventMouseTrigger, kKeyDown);
  KeyDown(code, false, false, ctrlHeld);
}

void CStudioInput::LeftUp(int x, int y, bool ctrlHeld) {
  if (menu.active) {
    menu.active = false;
    return;
  }
  song::CSong* song = Song();
  if (song == nullptr) return;
  const int code = panel.ReleaseAt(x, y, song);
  // While the song plays, a released button runs through KeyDown as a press. A light is left out,
  // because LeftDown has already sent its press and a second one would reach the song as another
  // trigger.
  if (Playing()) {
    if (!IsTrackLetter(code)) KeyDown(code, false, false, ctrlHeld);
    return;
  }
  switch (code) {
    case kNoCode:
      break;
    // Each screen keeps a help flag of its own, so turning help on here leaves the other screens
    // as they were.
    case panel::kCodeHelp:
      if (panel.Screen() == kScreenQuit) {
        quitHelp = !quitHelp;
        panel.ShowQuit(quitHelp);
      } else {
        mixingHelp = !mixingHelp;
        panel.ShowMixing(mixingHelp);
      }
      break;
    case panel::kCodeLeave:
      quitRequested = true;
      break;
    case panel::kCodeReturn:
      BackToMenu();
      break;
    case panel::kCommandOpenMix: commands.OpenMix(); break;
    case panel::kCommandSaveMix: commands.SaveMix(); break;
    case panel::kCommandOptions: commands.Options(); break;
    case panel::kCommandSaveMixAs: commands.SaveMixAs(); break;
    case panel::kCommandLoadTrack: commands.LoadTrack(); break;
    case panel::kCommandDeleteTrack: commands.DeleteTracks(); break;
    // The song can be changed directly here: the Playing test above has ruled out a fed one.
    case panel::kCommandTempoUp: song->TempoUp(1); break;
    case panel::kCommandTempoDown: song->TempoDown(1); break;
    case panel::kCommandPanUp: song->TrackPanUp(); break;
    case panel::kCommandPanDown: song->TrackPanDown(); break;
    case panel::kCommandVolumeUp: song->TrackVolumeUp(1); break;
    case panel::kCommandVolumeDown: song->TrackVolumeDown(1); break;
    case panel::kCommandPitchUp: song->TrackPitchUp(1); break;
    case panel::kCommandPitchDown: song->TrackPitchDown(1); break;
    case panel::kCommandQuit:
      QuitCheck();
      break;
    default:
      KeyUp(code, false, ctrlHeld);
      // Playing is asked again, since KeyUp can reach CodeUp and start the song, and the track's
      // name may then no longer be this thread's to read.
      if (!Playing() && TrackBubblesOn()) {
        const int slot = panel.LightAt(x, y);
        if (slot != kNoCode && slot >= 0 && slot < song::kSlotCount) ShowTrackBubble(slot);
      }
      break;
  }
}

void CStudioInput::DoubleClick(int x, int y, bool ctrlHeld) {
  song::CSong* song = Song();
  if (song == nullptr) return;
  // The panel is told of the double click before the screen and playing tests, so it sees the
  // click even when nothing follows from it.
  const int code = panel.DoubleClickAt(x, y, song);
  if (panel.Screen() == kScreenQuit || Playing()) return;
  if (IsTrackLetter(code)) {
    CloseTrackBubble();
    commands.LoadTrack();
    // Clears the Ctrl flag, whose key-up the load dialog may have taken.
    keys.KeyToCode(platform::kVkControl, kKeyUp, Context());
    return;
  }
  if (code >= panel::kCommandTempoUp && code <= panel::kCommandPitchDown) {
    // The second click of a double click brings no press of its own.
    KeyUp(code, false, ctrlHeld);
    return;
  }
  KeyUp(code, false, ctrlHeld);
}

void CStudioInput::MixingMouseMove(int x, int y) {
  // The quit screen has its own items and no lights, so it is dealt with before the track bubbles.
  if (panel.Screen() == kScreenQuit) {
    const panel::CBubbleItem item = panel.QuitBubbleAt(x, y);
    if (HelpBubblesOn() && item.id != kNoCode) {
      // Comparing with helpItem keeps the bubble from being rebuilt while the mouse moves within
      // one item; the other screens use the same test.
      if (helpItem != item.anchor) ShowHelpBubble(item.anchor, item.text, item.id);
    } else {
      CloseHelpBubble();
    }
    return;
  }
  // Bubbles don't follow the mouse while the song plays; a track bubble would also read its name
  // from a song the feeder may have.
  if (Playing()) return;
  const int slot = panel.LightAt(x, y);
  const bool overLight = slot != kNoCode && slot >= 0 && slot < song::kSlotCount;
  if (TrackBubblesOn()) {
    if (overLight) {
      // Acts when the light changes, not on every move, because ShowTrackBubble also calls
      // MakeWorkingTrack.
      if (trackBubbleSlot != slot) {
        CloseTrackBubble();
        ShowTrackBubble(slot);
      }
    } else {
      CloseTrackBubble();
    }
  }
  if (overLight) return;
  const panel::CBubbleItem item = panel.MixingBubbleAt(x, y);
  if (HelpBubblesOn() && item.id != kNoCode) {
    if (helpItem != item.anchor) ShowHelpBubble(item.anchor, item.text, item.id);
  } else {
    CloseHelpBubble();
  }
}

// Opens the track menu when the button is let go over a light with the song stopped; OpenTrackMenu
// relies on these checks for its slot and song.
void CStudioInput::RightUp(int x, int y) {
  if (panel.Screen() == kScreenQuit) return;
  CloseTrackBubble();
  const int slot = panel.LightAt(x, y);
  if (slot == kNoCode || slot < 0 || slot >= song::kSlotCount) return;
  if (Song() == nullptr || Playing()) return;
  OpenTrackMenu(slot);
}

// Selects the slot and lists its folder as a menu beside the light. The menu becomes active at the
// very end, after the listing has proved to hold something.
void CStudioInput::OpenTrackMenu(int slot) {
  song::CSong* song = Song();
  commands.SelectTrack(slot);
  const panel::PanelRect light = panel.PictureArea(panel::LightArea(slot));
  menu.left = light.right;
  menu.top = light.top;
  std::string folder = song->Preferences().directories[static_cast<size_t>(slot)].path;
  // The folder is stored with a closing slash: Loops/Bass becomes Loops/Bass/. An empty path stays
  // empty, as a slash alone would mean the root.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  song->SetFolder(static_cast<size_t>(slot), folder);
  std::optional<std::vector<CMenuItem>> items = ListTrackFolder(folder);
  // No list means the folder could not be opened. The tracks folder takes its place and is stored
  // as the slot's folder too, so the next menu starts there. If that fails as well, no menu opens.
  if (!items) {
    platform::Host().ShowMessage(kCantOpenDefaultText);
    folder = tracksFolder;
    song->SetFolder(static_cast<size_t>(slot), folder);
    items = ListTrackFolder(folder);
    if (!items) {
      platform::Host().ShowMessage(kCantOpenTracksText);
      menu.active = false;
      return;
    }
  }
  // An empty list differs from a failed one: the folder was read but has nothing to offer, so the
  // tracks folder isn't tried.
  if (items->empty()) {
    platform::Host().ShowMessage(kNoTrackFilesText);
    menu.active = false;
    return;
  }
  menu.items = std::move(*items);
  menu.slot = slot;
  menu.active = true;
}

// Finds the picked item's text by its command number, then closes the menu before acting. A
// command that matches no item leaves the text empty, and the pick ends there.
void CStudioInput::PickTrackMenuItem(int command) {
  if (!menu.active) return;
  song::CSong* song = Song();
  std::string text;
  for (const CMenuItem& item : menu.items) {
    if (item.command == command) text = item.text;
  }
  menu.active = false;
  if (song == nullptr || text.empty()) return;
  const int slot = menu.slot;
  const std::string& folder = song->Preferences().directories[static_cast<size_t>(slot)].path;
  const CMenuChoice choice = ChooseMenuItem(folder, text);
  switch (choice.kind) {
    case CMenuChoice::Kind::Refused:
      platform::Host().ShowMessage(kCantChangeDrivesText);
      return;
    case CMenuChoice::Kind::Folder:
      // A chosen folder becomes the slot's folder and the menu opens again on it, so the user
      // walks the folders one pick at a time.
      song->SetFolder(static_cast<size_t>(slot), choice.path);
      OpenTrackMenu(slot);
      return;
    case CMenuChoice::Kind::File:
      commands.LoadTrackFile(slot, choice.path);
      return;
  }
}

void CStudioInput::HandleMixingInput(const CInputEvent& event) {
  switch (event.kind) {
    case Kind::KeyDown:
      KeyDown(event.key.virtualKey, event.key.system, event.key.repeat, event.ctrlHeld);
      break;
    case Kind::KeyUp:
      KeyUp(event.key.virtualKey, event.key.system, event.ctrlHeld);
      break;
    case Kind::MouseMove:
      // A move with the button held is a drag. For a fed song the drag is taken from the panel
      // after DragTo has handled the position, and is pushed as a command.
      if (event.leftHeld) {
        if (Song() != nullptr) panel.DragTo(event.x, event.y, Song());
        if (Fed()) PushDrag(panel.TakeDrag());
      } else {
        MixingMouseMove(event.x, event.y);
      }
      break;
    case Kind::LeftDown:
      LeftDown(event.x, event.y, event.ctrlHeld);
      break;
    case Kind::LeftUp:
      LeftUp(event.x, event.y, event.ctrlHeld);
      break;
    case Kind::LeftDoubleClick:
      DoubleClick(event.x, event.y, event.ctrlHeld);
      break;
    // The track menu waits for RightUp, so the press does nothing.
    case Kind::RightDown:
    case Kind::Controller:  // RouteNow runs it on every screen
      break;
    case Kind::RightUp:
      RightUp(event.x, event.y);
      break;
    case Kind::MenuCommand:
      PickTrackMenuItem(event.command);
      break;
    case Kind::Repaint:
      if (panel.Screen() == kScreenQuit) {
        panel.ShowQuit(quitHelp);
      } else {
        // ShowPlayingState comes second so that the playing state is put on the freshly drawn
        // studio and not drawn over by it.
        panel.ShowMixing(mixingHelp);
        panel.ShowPlayingState();
      }
      break;
  }
}

// ---------------------------------------------------------------------
// The main menu

void CStudioInput::MenuMouseMove(int x, int y) {
  const panel::CBubbleItem item = panel.MenuBubbleAt(x, y);
  if (HelpBubblesOn() && item.id != kNoCode) {
    if (helpItem != item.anchor) ShowHelpBubble(item.anchor, item.text, item.id);
  } else {
    CloseHelpBubble();
  }
}

// Keys and buttons on the main menu lead to the same actions, and the three helpers below keep the
// two paths alike.
void CStudioInput::HandleMenuInput(const CInputEvent& event) {
  auto toMixing = [this] {
    CloseBubbles();
    panel.ShowMixing(mixingHelp);
  };
  auto refreshMixLine = [this] {
    if (song::CSong* song = Song()) panel.ShowMenuLine(song->MixInfoText());
  };
  // The menu shows the new mix's line and lamp, not the old one's.
  auto newMix = [this, &refreshMixLine] {
    commands.NewMix();
    refreshMixLine();
    panel.ShowMainMenu(menuHelp);
  };
  switch (event.kind) {
    case Kind::Repaint:
      panel.ShowMainMenu(menuHelp);
      break;
    case Kind::KeyDown: {
      // The menu's keys need Ctrl; a plain letter does nothing here.
      if (!event.ctrlHeld) break;
      const int key = event.key.virtualKey;
      // These are the letters of the switch below. One added there belongs here too, or the help
      // bubble would stay open over its command.
      if (key == 'E' || key == 'M' || key == 'N' || key == 'O' || key == 'P' || key == 'Q' ||
          key == 'R' || key == 'S') {
        CloseHelpBubble();
      }
      switch (key) {
        case 'E': commands.ExportWav(); break;
        case 'M': toMixing(); break;
        case 'N': newMix(); break;
        case 'O':
          // The mixing studio is shown if OpenMix returns true; otherwise the menu stays.
          if (commands.OpenMix()) toMixing();
          break;
        case 'P': commands.Options(); break;
        case 'Q': QuitCheck(); break;
        case 'R': commands.RecordingStudio(); break;
        case 'S':
          commands.SaveMixAs();
          refreshMixLine();
          break;
        default: break;
      }
      break;
    }
    case Kind::MouseMove:
      if (!event.leftHeld) MenuMouseMove(event.x, event.y);
      break;
    case Kind::LeftDown:
      CloseHelpBubble();
      panel.MenuPressAt(event.x, event.y);
      break;
    case Kind::LeftUp:
      CloseHelpBubble();
      // The release is passed no position, so which button counts is left to the panel, which got
      // the press through MenuPressAt.
      switch (panel.MenuReleaseAt()) {
        case panel::kCodeHelp:
          menuHelp = !menuHelp;
          panel.ShowMainMenu(menuHelp);
          break;
        case panel::kCodeNewMix: newMix(); break;
        case panel::kCommandOpenMix:
          if (commands.OpenMix()) toMixing();
          break;
        case panel::kCommandSaveMix:
          // Save on the menu runs SaveMixAs, as Ctrl+S does, while the same code in the mixing
          // studio runs SaveMix. The menu line is refreshed afterwards to show the mix's text as
          // it then is.
          commands.SaveMixAs();
          refreshMixLine();
          break;
        case panel::kCommandOptions: commands.Options(); break;
        case panel::kCommandMixingStudio: toMixing(); break;
        case panel::kCommandRecordingStudio: commands.RecordingStudio(); break;
        case panel::kCommandQuit: QuitCheck(); break;
        case panel::kCommandExport: commands.ExportWav(); break;
        default: break;
      }
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------
// The Recording Studio

void CStudioInput::RecordingMouseMove(int x, int y) {
  const panel::CBubbleItem item = panel.RecordingBubbleAt(x, y);
  if (HelpBubblesOn() && item.id != kNoCode) {
    if (helpItem != item.anchor) ShowHelpBubble(item.anchor, item.text, item.id);
  } else {
    CloseHelpBubble();
  }
}

// recording must be set, which HandleRecordingInput checks. The bubbles go before the command
// runs, so none is left over if it changes the screen.
void CStudioInput::RunRecordingCommand(int code) {
  if (code == kNoCode) return;
  CloseBubbles();
  recording->Command(code);
}

// Lets a key act as a mouse click: it presses the middle of the button's picture and releases it,
// so the panel judges it as it does the mouse. A button from 100 to 140 is pressed at 120. busy is
// read once so that press and release get the same answer.
void CStudioInput::PressRecordingButton(int entry) {
  const panel::PanelRect area = panel.PictureArea(entry);
  const bool busy = recording->Recording();
  panel.RecordingPressAt((area.left + area.right) / 2, (area.top + area.bottom) / 2, busy);
  RunRecordingCommand(panel.RecordingReleaseAt(busy));
}

void CStudioInput::HandleRecordingInput(const CInputEvent& event) {
  if (recording == nullptr) return;
  const bool busy = recording->Recording();
  switch (event.kind) {
    case Kind::Repaint:
      recording->Redraw();
      break;
    case Kind::MouseMove:
      if (!event.leftHeld) RecordingMouseMove(event.x, event.y);
      break;
    // A double click counts as a press, so the second of two quick clicks on a button works as
    // well.
    case Kind::LeftDown:
    case Kind::LeftDoubleClick:
      CloseHelpBubble();
      panel.RecordingPressAt(event.x, event.y, busy);
      break;
    case Kind::LeftUp:
      RunRecordingCommand(panel.RecordingReleaseAt(busy));
      break;
    case Kind::KeyDown: {
      // A held key runs its command once; the repeats are dropped.
      if (event.key.repeat) break;
      const int key = event.key.virtualKey;
      // -1 means the key has no button; other values index kRecordingButtons.
      int button = -1;
      if (key == platform::kVkBack) {
        button = panel::kRecordingButtonBack;
      } else if (key == platform::kVkSpace) {
        // Space stops a running recording and otherwise plays.
        button = busy ? panel::kRecordingButtonStop : panel::kRecordingButtonPlay;
      } else if (event.ctrlHeld && key == 'R') {
        button = panel::kRecordingButtonRecord;
      } else if (event.ctrlHeld && key == 'S') {
        button = panel::kRecordingButtonStop;
      } else if (event.ctrlHeld && key == 'L') {
        button = panel::kRecordingButtonLoad;
      } else if (key == 'Q' && !event.ctrlHeld) {
        // Quit has an entry of its own outside kRecordingButtons, so it is pressed here and skips
        // the index below.
        PressRecordingButton(panel::kQuitButton.released);
        break;
      }
      if (button >= 0) {
        PressRecordingButton(panel::kRecordingButtons[static_cast<size_t>(button)].released);
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace tavrin::shell
