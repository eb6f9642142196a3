// A whole session as a musician plays it, through the X server only: a
// fresh program home, the main menu, the demo mix, tracks selected and
// knobs turned by keys and the mouse, a .wav and a recorded take loaded
// into slots, the options changed, a performance played live and
// recorded, the mix saved under a new name with its sounds, a new mix, the
// saved one opened again, exported, and the program left through its quit
// screen. Then what it left is checked from outside: the saved mix, its
// export against the headless one and the live sound, and the options
// after a restart.
//
// Between the steps the test waits on what the program shows (the
// window's pixels, its log, a file) rather than for fixed times. A failed
// step is named, and the window as it was then is kept as
// failed-<step>.png in the test's build folder.
#include "WindowHarness.h"

#include <cctype>
#include <functional>
#include <map>
#include <sstream>

namespace {

using namespace tavrin::window_test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Panel places (the window at a scale of 1) of what the journey clicks.
constexpr CRect kMessageLine{150, 316, 280, 16};
constexpr CRect kWholePanel{0, 0, 640, 480};
struct CPoint {
  int x;
  int y;
};
constexpr CPoint kBackbeatLight{558, 90};
constexpr CPoint kVolumeUpArrow{425, 382};
// Load Track: the Go to list, its first place (the tracks folder), the
// second row of the file list ([Wav] there, the first sound file inside).
constexpr CPoint kLoadTrackPlaces{350, 341};
constexpr CPoint kLoadTrackTracksFolder{160, 365};
constexpr CPoint kLoadTrackSecondRow{90, 184};
constexpr CPoint kLoadTrackThirdRow{90, 201};
constexpr CRect kLoadTrackList{48, 155, 540, 170};
// Options: the two bubble boxes, Custom... and Save As My Defaults (Enter
// is its OK);
// Performance Settings: Live Performance and OK.
constexpr CPoint kOptionsTrackBubbles{57, 63};
constexpr CPoint kOptionsHelpBubbles{249, 63};
constexpr CPoint kOptionsCustom{453, 348};
constexpr CPoint kOptionsMyDefaults{283, 426};
constexpr CPoint kPerformanceLive{494, 321};
constexpr CPoint kPerformanceOk{97, 435};
// Save Mix As: its Copy Sounds box.
constexpr CPoint kSaveCopySounds{78, 373};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// The number after `"key": ` in a JSON object that starts at `from`.
long long JsonNumber(const std::string& json, const std::string& key, size_t from = 0) {
  const size_t at = json.find("\"" + key + "\": ", from);
  if (at == std::string::npos) return -1000000;
  return std::atoll(json.c_str() + at + key.size() + 4);
}
std::string JsonText(const std::string& json, const std::string& key, size_t from = 0) {
  const size_t at = json.find("\"" + key + "\": \"", from);
  if (at == std::string::npos) return {};
  const size_t begin = at + key.size() + 5;
  return json.substr(begin, json.find('"', begin) - begin);
}
// Where the object of slot `slot` starts in `--info` of a mix.
size_t SlotObject(const std::string& json, int slot) {
  return json.find("\"slot\": " + std::to_string(slot) + ",");
}

// 16-bit stereo frames, as one sum of the two channels each.
std::vector<int> Frames(const std::vector<int16_t>& samples) {
  std::vector<int> frames(samples.size() / 2);
  for (size_t i = 0; i < frames.size(); ++i) frames[i] = samples[2 * i] + samples[2 * i + 1];
  return frames;
}

size_t FirstAbove(const std::vector<int>& frames, int threshold) {
  for (size_t i = 0; i < frames.size(); ++i) {
    if (std::abs(frames[i]) > threshold) return i;
  }
  return frames.size();
}

// The normalised correlation of a's window [a0, a0 + n) with b's at b0.
double Correlation(const std::vector<int>& a, size_t a0, const std::vector<int>& b, size_t b0, size_t n) {
  double ab = 0;
  double aa = 0;
  double bb = 0;
  for (size_t i = 0; i < n && a0 + i < a.size() && b0 + i < b.size(); ++i) {
    const double x = a[a0 + i];
    const double y = b[b0 + i];
    ab += x * y;
    aa += x * x;
    bb += y * y;
  }
  return aa == 0 || bb == 0 ? 0.0 : ab / std::sqrt(aa * bb);
}

class Journey : public WindowEndToEnd {
 protected:
  fs::path Folder() const override { return fs::path(JOURNEY_DIR) / std::to_string(getpid()); }

