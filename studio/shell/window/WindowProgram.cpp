#include "shell/window/WindowProgram.h"

#include "core/VGlobal.h"
#include "mixer/mixer.h"
#include "panel/Display.h"
#include "panel/GraphicsArchive.h"
#include "panel/SongUI.h"
#include "platform/HostUi.h"
#include "shell/window/SdlKeys.h"
#include "platform/Log.h"
#include "platform/MemorySystem.h"
#include "platform/ConsoleHostUi.h"
#include "platform/Feeding.h"
#include "platform/ProgramHome.h"
#include "platform/VirtualKeys.h"
#include "shell/controller/MidiInput.h"
#include "shell/controller/MidiLearn.h"
#include "shell/dialogs/Commands.h"
#include "shell/cli/Headless.h"
#include "shell/dialogs/ImGuiHostUi.h"
#include "shell/dialogs/LoadTrackDialog.h"
#include "shell/window/RecordingStudio.h"
#include "shell/window/SdlSound.h"
#include "shell/dialogs/SettingsDialogs.h"
#include "shell/app/Studio.h"
#include "shell/window/StudioInput.h"
#include "shell/window/WindowIcon.h"
#include "song/files/MixOpening.h"
#include "song/play/Song.h"
#include "song/play/Synth.h"
#include "song/settings/Performance.h"
#include "song/settings/Preferences.h"
#include "song/settings/ProcessSettings.h"

#include <imgui.h>
#include <SDL.h>
#include <sys/sysinfo.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

namespace tavrin::shell {

namespace {

constexpr uint32_t kApplicationPoolBytes = 524288;
// While the song plays on this thread (never, once the feeding thread
// plays it; kept for a feeder that did not start) a pass runs at least
// this often.
constexpr uint32_t kPlayingPassMs = 1;
// While nothing plays the loop sleeps in the event wait this long at most.
constexpr uint32_t kStoppedWaitMs = 250;
// While the Recording Studio records or plays the loop looks at it this
// often at least, which takes each input buffer (81 ms of sound) back long
// before the capture runs out of empty ones.
constexpr uint32_t kStudioWaitMs = 20;
// While the song plays the window is drawn at most this often.
constexpr uint32_t kPlayingFrameMs = 33;
// The bubble's height and its text's size in panel pixels.
constexpr int kBubbleHeight = 15;
constexpr float kBubbleTextSize = 13.0f;

// The bubble text's width as the placement rule measures it, in panel
// pixels: the text in the bubble's font with a margin, and the six pixels
// a space that the rule takes off given back (the rule was made for a
// font whose measure of a space exceeds what it draws).
int BubbleTextWidth(const std::string& text) {
  const ImVec2 size =
      ImGui::GetFont()->CalcTextSizeA(kBubbleTextSize, FLT_MAX, 0.0f, text.c_str());
  const auto spaces = static_cast<int>(std::count(text.begin(), text.end(), ' '));
  return static_cast<int>(std::ceil(size.x)) + 4 + 6 * spaces;
}

// Whether the file the window opens is a track file rather than a mix.
bool IsTrackFileName(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".trk";
}

// The host UI until the window opens: it keeps every message (questions
// answered with their safe answer, No or Cancel) to be shown later, in
// turn, as boxes in the window, or on the terminal when no window opens.
class CKeptMessages final : public platform::HostUi {
 public:
  platform::MessageAnswer ShowMessage(std::string_view text, std::string_view title,
                                      platform::MessageButtons buttons) override {
    kept.push_back(CKept{std::string(text), std::string(title), buttons});
    if (buttons == platform::MessageButtons::YesNo) return platform::MessageAnswer::No;
    if (buttons == platform::MessageButtons::Ok) return platform::MessageAnswer::Ok;
    return platform::MessageAnswer::Cancel;
  }
  void SetWaitCursor(bool) override {}
  platform::ProgressId CreateProgressBar(const platform::ProgressBarSpec&) override { return 1; }
  void StepProgressBar(platform::ProgressId) override {}
  void RemoveProgressBar(platform::ProgressId) override {}
  // Shows the kept messages through host, in the order they came, and
  // forgets them.
  void ShowIn(platform::HostUi& host) {
    for (const CKept& message : kept) host.ShowMessage(message.text, message.title, message.buttons);
    kept.clear();
  }

 protected:
  platform::FileDialogResult ShowFileDialog(const platform::FileDialogRequest&) override { return {}; }

