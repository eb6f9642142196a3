/*
 * Turns the window's input events into panel redraws, song changes and studio commands. Route
 * picks a handler by the screen on show, and on the mixing screen mouse presses and releases
 * mostly become the same numeric codes as keys, so that both end in KeyDown, KeyUp or a command.
 * What a code does then depends on the song: while it plays, codes are queued to it and it is
 * serviced at once; while it is stopped, they select tracks, run commands or start playback. The
 * handlers share the two bubbles, the track menu, the Ctrl flag and the table of letters pressed
 * with Ctrl. The recording screen instead turns keys into simulated button clicks.
 */
#include "shell/StudioInput.h"

#include "panel/PanelTables.h"
#include "panel/SongUI.h"
#include "platform/HostUi.h"
#include "platform/VirtualKeys.h"
#include "shell/Commands.h"
#include "shell/RecordingStudio.h"
#include "song/files/MixOpening.h"
#include "song/play/Song.h"
#include "song/settings/Preferences.h"
#include "tracks/TrackAdapt.h"
#include "tracks/Trk.h"

#include <algorithm>
#include <cmath>

namespace tavrin::shell {

using Kind = CInputEvent::Kind;

namespace {

// These must match the numbers panel.Screen() returns. Route also sends screen 2 to the mixing
// handler and screen 5 to the menu handler, by bare number.
constexpr int kScreenMixing = 0;
constexpr int kScreenQuit = 3;
constexpr int kScreenRecording = 4;
constexpr int kScreenMainMenu = 6;

// A track code doubles as a slot number: KeyDown hands it straight to SelectTrack, and KeyUp to
// SelectCurrentTrack.
bool IsTrackCode(int code) { return code >= 0 && code <= 15; }
// One step down or up on the left knob (83, 85) and up or down on the right one (24, 25). While
// the song is stopped these are the only codes that act again on auto-repeat.
bool IsStepCode(int code) { return code == 24 || code == 25 || code == 83 || code == 85; }

// The track letters a press on a light gives.
bool IsTrackLetter(int code) {
  return std::find(panel::kLightKeys.begin(), panel::kLightKeys.end(), code) !=
         panel::kLightKeys.end();
}

}  // namespace

// Works out the bubble's width from the measured text, then its place from the anchor. Each space
// takes 6 off the width, while a text of one, two or three characters without a space gains 8, 6
// or 4: a width of 100 with two spaces gives 88, and a single letter 10 wide gives 18. A bubble
// whose anchor has no size is centred on the screen, and the origin is not added.
CBubblePlace PlaceBubble(const CBubble& bubble, int textWidth, int height, int originX,
                         int originY, int screenWidth, int screenHeight) {
  int w = textWidth;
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
  if (bubble.anchorWidth <= 0 || bubble.anchorHeight <= 0) {
    place.left = (screenWidth - w) / 2;
    place.top = (screenHeight - height) / 2;
    return place;
  }
  const int x = bubble.anchorX;
  const int y = bubble.anchorY;
  const int aw = bubble.anchorWidth;
  const int ah = bubble.anchorHeight;
  // A bubble lower than a quarter of its anchor is centred on it; a taller one stands on the
  // anchor's top edge and starts at its middle. With height 16, an anchor 100 high gets the
  // centred form (64 < 100), and one 40 high has the bubble above it.
  if (4 * height < ah) {
    place.top = y + ah / 2 + originY - height / 2;
    place.left = x + originX + aw / 2 - w / 2;
  } else {
    place.top = originY + y - height;
    place.left = x + aw / 2 + originX;
  }
  // Moves the bubble left until its right edge fits: left 600 with width 100 on a screen 640 wide
  // becomes 540.
  if (place.left + w > screenWidth) place.left = screenWidth - w;
  return place;
}

CStudioInput::CStudioInput(panel::CSongUI& songPanel, song::CMixSession& mixSession,
                           CCommands& studioCommands, std::string tracks)
    : panel(songPanel), session(mixSession), commands(studioCommands),
      tracksFolder(std::move(tracks)) {}

song::CSong* CStudioInput::Song() { return session.Song(); }

bool CStudioInput::Playing() {
  song::CSong* song = Song();
  return song != nullptr && song->IsPlaying();
}

// The same key can mean different codes while playing or with the second bank in force, so the
// callers build this afresh for each mapping and don't keep it. Without a song both flags are
// false.
CKeyContext CStudioInput::Context() {
  CKeyContext context;
  song::CSong* song = Song();
  context.playing = song != nullptr && song->IsPlaying();
  context.secondBank = song != nullptr && song->Events().Modes().BankInForce();
  return context;
}

bool CStudioInput::TrackBubblesOn() {
  song::CSong* song = Song();
  return song != nullptr && song->Preferences().trackNameBubbles != 0;
}

bool CStudioInput::HelpBubblesOn() {
  song::CSong* song = Song();
  return song != nullptr && song->Preferences().helpBubbles != 0;
}

// Runs one service pass even when code is kNoCode, which KeyDown uses for held keys. The event is
// queued before the pass so that this pass can take it, and the watcher hears of it first. The
// pass may end playback, so Playing() has to be asked again afterwards.
void CStudioInput::QueueAndService(int code, int state) {
  song::CSong* song = Song();
  if (song == nullptr) return;
  if (code != kNoCode) {
    if (queueWatcher) queueWatcher(code, state);
    song->Events().QueueEvent(code, state);
  }
  song->Service();
}

// Input on a screen not listed here is dropped.
void CStudioInput::Route(const CInputEvent& event) {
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
  helpBubble = CBubble{};
  // The mouse handlers compare helpItem with the item under the pointer, so it must be cleared
  // with the bubble; otherwise the same item would not bring its bubble back.
  helpItem = kNoCode;
}

void CStudioInput::CloseTrackBubble() {
  trackBubble = CBubble{};
  // No slot is -1, so the next move over a light counts as a new slot and shows its bubble.
  trackBubbleSlot = -1;
}

void CStudioInput::CloseBubbles() {
  CloseHelpBubble();
  CloseTrackBubble();
}

// The slot must be a valid one, which the callers check. Merely moving the pointer over a light
// gets here, so hovering already changes the working track.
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

// The anchor names the picture area the bubble is placed by and is also remembered as helpItem, so
// that further moves over the same item don't build the bubble again.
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

void CStudioInput::KnobAction(int code) {
  song::CSong* song = Song();
  if (song == nullptr) return;
  tracks::CTrk* track = song->CurrentTrack();
  // The panel's two modes decide what each knob turns: the left one tempo or pan, the right one
  // pitch or volume. The same codes serve both meanings.
  const bool tempoMode = panel.LeftKnobIsTempo();
  const bool pitchMode = panel.RightKnobIsPitch();
  switch (code) {
    case 85:
      if (tempoMode) {
        song->TempoUp(1);
      } else {
        song->TrackPanUp();
      }
      break;
    case 83:
      if (tempoMode) {
        song->TempoDown(1);
      } else {
        song->TrackPanDown();
      }
      break;
    case 24:
      if (pitchMode) {
        song->TrackPitchUp(1);
      } else {
        song->TrackVolumeUp(1);
      }
      break;
    case 25:
      if (pitchMode) {
        song->TrackPitchDown(1);
      } else {
        song->TrackVolumeDown(1);
      }
      break;
    case 84:
    case 86:
      if (tempoMode) {
        // The fraction is cut off before the jump of ten, so 120.7 goes to 110 or 130.
        song->ChangeTempo(std::trunc(song->Tempo()) + (code == 84 ? -10.0f : 10.0f));
        panel.ShowTempo(static_cast<int32_t>(std::trunc(song->Tempo())));
      } else if (track != nullptr) {
        const int pan = track->Pan();
        // Pan jumps between the stops 0, 63 and 127, always to the next one in the direction
        // pressed: from 40, code 84 gives 0 and code 86 gives 63; from 100, code 84 gives 63 and
        // code 86 gives 127.
        int next = 63;
        if (code == 84) next = pan <= 63 ? 0 : 63;
        if (code == 86) next = pan >= 63 ? 127 : 63;
        // Only a real change marks the mix as modified; pressing again at the end stop sets the
        // same value and leaves the mark alone.
        if (next != pan) song->MarkModified();
        track->SetPan(static_cast<uint8_t>(next));
        panel.ShowPanning(static_cast<int16_t>(next));
      }
      break;
    case 87:
    case 88:
      if (track == nullptr) break;
      // In pitch mode both codes do the same: they put the pitch back to 0, and a direction track,
      // if there is one, has its transposing turned off as well.
      if (pitchMode) {
        if (track->Pitch() != 0) song->MarkModified();
        track->SetPitch(0);
        if (track->directionTrack != nullptr) track->directionTrack->TransposeOff();
        panel.ShowPitch(0);
      } else {
        const int volume = track->Volume();
        int next = 0;
        if (code == 87) {
          // Volume moves to the next quarter rather than by a quarter: 30 goes up to 50 and down
          // to 25, while 50, already on a stop, goes to 75 or 25.
          next = volume < 25 ? 25 : volume < 50 ? 50 : volume < 75 ? 75 : 100;
        } else {
          next = volume > 75 ? 75 : volume > 50 ? 50 : volume > 25 ? 25 : 0;
        }
        if (next != volume) song->MarkModified();
        track->SetVolume(static_cast<uint8_t>(next));
        panel.ShowVolume(static_cast<int16_t>(next));
      }
      break;
    case 89:
      // Codes 89, 90, 93 and 94 only show a value and change nothing. With no current track the
      // panel gets 75 for volume, 0 for pitch and 63 for pan.
      panel.ShowVolume(track != nullptr ? track->Volume() : 75);
      break;
    case 90:
      panel.ShowPitch(track != nullptr ? track->Pitch() : 0);
      break;
    case 93:
      panel.ShowPanning(track != nullptr ? track->Pan() : 63);
      break;
    case 94:
      panel.ShowTempo(static_cast<int32_t>(std::trunc(song->Tempo())));
      break;
    default:
      break;
  }
}

void CStudioInput::BackToMenu() {
  CloseBubbles();
  panel.ShowMainMenu(menuHelp);
}

// The caller must have checked that there is a song. With every slot empty it shows a message and
// redraws the mixing screen instead of starting; clearRequestsWhenEmpty then also drops the
// recorder's pending requests.
void CStudioInput::StartPlaying(int code, bool clearRequestsWhenEmpty) {
  song::CSong* song = Song();
  if (song->AllSlotsEmpty()) {
    if (clearRequestsWhenEmpty) song->Recorder().requests = 0;
    platform::Host().ShowMessage(kLoadBeforePlayingText);
    panel.ShowMixing(mixingHelp);
    return;
  }
  commands.DeselectAll();
  // Only code 21 asks the recorder for a replay; codes 34 to 41 start playback without adding that
  // request.
  if (code == 21) song->Recorder().requests |= song::kRequestReplay;
  song->StartPlayback(code);
}

// Takes the flag from the event's own Ctrl state each time, so that a Ctrl key-up which went to a
// dialog can't leave it set. While the song plays the flag is held clear.
void CStudioInput::FollowCtrl(bool ctrlHeld) { keys.ctrlFlag = ctrlHeld && !Playing(); }

// Takes real keys and also the codes the panel gives for mouse presses. The order of the steps
// matters: the Ctrl flag must be right before the key is mapped, repeats must leave before
// anything that should happen once, and knob codes act before a playing song swallows the code.
void CStudioInput::KeyDown(int key, bool system, bool repeat, bool ctrlHeld) {
  song::CSong* song = Song();
  if (song == nullptr) return;
  // The quit screen takes only Backspace and Ctrl+Q, and returns before the Ctrl flag or the chord
  // table is touched.
  if (panel.Screen() == kScreenQuit) {
    if (key == platform::kVkBack) {
      BackToMenu();
    } else if (key == 'Q' && ctrlHeld) {
      quitRequested = true;
    }
    return;
  }
  FollowCtrl(ctrlHeld);
  // Repeats must not mark again. If Ctrl and a letter started the song, the flag is now clear, and
  // a repeat would unmark the letter and let its release through to the song.
  if (!repeat) MarkChord(key, keys.ctrlFlag && key >= 'A' && key <= 'Z');
  const int code = keys.KeyToCode(key, system ? kAltKeyDown : kKeyDown, Context());
  // Alt with a track key never triggers the track.
  if (system && IsTrackCode(code)) return;
  if (repeat) {
    // While playing, the arrows are read by key and not by code, and any other held key only
    // services the song. No repeat goes on to a track or a command, so holding a key can't trigger
    // it twice.
    if (Playing()) {
      switch (key) {
        case platform::kVkLeft: KnobAction(83); break;
        case platform::kVkUp: KnobAction(24); break;
        case platform::kVkRight: KnobAction(85); break;
        case platform::kVkDown: KnobAction(25); break;
        default: QueueAndService(kNoCode, 0); break;
      }
    } else if (IsStepCode(code)) {
      KnobAction(code);
    }
    return;
  }
  // Knob codes don't return here: while the song plays, the same code is queued to it as well.
  if (IsStepCode(code) || (code >= 84 && code <= 90) || code == 93 || code == 94) {
    KnobAction(code);
  }
  if (Playing()) {
    QueueAndService(code, kKeyDown);
    // For code 22 the mixing screen is redrawn and the selection dropped after the song has been
    // serviced with it.
    if (code == 22) {
      panel.ShowMixing(mixingHelp);
      commands.DeselectAll();
    }
    return;
  }
  // A key that maps to no code leaves the bubbles open.
  if (code != kNoCode) CloseBubbles();
  if (IsTrackCode(code)) {
    commands.SelectTrack(code);
    return;
  }
  // Every command leaves the Ctrl flag clear: a box or dialog it opens
  // takes the Ctrl key-up, and a playing song has no Ctrl flag.
  auto resetCtrl = [this] { keys.KeyToCode(platform::kVkControl, kKeyUp, CKeyContext{}); };
  switch (code) {
    case 21:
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
      // Recording asks for a replay too, so both transport buttons are drawn pressed, and the
      // requests are set before StartPlayback.
      song->Recorder().requests |= song::kRequestReplay | song::kRequestRecord;
      panel.DrawTransportButton(panel::kTransportRecord, true);
      panel.DrawTransportButton(panel::kTransportPlay, true);
      song->StartPlayback(77);
      break;
    case 59:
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
    case 32771:
    case 32772:
    case 32773:
    case 32774:
      if (code == 32771) commands.OpenMix();
      if (code == 32772) commands.SaveMix();
      if (code == 32773) commands.Options();
      if (code == 32774) commands.SaveMixAs();
      resetCtrl();
      // The command may have left another screen on show, so the texts are drawn only if the
      // mixing screen is still there.
      if (panel.Screen() == kScreenMixing) panel.RefreshTexts();
      break;
    case 69:
      resetCtrl();
      BackToMenu();
      break;
    case 99:
      resetCtrl();
      song->Performance().Clear();
      break;
    default:
      break;
  }
}

void CStudioInput::MarkChord(int key, bool chord) {
  // Panel codes also come through here as keys, by way of LeftDown, so any value outside the table
  // is ignored.
  if (key >= 0 && key < static_cast<int>(chordKeys.size())) chordKeys[static_cast<size_t>(key)] = chord;
}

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
  if (system && IsTrackCode(code)) {
    // Alt with a track key acts on release, and only while playing: it makes the track current
    // without sounding it. KeyDown has already ignored the press.
    if (Playing()) song->SelectCurrentTrack(code);
    return;
  }
  if (IsStepCode(code)) KnobAction(code);
  if (Playing()) {
    QueueAndService(code, kKeyUp);
    if (code == 22) {
      panel.ShowMixing(mixingHelp);
      commands.DeselectAll();
    }
    return;
  }
  if (code == 32775) {
    BackToMenu();
  } else if (code == 32787) {
    CloseTrackBubble();
    // Unlike the key press for code 21, this start leaves the recorder's requests as they are when
    // all slots are empty.
    StartPlaying(21, false);
  }
}

