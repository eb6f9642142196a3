// The window's Save Mix As and Open Mix with names that are not a mix's:
// a name without .mix, a file the mix plays, a file that is no mix.
#include "shell/dialogs/Commands.h"

#include "mixer/mixer.h"
#include "panel/Display.h"
#include "panel/GraphicsArchive.h"
#include "panel/SongUI.h"
#include "panel/tests/FixtureArchive.h"
#include "platform/HostUi.h"
#include "platform/ProgramHome.h"
#include "platform/testing/ScriptedHostUi.h"
#include "shell/dialogs/FileBrowser.h"
#include "song/files/MixOpening.h"
#include "song/play/Song.h"
#include "song/play/Synth.h"
#include "song/settings/Preferences.h"
#include "song/settings/ProcessSettings.h"
#include "tracks/TrackFile.h"

#include "shell/dialogs/tests/DemoMixOnPanel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace tavrin::shell {
namespace {

namespace fs = std::filesystem;
using platform::FileDialogResult;
using platform::MessageAnswer;

// Read as binary so that the comparison is byte for byte. A file that cannot be opened gives an
// empty string.
std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The demo mix is opened on a panel, and slot 0 is then pointed at a copy in the scratch folder,
// so a save that went wrong could never damage the demo's own files.
class MixFileCommandsTest : public testing::CDemoMixOnPanel {
 protected:
  MixFileCommandsTest() : CDemoMixOnPanel(std::string(DEMO_HOME) + "/") {}
  void SetUp() override {
    OpenDemoMix("mix-commands-");
    commands = std::make_unique<CStudioCommands>(*session, *ui);
    // Slot 0 plays a track file of the scratch folder.
    const std::string kick = (dir / "Kick.trk").string();
    fs::copy_file(std::string(DEMO_HOME) + "/Tracks/Demo/Kick.trk", kick);
    song().RemoveTrack(0);
    song().InstallTrack(tracks::LoadTrackFile(kick, false), 0);
    // Swapping the track changes the song, so it is marked saved to give the commands a clean
    // start.
    song().MarkSaved();
  }
  void TearDown() override {
    // The commands work on the session and the panel that CloseDemoMix takes down, so they go
    // first.
    commands.reset();
    CloseDemoMix();
  }

  std::unique_ptr<CStudioCommands> commands;
};

TEST_F(MixFileCommandsTest, SaveMixAsEndsTheNameInMixAndRefusesAFileTheMixPlays) {
  const std::string kick = Contents(dir / "Kick.trk");
  struct Row {
    const char* name;
    std::string typed;
    // Written: the file; empty: nothing is written.
    std::string written;
    std::string_view says;
  };
  // The folder must really exist, or the path through "sub/.." would not lead to Kick.trk.
  fs::create_directories(dir / "sub");
  // In "Live 2.0" the part after the dot looks like an extension, so .mix must be added behind it
  // and not put in its place. The last row reaches the played file by another spelling, which
  // comparing the texts of the paths would miss.
  const Row rows[] = {
      {"NoExtension", (dir / "Live 2.0").string(), (dir / "Live 2.0.mix").string(), ""},
      {"ATrackFile", (dir / "Kick.trk").string(), "", kFileOfMixText},
      {"ATrackFileByAnotherPath", (dir / "sub/../Kick.trk").string(), "", kFileOfMixText},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    host.messages.clear();
    host.dialogResults.push_back(FileDialogResult{true, row.typed, false});
    commands->SaveMixAs();
    // Checked in each row, the successful one too: no save may touch the track the mix plays.
    EXPECT_EQ(Contents(dir / "Kick.trk"), kick);
    EXPECT_FALSE(fs::exists(dir / "Live 2.0"));
    if (row.written.empty()) {
      ASSERT_EQ(host.messages.size(), 1u);
      EXPECT_EQ(host.messages[0].text, "Kick.trk" + std::string(row.says));
    } else {
      EXPECT_TRUE(host.messages.empty());
      EXPECT_TRUE(fs::is_regular_file(row.written));
      EXPECT_EQ(song().SavePath(), row.written);
      EXPECT_EQ(song().MixName(), "Live 2.0");
    }
  }

  // The name with .mix added is asked about before it is replaced.
  const std::string before = Contents(dir / "Live 2.0.mix");
  {
    // The mix is changed first, otherwise saving over the file could write the same bytes and the
    // last check would pass without proving anything.
    auto settings = song().Settings();
    settings.mixName = "Other";
    song().SetSettings(settings);
  }
  host.messages.clear();
  host.answers.push_back(MessageAnswer::No);
  host.dialogResults.push_back(FileDialogResult{true, (dir / "Live 2.0").string(), false});
  commands->SaveMixAs();
  ASSERT_EQ(host.messages.size(), 1u);
  // The question names the file with .mix added. Asking about the typed name would find no such
  // file and replace the real one silently.
  EXPECT_EQ(host.messages[0].text, "Live 2.0.mix" + std::string(kReplaceQuestionText));
  EXPECT_EQ(Contents(dir / "Live 2.0.mix"), before);
}

TEST_F(MixFileCommandsTest, OpenMixOfAFileThatIsNoMixSaysSoAndKeepsTheMix) {
  const fs::path notAMix = dir / "Live 2.0";
  // The content is a real mix, so only the name can be the reason for the refusal.
  fs::copy_file(std::string(DEMO_HOME) + "/Mixes/Demo.mix", notAMix);
  const song::CSong* before = session->Song();
  host.dialogResults.push_back(FileDialogResult{true, notAMix.string(), false});
  EXPECT_FALSE(commands->OpenMix());
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, "Live 2.0" + std::string(kNotAMixText));
  // The same song object must still be in the session: the refusal has to come before the old mix
  // is closed.
  EXPECT_EQ(session->Song(), before);
  EXPECT_FALSE(song().IsPlaceholder(0));
  EXPECT_EQ(song().SlotTrack(0).path, (dir / "Kick.trk").string());
}

}  // namespace
}  // namespace tavrin::shell