 private:
  struct CKept {
    std::string text;
    std::string title;
    platform::MessageButtons buttons;
  };
  std::vector<CKept> kept;
};

// The exit code of a start that ended before the program ran: the window
// did not open, or a box in it said why it could not start.
constexpr int kStartFailed = 1;

}  // namespace

bool ValidateSoundCard(std::string& report) {
  const bool opens = SoundDeviceOpens();
  report = std::string(opens ? kSoundCardOkText : kNoSoundDriverText);
  return opens;
}

namespace {

// The controllers' side of the window: the ports, the map in use and its
// translation, and what MIDI learn in the Options dialog takes from them.
// Messages wake the main loop with one user event (the ports' threads push
// it when no wake is pending); the loop takes them all then. Main thread,
// but for the wake.
class CWindowMidi final : public CMidiLearnSource {
 public:
  // Reads the map and opens the ports; what went wrong goes to the log, and
  // the map's bad lines also into problems (for a box).
  void Open(uint32_t wakeEvent, std::vector<std::string>& problems) {
    event = wakeEvent;
    ReadMap(&problems);
    std::vector<std::string> messages;
    const uint32_t type = event;
    input.Open(translator.Map().ports, [type] {
      SDL_Event wake{};
      wake.type = type;
      SDL_PushEvent(&wake);
    }, messages);
    for (const std::string& message : messages) platform::WriteLog(message);
    if (input.IsOpen()) {
      std::string line = std::string("MIDI: the input port \"") + kMidiPortName + "\" is open";
      for (const std::string& name : input.Connected()) line += ", connected to \"" + name + "\"";
      platform::WriteLog(line);
    }
  }
  void Close() { input.Close(); }
  uint32_t Event() const { return event; }

  // Every message that came, each translated; deliver: their actions go to
  // the input (else, while a dialog is open, they only keep the
  // translation's buttons right). While learn waits nothing is taken.
  // Whether any message came.
  bool Drain(CStudioInput* studioInput, bool deliver) {
    if (waiting) return false;
    bool any = false;
    while (std::optional<CMidiMessage> message = input.Take()) {
      any = true;
      for (const CMidiAction& action : translator.Translate(*message)) {
        if (deliver && studioInput != nullptr) studioInput->ControllerAction(action);
      }
    }
    return any;
  }

  bool Listening() const override { return input.IsOpen(); }
  void SetWaiting(bool on) override {
    // What came before the learn began is not the control it waits for.
    if (on) Drain(nullptr, false);
    waiting = on;
  }
  std::optional<CMidiMessage> TakeForLearn() override { return waiting ? input.Take() : std::nullopt; }
  void MapChanged() override { ReadMap(nullptr); }
  std::string MapPath() const override { return MidiMapPath(platform::ProgramHomePath()); }

 private:
  void ReadMap(std::vector<std::string>* problems) {
    std::vector<std::string> messages;
    translator.SetMap(LoadMidiMap(MapPath(), &messages));
    for (const std::string& message : messages) {
      platform::WriteLog("MIDI: " + message);
      if (problems != nullptr) problems->push_back(message);
    }
  }

  CMidiInput input;
  CMidiTranslator translator;
  uint32_t event = 0;
  bool waiting = false;
};

// The program's process-wide objects, made in the start-up order and
// destroyed in the shut-down order.
class CWindowStudio {
 public:
  explicit CWindowStudio(const CWindowOptions& windowOptions) : options(windowOptions) {}

  ~CWindowStudio() { ShutDown(); }

  // The start-up sequence up to the posted start-up event; the exit code
  // when the program must end now.
  std::optional<int> StartUp();
  // The main loop; returns the exit code.
  int Run();

 private:
  bool StartFirstMix();
  // Offers back, one box each, the recordings that earlier runs journaled
  // and did not save, until one is recovered.
  void OfferRecoveries();
  void ShutDown();
  void HandleEvent(const SDL_Event& event);
  void Deliver(CInputEvent input);
  // The controllers' messages that came, into the input as keys come.
  void DrainMidi() {
    if (!started || !input) return;
    if (!midi.Drain(input.get(), true)) return;
    if (input->QuitRequested()) quit = true;
    frameWanted = true;
  }
  void DrawFrame();
  void DrawBubbleBackgrounds();
  void DrawOverlays();
  bool Playing() {
    if (studio.Feeder().Feeding()) return true;
    const song::CSong* song = session != nullptr ? session->Song() : nullptr;
    return song != nullptr && song->IsPlaying();
  }
  bool Fed() { return studio.Feeder().Feeding(); }
  // Takes the song back from the feeding thread: at once when it has
  // parked, else (halt) after stopping the playback without its ring-out.
  void TakeSongBack(bool halt) {
    if (!Fed()) return;
    if (input) {
      if (halt) {
        panel->SetFeeding(false, false);
        studio.Feeder().Stop();
      }
      input->SyncFeeder();
      return;
    }
    if (!halt && !studio.Feeder().Parked()) return;
    if (panel) panel->SetFeeding(false, false);
    studio.Feeder().Stop();
  }
  void Service() {
    if (session == nullptr || !panel) return;
    panel->SetSong(session->Song(), &studio.Synth());
    studio.ServiceStep();
  }
  void ServeWhilePlaying() {
    if (Playing()) Service();
  }
  // Redraws the current screen with its overlay.
  void Repaint() {
    if (started && input) {
      CInputEvent event;
      event.kind = CInputEvent::Kind::Repaint;
      input->Route(event);
    }
    display.MarkAllDirty();
  }

