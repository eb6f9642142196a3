// CSongUI: the program's whole visible face. The four screens (main menu,
// mixing studio, quit screen, Recording Studio) with their help overlays;
// on the mixing studio the sixteen track lights, the hold, mute and
// transpose lamps, both turntable light groups, the two LED meters, the
// bar/beat display, the two knobs with their captions and values and the
// two text lines. It answers the input handlers' hit tests and shows what
// the song's service pass hands it through the song's display seam.
//
// Threads: main thread only. Every drawing call blits into the display's
// primary surface and returns; none presents, none waits for the display,
// so any of them may run inside a service pass. The owner of the frame
// (the window loop, or a headless verb writing an image) presents or reads
// the primary surface afterwards.
#pragma once

#include "panel/PanelTables.h"
#include "song/display/PanelSink.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::song {
class CSong;
class CSynth;
struct CPerformanceState;
}  // namespace tavrin::song
namespace tavrin::tracks {
class CTrk;
}

namespace tavrin::panel {

class CDisplay;
class CGraphicsArchive;
class CGraphicDD;

// A help bubble's item: its id within its group (kNoCode: no item), its
// text and the picture it is anchored to (0: none).
struct CBubbleItem {
  int id = kNoCode;
  std::string_view text;
  int anchor = 0;
};

class CSongUI final : public song::PanelSink {
 public:
  // The panel draws through `display` (not owned; its primary surface and
  // origin) with pictures from `archive` (not owned). Nothing is loaded
  // yet.
  CSongUI(CDisplay& display, CGraphicsArchive& archive);
  ~CSongUI() override;
  CSongUI(const CSongUI&) = delete;
  CSongUI& operator=(const CSongUI&) = delete;

  // The mix the panel shows (null: no mix) and the synth that plays it
  // (null: none). Not owned; the panel reads the song's tracks and runs the
  // synth's fill before a text is drawn while the song plays (and before
  // every blit with "Mix on Graphic display"). Set it again whenever the
  // mix is replaced, and to null before the song is destroyed; the song
  // itself is attached to the panel separately (CSong::Attach), and the
  // seam's ShowTrack(slot) reads the slot from the song set here.
  void SetSong(song::CSong* song, song::CSynth* synth);
  // While the song plays on the feeding thread (on), the panel counts it
  // as playing and reads nothing of the song and runs no fill: its song
  // calls come from the feeding side's snapshot, the Record button held
  // down at the start shows as `recordHeld`, and a dragged knob's value
  // waits in TakeDrag for the window to hand to the song. Window thread.
  void SetFeeding(bool on, bool recordHeld);
  bool Feeding() const { return feeding; }
  // The value a drag while feeding gave, once; none: nothing dragged.
  struct CKnobDrag {
    enum class Knob { none, tempo, pan, volume, pitch };
    Knob knob = Knob::none;
    int value = 0;
  };
  CKnobDrag TakeDrag() {
    const CKnobDrag drag = pendingDrag;
    pendingDrag = CKnobDrag{};
    return drag;
  }

  // Creates and loads every picture in the panel's order: entry 3 first
  // (with the palette at 8 bits, in system memory, drawn at once), the
  // font, the lights, lamps, meters, buttons, knobs and digits, the
  // backgrounds last. "Use Video Ram" and "Lock All Graphics" choose the
  // surfaces' flags. Stops at the first picture that does not load;
  // returns whether every picture loaded.
  bool LoadPictures();
  bool Loaded() const { return loaded; }

  // Each draws a whole screen (plain or with its help overlay) and makes it
  // current; the screen it replaces becomes the previous screen (drawing a
  // screen over itself, or the Recording Studio's help overlay, keeps it).
  void ShowMixing(bool helpOverlay);
  void ShowMainMenu(bool helpOverlay);
  void ShowQuit(bool helpOverlay);
  void ShowRecording(bool helpOverlay);
  // The current screen again without its overlay: 0-2 and 9 the mixing
  // studio, 3 the quit screen, 4 the Recording Studio, 5 nothing, any other
  // the main menu.
  void RedrawCurrentScreen();
  int Screen() const { return screen; }
  int PreviousScreen() const { return previousScreen; }
  // Blits every picture once, then the mixing background with the first bar
  // and beat digits and the texts, so every picture is resident before the
  // music starts.
  void PreloadPictures();

