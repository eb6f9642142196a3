// mkdemo HOME [--report]: writes the demo content into the program home
// HOME (Tracks/Demo/, Mixes/Demo.mix, Tracks/Wav/). --report also prints
// each sound's length and levels, the files and the loudness estimate.
#include "DemoContent.h"

#include "platform/HostUi.h"
#include "shell/Studio.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

double Dbfs(int value) { return value <= 0 ? -INFINITY : 20.0 * std::log10(value / 32767.0); }

void PrintReport(const std::string& home, const tavrin::demo::CContentReport& report) {
  std::printf("%-12s %8s %9s %11s %11s %6s %6s\n", "sound", "frames", "peak dB", "head32 dB", "tail32 dB",
              "first", "last");
  for (const auto& s : report.sounds) {
    std::printf("%-12s %8u %9.1f %11.1f %11.1f %6d %6d\n", s.name.c_str(), s.frames, Dbfs(s.peak),
                Dbfs(s.headPeak), Dbfs(s.tailPeak), s.first, s.last);
  }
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
  if (argc < 2 || argc > 3 || (argc == 3 && std::string(argv[2]) != "--report")) {
    std::fprintf(stderr, "usage: mkdemo HOME [--report]\n");
    return 2;
  }
  const std::string home = argv[1];
  tavrin::shell::CStudio studio;
  tavrin::shell::CStudioOptions options;
  options.home = home;
  options.seedHome = false;
  options.readSettingsFiles = false;
  if (studio.Start(tavrin::platform::Host(), options) != tavrin::shell::StartResult::started) return 1;
  tavrin::demo::CContentReport report;
  if (!tavrin::demo::WriteDemoContent(home, report)) return 1;
  if (argc == 3) PrintReport(home, report);
  return 0;
}