  const CWindowOptions& options;
  core::CVGlobal applicationPool;
  platform::CConsoleHostUi console;
  CKeptMessages kept;
  // The host UI in use before start-up, back at shut-down.
  platform::HostUi* hostBefore = nullptr;
  bool hostReplaced = false;
  CStudio studio;
  panel::CDisplay display;
  panel::CGraphicsArchive archive;
  std::unique_ptr<panel::CSongUI> panel;
  // The studio's session, once started.
  song::CMixSession* session = nullptr;
  std::unique_ptr<CStudioCommands> commands;
  std::unique_ptr<CStudioInput> input;
  std::unique_ptr<CRecordingStudio> recordingStudio;
  std::unique_ptr<CImGuiFrames> frames;
  std::unique_ptr<CImGuiHostUi> host;
  std::unique_ptr<CImGuiSettingsDialogs> settingsDialogs;
  std::unique_ptr<CImGuiLoadTrackDialog> loadTrackDialog;
  CWindowMidi midi;
  SDL_Texture* checkerboard = nullptr;
  uint32_t initEvent = 0;
  bool started = false;
  bool quit = false;
  // What Run returns: 0, or kStartFailed when the first mix could not be made.
  int exitCode = 0;
  bool mixerOpen = false;
  bool shutDown = false;
  bool frameWanted = true;
  uint32_t lastFrame = 0;
  // The track-file menu as its last frame laid it out, in window pixels
  // (empty before it shows), and the item picked in it, handed to the
  // input once the frame is done (-1: none).
  SDL_Rect menuRect{0, 0, 0, 0};
  int pickedMenuItem = -1;
  // What the sound card's fills did over the run's playbacks (the engine
  // counts them per opening of the card): passes and fills that came late.
  bool wasPlaying = false;
  uint64_t playingPasses = 0;
  uint32_t playingMs = 0;
  uint32_t playStart = 0;
  uint32_t lateFills = 0;
  uint32_t behindFills = 0;
  int menuFrames = 0;
  uint64_t playingFrames = 0;
  uint32_t slowFramesMs = 0;
  double playingFrameMs = 0;
  double slowestFrameMs = 0;
};

std::optional<int> CWindowStudio::StartUp() {
  // The window's own display drivers, unless one is named: another one
  // (off screen, a console's) would run a window nobody sees.
  const char* named = std::getenv("SDL_VIDEODRIVER");
  if (named == nullptr || *named == '\0') {
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11,wayland", SDL_HINT_OVERRIDE);
  }
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
    console.ShowMessage(std::string("The window system does not start: ") + SDL_GetError());
    return kStartFailed;
  }
  // Until the window is open, messages are kept and shown in it in turn.
  hostBefore = platform::SetHost(&kept);
  hostReplaced = true;
  std::optional<int> failed;
  if (applicationPool.ReserveMemoryPool(kApplicationPoolBytes)) {
    core::CurrentPool = &applicationPool;
  } else {
    kept.ShowMessage(kNoPoolText, platform::kAppTitle, platform::MessageButtons::Ok);
    failed = kStartFailed;
  }
  // The program home, the preferences and performance settings and the
  // mix session; the engine comes after the graphics.
  if (!failed) {
    CStudioOptions studioOptions;
    studioOptions.home = options.home;
    studioOptions.openEngine = false;
    studioOptions.journal = true;
    if (studio.Start(kept, studioOptions) == StartResult::started) {
      session = &studio.Session();
      panel = std::make_unique<panel::CSongUI>(display, archive);
    } else {
      failed = kStartFailed;
    }
  }

  // The display: where it does not open, what was kept goes to the terminal.
  panel::DisplayRequest request;
  request.home = options.home;
  request.depth = options.depth;
  request.fullscreen = options.fullscreen;
  if (display.OpenDisplay(request) != 0) {
    kept.ShowIn(console);
    console.ShowMessage(panel::kDisplayErrorText);
    return kStartFailed;
  }
  SDL_SetWindowTitle(display.Window(), std::string(platform::kAppTitle).c_str());
  SetWindowIcon(display.Window());
  SDL_RendererInfo rendererInfo{};
  if (SDL_GetRendererInfo(display.Renderer(), &rendererInfo) == 0) {
    const std::string& why = display.RendererChoice();
    platform::WriteLog(std::string("window: renderer ") + rendererInfo.name +
                       (why.empty() ? "" : " (" + why + ")") +
                       (display.PresentsDirtyRectangles() ? ", frames show their dirty rectangles"
                                                          : ", frames show whole"));
  }
  // From here on messages are boxes in the window.
  frames = std::make_unique<CImGuiFrames>(display.Window(), display.Renderer());
  // A frame's steps each take a few milliseconds with a software
  // renderer: while the song plays a service pass runs between them, so
  // the sound card's queue never waits for a whole frame.
  frames->below = [this] {
    // Dialogs, menus and bubbles draw over the panel in this frame.
    const ImDrawData* overlays = ImGui::GetDrawData();
    const bool bubbles = input && (input->HelpBubble().shown || input->TrackBubble().shown);
    display.DrawPanel(bubbles || (overlays != nullptr && overlays->TotalVtxCount > 0));
    ServeWhilePlaying();
    DrawBubbleBackgrounds();
  };
  frames->present = [this] {
    ServeWhilePlaying();
    display.FinishFrame();
    ServeWhilePlaying();
  };
  CModalLoop loop;
  // A box over a song that the feeding thread plays needs no passes of
  // this thread: it waits for input as over a stopped song.
  loop.playing = [this] { return Playing() && !Fed(); };
  loop.windowEvent = [this](const SDL_Event& event) {
    // A controller plays nothing while a dialog is open, as the keys do
    // not (MIDI learn takes its messages itself).
    if (midi.Event() != 0 && event.type == midi.Event()) {
      midi.Drain(nullptr, false);
      return true;
    }
    if (display.HandleEvent(event)) {
      if (display.TakeOriginChanged()) Repaint();
      return event.type != SDL_KEYDOWN;
    }
    return false;
  };
  host = std::make_unique<CImGuiHostUi>(*frames, loop);
  studio.SetHost(*host);
  kept.ShowIn(*host);
  if (failed) return failed;