  // Runs one step; false when it failed, after keeping the window's
  // picture as failed-<name>.png.
  bool Step(const std::string& name, const std::function<void()>& body) {
    SCOPED_TRACE("step: " + name);
    const bool before = HasFailure();
    body();
    if (HasFailure() && !before) {
      std::string file = name;
      for (char& c : file) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
      }
      Shell("import -window " + window + " " + (dir / ("failed-" + file + ".png")).string() + " 2>/dev/null");
      ADD_FAILURE() << "the journey stopped at the step \"" << name << "\"; its window: "
                    << (dir / ("failed-" + file + ".png")).string();
      return false;
    }
    return true;
  }

  // Waits until `ready` holds for a new screenshot; the last one.
  CImage WaitForScreen(const std::string& what, const std::function<bool(const CImage&)>& ready,
                       std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    CImage shot = Screenshot("wait");
    while (!ready(shot) && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(100ms);
      shot = Screenshot("wait");
    }
    EXPECT_TRUE(ready(shot)) << "the window did not show " << what;
    return shot;
  }

  // Waits until the log holds `count` lines with `what`.
  void WaitForLog(const std::string& what, size_t count, std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (Count(ReadAll(dir / "studio.log"), what) < count && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(50ms);
    }
    EXPECT_GE(Count(ReadAll(dir / "studio.log"), what), count) << "the log did not say \"" << what << "\"";
  }

  // The key events the program has taken from the window (the input's
  // own log lines).
  size_t InputsTaken() { return Count(ReadAll(dir / "studio.log"), "studio: input "); }
  // Sends keys and waits until the program has taken `events` more.
  void Keys(const std::string& how, const std::string& keys, size_t events) {
    const size_t before = InputsTaken();
    Key(how, keys);
    WaitForLog("studio: input ", before + events);
  }

  void Click(CPoint at, int button = 1, int times = 1) {
    ASSERT_EQ(Shell("xdotool mousemove --window " + window + " " + std::to_string(at.x) + " " +
                    std::to_string(at.y) + " sleep 0.1 click --repeat " + std::to_string(times) +
                    " --delay 80 --window " + window + " " + std::to_string(button)),
              0);
  }
  void Type(const std::string& text) {
    ASSERT_EQ(Shell("xdotool type --delay 30 --window " + window + " '" + text + "'"), 0);
  }

  // Waits until a file exists and has kept its size for a while.
  void WaitForSettledFile(const fs::path& path, std::chrono::milliseconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    uintmax_t size = FileSize(path);
    int still = 0;
    while (still < 6 && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(100ms);
      const uintmax_t now = FileSize(path);
      still = (now == size && now > 0) ? still + 1 : 0;
      size = now;
    }
    EXPECT_GE(still, 6) << path << " did not settle";
  }

  std::string Studio(const std::string& arguments) {
    return Output(std::string(STUDIO_PROGRAM) + " --home " + (dir / "home").string() + " " + arguments +
                  " 2>/dev/null");
  }

  CImage Reference(const std::string& screen, const std::string& mix) {
    const fs::path png = dir / ("reference-" + screen + ".png");
    const fs::path ppm = dir / ("reference-" + screen + ".ppm");
    EXPECT_EQ(Shell(std::string(STUDIO_PROGRAM) + " --home " + (dir / "home").string() + " --draw-screen " +
                    screen + " " + png.string() + " --depth 24 " + mix + " >/dev/null 2>&1"),
              0);
    EXPECT_EQ(Shell("convert " + png.string() + " " + ppm.string()), 0);
    CImage image;
    EXPECT_TRUE(image.Read(ppm));
    return image;
  }
};

