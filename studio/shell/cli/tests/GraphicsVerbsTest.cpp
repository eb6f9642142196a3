// The graphics verbs through the program: --info of the build's three
// editions and of a damaged one, and --draw-screen.
#include "ShellTestSupport.h"

#include "shell/cli/CommandLine.h"

namespace tavrin::shell {
namespace {

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(CommandLineTest, DescribesEveryEditionOfTheGraphicsData) {
  const std::string drivers = std::string(TAVRIN_BUILD_HOME) + "/drivers/";
  for (const auto& [file, depth] : {std::pair{"tavrin.mdf", 8}, {"tavrin16.mdf", 16}, {"tavrin24.mdf", 24}}) {
    SCOPED_TRACE(file);
    ProgramRun run = Program("--info " + Quote(drivers + file));
    ASSERT_EQ(run.code, kExitOk) << run.err;
    EXPECT_NE(run.out.find("\"kind\": \"graphics\""), std::string::npos);
    EXPECT_NE(run.out.find("\"magic\": \"LAUR\""), std::string::npos);
    EXPECT_NE(run.out.find("\"entryCount\": 358"), std::string::npos);
    // Counting the listed entries checks the list itself against the entryCount printed above it.
    EXPECT_EQ(Count(run.out, "\"number\": "), 358u);
    // Entry 1 is not a panel picture; the other 357 are of the edition's depth.
    EXPECT_GE(Count(run.out, "\"depth\": " + std::to_string(depth)), 357u);
    EXPECT_EQ(Count(run.out, "\"depth\": null"), 0u);
  }
  // A file of 39 zero bytes is no graphics data: --info must fail with the load message on the
  // error stream.
  const Bytes cut(39, 0);
  ProgramRun bad = Program("--info " + Quote(Put("cut.mdf", cut)));
  EXPECT_EQ(bad.code, kExitFailed);
  EXPECT_NE(bad.err.find("Couldn't load Tavrin Data File!"), std::string::npos) << bad.err;
}

TEST_F(CommandLineTest, DrawsAScreenToAPngFile) {
  // A name without an extension gets .png.
  const std::string out = (dir / "menu.png").string();
  ProgramRun run = Program("--home " + Quote(TAVRIN_BUILD_HOME) + " --draw-screen menu " +
                           Quote((dir / "menu").string()) + " --help-overlay --depth 16");
  ASSERT_EQ(run.code, kExitOk) << run.err;
  const std::string png = Read(out);
  // The PNG signature takes 8 bytes and the IHDR chunk 25, so a longer file has something after
  // its header, and the substr calls below stay inside the string.
  ASSERT_GT(png.size(), 33u);
  // The signature's first byte is not a letter, so the comparison starts at the second.
  EXPECT_EQ(png.substr(1, 3), "PNG");
  // IHDR: width 640, height 480, big-endian.
  EXPECT_EQ(png.substr(16, 8), std::string("\0\0\x02\x80\0\0\x01\xe0", 8));

  // In turn: an unknown screen, an unsupported depth, no picture name, and one mix too many. Each
  // must end as a usage error that points to the help.
  for (const char* arguments : {"--draw-screen lobby x.png", "--draw-screen menu x.png --depth 12",
                                "--draw-screen menu", "--draw-screen menu x.png a.mix b.mix"}) {
    SCOPED_TRACE(arguments);
    ProgramRun wrong = Program(std::string("--home ") + Quote(TAVRIN_BUILD_HOME) + " " + arguments);
    EXPECT_EQ(wrong.code, kExitUsage);
    EXPECT_NE(wrong.err.find("\"studio --help\" lists the verbs"), std::string::npos) << wrong.err;
  }
}

}  // namespace
}  // namespace tavrin::shell
