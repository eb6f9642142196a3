// What the window tests share: an X server of their own (Xvfb with
// -displayfd), the program started in it with SDL's disk audio driver,
// keys and clicks through xdotool, screenshots through ImageMagick's
// import, and the panel's pictures read from the graphics data to
// compare them with.
#pragma once

#include "panel/GraphicsArchive.h"
#include "panel/PanelTables.h"
#include "panel/PictureTable.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tavrin::window_test {


namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline bool OnPath(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command with the test's display; its exit status.
inline int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string Output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char chunk[256];
    size_t got = 0;
    while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, got);
    pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// The capture device's input for the Recording Studio (16-bit samples at
// 44,100 Hz, as SDL's disk driver reads them): half a second of silence,
// two seconds of a 440 Hz tone at half scale, a second of silence.
inline void WriteToneInput(const std::string& path) {
  std::ofstream tone(path, std::ios::binary);
  for (int i = 0; i < 44100 * 7 / 2; ++i) {
    const bool sounding = i >= 22050 && i < 22050 + 88200;
    const auto value = static_cast<int16_t>(
        sounding ? std::lround(16000 * std::sin(2 * 3.14159265358979 * 440 * i / 44100)) : 0);
    tone.put(static_cast<char>(value & 0xFF));
    tone.put(static_cast<char>((value >> 8) & 0xFF));
  }
}

inline uintmax_t FileSize(const fs::path& path) {
  std::error_code error;
  const uintmax_t size = fs::file_size(path, error);
  return error ? 0 : size;
}

// The largest sample magnitude of 16-bit little-endian stereo in
// [from, to) bytes of a file.
inline int Peak(const fs::path& path, uintmax_t from, uintmax_t to) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(from & ~uintmax_t{3}));
  int peak = 0;
  std::array<char, 4096> buffer{};
  uintmax_t at = from & ~uintmax_t{3};
  while (at < to && in.read(buffer.data(), buffer.size()).gcount() > 0) {
    const auto got = static_cast<size_t>(in.gcount());
    for (size_t i = 0; i + 1 < got && at + i < to; i += 2) {
      const auto sample = static_cast<int16_t>(static_cast<uint8_t>(buffer[i]) |
                                               (static_cast<uint8_t>(buffer[i + 1]) << 8));
      peak = std::max(peak, std::abs(static_cast<int>(sample)));
    }
    at += got;
  }
  return peak;
}

// A binary PPM (P6) image.
struct CImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
  bool Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maximum = 0;
    in >> magic >> width >> height >> maximum;
    in.get();
    if (magic != "P6" || width <= 0 || height <= 0 || maximum != 255) return false;
    rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    return static_cast<size_t>(in.gcount()) == rgb.size();
  }
};

struct CRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Mean colour of a rectangle of panel pixels in a screenshot of the window
// (the panel scaled by a whole factor and centred).
inline std::array<double, 3> Mean(const CImage& image, const CRect& area) {
  const int scale = std::max(1, std::min(image.width / 640, image.height / 480));
  const int left = (image.width - 640 * scale) / 2;
  const int top = (image.height - 480 * scale) / 2;
  std::array<double, 3> sum{};
  int count = 0;
  for (int y = area.y * scale; y < (area.y + area.height) * scale; ++y) {
    for (int x = area.x * scale; x < (area.x + area.width) * scale; ++x) {
      const size_t at = (static_cast<size_t>(top + y) * static_cast<size_t>(image.width) +
                         static_cast<size_t>(left + x)) * 3;
      if (at + 2 >= image.rgb.size()) continue;
      for (int c = 0; c < 3; ++c) sum[static_cast<size_t>(c)] += image.rgb[at + static_cast<size_t>(c)];
      ++count;
    }
  }
  for (double& s : sum) s /= std::max(count, 1);
  return sum;
}

inline double Distance(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  double d = 0;
  for (size_t c = 0; c < 3; ++c) d += std::abs(a[c] - b[c]);
  return d / 3;
}

class WindowEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "import", "convert", "xprop"}) {
      if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed: the window test needs Xvfb, "
                                         "xdotool, ImageMagick and xprop (scripts/install-deps)";
    }
    dir = Folder();
    fs::remove_all(dir);
    fs::create_directories(dir);
    StartServer();
  }

  void TearDown() override {
    Stop(program);
    Stop(server);
    if (!dir.empty() && !HasFailure()) fs::remove_all(dir);
  }

  // Where the test keeps its files (kept when it fails).
  virtual fs::path Folder() const {
    return fs::temp_directory_path() / ("window-e2e-" + std::to_string(getpid()));
  }

  static void Stop(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 50 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) std::this_thread::sleep_for(20ms);
    if (waitpid(pid, nullptr, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    pid = -1;
  }

  // An X server of the test's own; it tells its display number through a
  // pipe once it accepts clients.
  void StartServer() {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    server = fork();
    ASSERT_GE(server, 0);
    if (server == 0) {
      dup2(pipeFds[1], 3);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(pipeFds[1]);
    std::string number;
    char c = 0;
    while (read(pipeFds[0], &c, 1) == 1 && c != '\n') number += c;
    close(pipeFds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    display = ":" + number;
    setenv("DISPLAY", display.c_str(), 1);
  }

  void StartProgram(const std::vector<std::string>& arguments) {
    program = fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
      setenv("SDL_AUDIODRIVER", "disk", 1);
      setenv("SDL_DISKAUDIOFILE", audio.c_str(), 1);
      if (!input.empty()) setenv("SDL_DISKAUDIOFILEIN", input.c_str(), 1);
      unsetenv("SDL_VIDEODRIVER");
      unsetenv("SDL_RENDER_DRIVER");
      unsetenv("MIXER_AUDIO");
      for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
      // In a sanitizer build: the desktop libraries SDL loads (D-Bus, the X
      // drivers) keep allocations to the end of the process; the
      // program's own code is leak-checked by its unit tests.
      setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
      const std::string log = (dir / "studio.log").string();
      const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      dup2(out, 2);
      std::vector<char*> argv;
      std::string path = STUDIO_PROGRAM;
      argv.push_back(path.data());
      std::vector<std::string> copies = arguments;
      for (std::string& a : copies) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(path.c_str(), argv.data());
      _exit(127);
    }
  }

  // Waits up to `limit` for the program to end; its exit code, or -1.
  int WaitForExit(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (waitpid(program, &status, WNOHANG) == program) {
        program = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(20ms);
    }
    return -1;
  }

  // The program on the demo mix of `home`, its window found and focused.
  void OpenDemoMix(const fs::path& home) {
    StartProgram({"--home", home.string(), "--depth", "24", (home / "Mixes" / "Demo.mix").string()});
    window = Output("timeout 20 xdotool search --sync --name '^Tavrin Studio$' | head -n 1");
    ASSERT_FALSE(window.empty()) << "no window appeared";
    ASSERT_EQ(Shell("xdotool windowfocus --sync " + window), 0);
  }

  // Stop, back to the main menu, Ctrl+Q to the quit screen (answering No
  // if the mix asks to be saved), and a click outside its buttons: the
  // program ends with 0.
  void StopAndQuit() {
    Key("key", "Escape");
    std::this_thread::sleep_for(1500ms);
    Key("key", "BackSpace");
    std::this_thread::sleep_for(300ms);
    Key("key", "ctrl+q");
    std::this_thread::sleep_for(500ms);
    Key("key", "Escape");
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(Shell("xdotool mousemove --window " + window + " 3 3 click 1"), 0);
    EXPECT_EQ(WaitForExit(15s), 0) << "the program did not end from its quit screen";
  }

  void Key(const std::string& how, const std::string& key) {
    ASSERT_EQ(Shell("xdotool " + how + " --window " + window + " " + key), 0);
  }

  CImage Screenshot(const std::string& name) {
    const fs::path png = dir / (name + ".png");
    const fs::path ppm = dir / (name + ".ppm");
    EXPECT_EQ(Shell("import -window " + window + " " + png.string()), 0);
    EXPECT_EQ(Shell("convert " + png.string() + " " + ppm.string()), 0);
    CImage image;
    EXPECT_TRUE(image.Read(ppm));
    return image;
  }

  fs::path dir;
  std::string display;
  std::string window;
  std::string audio;
  // Raw 16-bit mono at 44,100 Hz the disk driver captures; empty: none.
  std::string input;
  // Set in the program's environment after the above.
  std::vector<std::pair<std::string, std::string>> environment;
  pid_t server = -1;
  pid_t program = -1;
};

// The place of a picture, its pixels (red, green, blue) and their mean
// colour, from the graphics data.
struct CPicture {
  CRect area;
  std::vector<uint8_t> rgb;
  std::array<double, 3> mean{};
};
inline CPicture ReadPicture(tavrin::panel::CGraphicsArchive& archive, int entry) {
  CPicture picture;
  const auto position = archive.EntryPosition(entry);
  tavrin::panel::EntryBitmap bitmap;
  const uint8_t* data = archive.EntryData(entry);
  if (data == nullptr || !tavrin::panel::ReadEntryBitmap(data, archive.EntrySize(entry), bitmap) ||
      bitmap.bitsPerPixel != 24) {
    return picture;
  }
  picture.area = CRect{position.x, position.y, bitmap.width, bitmap.height};
  double count = 0;
  for (int y = 0; y < bitmap.height; ++y) {
    const uint8_t* row = bitmap.pixels + static_cast<size_t>(y) * bitmap.rowBytes;
    for (int x = 0; x < bitmap.width; ++x) {
      // Blue, green, red.
      for (int c = 0; c < 3; ++c) {
        const uint8_t value = row[x * 3 + 2 - c];
        picture.rgb.push_back(value);
        picture.mean[static_cast<size_t>(c)] += value;
      }
      ++count;
    }
  }
  for (double& m : picture.mean) m /= std::max(count, 1.0);
  return picture;
}



// The share of a picture's pixels that a screenshot (the panel at scale 1,
// centred) shows at the picture's place, each colour within 8.
inline double Shows(const CImage& image, const CPicture& picture) {
  const int left = (image.width - 640) / 2;
  const int top = (image.height - 480) / 2;
  size_t same = 0;
  size_t at = 0;
  for (int y = 0; y < picture.area.height; ++y) {
    for (int x = 0; x < picture.area.width; ++x, at += 3) {
      const size_t shot = (static_cast<size_t>(top + picture.area.y + y) *
                               static_cast<size_t>(image.width) +
                           static_cast<size_t>(left + picture.area.x + x)) * 3;
      bool close = shot + 2 < image.rgb.size();
      for (size_t c = 0; close && c < 3; ++c) {
        close = std::abs(image.rgb[shot + c] - picture.rgb[at + c]) <= 8;
      }
      same += close ? 1 : 0;
    }
  }
  return picture.rgb.empty() ? 0.0 : static_cast<double>(same) / static_cast<double>(at / 3);
}


// The share of a rectangle's panel pixels that two screenshots of the
// same size show alike (each colour within 8).
inline double Alike(const CImage& a, const CImage& b, const CRect& area) {
  const int left = (a.width - 640) / 2;
  const int top = (a.height - 480) / 2;
  size_t same = 0;
  size_t count = 0;
  for (int y = area.y; y < area.y + area.height; ++y) {
    for (int x = area.x; x < area.x + area.width; ++x, ++count) {
      const size_t at =
          (static_cast<size_t>(top + y) * static_cast<size_t>(a.width) + static_cast<size_t>(left + x)) * 3;
      bool close = at + 2 < a.rgb.size() && at + 2 < b.rgb.size();
      for (size_t c = 0; close && c < 3; ++c) close = std::abs(a.rgb[at + c] - b.rgb[at + c]) <= 8;
      same += close ? 1 : 0;
    }
  }
  return count == 0 ? 0.0 : static_cast<double>(same) / static_cast<double>(count);
}


// Which of the pictures a screenshot shows best at their common place.
inline size_t Likeliest(const CImage& image, const std::vector<CPicture>& pictures) {
  size_t best = 0;
  for (size_t i = 1; i < pictures.size(); ++i) {
    if (Shows(image, pictures[i]) > Shows(image, pictures[best])) best = i;
  }
  return best;
}


// 16-bit little-endian mono samples of a file from byte offset on.
inline std::vector<int16_t> Samples(const fs::path& path, uintmax_t offset) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  std::vector<int16_t> samples;
  char pair[2];
  while (in.read(pair, 2)) {
    samples.push_back(static_cast<int16_t>(static_cast<uint8_t>(pair[0]) |
                                           (static_cast<uint8_t>(pair[1]) << 8)));
  }
  return samples;
}


// The lines the window's boxes left in the program's log, in their order.
inline std::vector<std::string> Boxes(const fs::path& log) {
  constexpr std::string_view kPrefix = "studio: window: box: ";
  std::ifstream in(log);
  std::vector<std::string> boxes;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(kPrefix, 0) == 0) boxes.push_back(line.substr(kPrefix.size()));
  }
  return boxes;
}


inline std::vector<std::string> WaitForBoxes(const fs::path& log, size_t count, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  std::vector<std::string> boxes = Boxes(log);
  while (boxes.size() < count && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(50ms);
    boxes = Boxes(log);
  }
  return boxes;
}

}  // namespace tavrin::window_test
