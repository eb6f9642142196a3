// Pictures of a performance: the mixing screen written at song times shows
// each track light and lamp as the song's state words say.
#include "ShellTestSupport.h"

#include "core/Archive.h"
#include "core/DiskFile.h"
#include "core/WavSample.h"
#include "core/tests/SoundFixtures.h"
#include "panel/HeadlessPanel.h"
#include "song/document/PerformanceState.h"
#include "song/play/Song.h"
#include "song/settings/Preferences.h"
#include "tracks/TavrinEvent.h"
#include "tracks/TrackFile.h"
#include "tracks/Trk.h"

#include <png.h>

#include <cmath>
#include <cstring>

namespace tavrin::shell {
namespace {

// An image read back as 0xRRGGBB pixels.
struct CImage {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  // Pixels are stored row by row, so in a 640-wide image (3, 2) is index 1283. Nothing checks the
  // range: the tests assert the width before they look at a pixel.
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

// Any failure to open or decode gives back the empty image with width 0, because the size is
// filled in only after the whole picture has been read. Callers tell a missing or broken file by
// that width.
CImage ReadPng(const std::string& path) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  CImage result;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return result;
  // The format has to be chosen between the two libpng calls: PNG_IMAGE_SIZE depends on it, and it
  // makes libpng deliver three bytes a pixel whatever the file holds, which the loop below counts
  // on.
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means rows packed without padding, so the bytes can be walked as one run of
  // pixels.
  if (png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr) == 0) return result;
  result.width = static_cast<int>(image.width);
  result.height = static_cast<int>(image.height);
  for (size_t i = 0; i + 2 < bytes.size(); i += 3) {
    result.pixels.push_back(static_cast<uint32_t>(bytes[i]) << 16 |
                            static_cast<uint32_t>(bytes[i + 1]) << 8 | bytes[i + 2]);
  }
  return result;
}

class DrawAtTest : public CommandLineTest {
 protected:
  // A mix of one track of a bar's tone in slot 0.
  std::string MakeMix() {
    fs::create_directories(dir / "Tracks");
    std::vector<int16_t> values;
    for (int i = 0; i < 44100; ++i) {
      // The level starts at up to 8000 and falls to about 880 by the last frame, well inside 16
      // bits.
      values.push_back(static_cast<int16_t>(8000.0 * std::sin(i * 0.05) * std::exp(-i / 20000.0)));
    }
    const std::string wav =
        Put("tone.wav", core::testing::CanonicalWav(44100, 1, 16, core::testing::Pcm16(values)));
    tracks::CTrk made;
    EXPECT_EQ(made.ImportWav(wav, 120.0f, dir.string()), core::kWavLoaded);
    made.SetLoopBeats(4);
    const std::string trk = (dir / "Tracks" / "tone.trk").string();
    EXPECT_TRUE(tracks::WriteTrackFile(made, trk));
    song::CPreferences preferences(home + "/Mixes/");
    song::CSong song(preferences);
    song.InstallTrack(tracks::LoadTrackFile(trk, false), 0);
    const std::string path = (dir / "tone.mix").string();
    core::CDiskFile file(path, core::CDiskFile::Mode::Create);
    core::CArchive archive(file, core::CArchive::store);
    song.Serialize(archive);
    // The archive is closed before the path is returned, since the program that reads the mix runs
    // as another process.
    archive.Close();
    return path;
  }
};

TEST_F(DrawAtTest, ImagesShowALatchedTrackAndTheHoldLampAsTheStateWordsSay) {
  const std::string mix = MakeMix();
  // Track 1 is released at 20 while hold is still down, which latches it, and hold is let go at
  // 30. Hold goes down again from 960 to 1920, and the song stops at 2880. So 480 shows the latch
  // alone, 1200 the latch with the hold lamp lit, and 999999 the screen after the stop.
  const char* text =
      "0 track1 down\n10 hold down\n20 track1 up\n30 hold up\n"
      "960 hold down\n1920 hold up\n2880 stop down\n";
  const std::string script = Put("script.txt", Bytes(text, text + std::strlen(text)));
  const std::string latched = (dir / "latched.png").string();
  const std::string held = (dir / "held.png").string();
  const std::string after = (dir / "after.png").string();
  // The times are given out of order, so each picture must follow its own time and not its place
  // in the arguments.
  ProgramRun run = Program("--home " + Quote(home) + " --perform " + Quote(mix) + " " +
                           Quote(script) + " --draw-at 1200 " + Quote(held) + " --draw-at 480 " +
                           Quote(latched) + " --draw-at 999999 " + Quote(after));
  ASSERT_EQ(run.code, 0) << run.err;

  // The same screens drawn by a panel from the state words they should show.
  panel::CHeadlessPanel expected;
  ASSERT_TRUE(expected.Open(home, 0));
  panel::CSongUI& ui = expected.Panel();
  ui.ShowMixing(false);
  song::CPerformanceState record;
  for (auto& word : record.words) word = 0;
  record.words[0] = tracks::kStateLoaded | tracks::kStateOn | tracks::kStateLatched;
  record.words[song::CPerformanceState::kTransposeInForce] = 1;
  // Compares just the rectangle of one picture entry, right and bottom edges excluded, so a
  // difference elsewhere on the screen does not fail the test.
  auto same = [&](const CImage& image, int entry) {
    const panel::PanelRect area = ui.PictureArea(entry);
    for (int y = area.top; y < area.bottom; ++y) {
      for (int x = area.left; x < area.right; ++x) {
        if (image.At(x, y) != expected.Display().PrimaryPixelRgb(x, y)) return false;
      }
    }
    return true;
  };

  const CImage latchedImage = ReadPng(latched);
  ASSERT_EQ(latchedImage.width, 640);
  ui.UpdateLightStates(record);
  ui.DrawAllLights();
  EXPECT_TRUE(same(latchedImage, panel::LightEntry(0, 2)));
  EXPECT_TRUE(same(latchedImage, panel::kHoldLamp.off));
  EXPECT_TRUE(same(latchedImage, panel::kTurntableRight.onFirst));

  const CImage heldImage = ReadPng(held);
  ASSERT_EQ(heldImage.width, 640);
  // The expected panel still shows the lamp unlit here, so this check must come before the hold
  // word is set and the lights are drawn again.
  EXPECT_FALSE(same(heldImage, panel::kHoldLamp.off));
  record.words[song::CPerformanceState::kHold] = 1;
  ui.UpdateLightStates(record);
  // Drawing just the changed lights leaves the track light as it was drawn for the first picture,
  // and it must still match.
  ui.DrawChangedLights();
  EXPECT_TRUE(same(heldImage, panel::kHoldLamp.on));
  EXPECT_TRUE(same(heldImage, panel::LightEntry(0, 2)));

  // After the end every light is off again: the loaded track's light.
  const CImage afterImage = ReadPng(after);
  ASSERT_EQ(afterImage.width, 640);
  // The on and latched bits go while the loaded bit stays: the track is still in its slot, but
  // silent.
  record.words[0] = tracks::kStateLoaded;
  record.words[song::CPerformanceState::kHold] = 0;
  record.words[song::CPerformanceState::kTransposeInForce] = 0;
  ui.UpdateLightStates(record);
  ui.ShowMixing(false);
  EXPECT_TRUE(same(afterImage, panel::LightEntry(0, 7)));
  EXPECT_TRUE(same(afterImage, panel::kTurntableRight.offFirst));
}

// The cases are no time, no picture name, a negative time and a fractional one. The mix and script
// are not created here, so the usage code 2 comes from the arguments alone.
TEST_F(DrawAtTest, BadDrawAtArgumentsAreUsage) {
  EXPECT_EQ(Program("--perform a.mix s.txt --draw-at").code, 2);
  EXPECT_EQ(Program("--perform a.mix s.txt --draw-at 10").code, 2);
  EXPECT_EQ(Program("--perform a.mix s.txt --draw-at -5 x.png").code, 2);
  EXPECT_EQ(Program("--perform a.mix s.txt --draw-at 1.5 x.png").code, 2);
}

}  // namespace
}  // namespace tavrin::shell