  if (!archive.OpenArchive(display.EditionFile())) {
    platform::Host().ShowMessage(kCantOpenDataText);
    return kStartFailed;
  }
  if (!archive.ReadDirectory() || !panel->LoadPictures()) {
    platform::Host().ShowMessage(kCantLoadDataText);
    return kStartFailed;
  }
  session->graphicsLoaded = true;
  studio.SetPanel(panel.get());
  session->closeRequest = [this] { quit = true; };

  // No movie player: a movie file is only noted.
  std::error_code error;
  if (std::filesystem::exists(platform::DriversFolder(platform::ProgramHomePath()) + "/tavrin.avi",
                              error)) {
    platform::WriteLog("drivers/tavrin.avi: the intro movie is not played (no movie player)");
  }
  panel->ShowMainMenu(false);
  frameWanted = true;
  DrawFrame();

  // The engine, with the rate, voices and interpolating path of the
  // settings ("Trouble initializing Mixer." in a box when it refuses).
  if (!studio.OpenEngine()) return -1;
  mixerOpen = true;

  // The sound card's test run.
  MixerOpenDS(display.Window());
  const uint32_t normal = std::max<uint32_t>(1, song::ProcessSettings().latency.normalBlocks);
  MixerFillDS(normal, normal);
  platform::WriteLog("sound: " + SoundDeviceInUse());
  MixerCloseDS();

