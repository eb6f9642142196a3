// The studio as a musician starts it: the demo mix opened in a window on an
// X server of the test's own, Enter and a held track key pressed through
// the server, the sound the program sent to SDL's disk driver and a
// screenshot of the window checked, and the program ended by a click on
// its quit screen.
#include "WindowHarness.h"

namespace {

using namespace tavrin::window_test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST_F(WindowEndToEnd, PlaysTheDemoMixFromTheKeyboardAndQuitsFromItsQuitScreen) {
  const fs::path home = dir / "home";
  audio = (dir / "out.raw").string();
  ASSERT_NO_FATAL_FAILURE(OpenDemoMix(home));
  // The window carries the program's icon (set once the renderer is
  // chosen, which may come after the window shows).
  const auto iconBy = std::chrono::steady_clock::now() + 15s;
  while (Output("xprop -id " + window + " _NET_WM_ICON").find("Icon (64 x 64)") == std::string::npos &&
         std::chrono::steady_clock::now() < iconBy) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_NE(Output("xprop -id " + window + " _NET_WM_ICON").find("Icon (64 x 64)"), std::string::npos);
  // The mix is loaded when the mixing screen shows its lights.
  std::this_thread::sleep_for(1500ms);

  tavrin::panel::CGraphicsArchive archive;
  ASSERT_TRUE(archive.OpenArchive((home / "drivers" / "tavrin24.mdf").string()));
  ASSERT_TRUE(archive.ReadDirectory());
  // The light of slot 0 (key I): loaded and playing.
  const CPicture loaded = ReadPicture(archive, 11);
  const CPicture playing = ReadPicture(archive, 27);
  ASSERT_GT(loaded.area.width, 0);
  ASSERT_GT(Distance(loaded.mean, playing.mean), 10.0);

  const CImage before = Screenshot("stopped");
  EXPECT_LT(Distance(Mean(before, loaded.area), loaded.mean), 8.0);

  // Y clears the mix's recorded performance, so that Enter plays nothing
  // until a track key comes.
  Key("key", "y");
  Key("key", "Return");
  std::this_thread::sleep_for(700ms);
  // The song waits for its first track key; what the sound card got until
  // now (it opens when the song's clock starts) is silence.
  const uintmax_t beforeKey = FileSize(audio);
  Key("keydown", "i");
  std::this_thread::sleep_for(2000ms);
  const CImage during = Screenshot("playing");
  Key("keyup", "i");
  const uintmax_t afterKey = FileSize(audio);
  ASSERT_GT(afterKey, beforeKey + 44100u) << "the sound card did not play";

  // Silence while the song waited for its first track key, the kick after.
  EXPECT_LT(Peak(audio, 0, beforeKey), 300);
  EXPECT_GT(Peak(audio, beforeKey, afterKey), 3000);
  // The light is lit: away from the loaded picture.
  EXPECT_GT(Distance(Mean(during, loaded.area), loaded.mean), 10.0);

  ASSERT_NO_FATAL_FAILURE(StopAndQuit());
  // The log names the sound driver the card's test run opened.
  std::ifstream logFile(dir / "studio.log");
  const std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find("studio: sound: SDL's disk driver, "), std::string::npos) << log;
  // Xvfb's OpenGL rasterises on the processor: the window takes the
  // software renderer, and the frames while the song played showed only
  // what changed.
  EXPECT_NE(log.find("frames show their dirty rectangles"), std::string::npos) << log;
  const size_t counted = log.find(" frames showed only their dirty rectangles");
  ASSERT_NE(counted, std::string::npos) << log;
  const size_t number = log.rfind(' ', counted - 1);
  EXPECT_GT(std::stoul(log.substr(number + 1, counted - number - 1)), 0u) << log;
}

