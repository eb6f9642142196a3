// The track-file menu on a real folder: what is listed, in which order,
// and where its items lead.
#include "shell/dialogs/TrackFileMenu.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace tavrin::shell {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Texts(const std::vector<CMenuItem>& items) {
  std::vector<std::string> texts;
  for (const CMenuItem& item : items) texts.push_back(item.text);
  return texts;
}

// Letter case does not count. The last tail may run on past the known letters ("odd.trkz") but may
// not have others before them ("odd.xtrk"), and in "a.trk.bak" only ".bak" is looked at.
TEST(TrackFileMenu, TheTailFromTheLastPeriodDecides) {
  EXPECT_TRUE(IsTrackFileName("Kick.trk"));
  EXPECT_TRUE(IsTrackFileName("loop.WAV"));
  EXPECT_TRUE(IsTrackFileName("A.WAVE"));
  EXPECT_TRUE(IsTrackFileName("odd.trkz"));
  EXPECT_FALSE(IsTrackFileName("odd.xtrk"));
  EXPECT_FALSE(IsTrackFileName("README"));
  EXPECT_FALSE(IsTrackFileName("a.trk.bak"));
  EXPECT_FALSE(IsTrackFileName("notes.txt"));
}

TEST(TrackFileMenu, InsertionOrderPutsFoldersAmongAllAndFilesAmongFiles) {
  std::vector<CMenuItem> items;
  InsertMenuEntry(items, "..", true);
  InsertMenuEntry(items, "b.trk", false);
  InsertMenuEntry(items, "Loops", true);
  InsertMenuEntry(items, "A.trk", false);
  InsertMenuEntry(items, "a.wav", false);
  // Entered as "[zz]" and compared with files too, it passes "A.trk" and stops before "a.wav", so
  // a folder can stand between two files.
  InsertMenuEntry(items, "zz", true);
  // Files sort only among the items from the first file on; "[" sorts
  // after capitals and before small letters.
  EXPECT_EQ(Texts(items),
            (std::vector<std::string>{"[..]", "[Loops]", "A.trk", "[zz]", "a.wav", "b.trk"}));
  // Command numbers are the counts at the time each was added.
  std::vector<int> commands;
  // "b.trk" came second and so holds 1, although it is listed last: a command number does not give
  // an item's position.
  for (const CMenuItem& item : items) commands.push_back(item.command);
  EXPECT_EQ(commands, (std::vector<int>{0, 2, 3, 5, 4, 1}));
}

TEST(TrackFileMenu, ListsTrackFilesAndFoldersOfARealFolder) {
  // The process id keeps test runs going on at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("trackmenu-" + std::to_string(getpid()));
  fs::create_directories(dir / "Loops");
  for (const char* name : {"Kick.trk", "Vox.wav", "A.WAVE", "README", "notes.txt"}) {
    std::ofstream(dir / name) << "x";
  }
  // The trailing slash matters: the paths expected below are this string with a name put straight
  // after it.
  const std::string folder = dir.string() + "/";
  const auto items = ListTrackFolder(folder);
  ASSERT_TRUE(items);
  std::vector<std::string> texts = Texts(*items);
  // Directory iteration has no specified order, so the test compares which items are listed and
  // not where they stand.
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"A.WAVE", "Kick.trk", "Vox.wav", "[..]", "[Loops]"}));
  // A folder that is not there gives no list at all, which differs from an empty one.
  EXPECT_FALSE(ListTrackFolder(folder + "missing/"));

  // Navigation.
  CMenuChoice into = ChooseMenuItem(folder, "[Loops]");
  EXPECT_EQ(into.kind, CMenuChoice::Kind::Folder);
  EXPECT_EQ(into.path, folder + "Loops/");
  // Going up drops the last folder name and keeps the slash before it, which leads back to the
  // starting string exactly.
  CMenuChoice up = ChooseMenuItem(into.path, "[..]");
  EXPECT_EQ(up.kind, CMenuChoice::Kind::Folder);
  EXPECT_EQ(up.path, folder);
  CMenuChoice file = ChooseMenuItem(folder, "Kick.trk");
  EXPECT_EQ(file.kind, CMenuChoice::Kind::File);
  EXPECT_EQ(file.path, folder + "Kick.trk");
  // The root has no parent to go to, while a folder directly below it still leads up to "/".
  EXPECT_EQ(ChooseMenuItem("/", "[..]").kind, CMenuChoice::Kind::Refused);
  EXPECT_EQ(ChooseMenuItem("/home/", "[..]").path, "/");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tavrin::shell