  initEvent = SDL_RegisterEvents(1);
  SDL_Event init{};
  init.type = initEvent;
  SDL_PushEvent(&init);
  return std::nullopt;
}

bool CWindowStudio::StartFirstMix() {
  const uint32_t kb = platform::InstalledMemoryKilobytes();
  if (kb != 0 && kb < 15000 &&
      platform::Host().ShowMessage(kLowMemoryText, platform::kAppTitle,
                                   platform::MessageButtons::YesNo) != platform::MessageAnswer::Yes) {
    return false;
  }
  std::string report;
  if (!ValidateSoundCard(report)) {
    platform::WriteLog("sound card: " + report.substr(0, report.size() - 2));
    if (platform::Host().ShowMessage(report + std::string(kSoundProblemText), platform::kAppTitle,
                                     platform::MessageButtons::YesNo) !=
        platform::MessageAnswer::Yes) {
      return false;
    }
  }
  commands = std::make_unique<CStudioCommands>(*session, *panel);
  settingsDialogs = std::make_unique<CImGuiSettingsDialogs>(*host, studio);
  commands->settingsDialogs = settingsDialogs.get();
  commands->startVolumeControl = [] { return StartProgram(kVolumeProgram); };
  loadTrackDialog = std::make_unique<CImGuiLoadTrackDialog>(*host, studio);
  commands->loadTrackDialog = loadTrackDialog.get();
  commands->centreCursor = [this] {
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(display.Window(), &width, &height);
    SDL_WarpMouseInWindow(display.Window(), width / 2, height / 2);
  };
  commands->drawNow = [this] {
    frameWanted = true;
    DrawFrame();
  };
  input = std::make_unique<CStudioInput>(*panel, *session, *commands,
                                         platform::TracksFolder(platform::ProgramHomePath()) + "/");
  // Playbacks run on the feeding thread.
  input->feeder = &studio.Feeder();
  // The main loop takes the capture's full buffers each time it wakes,
  // every kStudioWaitMs while the studio records.
  recordingStudio = std::make_unique<CRecordingStudio>(
      *panel, *session, *commands, std::make_unique<CSdlCapture>(),
      platform::WavFolder(platform::ProgramHomePath()));
  commands->recordingStudio = recordingStudio.get();
  input->recording = recordingStudio.get();
  {
    std::vector<std::string> problems;
    midi.Open(SDL_RegisterEvents(1), problems);
    settingsDialogs->midi = &midi;
    if (!problems.empty()) {
      std::string text = "Some lines of the MIDI map were skipped:";
      for (const std::string& problem : problems) text += "\n" + problem;
      platform::Host().ShowMessage(text);
    }
  }
  // The panel holds the song it draws: it lets go of it while the session
  // replaces it.
  panel->SetSong(nullptr, nullptr);
  if (IsTrackFileName(options.mixPath)) {
    // A track file (opened from the desktop): a new mix with it in the
    // first slot, on the mixing screen.
    if (session->NewMix(false) != 1) {
      platform::Host().ShowMessage(kNoEmptyMixText);
      return false;
    }
    panel->SetSong(session->Song(), &studio.Synth());
    panel->ShowMixing(false);
    commands->DeselectAll();
    commands->LoadTrackFile(0, options.mixPath);
  } else if (!options.mixPath.empty()) {
    session->NewMix(false);
    panel->SetSong(session->Song(), &studio.Synth());
    panel->ShowMixing(false);
    panel->ShowMessageLine(kLoadingMixText);
    frameWanted = true;
    DrawFrame();
    panel->SetSong(nullptr, nullptr);
    if (session->OpenByExtension(options.mixPath) != 1) {
      platform::Host().ShowMessage(std::string(kMixLoadErrorText) + options.mixPath);
    }
    panel->SetSong(session->Song(), &studio.Synth());
    panel->ShowMixing(false);
    if (session->Song() != nullptr) commands->DeselectAll();
  } else {
    if (session->NewMix(false) != 1) {
      platform::Host().ShowMessage(kNoEmptyMixText);
      exitCode = kStartFailed;
      return false;
    }
    panel->SetSong(session->Song(), &studio.Synth());
    panel->ShowMainMenu(false);
  }
  OfferRecoveries();
  started = true;
  frameWanted = true;
  return true;
}

void CWindowStudio::OfferRecoveries() {
  for (const std::string& journalPath : song::JournalFiles(studio.Home())) {
    const song::CJournalContents contents = song::ReadJournal(journalPath);
    if (contents.status != song::CJournalContents::Status::read) {
      platform::WriteLog("recording journal: " + journalPath + " is not one; left as it is");
      continue;
    }
    if (contents.events.empty()) {
      // A recording that left no event: nothing to offer.
      std::error_code error;
      std::filesystem::remove(journalPath, error);
      continue;
    }
    if (contents.damaged > 0 || contents.cut) {
      platform::WriteLog("recording journal " + journalPath + ": " + std::to_string(contents.events.size()) +
                         " whole events, " + std::to_string(contents.damaged) + " damaged records skipped" +
                         (contents.cut ? ", a cut record at its end" : ""));
    }
    const std::string unsaved = UnsavedRecordingText(contents);
    std::error_code error;
    if (contents.header.mixPath.empty() || !std::filesystem::is_regular_file(contents.header.mixPath, error)) {
      const std::string why = contents.header.mixPath.empty()
                                  ? std::string("Its mix was never saved")
                                  : "Its mix " + contents.header.mixPath + " is not there any more";
      // Kept unless the user lets it go: the mix may come back.
      if (platform::Host().ShowMessage(unsaved + "\n" + why + ", so it cannot be reopened.\nThe recording is in\n" +
                                           journalPath + "\nKeep it?",
                                       platform::kAppTitle, platform::MessageButtons::YesNo) ==
          platform::MessageAnswer::No) {
        std::filesystem::remove(journalPath, error);
      }
      continue;
    }
    if (platform::Host().ShowMessage(unsaved + " Recover it?", platform::kAppTitle,
                                     platform::MessageButtons::YesNo) != platform::MessageAnswer::Yes) {
      std::filesystem::remove(journalPath, error);
      continue;
    }
    panel->SetSong(nullptr, nullptr);
    const RecoveryResult result = RecoverJournal(studio, journalPath, contents);
    if (session->Song() == nullptr) session->NewMix(false);
    panel->SetSong(session->Song(), &studio.Synth());
    panel->ShowMixing(false);
    if (session->Song() != nullptr) commands->DeselectAll();
    if (result == RecoveryResult::recovered) return;
    platform::Host().ShowMessage("The recording is kept in " + journalPath + ".");
  }
}

void CWindowStudio::ShutDown() {
  if (shutDown) return;
  shutDown = true;
  TakeSongBack(true);
  if (host) host->SetWaitCursor(true);
  midi.Close();
  if (settingsDialogs) settingsDialogs->midi = nullptr;
  recordingStudio.reset();
  input.reset();
  commands.reset();
  if (panel) panel->SetSong(nullptr, nullptr);
  // The engine, the song and its mix pool, the settings, the host back.
  if (host) host->SetWaitCursor(false);
  studio.Shutdown();
  session = nullptr;
  mixerOpen = false;
  core::CurrentPool = &core::HeapPool();
  if (checkerboard != nullptr) SDL_DestroyTexture(checkerboard);
  checkerboard = nullptr;
  host.reset();
  frames.reset();
  panel.reset();
  archive.CloseArchive();
  display.CloseDisplay();
  if (applicationPool.PoolSize() != 0) applicationPool.FreeMemoryPool();
  if (hostReplaced) platform::SetHost(hostBefore);
  hostReplaced = false;
  SDL_Quit();
}

void CWindowStudio::Deliver(CInputEvent event) {
  if (!started || !input) return;
  if (std::getenv("STUDIO_DEBUG_INPUT") != nullptr) {
    platform::WriteLog("input " + std::to_string(static_cast<int>(event.kind)) + " key " +
                       std::to_string(event.key.virtualKey) + " screen " +
                       std::to_string(panel->Screen()) + " playing " + std::to_string(Playing()));
  }
  input->Route(event);
  if (input->QuitRequested()) quit = true;
  frameWanted = true;
}

void CWindowStudio::HandleEvent(const SDL_Event& event) {
  if (event.type == initEvent) {
    if (!StartFirstMix()) quit = true;
    return;
  }
  if (event.type == SDL_QUIT) {
    quit = true;
    return;
  }
  if (midi.Event() != 0 && event.type == midi.Event()) {
    DrainMidi();
    return;
  }
  frames->ProcessEvent(event);
  if (display.HandleEvent(event)) {
    if (display.TakeOriginChanged()) Repaint();
    frameWanted = true;
    if (event.type == SDL_KEYDOWN) return;
  }
  const bool menuOpen = input && input->TrackMenu().active;
  // Whether the pointer event is the menu's: the event's own position
  // decides, not what ImGui saw under the pointer in the last frame.
  auto onMenu = [&](int x, int y) {
    const SDL_Point at{x, y};
    return menuOpen && SDL_PointInRect(&at, &menuRect) == SDL_TRUE;
  };
  switch (event.type) {
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          quit = true;
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          // In full screen the program gives up the sound card with the
          // screen; in a window playback goes on.
          if (display.IsFullscreen() && Playing()) {
            // At once, without the ending's ring-out.
            if (Fed()) {
              TakeSongBack(true);
            } else {
              studio.Synth().CloseSoundCard();
              session->Song()->EndPlayback();
            }
          }
          break;
        case SDL_WINDOWEVENT_LEAVE:
          if (input) input->PointerLeft();
          frameWanted = true;
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_RESTORED:
          Repaint();
          frameWanted = true;
          break;
        default:
          break;
      }
      return;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      if (host->Depth() > 0 || (menuOpen && frames->WantsKeyboard())) return;
      CInputEvent made;
      made.kind = event.type == SDL_KEYDOWN ? CInputEvent::Kind::KeyDown : CInputEvent::Kind::KeyUp;
      made.key = TranslateKey(event.key.keysym.scancode, event.key.keysym.mod,
                                         event.key.repeat != 0);
      // The Ctrl state of this very event: later events may already have
      // changed the keyboard state.
      made.ctrlHeld = (event.key.keysym.mod & KMOD_CTRL) != 0;
      if (made.key.virtualKey == 0) return;
      Deliver(made);
      return;
    }
    case SDL_MOUSEMOTION: {
      if (onMenu(event.motion.x, event.motion.y)) {
        frameWanted = true;
        return;
      }
      CInputEvent made;
      made.kind = CInputEvent::Kind::MouseMove;
      const SDL_Point at = display.WindowToPanelSpace(event.motion.x, event.motion.y);
      made.x = at.x;
      made.y = at.y;
      made.leftHeld = (event.motion.state & SDL_BUTTON_LMASK) != 0;
      Deliver(made);
      return;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      if (onMenu(event.button.x, event.button.y)) {
        frameWanted = true;
        return;
      }
      const bool down = event.type == SDL_MOUSEBUTTONDOWN;
      CInputEvent made;
      const SDL_Point at = display.WindowToPanelSpace(event.button.x, event.button.y);
      made.x = at.x;
      made.y = at.y;
      made.ctrlHeld = (SDL_GetModState() & KMOD_CTRL) != 0;
      if (event.button.button == SDL_BUTTON_LEFT) {
        // The second press of a double click arrives as the double click.
        if (down) {
          made.kind = event.button.clicks % 2 == 0 ? CInputEvent::Kind::LeftDoubleClick
                                                    : CInputEvent::Kind::LeftDown;
        } else {
          made.kind = CInputEvent::Kind::LeftUp;
        }
      } else if (event.button.button == SDL_BUTTON_RIGHT) {
        made.kind = down ? CInputEvent::Kind::RightDown : CInputEvent::Kind::RightUp;
      } else {
        return;
      }
      Deliver(made);
      return;
    }
    default:
      return;
  }
}