// A track file given to the window (a double click in the file manager)
// opens in a new mix, in the first slot and selected.
TEST_F(WindowEndToEnd, OpensATrackFileInANewMix) {
  const fs::path home = dir / "home";
  audio = (dir / "out.raw").string();
  StartProgram({"--home", home.string(), (home / "Tracks" / "Demo" / "Kick.trk").string()});
  window = Output("timeout 20 xdotool search --sync --name '^Tavrin Studio$' | head -n 1");
  ASSERT_FALSE(window.empty()) << "no window appeared";
  std::this_thread::sleep_for(1500ms);

  tavrin::panel::CGraphicsArchive archive;
  ASSERT_TRUE(archive.OpenArchive((home / "drivers" / "tavrin24.mdf").string()));
  ASSERT_TRUE(archive.ReadDirectory());
  // Slot 0 (key I) selected and loaded, slot 1 (key O) empty.
  const CPicture selected = ReadPicture(archive, 43);
  const CPicture empty = ReadPicture(archive, 92);
  const CImage shown = Screenshot("track-opened");
  EXPECT_LT(Distance(Mean(shown, selected.area), selected.mean), 8.0);
  EXPECT_LT(Distance(Mean(shown, empty.area), empty.mean), 8.0);
}

// Every frame shows the state as it is: a pick in a light's track-file
// menu (a click whose press and release come together) acts at once and
// takes the menu off the screen, and a window covered and shown again while
// the mix plays shows Play Mix held and the bar that plays.
TEST_F(WindowEndToEnd, MenuPicksAndRepaintsShowTheStateAsItIs) {
  namespace panel = tavrin::panel;
  const fs::path home = dir / "home";
  audio = (dir / "out.raw").string();
  ASSERT_NO_FATAL_FAILURE(OpenDemoMix(home));
  std::this_thread::sleep_for(1500ms);

  panel::CGraphicsArchive archive;
  ASSERT_TRUE(archive.OpenArchive((home / "drivers" / "tavrin24.mdf").string()));
  ASSERT_TRUE(archive.ReadDirectory());
  const CRect light = ReadPicture(archive, panel::kLightRowState3Or7).area;
  ASSERT_GT(light.width, 0);
  auto move = [&](int x, int y) {
    ASSERT_EQ(Shell("xdotool mousemove --window " + window + " " + std::to_string(x) + " " +
                    std::to_string(y)),
              0);
    std::this_thread::sleep_for(300ms);
  };
  // Row `row` of the menu at the right of the light: ImGui's rows of 17
  // pixels below its 8-pixel padding.
  auto pick = [&](int row) {
    move(light.x + light.width + 25, light.y + 14 + 17 * row);
    ASSERT_EQ(Shell("xdotool click --window " + window + " 1"), 0);
    std::this_thread::sleep_for(500ms);
  };

  // The text Hats gives the message line, selected by its key.
  Key("key", "l");
  std::this_thread::sleep_for(300ms);
  const CImage stopped = Screenshot("hats-selected");
  const CRect messageLine{150, 316, 280, 16};
  // Where the menu of the Demo folder stands, away from the light.
  const CRect underMenu{light.x + light.width + 8, light.y + 80, 45, 150};

  // The demo mix's folder for the slot is not in this home: the box says
  // so, and the menu lists the tracks folder: [..], [Demo], [Wav].
  move(light.x + light.width / 2, light.y + light.height / 2);
  ASSERT_EQ(Shell("xdotool click --window " + window + " 3"), 0);
  std::this_thread::sleep_for(700ms);
  Key("key", "Escape");
  std::this_thread::sleep_for(500ms);
  pick(1);
  const CImage folder = Screenshot("menu-demo-folder");
  EXPECT_LT(Alike(folder, stopped, underMenu), 0.5)
      << "the Demo folder's menu did not open on the click";
  // Hats.trk, the sixth file, into the light's slot.
  pick(5);
  const CImage picked = Screenshot("menu-picked");
  EXPECT_EQ(Alike(picked, stopped, underMenu), 1.0) << "the menu stayed on the screen";
  // Slot 0, selected by its key, holds Hats now.
  move(320, 470);
  Key("key", "i");
  std::this_thread::sleep_for(300ms);
  const CImage slot0 = Screenshot("slot0-selected");
  EXPECT_EQ(Alike(slot0, stopped, messageLine), 1.0)
      << "the pick did not load Hats into the slot";

  // Playing: the window unmapped and mapped again draws the panel anew.
  const panel::ButtonEntries playEntries = panel::kTransportButtons[panel::kTransportPlay];
  const std::vector<CPicture> play{ReadPicture(archive, playEntries.released),
                                   ReadPicture(archive, playEntries.pressed)};
  std::vector<CPicture> bars;
  for (int digit = 0; digit <= 8; ++digit) {
    bars.push_back(ReadPicture(archive, panel::kBarDigitFirst + digit));
  }
  Key("key", "Return");
  std::this_thread::sleep_for(2500ms);
  ASSERT_EQ(Shell("xdotool windowunmap --sync " + window), 0);
  ASSERT_EQ(Shell("xdotool windowmap --sync " + window), 0);
  std::this_thread::sleep_for(300ms);
  const CImage shown = Screenshot("playing-shown-again");
  EXPECT_EQ(Likeliest(shown, play), 1u) << "Play Mix is drawn released";
  const size_t bar = Likeliest(shown, bars);
  EXPECT_NE(bar, 0u) << "the bar reads 0";
  EXPECT_GT(Shows(shown, bars[bar]), 0.95);
  Key("key", "Escape");
}