  // Texts and knobs. Drawing happens only on the mixing studio (screen 0 or
  // 1); the setters store their values on any screen.
  void SetPanelValues(int16_t pan, int16_t pitch, int16_t volume, int32_t tempo,
                      std::string_view mixLine, std::string_view messageLine);
  void RefreshTexts();
  void ShowMixLine(std::string_view text);
  void ShowMessageLine(std::string_view text);
  // Stores the text as the mix line and draws it on the main-menu line, on
  // any screen.
  void ShowMenuLine(std::string_view text);
  // The song's mix line and whole tempo (on the mixing studio only): the
  // stored tempo, the mix line, and the tempo when its knob shows TEMPO.
  void ShowMixDescription(std::string_view mixInfo, int32_t tempo);
  void ShowMixDescription(const song::CSong& mix);
  // The track's name on the message line and its values on the knobs in
  // their modes (on the mixing studio only).
  void ShowTrack(const tracks::CTrk& track);
  void ShowPanning(int16_t pan);
  void ShowTempo(int32_t bpm);
  void ShowVolume(int16_t volume);
  void ShowPitch(int16_t pitch);
  void ShowLeftKnob(bool isTempo, int32_t value);
  void ShowRightKnob(bool isPitch, int32_t value);
  bool LeftKnobIsTempo() const { return leftKnobTempo; }
  bool RightKnobIsPitch() const { return rightKnobPitch; }
  int16_t StoredPan() const { return pan; }
  int16_t StoredPitch() const { return pitch; }
  int16_t StoredVolume() const { return volume; }
  int32_t StoredTempo() const { return tempo; }
  const std::string& MixLine() const { return mixLine; }
  const std::string& MessageLine() const { return messageLine; }

  // Track lights while editing: the tracks' selected flags and the lights
  // (6 empty, 7 loaded, 8 selected empty, 9 selected loaded); each then
  // draws the lights that changed.
  void SelectLight(int slot, song::CSong& song);
  void DeselectAllLights(song::CSong& song);
  void SelectAllLights(song::CSong& song);
  // Takes the light and lamp states from the panel state record; draws
  // nothing. The drawing calls below draw only on the mixing studio (the
  // states are kept on every screen and drawn when it is shown).
  void UpdateLightStates(const song::CPerformanceState& record);
  // Draws the lights, lamps and turntable groups whose state differs from
  // what is on the screen.
  void DrawChangedLights();
  // Draws every light, lamp and sounding turntable group.
  void DrawAllLights();
  int LightState(int slot) const { return lights[static_cast<size_t>(slot)]; }

  // Meters from peak levels 0 to 32767; only segments that change are drawn.
  void ShowMeters(uint32_t leftPeak, uint32_t rightPeak) override;
  // The Recording Studio's level bar on both meters.
  void ShowLevelBar(int count);
  // The bar/beat display.
  void ShowPulse(int beat);
  void ShowBeatNumber(int beat);
  void ShowBarNumber(int bar);
  // Over a mixing screen drawn again while the song plays (a repaint):
  // Play Mix, and Record a Mix while it records, held down, and the bar,
  // beat and pulse the song last showed. Nothing while it is stopped.
  void ShowPlayingState();

  // Button pictures.
  void DrawTransportButton(int button, bool pressed);
  void DrawKnobButton(int button, bool pressed);
  void DrawMenuButton(int button, bool pressed);
  void DrawRecordingButton(int button, bool pressed);
  void DrawHelp(bool lit);
  void DrawQuit(bool lit);

  // Hit tests, in the window's 640x480-based coordinates (the panel origin
  // applied). Each returns a key code, a panel command id or kNoCode.
  // PressAt, ReleaseAt and DoubleClickAt serve the mixing studio and the
  // quit screen (by the current screen); `song` is null without a mix.
  int PressAt(int x, int y, song::CSong* song);
  int ReleaseAt(int x, int y, song::CSong* song);
  // Moves the knob value an armed arrow drags; always kNoCode.
  int DragTo(int x, int y, song::CSong* song);
  int DoubleClickAt(int x, int y, song::CSong* song);
  // The slot of the light under the point, or kNoCode.
  int LightAt(int x, int y) const;
  int MenuPressAt(int x, int y);
  int MenuReleaseAt();
  int RecordingPressAt(int x, int y, bool recording);
  int RecordingReleaseAt(bool recording);
  CBubbleItem MixingBubbleAt(int x, int y) const;
  CBubbleItem QuitBubbleAt(int x, int y) const;
  CBubbleItem MenuBubbleAt(int x, int y) const;
  CBubbleItem RecordingBubbleAt(int x, int y) const;
  int ArmedControl() const { return armed; }