void CWindowStudio::DrawBubbleBackgrounds() {
  if (!input) return;
  SDL_Renderer* renderer = display.Renderer();
  if (checkerboard == nullptr) {
    // White and cyan pixels in a checkerboard, as wide as the screen.
    constexpr int kWidth = 640;
    constexpr int kHeight = 32;
    checkerboard = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888,
                                     SDL_TEXTUREACCESS_STATIC, kWidth, kHeight);
    if (checkerboard == nullptr) return;
    std::vector<uint32_t> pixels(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        pixels[static_cast<size_t>(y * kWidth + x)] = ((x + y) % 2 == 0) ? 0xFFFFFFu : 0x00FFFFu;
      }
    }
    SDL_UpdateTexture(checkerboard, nullptr, pixels.data(), kWidth * 4);
  }
  const int scale = display.Scale();
  for (const CBubble* bubble : {&input->HelpBubble(), &input->TrackBubble()}) {
    if (!bubble->shown) continue;
    const CBubblePlace place = PlaceBubble(*bubble, BubbleTextWidth(bubble->text),
                                           kBubbleHeight, 0, 0, display.LogicalWidth(),
                                           display.LogicalHeight());
    const SDL_Rect source{0, 0, std::clamp(place.width, 1, 640), place.height};
    const SDL_Rect target{place.left * scale, place.top * scale, source.w * scale,
                          source.h * scale};
    SDL_RenderCopy(renderer, checkerboard, &source, &target);
  }
}

