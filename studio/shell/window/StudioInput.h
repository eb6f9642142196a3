// The input of the mixing studio, the quit screen and the main menu: keys
// and mouse turned into queued song events while the song plays and into
// selections, knob steps and commands while it is stopped; the help and
// track-name bubbles and the track-file menu as state the window draws.
// Main thread only.
#pragma once

#include "shell/controller/MidiTranslator.h"
#include "panel/SongUI.h"
#include "shell/window/SdlKeys.h"
#include "shell/window/KeyToCode.h"
#include "shell/dialogs/TrackFileMenu.h"

#include <bitset>
#include <functional>
#include <string>
#include <vector>

namespace tavrin::song {
class CMixSession;
class CSong;
class PanelSink;
}  // namespace tavrin::song

namespace tavrin::shell {

class CCommands;
class CFeeder;
class CRecordingStudio;

inline constexpr std::string_view kLoadBeforePlayingText =
    "You must load at least one track before playing.";
inline constexpr std::string_view kLoadBeforeRecordingText =
    "You must load at least one track before recording.";
inline constexpr std::string_view kSaveChangesText =
    "Do you want to save the changes to your current mix?";

// One input event, in the window's coordinates on the panel's 640x480
// basis.
struct CInputEvent {
  enum class Kind {
    KeyDown,
    KeyUp,
    MouseMove,
    LeftDown,
    LeftUp,
    LeftDoubleClick,
    RightDown,
    RightUp,
    // A track-file menu item was picked (command: the item's number).
    MenuCommand,
    Repaint,
    // A controller's action (controller).
    Controller,
  };
  Kind kind = Kind::Repaint;
  CKeyEvent key;
  CMidiAction controller;
  int x = 0;
  int y = 0;
  bool leftHeld = false;
  // Ctrl held now (the keyboard's state, not the key map's flag).
  bool ctrlHeld = false;
  int command = 0;
};

// A bubble the window shows over the panel: its text and the rectangle of
// the picture it is anchored to (empty: centred on the screen).
struct CBubble {
  bool shown = false;
  std::string text;
  int anchorX = 0;
  int anchorY = 0;
  int anchorWidth = 0;
  int anchorHeight = 0;
};

// Where a bubble of text width w (panel pixels, measured in the bubble's
// font) and height h goes next to its anchor: tall controls get it
// centred, others just above from their middle, kept on the screen.
struct CBubblePlace {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};
CBubblePlace PlaceBubble(const CBubble& bubble, int textWidth, int height, int originX,
                         int originY, int screenWidth, int screenHeight);

// The open track-file menu.
struct CTrackMenu {
  bool active = false;
  int slot = -1;
  int left = 0;
  int top = 0;
  std::vector<CMenuItem> items;
};

class CStudioInput {
 public:
  // Not owned; all outlive the handler. `tracksFolder` ends in '/'.
  CStudioInput(panel::CSongUI& panel, song::CMixSession& session, CCommands& commands,
               std::string tracksFolder);

  // Routes an event by the panel's screen: the mixing studio and the quit
  // screen to HandleMixingInput, the main menu to HandleMenuInput; no
  // input before the first screen; the Recording Studio to
  // HandleRecordingInput.
  void Route(const CInputEvent& event);
  // Route without the feeder's take-back and hold.
  void RouteNow(const CInputEvent& event);
  // The pointer left the window: its bubbles close (no motion comes from
  // outside to close them).
  void PointerLeft() { CloseBubbles(); }
  void HandleMixingInput(const CInputEvent& event);
  void HandleMenuInput(const CInputEvent& event);
  // The studio's buttons by mouse and keys (a key presses and releases
  // its button at the button's middle), and their help bubbles.
  void HandleRecordingInput(const CInputEvent& event);
  // Not owned; unset: the studio's screen takes no input.
  CRecordingStudio* recording = nullptr;
  // Not owned; unset: a playback runs on this thread, each input followed
  // by a service pass (tests of the input alone).
  CFeeder* feeder = nullptr;
  // Takes the song back from a feeder that has parked, and after a stop
  // key shows the stopped studio; whether it did. Route calls it first.
  bool SyncFeeder();

  // A knob key on the song (see KnobAction), shown on `panel`; the song's
  // owner's thread. The feeder's Knob commands run it.
  static void RunKnobAction(song::CSong& played, song::PanelSink& shown, int code,
                            bool tempoMode, bool pitchMode);