// Half a second of silence, two seconds of a 440 Hz tone at half scale and
// silence after it go into the Recording Studio through the capture device;
// the recording is trimmed to the tone, brought to the target level and
// played back to the output.
TEST_F(WindowEndToEnd, RecordsTrimsAndPlaysASoundInTheRecordingStudio) {
  const fs::path home = dir / "home";
  audio = (dir / "out.raw").string();
  input = (dir / "in.raw").string();
  WriteToneInput(input);
  ASSERT_NO_FATAL_FAILURE(OpenDemoMix(home));
  std::this_thread::sleep_for(1500ms);

  // The main menu, Ctrl+R to the studio, Ctrl+R to record; the input is
  // captured in real time.
  Key("key", "BackSpace");
  std::this_thread::sleep_for(300ms);
  Key("key", "ctrl+r");
  std::this_thread::sleep_for(500ms);
  Key("key", "ctrl+r");
  std::this_thread::sleep_for(4000ms);
  Key("key", "ctrl+s");
  std::this_thread::sleep_for(1000ms);

  const fs::path recording = home / "Tracks" / "Wav" / "temp.wav";
  ASSERT_TRUE(fs::exists(recording));
  // The trimmed file has the sound layer's 44-byte header.
  const std::vector<int16_t> recorded = Samples(recording, 44);
  // The tone with at most a window and a pre-roll before it and a
  // post-roll and a window after it.
  EXPECT_GE(recorded.size(), 88200u + 4410u - 1102u);
  EXPECT_LE(recorded.size(), 88200u + 441u + 4410u + 1102u);
  int peak = 0;
  for (int16_t v : recorded) peak = std::max(peak, std::abs(static_cast<int>(v)));
  // RMS 0.15 of full scale: a sine's peak of about 0.212.
  EXPECT_GT(peak, 6500);
  EXPECT_LT(peak, 7500);

  // Space plays it: the output gets the recording as it is.
  Key("key", "space");
  std::this_thread::sleep_for(3500ms);
  const std::vector<int16_t> played = Samples(audio, 0);
  ASSERT_GE(played.size(), recorded.size());
  EXPECT_TRUE(std::equal(recorded.begin(), recorded.end(), played.begin()));
}

// Every frame takes 250 ms longer while the song plays, and the sound plays
// on the null device (whose clock, unlike a driver's thread, never waits
// for the program): the feeding thread keeps every fill ahead of the play
// position, and the log's figures say so.
TEST_F(WindowEndToEnd, SlowFramesWhilePlayingDelayNoFill) {
  const fs::path home = dir / "home";
  audio = (dir / "out.raw").string();
  environment = {{"MIXER_AUDIO", "null"}, {"STUDIO_SLOW_FRAMES_MS", "250"}};
  ASSERT_NO_FATAL_FAILURE(OpenDemoMix(home));
  std::this_thread::sleep_for(1000ms);
  // No sound card: the box that says so is answered Yes (play anyway).
  Key("key", "Return");
  std::this_thread::sleep_for(1500ms);
  // The recorded performance plays; keys come while frames are slow.
  Key("key", "Return");
  for (int i = 0; i < 4; ++i) {
    std::this_thread::sleep_for(700ms);
    Key("key", "i");
  }
  ASSERT_NO_FATAL_FAILURE(StopAndQuit());
  std::ifstream logFile(dir / "studio.log");
  const std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
  const size_t at = log.find("window: played ");
  ASSERT_NE(at, std::string::npos) << log;
  const std::string line = log.substr(at, log.find('\n', at) - at);
  unsigned seconds = 0;
  unsigned long long passes = 0;
  unsigned late = 0;
  unsigned behind = 0;
  ASSERT_EQ(std::sscanf(line.c_str(), "window: played %u s in %llu service passes, late fills %u (%u behind",
                        &seconds, &passes, &late, &behind),
            4)
      << line;
  EXPECT_EQ(behind, 0u) << line;
  EXPECT_GT(passes, 500u) << line;
  // The frames were slow indeed.
  const size_t slowest = line.find("slowest ");
  ASSERT_NE(slowest, std::string::npos) << line;
  EXPECT_GE(std::atof(line.c_str() + slowest + 8), 250.0) << line;
  EXPECT_NE(line.find("; feeding thread: 1 playbacks"), std::string::npos) << line;
}