void CWindowStudio::DrawOverlays() {
  host->DrawProgressBars();
  if (!input) return;
  const float scale = static_cast<float>(display.Scale());
  ImDrawList* list = ImGui::GetBackgroundDrawList();
  for (const CBubble* bubble : {&input->HelpBubble(), &input->TrackBubble()}) {
    if (!bubble->shown) continue;
    const CBubblePlace place = PlaceBubble(*bubble, BubbleTextWidth(bubble->text),
                                           kBubbleHeight, 0, 0, display.LogicalWidth(),
                                           display.LogicalHeight());
    const float textTop = static_cast<float>(place.top) + (kBubbleHeight - kBubbleTextSize) / 2;
    list->AddText(ImGui::GetFont(), kBubbleTextSize * scale,
                  ImVec2(static_cast<float>(place.left + 2) * scale, textTop * scale),
                  IM_COL32(0, 0, 0, 255), bubble->text.c_str());
  }
  const CTrackMenu& menu = input->TrackMenu();
  if (menu.active) {
    ImGui::SetNextWindowPos(ImVec2(static_cast<float>(menu.left) * scale,
                                   static_cast<float>(menu.top) * scale),
                            ImGuiCond_Always);
    ImGui::Begin("###trackmenu", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove);
    for (const CMenuItem& item : menu.items) {
      if (ImGui::Selectable(item.text.c_str())) pickedMenuItem = item.command;
    }
    const ImVec2 at = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    menuRect = SDL_Rect{static_cast<int>(at.x), static_cast<int>(at.y),
                        static_cast<int>(size.x), static_cast<int>(size.y)};
    ImGui::End();
  } else {
    menuRect = SDL_Rect{0, 0, 0, 0};
  }
}

void CWindowStudio::DrawFrame() {
  frames->scale = static_cast<float>(display.Scale());
  const uint64_t begin = SDL_GetPerformanceCounter();
  // A frame made slow on purpose while the song plays (a measurement of
  // the feeding's independence from the window: STUDIO_SLOW_FRAMES_MS).
  if (slowFramesMs > 0 && Playing()) SDL_Delay(slowFramesMs);
  // What the frame itself changes (a pick in the menu) asks for the next.
  frameWanted = false;
  frames->Frame([this] { DrawOverlays(); });
  // The pick runs outside the frame: it may load a track or open a box,
  // which draws frames of its own.
  if (pickedMenuItem >= 0) {
    CInputEvent event;
    event.kind = CInputEvent::Kind::MenuCommand;
    event.command = pickedMenuItem;
    pickedMenuItem = -1;
    Deliver(event);
    // A folder's menu opens in the old one's place and lays itself out anew.
    menuFrames = 0;
  }
  if (frames->Settling()) frameWanted = true;
  if (Playing()) {
    const double ms = static_cast<double>(SDL_GetPerformanceCounter() - begin) * 1000.0 /
                      static_cast<double>(SDL_GetPerformanceFrequency());
    ++playingFrames;
    playingFrameMs += ms;
    slowestFrameMs = std::max(slowestFrameMs, ms);
  }
  lastFrame = SDL_GetTicks();
}