// Like a screenshot of the whole panel: the panel drawn headless is the
// window's at a scale of 1, centred in a window of the same size.
bool Looks(const CImage& shot, const CImage& reference, const CRect& area, double share) {
  return shot.width == reference.width && shot.height == reference.height &&
         Alike(shot, reference, area) >= share;
}

TEST_F(Journey, AWholeSessionThroughTheWindowLeavesWhatItMade) {
  const fs::path home = dir / "home";
  const fs::path log = dir / "studio.log";
  audio = (dir / "out.raw").string();
  // The Recording Studio's input.
  input = (dir / "in.raw").string();
  WriteToneInput(input);
  environment = {{"STUDIO_DEBUG_INPUT", "1"}};
  const std::string demo = (home / "Mixes" / "Demo.mix").string();
  const fs::path saved = home / "Mixes" / "Journey.mix";
  const fs::path exported = home / "Tracks" / "Wav" / "Journey.wav";
  const fs::path live = dir / "live.raw";
  CImage menu;
  CImage mixing;
  CImage hats;
  std::string demoInfo;

  ASSERT_FALSE(fs::exists(home));
  ASSERT_TRUE(Step("the main menu from a fresh home", [&] {
    StartProgram({"--home", home.string(), "--depth", "24"});
    window = Output("timeout 20 xdotool search --sync --name '^Tavrin Studio$' | head -n 1");
    ASSERT_FALSE(window.empty()) << "no window appeared";
    ASSERT_EQ(Shell("xdotool windowfocus --sync " + window), 0);
    menu = Reference("menu", "");
    WaitForScreen("the main menu", [&](const CImage& shot) { return Looks(shot, menu, kWholePanel, 0.97); });
    ASSERT_TRUE(fs::exists(home / "Mixes" / "Demo.mix")) << "the home was not seeded";
    demoInfo = Studio("--info " + demo);
  }));

  ASSERT_TRUE(Step("the demo mix opened from the main menu", [&] {
    mixing = Reference("mixing", demo);
    Key("key", "ctrl+o");
    WaitForScreen("the Open box", [&](const CImage& shot) { return !Looks(shot, menu, kWholePanel, 0.7); });
    Type("Demo.mix");
    Key("key", "Return");
    WaitForScreen("the mixing studio on the demo mix",
                  [&](const CImage& shot) { return Looks(shot, mixing, kWholePanel, 0.97); });
  }));

  ASSERT_TRUE(Step("tracks selected by key and by click", [&] {
    Keys("key", "l", 2);
    hats = WaitForScreen("Hats selected", [&](const CImage& shot) {
      return Alike(shot, mixing, kMessageLine) < 0.98;
    });
    Click(kBackbeatLight);
    WaitForScreen("Backbeat selected", [&](const CImage& shot) { return Alike(shot, hats, kMessageLine) < 0.98; });
  }));

  ASSERT_TRUE(Step("knobs turned by keys and by a drag", [&] {
    // Backbeat: the volume 3 up by the arrow keys and the tempo 2 up (the
    // left knob starts on TEMPO), then the volume's right arrow dragged 20
    // pixels to the right (10 steps).
    Keys("key", "Up Up Up Right Right", 10);
    const size_t before = InputsTaken();
    ASSERT_EQ(Shell("xdotool mousemove --window " + window + " " + std::to_string(kVolumeUpArrow.x) + " " +
                    std::to_string(kVolumeUpArrow.y) + " sleep 0.1 mousedown 1 sleep 0.1"),
              0);
    for (int dx = 4; dx <= 20; dx += 4) {
      ASSERT_EQ(Shell("xdotool mousemove --window " + window + " " + std::to_string(kVolumeUpArrow.x + dx) +
                      " " + std::to_string(kVolumeUpArrow.y) + " sleep 0.05"),
                0);
    }
    ASSERT_EQ(Shell("xdotool mouseup 1"), 0);
    WaitForLog("studio: input ", before + 3);
  }));

  ASSERT_TRUE(Step("a .wav from Tracks/Wav previewed and loaded into a slot", [&] {
    // Into Hey's slot (W, the 16th).
    Keys("key", "w", 2);
    const CImage before = Screenshot("before-load-track");
    Key("key", "ctrl+i");
    WaitForScreen("Load Track", [&](const CImage& shot) { return !Looks(shot, before, kWholePanel, 0.7); });
    // Go to: the tracks folder; [Wav] picked and opened by Enter (Load on
    // a folder goes into it); its first file picked. Each waits for the
    // list to change.
    const auto changesList = [&](const std::string& what, const std::function<void()>& act) {
      const CImage shown = Screenshot("list");
      act();
      WaitForScreen(what, [&](const CImage& shot) { return Alike(shot, shown, kLoadTrackList) < 0.999; });
    };
    Click(kLoadTrackPlaces);
    std::this_thread::sleep_for(300ms);
    changesList("the tracks folder", [&] { Click(kLoadTrackTracksFolder); });
    changesList("[Wav] picked", [&] { Click(kLoadTrackThirdRow); });
    changesList("the Wav folder", [&] { Key("key", "Return"); });
    changesList("the drum loop picked", [&] { Click(kLoadTrackSecondRow); });
    // Space previews the picked file alone: the sound card opens anew
    // and gets the drum loop.
    fs::remove(audio);
    Key("key", "space");
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (Peak(audio, 0, FileSize(audio)) < 3000 && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(100ms);
    }
    EXPECT_GT(Peak(audio, 0, FileSize(audio)), 3000) << "the preview was not heard";
    Key("key", "Return");
    WaitForScreen("the loop loaded", [&](const CImage& shot) {
      return Looks(shot, before, CRect{0, 0, 640, 300}, 0.97) && Alike(shot, before, kMessageLine) < 0.98;
    });
  }));

  ASSERT_TRUE(Step("a take recorded in the Recording Studio and put into the mix", [&] {
    // Impact's slot (S, the 13th) emptied for it first.
    Keys("key", "s", 2);
    const size_t boxes = Boxes(log).size();
    Key("key", "ctrl+d");
    std::this_thread::sleep_for(500ms);
    if (Boxes(log).size() > boxes) Key("key", "Return");
    Keys("key", "BackSpace", 2);
    WaitForScreen("the main menu", [&](const CImage& shot) { return Looks(shot, menu, CRect{0, 40, 640, 440}, 0.97); });
    const CImage studio = Reference("recording", demo);
    Key("key", "ctrl+r");
    WaitForScreen("the Recording Studio", [&](const CImage& shot) {
      return Looks(shot, studio, CRect{0, 40, 640, 440}, 0.9);
    });
    Key("key", "ctrl+r");
    // The input plays in real time: its tone ends 2.5 s in.
    std::this_thread::sleep_for(3500ms);
    Key("key", "ctrl+s");
    const fs::path take = home / "Tracks" / "Wav" / "temp.wav";
    WaitForSettledFile(take);
    // Ctrl+L asks the take's name first, then puts it into the first
    // empty slot and shows the mixing studio.
    const CImage recorded = Screenshot("recorded");
    const size_t boxesNow = Boxes(log).size();
    Key("key", "ctrl+l");
    WaitForScreen("the take's save box", [&](const CImage& shot) { return !Looks(shot, recorded, kWholePanel, 0.7); });
    Type("Take");
    Key("key", "Return");
    WaitForSettledFile(home / "Tracks" / "Wav" / "Take.wav");
    WaitForScreen("the mixing studio", [&](const CImage& shot) {
      return Looks(shot, mixing, CRect{0, 40, 640, 240}, 0.9);
    });
    if (Boxes(log).size() > boxesNow) ADD_FAILURE() << "Ctrl+L said: " << Boxes(log).back();
  }));

  ASSERT_TRUE(Step("the options changed: bubbles off, the Live preset, kept as my defaults", [&] {
    Keys("key", "BackSpace", 2);
    WaitForScreen("the main menu", [&](const CImage& shot) { return Looks(shot, menu, CRect{0, 40, 640, 440}, 0.97); });
    Key("key", "ctrl+p");
    WaitForScreen("Options", [&](const CImage& shot) { return !Looks(shot, menu, kWholePanel, 0.7); });
    Click(kOptionsTrackBubbles);
    Click(kOptionsHelpBubbles);
    const CImage options = Screenshot("options");
    Click(kOptionsCustom);
    WaitForScreen("Performance Settings", [&](const CImage& shot) { return !Looks(shot, options, kWholePanel, 0.8); });
    Click(kPerformanceLive);
    std::this_thread::sleep_for(300ms);
    Click(kPerformanceOk);
    WaitForScreen("Options again", [&](const CImage& shot) { return Looks(shot, options, CRect{40, 40, 560, 330}, 0.97); });
    const fs::path defaults = home / "drivers" / "Default.prf";
    const auto written = fs::last_write_time(defaults);
    Click(kOptionsMyDefaults);
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (fs::last_write_time(defaults) == written && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(100ms);
    }
    EXPECT_NE(fs::last_write_time(defaults), written) << "Save As My Defaults wrote nothing";
    Key("key", "Return");
    WaitForScreen("the main menu", [&](const CImage& shot) { return Looks(shot, menu, CRect{0, 40, 640, 440}, 0.97); });
  }));

  ASSERT_TRUE(Step("a performance played live and recorded", [&] {
    Keys("key", "ctrl+m", 4);
    WaitForScreen("the mixing studio", [&](const CImage& shot) { return Looks(shot, mixing, CRect{0, 40, 640, 240}, 0.9); });
    // Y clears the demo's performance; Ctrl+R records from the first
    // track key on.
    Keys("key", "y", 2);
    // The sound card opens anew for the recording: the disk driver's file
    // then holds only its sound.
    Keys("key", "ctrl+r", 4);
    const auto hold = [&](const std::string& keys, std::chrono::milliseconds time) {
      Key("keydown", keys);
      std::this_thread::sleep_for(time);
      Key("keyup", keys);
    };
    hold("i", 1500ms);                 // the kick starts the song
    hold("space+o", 200ms);            // Backbeat latched with hold
    hold("l", 1500ms);                 // hats
    hold("ctrl", 700ms);               // mute
    hold("Tab", 200ms);                // transpose off
    hold("shift+F1", 200ms);           // snapshot 1 stored
    hold("space+i", 200ms);            // the kick latched too
    std::this_thread::sleep_for(1500ms);
    hold("F1", 200ms);                 // snapshot 1 recalled: Backbeat alone
    std::this_thread::sleep_for(1500ms);
    Key("key", "Escape");
    WaitForLog("playing 1", 1);
    WaitForSettledFile(audio);
    fs::copy_file(audio, live, fs::copy_options::overwrite_existing);
  }));

  ASSERT_TRUE(Step("the mix saved under a new name with its sounds copied", [&] {
    Keys("key", "BackSpace", 2);
    WaitForScreen("the main menu", [&](const CImage& shot) { return Looks(shot, menu, CRect{0, 40, 640, 440}, 0.97); });
    Key("key", "ctrl+s");
    WaitForScreen("Save Mix As", [&](const CImage& shot) { return !Looks(shot, menu, kWholePanel, 0.7); });
    Type("Journey");
    Click(kSaveCopySounds);
    std::this_thread::sleep_for(300ms);
    Key("key", "Return");
    WaitForSettledFile(saved);
    WaitForScreen("the main menu", [&](const CImage& shot) { return Looks(shot, menu, CRect{0, 40, 640, 440}, 0.97); });
  }));

  ASSERT_TRUE(Step("a new mix, then the saved one opened", [&] {
    const CImage before = Screenshot("before-new");
    Keys("key", "ctrl+n", 4);
    WaitForScreen("a new mix", [&](const CImage& shot) { return Alike(shot, before, CRect{200, 5, 240, 30}) < 0.98; });
    Key("key", "ctrl+o");
    WaitForScreen("the Open box", [&](const CImage& shot) { return !Looks(shot, menu, kWholePanel, 0.7); });
    Type("Journey.mix");
    Key("key", "Return");
    WaitForScreen("the mixing studio", [&](const CImage& shot) { return Looks(shot, mixing, CRect{0, 40, 640, 240}, 0.9); });
  }));

  ASSERT_TRUE(Step("the mix exported from the main menu", [&] {
    Keys("key", "BackSpace", 2);
    WaitForScreen("the main menu", [&](const CImage& shot) { return Looks(shot, menu, CRect{0, 40, 640, 440}, 0.97); });
    Key("key", "ctrl+e");
    WaitForScreen("the export's box", [&](const CImage& shot) { return !Looks(shot, menu, kWholePanel, 0.7); });
    Key("key", "Return");
    WaitForSettledFile(exported, 60s);
    WaitForScreen("the main menu", [&](const CImage& shot) { return Looks(shot, menu, CRect{0, 40, 640, 440}, 0.97); });
  }));

  ASSERT_TRUE(Step("the program left through its quit screen", [&] {
    const CImage quitScreen = Reference("quit", "");
    Keys("key", "ctrl+q", 4);
    WaitForScreen("the quit screen", [&](const CImage& shot) { return Looks(shot, quitScreen, kWholePanel, 0.97); });
    Click(CPoint{320, 400});
    EXPECT_EQ(WaitForExit(20s), 0) << "the program did not end from its quit screen";
  }));

  // From outside: the saved mix holds every change.
  const std::string info = Studio("--info " + saved.string());
  ASSERT_FALSE(info.empty());
  // Backbeat: the volume 3 up by keys and 10 by the drag, its pan as it
  // was; the mix's tempo 2 up.
  const size_t backbeat = SlotObject(info, 1);
  const size_t demoBackbeat = SlotObject(demoInfo, 1);
  EXPECT_EQ(JsonNumber(info, "volume", backbeat), JsonNumber(demoInfo, "volume", demoBackbeat) + 13);
  EXPECT_EQ(JsonNumber(info, "pan", backbeat), JsonNumber(demoInfo, "pan", demoBackbeat));
  EXPECT_EQ(JsonNumber(info, "tempo"), JsonNumber(demoInfo, "tempo") + 2);
  // The loop and the take in the slots of Hey and Impact, copied beside
  // the mix.
  for (const char* name : {"\"DrumLoop120.wav\"", "\"Take.wav\""}) {
    EXPECT_NE(info.find(name), std::string::npos) << name;
  }
  for (const char* name : {"\"Hey.trk\"", "\"Impact.trk\""}) {
    EXPECT_EQ(info.find(name), std::string::npos) << name;
  }
  EXPECT_TRUE(fs::exists(home / "Mixes" / "Take.wav"));
  // The events the keys made: the track keys' presses and releases, hold,
  // mute, transpose, the store, the recall and the stop.
  EXPECT_GE(JsonNumber(info, "events", info.find("\"performance\"")), 17) << info;
  {
    const size_t from = info.find("\"performance\"");
    std::string performance = info.substr(from, info.find('}', from) + 1 - from);
    std::replace(performance.begin(), performance.end(), '\n', ' ');
    std::cout << "the saved mix's " << performance << "\n";
  }

  // The window's export is the headless export of the saved mix.
  const fs::path headless = dir / "headless.wav";
  Studio("--export " + saved.string() + " " + headless.string());
  EXPECT_EQ(ReadAll(exported), ReadAll(headless)) << "the window's export differs from --export";

  // The live sound against the export of the same performance. Both start
  // where the kick's first note rises above 2,000 (the sum of the two
  // channels). The live song's clock is the wall clock while SDL's disk
  // driver takes the sound at its own pace, not the wall clock's (and with
  // a gap wherever a fill comes late), so the live notes fall apart
  // otherwise than the export's and only stretches of sound between them
  // are alike sample for sample. Consecutive windows
  // of 50 ms of the export (silent ones skipped) are each looked for in the
  // live sound at the shift of the last one found, within 10 ms either
  // way, else within 0.5 s; a window is found where the normalised
  // correlation exceeds 0.99. At least 3 of the first 10 must be found:
  // the first notes are the export's; how many are found over the whole
  // performance is reported.
  const std::vector<int> played = Frames(Samples(live, 0));
  const std::vector<int> rendered = Frames(Samples(headless, 44));
  const size_t playedStart = FirstAbove(played, 2000);
  const size_t renderedStart = FirstAbove(rendered, 2000);
  ASSERT_LT(playedStart, played.size()) << "the live capture is silent";
  ASSERT_LT(renderedStart, rendered.size()) << "the export is silent";
  const size_t length = std::min(played.size() - playedStart, rendered.size() - renderedStart);
  EXPECT_GT(length, 44100u * 5) << "the live capture and the export overlap for less than 5 s";
  constexpr size_t kWindow = 2205;
  const auto bestShift = [&](size_t at, long long around, long long slack) {
    std::pair<double, long long> best{-1.0, around};
    for (long long shift = around - slack; shift <= around + slack; ++shift) {
      const long long from = static_cast<long long>(playedStart + at) + shift;
      if (from < 0 || static_cast<size_t>(from) + kWindow > played.size()) continue;
      const double c = Correlation(rendered, renderedStart + at, played, static_cast<size_t>(from), kWindow);
      if (c > best.first) best = {c, shift};
    }
    return best;
  };
  int sounding = 0;
  int found = 0;
  int foundOfFirstTen = 0;
  long long shift = 0;
  for (size_t at = 0; at + kWindow <= rendered.size() - renderedStart && at + kWindow <= length; at += kWindow) {
    double energy = 0;
    for (size_t i = 0; i < kWindow; ++i) energy += std::abs(rendered[renderedStart + at + i]);
    if (energy / kWindow < 100) continue;
    ++sounding;
    auto best = bestShift(at, shift, 441);
    if (best.first < 0.99) best = std::max(best, bestShift(at, shift, 22050));
    if (best.first < 0.99) continue;
    ++found;
    if (sounding <= 10) ++foundOfFirstTen;
    shift = best.second;
  }
  std::cout << "live against export: " << found << " of " << sounding << " sounding windows of 50 ms found ("
            << foundOfFirstTen << " of the first 10), the last one " << shift << " frames off\n";
  EXPECT_GT(sounding, 40);
  EXPECT_GE(foundOfFirstTen, 3) << "the live sound does not start as the export does";

  // After a restart: the options kept as the defaults.
  const std::string defaults = Studio("--info " + (home / "drivers" / "Default.prf").string());
  EXPECT_EQ(JsonNumber(defaults, "trackNameBubbles"), 0) << defaults;
  EXPECT_EQ(JsonNumber(defaults, "helpBubbles"), 0);
  EXPECT_EQ(JsonText(defaults, "performanceFile"), "Custom.pfm");
  ASSERT_TRUE(Step("the program started again with the options kept", [&] {
    StartProgram({"--home", home.string(), "--depth", "24"});
    window = Output("timeout 20 xdotool search --sync --name '^Tavrin Studio$' | head -n 1");
    ASSERT_FALSE(window.empty()) << "no window appeared";
    WaitForScreen("the main menu", [&](const CImage& shot) { return Looks(shot, menu, CRect{0, 40, 640, 440}, 0.97); });
    EXPECT_TRUE(Boxes(log).empty()) << Boxes(log).front();
    // No help bubble over a menu button.
    ASSERT_EQ(Shell("xdotool mousemove --window " + window + " 140 86"), 0);
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(Looks(Screenshot("no-bubble"), menu, CRect{0, 40, 640, 440}, 0.97)) << "a help bubble showed";
  }));

}

}  // namespace
