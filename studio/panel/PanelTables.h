// The panel's rules as tables, beside the picture table: what each button
// gives and when it can be pressed, the transport rules, the keys of the
// track lights and the help-bubble items. One row per button, in the order
// of the picture table's button rows; the hit tests and the button rules
// of CSongUI only walk them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "panel/PictureTable.h"

namespace tavrin::panel {

// What a hit test returns when nothing is hit or nothing is to be done.
inline constexpr int kNoCode = 26;

// Panel command ids and the small codes the hit tests give.
inline constexpr int kCodeHelp = 29;
inline constexpr int kCodeNewMix = 59;
inline constexpr int kCodeLeave = 91;
inline constexpr int kCodeReturn = 98;
inline constexpr int kCodeEnter = 13;
inline constexpr int kCommandOpenMix = 32771;
inline constexpr int kCommandSaveMix = 32772;
inline constexpr int kCommandOptions = 32773;
inline constexpr int kCommandSaveMixAs = 32774;
inline constexpr int kCommandBackToMenu = 32775;
inline constexpr int kCommandLoadTrack = 32777;
inline constexpr int kCommandDeleteTrack = 32778;
inline constexpr int kCommandTempoUp = 32779;
inline constexpr int kCommandTempoDown = 32780;
inline constexpr int kCommandPanUp = 32781;
inline constexpr int kCommandPanDown = 32782;
inline constexpr int kCommandVolumeUp = 32783;
inline constexpr int kCommandVolumeDown = 32784;
inline constexpr int kCommandPitchUp = 32785;
inline constexpr int kCommandPitchDown = 32786;
inline constexpr int kCommandPlay = 32787;
inline constexpr int kCommandStop = 32788;
inline constexpr int kCommandMixingStudio = 32800;
inline constexpr int kCommandRecordingStudio = 32802;
inline constexpr int kCommandQuit = 32804;
inline constexpr int kCommandExport = 32805;
// Results of the Recording Studio's buttons.
inline constexpr int kRecordingStop = 22;
inline constexpr int kRecordingPlay = 21;
inline constexpr int kRecordingRecord = 77;
inline constexpr int kRecordingLoadToMix = 97;
inline constexpr int kRecordingBack = 28;

// The virtual-key code a press on each light gives, slot 0 to 15: the two
// rings of eight keys around K and D.
inline constexpr int kKeyPeriod = 0xBE;
inline constexpr int kKeyComma = 0xBC;
inline constexpr std::array<int, kTrackSlots> kLightKeys{'I', 'O', 'L', kKeyPeriod, kKeyComma, 'M',
                                                         'J', 'U', 'E', 'R', 'F', 'V', 'C', 'X',
                                                         'S', 'W'};
// The picture whose rectangle is a light's hit area.
constexpr int LightArea(int slot) { return kLightRowState3Or7 + slot; }

// The turntable groups with the first slot of their half.
struct CTurntableGroup {
  int firstSlot;
  TurntableEntries entries;
};
inline constexpr std::array<CTurntableGroup, 2> kTurntableGroups{{
    {0, kTurntableRight},
    {8, kTurntableLeft},
}};

// Armed controls.
inline constexpr int kArmedNone = -1;
inline constexpr int kArmedRecordingFirst = 16;
inline constexpr int kArmedMenuFirst = 22;
inline constexpr int kArmedHelp = 30;
inline constexpr int kArmedQuit = 31;
// The quit screen's Return shares the Quit control's number.
inline constexpr int kArmedReturn = kArmedQuit;

// What a transport button does when pressed, by the song's state.
enum class CPressRule : uint8_t {
  Nothing,
  DrawAndArm,
  ArmOnly,
  // Sets the replay and record requests, draws Record a Mix and Play Mix
  // pressed, arms it and answers Enter.
  RecordAndArm,
};

// The transport buttons, in the order of kTransportButtons: the bubble
// text and what a press does while playing and while stopped.
struct CTransportRule {
  std::string_view text;
  CPressRule whilePlaying;
  CPressRule whileStopped;
};
inline constexpr int kTransportStop = 0;
inline constexpr int kTransportPlay = 1;
inline constexpr int kTransportRecord = 2;
inline constexpr int kTransportOpen = 3;
inline constexpr int kTransportSave = 4;
inline constexpr int kTransportBack = 5;
inline constexpr std::array<CTransportRule, kTransportCount> kTransportRules{{
    {"Stop Mix", CPressRule::DrawAndArm, CPressRule::Nothing},
    {"Play Mix", CPressRule::ArmOnly, CPressRule::DrawAndArm},
    {"Record a Mix", CPressRule::Nothing, CPressRule::RecordAndArm},
    {"Open Mix", CPressRule::Nothing, CPressRule::DrawAndArm},
    {"Save Mix", CPressRule::Nothing, CPressRule::DrawAndArm},
    {"Back", CPressRule::DrawAndArm, CPressRule::DrawAndArm},
}};

// The knob and track buttons, in the order of kKnobButtons; the arrows have
// no bubble.
inline constexpr int kButtonLoadTrack = 0;
inline constexpr int kButtonDeleteTrack = 1;
inline constexpr int kButtonLeftDown = 2;
inline constexpr int kButtonLeftUp = 3;
inline constexpr int kButtonRightDown = 4;
inline constexpr int kButtonRightUp = 5;
inline constexpr std::array<std::string_view, kKnobButtonCount> kKnobButtonTexts{
    "Load a Track", "Delete a Track", "", "", "", ""};
constexpr bool IsArrow(int button) { return button >= kButtonLeftDown; }
constexpr bool IsLeftArrow(int button) {
  return button == kButtonLeftDown || button == kButtonLeftUp;
}
constexpr bool IsUpArrow(int button) { return button == kButtonLeftUp || button == kButtonRightUp; }
// The step command of an arrow by its knob's mode (tempo or pitch: true).
constexpr int ArrowCommand(int button, bool tempoOrPitch) {
  const bool up = IsUpArrow(button);
  if (IsLeftArrow(button)) {
    return tempoOrPitch ? (up ? kCommandTempoUp : kCommandTempoDown)
                        : (up ? kCommandPanUp : kCommandPanDown);
  }
  return tempoOrPitch ? (up ? kCommandPitchUp : kCommandPitchDown)
                      : (up ? kCommandVolumeUp : kCommandVolumeDown);
}

// The main menu's buttons, in the order of kMenuButtons: bubble text,
// result, and the pixels the bubble's area is shrunk by on every side.
struct CMenuRule {
  std::string_view text;
  int result;
  int bubbleInset;
};
inline constexpr std::array<CMenuRule, kMenuButtonCount> kMenuRules{{
    {"New Mix", kCodeNewMix, 0},
    {"Open Mix", kCommandOpenMix, 0},
    {"Save Mix", kCommandSaveMix, 0},
    {"Export a .wav file", kCommandExport, 0},
    {"Options", kCommandOptions, 0},
    {"Mixing Studio", kCommandMixingStudio, 40},
    {"Recording Studio", kCommandRecordingStudio, 40},
}};

// The Recording Studio's buttons, in the order of kRecordingButtons:
// bubble text, result, and whether it can be pressed while recording.
struct CRecordingRule {
  std::string_view text;
  int result;
  bool whileRecording;
};
inline constexpr int kRecordingButtonStop = 0;
inline constexpr int kRecordingButtonPlay = 1;
inline constexpr int kRecordingButtonRecord = 2;
inline constexpr int kRecordingButtonLoad = 3;
inline constexpr int kRecordingButtonSave = 4;
inline constexpr int kRecordingButtonBack = 5;
inline constexpr std::array<CRecordingRule, kRecordingButtonCount> kRecordingRules{{
    {"Stop Recording", kRecordingStop, true},
    {"Play", kRecordingPlay, false},
    {"Record a .WAV file", kRecordingRecord, false},
    {"Load to Mix", kRecordingLoadToMix, false},
    {"Save a .WAV file", kCommandSaveMix, false},
    {"Back", kRecordingBack, false},
}};

// Help and Quit as bubble items (mixing studio, main menu, Recording
// Studio) and the quit screen's own two, with the picture whose area each
// covers.
struct CBubbleRow {
  std::string_view text;
  int area;
};
inline constexpr std::array<CBubbleRow, 2> kHelpQuitBubbles{
    {{"Help", kHelpButton.pressed}, {"Quit", kQuitButton.released}}};
inline constexpr std::array<CBubbleRow, 2> kQuitScreenBubbles{
    {{"Help", kQuitScreenHelp.pressed}, {"Return", kQuitScreenReturn.pressed}}};

// Rectangles in window coordinates.
constexpr PanelRect Moved(const PanelRect& r, int dx, int dy) {
  return PanelRect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}
constexpr PanelRect Shrunk(const PanelRect& r, int by) {
  return PanelRect{r.left + by, r.top + by, r.right - by, r.bottom - by};
}

}  // namespace tavrin::panel