int CWindowStudio::Run() {
  if (const char* slow = std::getenv("STUDIO_SLOW_FRAMES_MS")) {
    slowFramesMs = static_cast<uint32_t>(std::strtoul(slow, nullptr, 10));
  }
  while (!quit) {
    // A song the feeding thread has finished comes back first.
    if (input) input->SyncFeeder();
    const bool playing = Playing();
    SDL_Event event;
    // Events first; while nothing waits, the song's service. While the
    // feeding thread plays the song the loop sleeps until input comes or
    // the next frame is due; while the song plays on this thread the wait
    // ends after a millisecond for the next pass; while it is stopped the
    // loop sleeps until input comes.
    // A frame that is due (a menu laying itself out, a click ImGui has yet
    // to see released) waits for nothing.
    const bool studioBusy = recordingStudio && recordingStudio->Busy();
    const bool frameDue = frameWanted || display.FrameWanted();
    const uint32_t sinceFrame = SDL_GetTicks() - lastFrame;
    const uint32_t untilFrame = sinceFrame < kPlayingFrameMs ? kPlayingFrameMs - sinceFrame : 1;
    const int timeout = static_cast<int>(Fed()        ? untilFrame
                                         : playing    ? kPlayingPassMs
                                         : frameDue   ? 0
                                         : studioBusy ? kStudioWaitMs
                                                      : kStoppedWaitMs);
    if (SDL_WaitEventTimeout(&event, timeout) != 0) {
      HandleEvent(event);
      while (!quit && SDL_PollEvent(&event) != 0) HandleEvent(event);
      frameWanted = true;
    }
    if (quit) break;
    DrainMidi();
    // The studio's file work runs here, outside the song's service.
    if (recordingStudio && recordingStudio->Active()) recordingStudio->Poll();
    // A pass, or (while the feeding thread plays) its log lines and its
    // panel snapshot applied to the panel.
    Service();
    studio.FlushJournal();
    if (input) input->SyncFeeder();
    // What the feeding side had to say, as boxes, outside any pass.
    studio.Feeder().ShowPosted();
    // A song played on this thread: its passes counted here, and its late
    // fills read when it ends, before the card opens again.
    const bool nowPlaying = Playing() && !Fed();
    if (nowPlaying) ++playingPasses;
    if (nowPlaying && !wasPlaying) playStart = SDL_GetTicks();
    if (!nowPlaying && wasPlaying) {
      uint32_t behind = 0;
      lateFills += MixerLateFills(&behind);
      behindFills += behind;
      playingMs += SDL_GetTicks() - playStart;
    }
    wasPlaying = nowPlaying;
    // Only what changed is drawn; while the song plays, at most one frame
    // in kPlayingFrameMs.
    const bool due = frameWanted || display.FrameWanted();
    const bool throttled = Playing() && SDL_GetTicks() - lastFrame < kPlayingFrameMs;
    if (due && !throttled) {
      DrawFrame();
      // A menu that has just opened lays itself out in its first frame and
      // shows in the next.
      if (input && input->TrackMenu().active) {
        if (menuFrames++ < 2) frameWanted = true;
      } else {
        menuFrames = 0;
      }
    }
    if (host->CloseRequested()) quit = true;
  }
  // Quitting or closing the window while the song plays: the feeding side
  // stops first.
  TakeSongBack(true);
  const CFeedingFigures fed = studio.Feeder().Figures();
  const uint64_t passes = playingPasses + fed.passes;
  if (passes > 0) {
    char feeding[320];
    std::snprintf(feeding, sizeof feeding,
                  "; feeding thread: %llu playbacks, slowest pass %.3f ms, longest wait %.3f ms, "
                  "slowest wake-up %.3f ms (%.3f ms after a deadline), %u short of the lead, "
                  "%llu inputs dropped",
                  static_cast<unsigned long long>(fed.playbacks), fed.slowestPassMs,
                  fed.longestWaitMs, fed.slowestWakeMs, fed.slowestDeadlineWakeMs,
                  fed.lateFills - fed.behindFills,
                  static_cast<unsigned long long>(fed.droppedCommands));
    platform::WriteLog("window: played " + std::to_string((playingMs + fed.playingMs) / 1000) +
                       " s in " + std::to_string(passes) + " service passes, late fills " +
                       std::to_string(lateFills + fed.lateFills) + " (" +
                       std::to_string(behindFills + fed.behindFills) +
                       " behind the play position); " + std::to_string(playingFrames) +
                       " frames, " +
                       std::to_string(playingFrameMs / static_cast<double>(std::max<uint64_t>(playingFrames, 1))) +
                       " ms each, slowest " + std::to_string(slowestFrameMs) + " ms; " +
                       std::to_string(display.Stats().partialPresents) +
                       " frames showed only their dirty rectangles (" +
                       std::to_string(display.Stats().shownPixels /
                                      std::max<uint64_t>(display.Stats().partialPresents, 1)) +
                       " pixels each)" + feeding);
  }
  ShutDown();
  return exitCode;
}

}  // namespace

int RunWindow(const CWindowOptions& options) {
  // The sound card's feeding runs at real-time priority where permitted.
  platform::SetFeedingRaise(true);
  CWindowStudio studio(options);
  if (std::optional<int> early = studio.StartUp()) return *early;
  return studio.Run();
}

}  // namespace tavrin::shell