  // Queues (code, state) unless code is kNoCode, then runs one service pass
  // of the song; while a feeder plays the song, pushes it as a command.
  void QueueAndService(int code, int state);

  // A controller's action on the mixing studio (elsewhere it does
  // nothing): a key's code enters where the keyboard's codes do, so a pad
  // is its track key in every respect, playing or stopped; a knob turns
  // through the song's knob operations.
  void ControllerAction(const CMidiAction& action);

  // Called with every pair QueueAndService hands to the song (tests watch
  // the queue through it).
  std::function<void(int code, int state)> queueWatcher;

  // Set when the user ends the program from the quit screen.
  bool QuitRequested() const { return quitRequested; }

  const CBubble& HelpBubble() const { return helpBubble; }
  const CBubble& TrackBubble() const { return trackBubble; }
  int HelpItem() const { return helpItem; }
  int TrackBubbleSlot() const { return trackBubbleSlot; }
  const CTrackMenu& TrackMenu() const { return menu; }
  // The window dismissed the menu without a choice.
  void DismissTrackMenu() { menu.active = false; }

  CKeyMap& Keys() { return keys; }
  bool mixingHelp = false;
  bool quitHelp = false;
  bool menuHelp = false;

 private:
  song::CSong* Song();
  // The song is handed to the feeder.
  bool Fed() const;
  bool Playing();
  // Starts the playback: on the feeder when there is one.
  void BeginPlayback(int code);
  // After a stop key or button: the stopped studio at once, or once the
  // feeder hands the song back.
  void AfterStopKey();
  void PushDrag(const panel::CSongUI::CKnobDrag& drag);
  CKeyContext Context();
  // ctrlHeld: Ctrl is down now (the keyboard's live state). Keys and
  // clicks take the Ctrl flag from it while the song is stopped; while it
  // plays the flag is clear (Ctrl is a performance key then).
  void KeyDown(int key, bool system, bool repeat, bool ctrlHeld);
  void KeyUp(int key, bool system, bool ctrlHeld);
  // What a key's code does once the key map has given it: knobs, the
  // song's queue while it plays, the stopped-state actions.
  void CodeDown(int code);
  void CodeUp(int code);
  void FollowCtrl(bool ctrlHeld);
  // Remembers whether a key's press was part of a Ctrl command.
  void MarkChord(int key, bool chord);
  void KnobAction(int code);
  // ControllerAction's work, once the song is this thread's or the
  // feeding side's to take commands.
  void RunControllerAction(const CMidiAction& action);
  void StartPlaying(int code, bool clearRequestsWhenEmpty);
  void BackToMenu();
  void QuitCheck();
  void CloseBubbles();
  void CloseHelpBubble();
  void CloseTrackBubble();
  void ShowTrackBubble(int slot);
  void ShowHelpBubble(int id, std::string_view text, int anchor);
  void MixingMouseMove(int x, int y);
  void MenuMouseMove(int x, int y);
  void RecordingMouseMove(int x, int y);
  // Presses and releases the picture's button at its middle.
  void PressRecordingButton(int entry);
  void RunRecordingCommand(int code);
  void LeftDown(int x, int y, bool ctrlHeld);
  void LeftUp(int x, int y, bool ctrlHeld);
  void DoubleClick(int x, int y, bool ctrlHeld);
  void RightUp(int x, int y);
  void OpenTrackMenu(int slot);
  void PickTrackMenuItem(int command);
  bool TrackBubblesOn();
  bool HelpBubblesOn();

  panel::CSongUI& panel;
  song::CMixSession& session;
  CCommands& commands;
  std::string tracksFolder;
  CKeyMap keys;
  // Virtual keys whose press ran (or was) a Ctrl command: their release
  // gives nothing.
  std::bitset<256> chordKeys;
  bool quitRequested = false;
  CBubble helpBubble;
  int helpItem = kNoCode;
  CBubble trackBubble;
  int trackBubbleSlot = -1;
  CTrackMenu menu;
  int menuX = 0;
  int menuY = 0;
  bool stopAsked = false;
  // Input after a stop key while the feeding side still ends the song; the
  // oldest kHeldEvents are kept.
  static constexpr size_t kHeldEvents = 64;
  std::vector<CInputEvent> held;
};

}  // namespace tavrin::shell