// A damaged preferences file and a performance file that asks the engine
// for 40 voices: the window opens, says each in a box in start-up's order
// (the preferences first, the engine last), and the program ends with the
// engine's failure.
TEST_F(WindowEndToEnd, StartUpMessagesAreBoxesInTheWindowOneAfterTheOther) {
  const fs::path home = dir / "home";
  ASSERT_EQ(Shell(std::string(STUDIO_PROGRAM) + " --home " + home.string() + " --where-home >/dev/null 2>&1"), 0);
  std::ofstream(home / "drivers" / "Default.prf", std::ios::binary | std::ios::trunc) << "xyz";
  {
    // The voice count's byte of the performance record.
    std::fstream performance(home / "drivers" / "Default.pfm", std::ios::in | std::ios::out | std::ios::binary);
    performance.seekp(14);
    performance.put(40);
  }
  audio = (dir / "out.raw").string();
  const fs::path log = dir / "studio.log";
  StartProgram({"--home", home.string(), "--depth", "24"});
  window = Output("timeout 20 xdotool search --sync --name '^Tavrin Studio$' | head -n 1");
  ASSERT_FALSE(window.empty()) << "no window appeared";
  ASSERT_EQ(Shell("xdotool windowfocus --sync " + window), 0);
  ASSERT_EQ(WaitForBoxes(log, 1, 10s), std::vector<std::string>{"Preferences file was corrupt or old version."});
  std::this_thread::sleep_for(300ms);
  // The box stands in the middle of the window.
  const CImage first = Screenshot("preferences-box");
  EXPECT_GT(Distance(Mean(first, CRect{220, 215, 200, 50}), {0, 0, 0}), 5.0);
  Key("key", "Return");
  EXPECT_EQ(WaitForBoxes(log, 2, 10s), (std::vector<std::string>{"Preferences file was corrupt or old version.",
                                                                  "Trouble initializing Mixer."}));
  std::this_thread::sleep_for(300ms);
  Screenshot("engine-box");
  // The answer ends the program: the window may be gone before the key's
  // release is sent.
  Shell("xdotool key --window " + window + " Return 2>/dev/null");
  EXPECT_EQ(WaitForExit(10s), 255) << "the engine's failure ends the program with -1";
}

// The recorded events a journal holds: its length less its header (the
// fixed 24 bytes, the mix's path and name, the header's check), over the
// 28 bytes of a record.
size_t JournalEvents(const fs::path& journal) {
  std::ifstream in(journal, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 24) return 0;
  auto u32 = [&](size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
    return value;
  };
  const size_t header = 24 + u32(16) + u32(20) + 4;
  return bytes.size() > header ? (bytes.size() - header) / 28 : 0;
}