// ---------------------------------------------------------------------
// The mouse on the mixing studio and the quit screen

void CStudioInput::QuitCheck() {
  song::CSong* song = Song();
  // The question comes up only when at least one slot is loaded and the mix has changed since it
  // was last marked saved.
  if (song != nullptr && !song->AllSlotsEmpty() && song->Modified()) {
    if (platform::Host().ShowMessage(kSaveChangesText, platform::kAppTitle,
                                     platform::MessageButtons::YesNo) ==
        platform::MessageAnswer::Yes) {
      commands.SaveMixAs();
    }
    // This runs after No as well, so opening the quit screen again doesn't repeat the question
    // until the mix changes.
    song->MarkSaved();
  }
  CloseBubbles();
  panel.ShowQuit(quitHelp);
}

void CStudioInput::LeftDown(int x, int y, bool ctrlHeld) {
  CloseHelpBubble();
  if (menu.active) {
    // A press while the track menu is open only closes it; neither the panel nor the song gets to
    // know of it.
    menu.active = false;
    return;
  }
  song::CSong* song = Song();
  if (song == nullptr) return;
  CloseTrackBubble();
  const int code = panel.PressAt(x, y, song);
  // While playing, the mouse trigger is queued and serviced before the letter itself, which the
  // KeyDown below sends as a separate event.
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
  if (Playing()) {
    // While playing, a control acts on release as if its key were pressed. A light is left out
    // because LeftDown has already sent its letter, and a second press would trigger the track
    // again.
    if (!IsTrackLetter(code)) KeyDown(code, false, false, ctrlHeld);
    return;
  }
  switch (code) {
    case kNoCode:
      break;
    case 29:
      // The help view is switched for the screen on show; the quit, mixing and menu screens each
      // keep their own flag.
      if (panel.Screen() == kScreenQuit) {
        quitHelp = !quitHelp;
        panel.ShowQuit(quitHelp);
      } else {
        mixingHelp = !mixingHelp;
        panel.ShowMixing(mixingHelp);
      }
      break;
    case 91:
      quitRequested = true;
      break;
    case 98:
      BackToMenu();
      break;
    case 32771: commands.OpenMix(); break;
    case 32772: commands.SaveMix(); break;
    case 32773: commands.Options(); break;
    case 32774: commands.SaveMixAs(); break;
    case 32777: commands.LoadTrack(); break;
    case 32778: commands.DeleteTracks(); break;
    case 32779: song->TempoUp(1); break;
    case 32780: song->TempoDown(1); break;
    case 32781: song->TrackPanUp(); break;
    case 32782: song->TrackPanDown(); break;
    case 32783: song->TrackVolumeUp(1); break;
    case 32784: song->TrackVolumeDown(1); break;
    case 32785: song->TrackPitchUp(1); break;
    case 32786: song->TrackPitchDown(1); break;
    case 32804:
      QuitCheck();
      break;
    default:
      KeyUp(code, false, ctrlHeld);
      // KeyUp may just have started the song, so Playing() is asked again: no track bubble opens
      // during playback.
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
  // The panel hears of the double click even on the quit screen or while playing, where nothing
  // further is done with it.
  const int code = panel.DoubleClickAt(x, y, song);
  if (panel.Screen() == kScreenQuit || Playing()) return;
  if (IsTrackLetter(code)) {
    CloseTrackBubble();
    commands.LoadTrack();
    // Loading may open a dialog that takes the Ctrl key-up, so the flag is cleared by hand.
    keys.KeyToCode(platform::kVkControl, kKeyUp, Context());
    return;
  }
  if (code >= 32779 && code <= 32786) {
    // The second click of a double click brings no press of its own.
    KeyUp(code, false, ctrlHeld);
    return;
  }
  KeyUp(code, false, ctrlHeld);
}

// Shows and closes bubbles as the pointer moves. The quit screen has help bubbles only; on the
// mixing screen a light gets the track bubble and everything else the help bubble, and while the
// song plays nothing is changed.
void CStudioInput::MixingMouseMove(int x, int y) {
  if (panel.Screen() == kScreenQuit) {
    const panel::CBubbleItem item = panel.QuitBubbleAt(x, y);
    if (HelpBubblesOn() && item.id != kNoCode) {
      if (helpItem != item.anchor) ShowHelpBubble(item.anchor, item.text, item.id);
    } else {
      CloseHelpBubble();
    }
    return;
  }
  if (Playing()) return;
  const int slot = panel.LightAt(x, y);
  const bool overLight = slot != kNoCode && slot >= 0 && slot < song::kSlotCount;
  if (TrackBubblesOn()) {
    if (overLight) {
      // The bubble is rebuilt only on moving to another slot, so the working track isn't set again
      // on every move within one light.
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

// The track bubble goes even when no menu follows. The menu itself needs a light under the pointer
// and a stopped song.
void CStudioInput::RightUp(int x, int y) {
  if (panel.Screen() == kScreenQuit) return;
  CloseTrackBubble();
  const int slot = panel.LightAt(x, y);
  if (slot == kNoCode || slot < 0 || slot >= song::kSlotCount) return;
  if (Song() == nullptr || Playing()) return;
  OpenTrackMenu(slot);
}

// Selects the slot's track and lists its folder in a menu at the light's top right corner. A
// folder that can't be read is replaced by the general tracks folder, which is then stored as the
// slot's own. The caller must have checked the slot and the song.
void CStudioInput::OpenTrackMenu(int slot) {
  song::CSong* song = Song();
  commands.SelectTrack(slot);
  const panel::PanelRect light = panel.PictureArea(panel::LightArea(slot));
  menu.left = light.right;
  menu.top = light.top;
  std::string folder = song->Preferences().directories[static_cast<size_t>(slot)].path;
  // A path such as /music/drums becomes /music/drums/; an empty one stays empty. The result is
  // stored back so that a later pick is resolved against the very folder listed here.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  song->SetFolder(static_cast<size_t>(slot), folder);
  std::optional<std::vector<CMenuItem>> items = ListTrackFolder(folder);
  // No list at all means the folder couldn't be read, while an empty list means it holds nothing
  // to show; the two lead to different messages.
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
  if (items->empty()) {
    platform::Host().ShowMessage(kNoTrackFilesText);
    menu.active = false;
    return;
  }
  menu.items = std::move(*items);
  menu.slot = slot;
  menu.active = true;
}

void CStudioInput::PickTrackMenuItem(int command) {
  if (!menu.active) return;
  song::CSong* song = Song();
  // The text is copied because picking a folder opens the menu anew and replaces menu.items. A
  // command that matches no item leaves it empty, and then nothing happens.
  std::string text;
  for (const CMenuItem& item : menu.items) {
    if (item.command == command) text = item.text;
  }
  menu.active = false;
  if (song == nullptr || text.empty()) return;
  const int slot = menu.slot;
  // This refers to the song's stored path, so the choice has to be worked out before SetFolder
  // changes that path.
  const std::string& folder = song->Preferences().directories[static_cast<size_t>(slot)].path;
  const CMenuChoice choice = ChooseMenuItem(folder, text);
  switch (choice.kind) {
    case CMenuChoice::Kind::Refused:
      platform::Host().ShowMessage(kCantChangeDrivesText);
      return;
    case CMenuChoice::Kind::Folder:
      song->SetFolder(static_cast<size_t>(slot), choice.path);
      // Picking a folder opens the menu again on its contents, so each pick goes one step through
      // the folders until a file is chosen or the menu is closed.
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
      // With the button held, moves belong to the control being dragged and bring up no bubbles.
      if (event.leftHeld) {
        if (Song() != nullptr) panel.DragTo(event.x, event.y, Song());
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
    case Kind::RightDown:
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

void CStudioInput::HandleMenuInput(const CInputEvent& event) {
  auto toMixing = [this] {
    CloseBubbles();
    panel.ShowMixing(mixingHelp);
  };
  // Saving under a new name can change the text about the mix, so the menu's line is written again
  // after each save.
  auto refreshMixLine = [this] {
    if (song::CSong* song = Song()) panel.ShowMenuLine(song->MixInfoText());
  };
  switch (event.kind) {
    case Kind::Repaint:
      panel.ShowMainMenu(menuHelp);
      break;
    case Kind::KeyDown: {
      if (!event.ctrlHeld) break;
      const int key = event.key.virtualKey;
      // Only letters that run a command close the help bubble; other Ctrl keys leave it open.
      if (key == 'E' || key == 'M' || key == 'N' || key == 'O' || key == 'P' || key == 'Q' ||
          key == 'R' || key == 'S') {
        CloseHelpBubble();
      }
      switch (key) {
        case 'E': commands.ExportWav(); break;
        case 'M': toMixing(); break;
        case 'N': commands.NewMix(); break;
        case 'O':
          // The menu stays on show when OpenMix returns false.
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
      switch (panel.MenuReleaseAt()) {
        case 29:
          menuHelp = !menuHelp;
          panel.ShowMainMenu(menuHelp);
          break;
        case 59: commands.NewMix(); break;
        case 32771:
          if (commands.OpenMix()) toMixing();
          break;
        case 32772:
          // Here this code saves under a chosen name, whereas the mixing screen runs SaveMix for
          // the same code.
          commands.SaveMixAs();
          refreshMixLine();
          break;
        case 32773: commands.Options(); break;
        case 32800: toMixing(); break;
        case 32802: commands.RecordingStudio(); break;
        case 32804: QuitCheck(); break;
        case 32805: commands.ExportWav(); break;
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

void CStudioInput::RunRecordingCommand(int code) {
  // A release that gave no command keeps the bubbles open.
  if (code == kNoCode) return;
  CloseBubbles();
  recording->Command(code);
}

// Presses and releases the button at its centre, so a key takes the same path as the mouse: an
// area from 100 to 140 is pressed at 120. Both halves use one busy value, and recording must be
// set, which HandleRecordingInput checks.
void CStudioInput::PressRecordingButton(int entry) {
  const panel::PanelRect area = panel.PictureArea(entry);
  const bool busy = recording->Recording();
  panel.RecordingPressAt((area.left + area.right) / 2, (area.top + area.bottom) / 2, busy);
  RunRecordingCommand(panel.RecordingReleaseAt(busy));
}

void CStudioInput::HandleRecordingInput(const CInputEvent& event) {
  if (recording == nullptr) return;
  // Read once for the whole event, so the panel and the choice of Space below go by the same
  // state.
  const bool busy = recording->Recording();
  switch (event.kind) {
    case Kind::Repaint:
      recording->Redraw();
      break;
    case Kind::MouseMove:
      if (!event.leftHeld) RecordingMouseMove(event.x, event.y);
      break;
    case Kind::LeftDown:
    // The second click of a quick pair arrives as a double click and counts as an ordinary press;
    // without this its release would have no press before it.
    case Kind::LeftDoubleClick:
      CloseHelpBubble();
      panel.RecordingPressAt(event.x, event.y, busy);
      break;
    case Kind::LeftUp:
      RunRecordingCommand(panel.RecordingReleaseAt(busy));
      break;
    case Kind::KeyDown: {
      if (event.key.repeat) break;
      const int key = event.key.virtualKey;
      int button = -1;
      if (key == platform::kVkBack) {
        button = panel::kRecordingButtonBack;
      } else if (key == platform::kVkSpace) {
        // Space stops a running recording and otherwise presses Play.
        button = busy ? panel::kRecordingButtonStop : panel::kRecordingButtonPlay;
      } else if (event.ctrlHeld && key == 'R') {
        button = panel::kRecordingButtonRecord;
      } else if (event.ctrlHeld && key == 'S') {
        button = panel::kRecordingButtonStop;
      } else if (event.ctrlHeld && key == 'L') {
        button = panel::kRecordingButtonLoad;
      } else if (key == 'Q' && !event.ctrlHeld) {
        // The quit button isn't picked through the button table, so it is pressed directly by its
        // own picture.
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