  // The rectangle a picture covers in window coordinates.
  PanelRect PictureArea(int entry) const;

  // Blits since the panel was made (for tests and the benchmark).
  uint64_t BlitCount() const { return blits; }

  // The song's display seam.
  void ShowTrack(int slot) override;
  void ShowTrackValues(int slot, std::string_view name, int16_t pan, int16_t volume,
                       int16_t pitch) override;
  void ShowPanKnob(int16_t value) override { ShowPanning(value); }
  void ShowVolumeKnob(int16_t value) override { ShowVolume(value); }
  void ShowPitchKnob(int16_t value) override { ShowPitch(value); }
  void ShowTempoKnob(int32_t value, bool always) override;
  void ShowBeat(uint32_t beat, uint32_t bar) override;
  void ShowTrackLights(const song::CPerformanceState& record, bool animate) override;
  void ShowMixingScreen(bool playing) override;
  void ShowMixInfo(std::string_view text, int32_t tempo) override;
  void PreloadGraphics() override { PreloadPictures(); }
  void ExportStarted() override;

 private:
  struct CLamps {
    int16_t hold = 0;
    int16_t mute = 0;
    int16_t transpose = 0;
    int16_t bank = 0;
    int16_t currentSlot = 0;
  };

  bool OnMixing() const { return screen == kScreenMixing || screen == 1; }
  bool Playing(const song::CSong* s) const;
  void MakeCurrent(int newScreen, bool keepPrevious);
  // A background covers everything: what the panel knows is drawn is gone.
  void ForgetDrawn();
  // Blits picture `entry` at its position moved by (dx, dy).
  void Blit(int entry, int dx = 0, int dy = 0);
  bool Hit(int entry, int x, int y) const;
  void DrawText(int x, int y, int limit, std::string_view text);
  void DrawLights(bool all);
  void SetEditingLights(song::CSong& song);
  // Play Mix pressed, and Record a Mix while a recording is asked for.
  void DrawHeldTransport();
  void RememberDragStart(const song::CSong* s);
  int QuitPressAt(int x, int y);
  // The first row whose picture's area holds the point.
  CBubbleItem BubbleAt(std::span<const CBubbleRow> rows, int x, int y) const;
  int QuitReleaseAt();

  CDisplay& display;
  CGraphicsArchive& archive;
  // Indexed by entry number; null until loaded.
  std::vector<std::unique_ptr<CGraphicDD>> pictures;
  bool loaded = false;
  song::CSong* song = nullptr;
  song::CSynth* synth = nullptr;
  bool feeding = false;
  bool feedingRecord = false;
  CKnobDrag pendingDrag;

  int screen = kScreenNone;
  int previousScreen = kScreenNone;

  // Light states 1 to 9 and what is drawn of them (0: not drawn).
  std::array<int16_t, 16> lights{6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6};
  std::array<int16_t, 16> drawnLights{};
  CLamps lamps;
  CLamps drawnLamps;
  // Whether each lamp is known drawn (a background wipes them).
  bool lampsDrawn = false;
  // Turntable groups drawn on: slots 0-7, slots 8-15.
  std::array<bool, 2> turntableOn{};
  std::array<bool, kMeterSegments> leftLeds{};
  std::array<bool, kMeterSegments> rightLeds{};
  // The beat (1-4) and bar (1-8) of this playback last shown; 0: none yet.
  uint32_t shownBeat = 0;
  uint32_t shownBar = 0;

  bool leftKnobTempo = true;
  bool rightKnobPitch = false;
  int16_t pan = 63;
  int16_t pitch = 0;
  int16_t volume = 75;
  int32_t tempo = 120;
  std::string mixLine = "NO MIX LOADED";
  std::string messageLine = "EMPTY TRACK";

  int armed = kArmedNone;
  int armedLight = -1;
  int armedButton = -1;
  int pressX = 0;
  int pressY = 0;
  int dragX = 0;
  int dragY = 0;
  int16_t startPan = 0;
  int16_t startVolume = 0;
  int16_t startPitch = 0;
  float startTempo = 0.0f;

  uint64_t blits = 0;
};

}  // namespace tavrin::panel
