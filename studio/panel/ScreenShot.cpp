/*
 * Draws one panel screen on a headless panel and returns its pixels, which can also be saved as a
 * PNG or reduced to a checksum. DrawScreen reads the optional mix, opens the panel, sets the
 * values and track lights, shows the screen and finally takes the primary surface's pixels.
 * Failure travels as an image without pixels, which DrawScreenToPng tests for.
 */
#include "panel/ScreenShot.h"

#include "core/Archive.h"
#include "core/DiskFile.h"
#include "panel/Display.h"
#include "panel/HeadlessPanel.h"
#include "panel/PictureTable.h"
#include "panel/PngWriter.h"
#include "panel/SongUI.h"
#include "platform/HostUi.h"
#include "song/document/PerformanceState.h"
#include "song/files/MixFile.h"
#include "song/settings/Preferences.h"
#include "tracks/TavrinEvent.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>

namespace tavrin::panel {

namespace {

// The defaults are what the panel shows when the request names no mix.
struct MixView {
  std::string mixLine = "NO MIX LOADED";
  int tempo = 120;
  std::array<bool, kTrackSlots> loaded{};
  bool any = false;
};

// Returns false with view unchanged when the file can't be read. A slot counts as loaded when its
// entry has a file name or a path; the tempo loses its fraction, so 120.9 shows as 120.
bool ReadMixView(const std::string& path, MixView& view) {
  song::CPreferences base("");
  song::CMixImage image(base);
  if (!image.ReadFile(path)) return false;
  view.mixLine = image.mixName;
  view.tempo = static_cast<int>(std::trunc(image.tempo));
  for (int s = 0; s < kTrackSlots; ++s) {
    const song::CMixSlotEntry& entry = image.entries[static_cast<size_t>(s)];
    view.loaded[static_cast<size_t>(s)] = !entry.fileName.empty() || !entry.path.empty();
    view.any = view.any || view.loaded[static_cast<size_t>(s)];
  }
  return true;
}

}  // namespace

// The match is exact and case-sensitive: "menu" is accepted, "Menu" gives nullopt.
std::optional<ScreenName> ParseScreenName(std::string_view name) {
  if (name == "mixing") return ScreenName::Mixing;
  if (name == "menu") return ScreenName::Menu;
  if (name == "quit") return ScreenName::Quit;
  if (name == "recording") return ScreenName::Recording;
  return std::nullopt;
}

// An unreadable mix ends the call before the panel is opened. An empty mix path is no error and
// draws the defaults.
ScreenImage DrawScreen(const ScreenRequest& request) {
  MixView mix;
  if (!request.mix.empty() && !ReadMixView(request.mix, mix)) return {};

  CHeadlessPanel panel;
  if (!panel.Open(request.home, request.depth)) return {};
  CSongUI& ui = panel.Panel();
  // The mix as opening it shows it: its name and tempo, no track selected,
  // the lights of the loaded slots.
  ui.SetPanelValues(63, 0, 75, mix.tempo, mix.mixLine,
                    request.mix.empty() ? "EMPTY TRACK" : "No Track Selected.");
  song::CPerformanceState record;
  for (int s = 0; s < kTrackSlots; ++s) {
    if (mix.loaded[static_cast<size_t>(s)]) record.words[static_cast<size_t>(s)] = tracks::kStateLoaded;
  }
  ui.UpdateLightStates(record);
  const bool help = request.helpOverlay;
  switch (request.screen) {
    case ScreenName::Mixing:
      ui.ShowMixing(help);
      break;
    case ScreenName::Menu:
      ui.ShowMainMenu(help);
      break;
    case ScreenName::Quit:
      ui.ShowQuit(help);
      break;
    case ScreenName::Recording:
      ui.ShowRecording(help);
      break;
  }
  ScreenImage image;
  image.depth = panel.Display().Depth();
  image.pixels = PrimaryPixels(panel.Display());
  return image;
}

// A failed draw returns false without a message; only a failed write is shown to the user, with
// the reason appended when WritePng supplied one.
bool DrawScreenToPng(const ScreenRequest& request, const std::string& outPng) {
  const ScreenImage image = DrawScreen(request);
  if (image.pixels.empty()) return false;
  std::string reason;
  if (!WritePng(outPng, kPanelWidth, kPanelHeight, image.pixels, &reason)) {
    platform::Host().ShowMessage("Couldn't write " + outPng + (reason.empty() ? "" : ": " + reason));
    return false;
  }
  return true;
}

// Takes red, green and blue of each pixel in turn, xors the byte in and multiplies, wrapping at 64
// bits. Pixel order therefore matters, while depth and the bits above red don't count. An image
// without pixels gives the starting value.
uint64_t ScreenChecksum(const ScreenImage& image) {
  uint64_t hash = 1469598103934665603ull;
  for (uint32_t rgb : image.pixels) {
    for (int shift : {16, 8, 0}) {
      hash ^= (rgb >> shift) & 0xFF;
      hash *= 1099511628211ull;
    }
  }
  return hash;
}

}  // namespace tavrin::panel
