// The open and save dialogs' decisions over a scratch folder.
#include "shell/dialogs/FileBrowser.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace tavrin::shell {
namespace {

namespace fs = std::filesystem;
using Outcome = CFileBrowser::Outcome;

TEST(FileFilterTest, PatternsAndFiltersReadAsTheDialogsWriteThem) {
  struct Row {
    const char* name;
    const char* pattern;
    bool matches;
  };
  // A pattern has to cover the whole name, whatever the case: "demo.mix.bak" fails on its tail,
  // "atake1.wav" on its head, and "mix" lacks the period that "*.mix" asks for. "*.*" is the
  // exception, as it also takes "README", which has no period.
  const Row rows[] = {{"Demo.mix", "*.mix", true},   {"DEMO.MIX", "*.mix", true},
                      {"demo.mix.bak", "*.mix", false}, {"mix", "*.mix", false},
                      {"a.sng", "*.s?g", true},       {"README", "*.*", true},
                      {"x.wav", "*", true},           {"take1.wav", "take*.wav", true},
                      {"atake1.wav", "take*.wav", false}};
  for (const Row& row : rows) {
    EXPECT_EQ(MatchesPattern(row.name, row.pattern), row.matches) << row.name << " " << row.pattern;
  }

  const auto mix = ParseFileFilter("Mix Files (*.mix)|*.mix;*.sng||");
  ASSERT_EQ(mix.size(), 1u);
  EXPECT_EQ(mix[0].description, "Mix Files (*.mix)");
  EXPECT_EQ(mix[0].patterns, (std::vector<std::string>{"*.mix", "*.sng"}));
  const auto two = ParseFileFilter("Tracks (*.trk)|*.trk|Sounds (*.wav)|*.wav||");
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[1].patterns, (std::vector<std::string>{"*.wav"}));
  // A filter without a usable description and pattern pair still gives one entry that shows every
  // file, so a caller can count on at least one.
  for (const char* broken : {"", "no bars", "|*.mix||"}) {
    const auto all = ParseFileFilter(broken);
    ASSERT_EQ(all.size(), 1u) << broken;
    EXPECT_EQ(all[0].patterns, (std::vector<std::string>{"*.*"}));
  }
  // The extension may come as a pattern, with a leading period or empty; the result carries
  // neither star nor period.
  EXPECT_EQ(DefaultExtension("*.wav"), "wav");
  EXPECT_EQ(DefaultExtension(".mix"), "mix");
  EXPECT_EQ(DefaultExtension(""), "");
}

// Each test gets a fresh folder tree, named after the process so that test programs running side
// by side do not share one. It is also removed before it is built, in case an earlier run ended
// without TearDown.
class FileBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("FileBrowserTest-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "Mixes" / "old");
    fs::create_directories(root / "beats");
    for (const char* name : {"Mixes/b.mix", "Mixes/A.MIX", "Mixes/song.sng", "Mixes/notes.txt",
                             "Mixes/.hidden.mix"}) {
      std::ofstream(root / name) << "x";
    }
  }
  void TearDown() override { fs::remove_all(root); }

  platform::FileDialogRequest Request(bool save) const {
    platform::FileDialogRequest request;
    request.save = save;
    request.filter = "Mix Files (*.mix)|*.mix;*.sng||";
    request.defaultExtension = ".mix";
    request.startFolder = (root / "Mixes").string() + "/";
    request.askBeforeOverwrite = save;
    return request;
  }

  fs::path root;
};

TEST_F(FileBrowserTest, ListsFoldersFirstThenMatchingFilesByName) {
  CFileBrowser browser(Request(false));
  EXPECT_EQ(browser.Folder(), (root / "Mixes").string());
  std::vector<std::string> names;
  for (const auto& entry : browser.Entries()) names.push_back(entry.name);
  // "notes.txt" is left out because the filter does not name it, ".hidden.mix" although "*.mix"
  // would match it.
  EXPECT_EQ(names, (std::vector<std::string>{"old", "A.MIX", "b.mix", "song.sng"}));
  EXPECT_TRUE(browser.Entries()[0].folder);

  // Entry 0 is "old", so the browser is now one level below Mixes and two steps up end at root.
  EXPECT_EQ(browser.Pick(0).outcome, Outcome::navigated);
  EXPECT_EQ(browser.Folder(), (root / "Mixes" / "old").string());
  browser.Up();
  browser.Up();
  EXPECT_EQ(browser.Folder(), root.string());

  // A start folder that is gone: the nearest one above it that exists.
  platform::FileDialogRequest gone = Request(false);
  // Neither "gone" nor "deeper" exists, so the browser has to climb two levels to reach Mixes.
  gone.startFolder = (root / "Mixes" / "gone" / "deeper").string();
  EXPECT_EQ(CFileBrowser(gone).Folder(), (root / "Mixes").string());
}

TEST_F(FileBrowserTest, ANameLeadsToAFolderAMessageAQuestionOrThePath) {
  const std::string mixes = (root / "Mixes").string();
  struct Row {
    bool save;
    std::string typed;
    Outcome outcome;
    std::string path;
  };
  // The default extension is added only to a name that has none: "Take One" gains ".mix", "My
  // Song.old" stays. An existing folder wins over both, so "old" is entered even when saving. "b"
  // becomes b.mix, which exists: saving asks, opening accepts.
  const Row rows[] = {
      {true, "Take One", Outcome::accept, mixes + "/Take One.mix"},
      {true, "My Song.old", Outcome::accept, mixes + "/My Song.old"},
      {true, "b", Outcome::askReplace, mixes + "/b.mix"},
      {true, "../beats/loop", Outcome::accept, (root / "beats" / "loop.mix").string()},
      {true, "old", Outcome::navigated, mixes + "/old"},
      {true, "nowhere/x.mix", Outcome::message, ""},
      {true, "  ", Outcome::message, ""},
      {false, "song.sng", Outcome::accept, mixes + "/song.sng"},
      {false, "b", Outcome::accept, mixes + "/b.mix"},
      {false, "missing.mix", Outcome::message, ""},
      {false, root.string() + "/beats", Outcome::navigated, (root / "beats").string()},
  };
  for (const Row& row : rows) {
    // Choose can change the browser's folder, so each row starts with a new one; otherwise a
    // navigated row would shift the relative names after it.
    CFileBrowser browser(Request(row.save));
    browser.name = row.typed;
    const CFileBrowser::CChoice choice = browser.Choose();
    EXPECT_EQ(choice.outcome, row.outcome) << row.typed;
    // A navigated row is checked by the folder it leads to, the others by the returned path, which
    // is empty for a message.
    EXPECT_EQ(choice.outcome == Outcome::navigated ? browser.Folder() : choice.path, row.path)
        << row.typed;
    if (row.outcome == Outcome::message || row.outcome == Outcome::askReplace) {
      EXPECT_FALSE(choice.message.empty()) << row.typed;
    }
  }
  // Picking a file puts its name in the field.
  CFileBrowser browser(Request(false));
  // The entries are old, A.MIX, b.mix and song.sng, so index 2 is b.mix.
  EXPECT_EQ(browser.Pick(2).outcome, Outcome::named);
  EXPECT_EQ(browser.name, "b.mix");
  EXPECT_EQ(browser.Choose().path, mixes + "/b.mix");
}

}  // namespace
}  // namespace tavrin::shell