// A performance recorded in the window and cut off by SIGKILL is offered
// back at the next start; Yes reopens its mix with every recorded event,
// marked modified, and saving it removes the journal.
TEST_F(WindowEndToEnd, ARecordingKilledMidRunIsOfferedBackAndRecovered) {
  const fs::path home = dir / "home";
  const fs::path mix = home / "Mixes" / "Demo.mix";
  const fs::path journal = home / "journal" / "recording.tpj";
  const fs::path log = dir / "studio.log";
  audio = (dir / "out.raw").string();
  StartProgram({"--home", home.string(), "--depth", "24", mix.string()});
  window = Output("timeout 20 xdotool search --sync --name '^Tavrin Studio$' | head -n 1");
  ASSERT_FALSE(window.empty()) << "no window appeared";
  ASSERT_EQ(Shell("xdotool windowfocus --sync " + window), 0);
  std::this_thread::sleep_for(1500ms);

  // Ctrl+R on the mixing screen records; the first track key starts it.
  Key("key", "ctrl+r");
  std::this_thread::sleep_for(500ms);
  Key("keydown", "i");
  std::this_thread::sleep_for(600ms);
  Key("keyup", "i");
  std::this_thread::sleep_for(300ms);
  Key("key", "o");
  std::this_thread::sleep_for(300ms);
  Key("key", "Up Up Up");
  std::this_thread::sleep_for(1200ms);
  const size_t written = JournalEvents(journal);
  kill(program, SIGKILL);
  waitpid(program, nullptr, 0);
  program = -1;
  ASSERT_GT(written, 5u) << "the journal holds too little of the recording";
  const size_t left = JournalEvents(journal);
  EXPECT_GE(left, written);

  StartProgram({"--home", home.string(), "--depth", "24"});
  window = Output("timeout 20 xdotool search --sync --name '^Tavrin Studio$' | head -n 1");
  ASSERT_FALSE(window.empty()) << "no window appeared";
  ASSERT_EQ(Shell("xdotool windowfocus --sync " + window), 0);
  const std::vector<std::string> offered = WaitForBoxes(log, 1, 15s);
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_EQ(offered[0].rfind("A performance recorded in Demo on ", 0), 0u) << offered[0];
  EXPECT_NE(offered[0].find(" was not saved. Recover it?"), std::string::npos) << offered[0];
  std::this_thread::sleep_for(300ms);
  Screenshot("recovery-box");
  Key("key", "Return");
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(fs::exists(journal)) << "the recovered performance is not saved yet";

  // The recovered mix counts as changed: leaving asks to save it. Yes,
  // Save As under its own name, and Yes to replacing it.
  Key("key", "BackSpace");
  std::this_thread::sleep_for(300ms);
  Key("key", "ctrl+q");
  const std::vector<std::string> asked = WaitForBoxes(log, 2, 10s);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1], "Do you want to save the changes to your current mix?");
  std::this_thread::sleep_for(300ms);
  Key("key", "Return");
  std::this_thread::sleep_for(800ms);
  Key("key", "Return");
  const std::vector<std::string> replace = WaitForBoxes(log, 3, 10s);
  ASSERT_EQ(replace.size(), 3u);
  EXPECT_NE(replace[2].find("Demo.mix"), std::string::npos) << replace[2];
  std::this_thread::sleep_for(300ms);
  Key("key", "Return");
  std::this_thread::sleep_for(1500ms);
  EXPECT_FALSE(fs::exists(journal)) << "saving the mix removes its journal";
  const std::string info = Output(std::string(STUDIO_PROGRAM) + " --info " + mix.string() + " 2>/dev/null");
  EXPECT_NE(info.find("\"events\": " + std::to_string(left) + ","), std::string::npos) << info;
}

// A program home that cannot be made is said in a box; then the program
// ends with a failure.
TEST_F(WindowEndToEnd, AHomeThatCannotBeMadeIsSaidInTheWindow) {
  std::ofstream(dir / "a-file") << "x";
  const fs::path log = dir / "studio.log";
  audio = (dir / "out.raw").string();
  StartProgram({"--home", (dir / "a-file" / "home").string()});
  window = Output("timeout 20 xdotool search --sync --name '^Tavrin Studio$' | head -n 1");
  ASSERT_FALSE(window.empty()) << "no window appeared";
  ASSERT_EQ(Shell("xdotool windowfocus --sync " + window), 0);
  EXPECT_EQ(WaitForBoxes(log, 1, 10s).size(), 1u);
  std::this_thread::sleep_for(300ms);
  Screenshot("home-box");
  Shell("xdotool key --window " + window + " Return 2>/dev/null");
  EXPECT_EQ(WaitForExit(10s), 1);
}

// A display that does not open leaves the message on the terminal and a
// failure's exit code, rather than a window nobody can see.
TEST_F(WindowEndToEnd, ADisplayThatDoesNotOpenIsSaidOnTheTerminal) {
  int number = 5000;
  while (fs::exists("/tmp/.X11-unix/X" + std::to_string(number))) ++number;
  setenv("DISPLAY", (":" + std::to_string(number)).c_str(), 1);
  audio = (dir / "out.raw").string();
  StartProgram({"--home", (dir / "home").string()});
  setenv("DISPLAY", display.c_str(), 1);
  EXPECT_EQ(WaitForExit(20s), 1);
  std::ifstream in(dir / "studio.log");
  const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(said.find("The window system does not start"), std::string::npos) << said;
}

}  // namespace
