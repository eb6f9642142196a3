// mkdemo HOME [--report] (either order): writes the demo content into the program home
// HOME (Tracks/Demo/, Mixes/Demo.mix, Tracks/Wav/). --report also prints
// each sound's length and levels, the files and the loudness estimate.
#include "DemoContent.h"

#include "platform/HostUi.h"
#include "shell/app/Studio.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// Full scale is 32767, so 16384 gives about -6.0 dB. Zero has no logarithm, and a silent sound is
// reported as minus infinity.
double Dbfs(int value) { return value <= 0 ? -INFINITY : 20.0 * std::log10(value / 32767.0); }

void PrintReport(const std::string& home, const tavrin::demo::CContentReport& report) {
  std::printf("%-12s %8s %9s %11s %11s %6s %6s\n", "sound", "frames", "peak dB", "head32 dB", "tail32 dB",
              "first", "last");
  for (const auto& s : report.sounds) {
    std::printf("%-12s %8u %9.1f %11.1f %11.1f %6d %6d\n", s.name.c_str(), s.frames, Dbfs(s.peak),
                Dbfs(s.headPeak), Dbfs(s.tailPeak), s.first, s.last);
  }
  // Sizes are read back from disk, so the files must already be written and their names must be
  // relative to home.
  uintmax_t total = 0;
  for (const std::string& file : report.files) {
    std::error_code error;
    uintmax_t bytes = std::filesystem::file_size(home + "/" + file, error);
    total += error ? 0 : bytes;
    std::printf("%9ju  %s\n", bytes, file.c_str());
  }
  std::printf("%9ju  in all\n", total);
  std::printf("the band together, one channel: peak %d (%.1f dBFS)\n", report.bandPeak, Dbfs(report.bandPeak));
  std::printf("all 16 tracks at once, one channel: peak %d (%.1f dBFS)\n", report.allPeak, Dbfs(report.allPeak));
}

}  // namespace

int main(int argc, char** argv) {
  // HOME and --report, in either order.
  std::string home;
  bool report = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--report" && !report) {
      // A second --report fails this test and, because it starts with dashes, the next one too, so
      // it ends in the usage message like an unknown option.
      report = true;
    } else if (home.empty() && !argument.empty() && argument.rfind("--", 0) != 0) {
      home = argument;
    } else {
      // An empty home doubles as the error mark: clearing it sends a bad command line, such as one
      // with two folders, to the same check as a missing HOME. Leaving the loop keeps a later
      // argument from filling it again.
      home.clear();
      break;
    }
  }
  if (home.empty()) {
    std::fprintf(stderr, "usage: mkdemo HOME [--report]\n");
    // Exit code 2 means a wrong command line; 1 means that starting or writing failed.
    return 2;
  }
  tavrin::shell::CStudio studio;
  tavrin::shell::CStudioOptions options;
  options.home = home;
  options.seedHome = false;
  options.readSettingsFiles = false;
  // The studio has to be running before any content is made, and as a local of main it outlives
  // both the writing and the report.
  if (studio.Start(tavrin::platform::Host(), options) != tavrin::shell::StartResult::started) return 1;
  tavrin::demo::CContentReport content;
  if (!tavrin::demo::WriteDemoContent(home, content)) return 1;
  if (report) PrintReport(home, content);
  return 0;
}
