#include "panel/ScreenShot.h"

#include "core/Archive.h"
#include "core/DiskFile.h"
#include "panel/Display.h"
#include "panel/GraphicDD.h"
#include "panel/GraphicsArchive.h"
#include "panel/PictureTable.h"
#include "panel/PngWriter.h"
#include "platform/HostUi.h"
#include "song/files/MixFile.h"
#include "song/settings/Preferences.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>

namespace tavrin::panel {

namespace {

// Every picture of an edition, loaded as the panel loads them.
class CPictures {
 public:
  bool Load(CDisplay& display, CGraphicsArchive& archive) {
    const SDL_Point origin = display.PanelOrigin();
    for (const PictureRun& run : kLoadOrder) {
      for (int e = run.first; e < run.first + run.count; ++e) {
        CGraphicDD& picture = pictures[static_cast<size_t>(e)];
        picture.Create(&archive, &display, e, false, !IsLargeBackground(e));
        if (picture.Load(origin.x, origin.y, e == kPaletteEntry) == nullptr) return false;
        archive.ReleaseEntryData(e);
      }
    }
    return true;
  }
  CGraphicDD& operator[](int entry) { return pictures[static_cast<size_t>(entry)]; }

 private:
  std::array<CGraphicDD, kEntryCount + 1> pictures;
};

void DrawText(CDisplay& display, CPictures& pictures, const TextArea& area, std::string text) {
  const SDL_Point origin = display.PanelOrigin();
  text.append(33, ' ');
  int pen = area.x;
  for (unsigned char c : text) {
    const int entry = GlyphEntry(c);
    if (entry == 0) continue;
    CGraphicDD& glyph = pictures[entry];
    if (pen + glyph.X() + glyph.Width() > area.limit) break;
    glyph.DrawAt(origin.x + pen + glyph.X(), origin.y + area.y + glyph.Y());
    pen += glyph.Width();
  }
}

struct MixView {
  std::string mixLine = "NO MIX LOADED";
  int tempo = 120;
  std::array<bool, kTrackSlots> loaded{};
  bool any = false;
};

bool ReadMixView(const std::string& path, MixView& view) {
  song::CPreferences base("");
  song::CMixImage image(base);
  try {
    core::CDiskFile file(path, core::CDiskFile::Mode::Read);
    core::CArchive archive(file, core::CArchive::load, core::CArchive::kSongBufferSize);
    uint16_t version = 0;
    archive >> version;
    image.Read(archive, version);
  } catch (const std::exception& failure) {
    platform::Host().ShowMessage(song::MixReadFailureText(failure));
    return false;
  }
  view.mixLine = image.mixName;
  view.tempo = static_cast<int>(std::trunc(image.tempo));
  for (int s = 0; s < kTrackSlots; ++s) {
    const song::CMixSlotEntry& entry = image.entries[static_cast<size_t>(s)];
    view.loaded[static_cast<size_t>(s)] = !entry.fileName.empty() || !entry.path.empty();
    view.any = view.any || view.loaded[static_cast<size_t>(s)];
  }
  return true;
}

void DrawMixing(CDisplay& display, CPictures& p, const MixView& mix, bool help) {
  const SDL_Point o = display.PanelOrigin();
  for (int s = 0; s < kTrackSlots; ++s) p[LightEntry(s, mix.loaded[static_cast<size_t>(s)] ? 7 : 6)].Draw(o.x, o.y);
  for (int i = 0; i < kTurntableLeft.count; ++i) p[kTurntableLeft.offFirst + i].Draw(o.x, o.y);
  for (int i = 0; i < kTurntableRight.count; ++i) p[kTurntableRight.offFirst + i].Draw(o.x, o.y);
  for (const LampEntries& lamp : {kHoldLamp, kTransposeLamp, kMuteLamp}) p[lamp.off].Draw(o.x, o.y);
  for (const ButtonEntries& b : kTransportButtons) p[b.released].Draw(o.x, o.y);
  for (const ButtonEntries& b : kKnobButtons) p[b.released].Draw(o.x, o.y);
  for (int i = 0; i < kLedCount; ++i) p[LedEntry(i, false)].Draw(o.x, o.y);
  p[kBarDigitFirst].Draw(o.x, o.y);
  p[kBeatDigitFirst].Draw(o.x, o.y);
  p[kPulseFirst].Draw(o.x, o.y);
  p[help ? kHelpButton.pressed : kHelpButton.released].Draw(o.x, o.y);
  p[kQuitButton.released].Draw(o.x, o.y);
  // The knobs at their start values: tempo shown, volume 75.
  p[kPanKnobFirst + 7].Draw(o.x, o.y);
  p[kVolumeKnobFirst + 8].Draw(o.x - 2, o.y);
  DrawText(display, p, kMixLineText, mix.mixLine);
  DrawText(display, p, kMessageLineText, "EMPTY TRACK");
  TextArea caption = kTempoPanCaptionText;
  DrawText(display, p, caption, "  ");
  caption.x = kTempoCaptionX;
  DrawText(display, p, caption, "TEMPO ");
  char value[32];
  std::snprintf(value, sizeof value, "%3d BPM ", mix.tempo);
  DrawText(display, p, kTempoValueText, value);
  caption = kVolumePitchCaptionText;
  caption.x = kVolumeCaptionX;
  DrawText(display, p, caption, "VOLUME");
  DrawText(display, p, kVolumePitchValueText, " 75 ");
}

}  // namespace

std::optional<ScreenName> ParseScreenName(std::string_view name) {
  if (name == "mixing") return ScreenName::Mixing;
  if (name == "menu") return ScreenName::Menu;
  if (name == "quit") return ScreenName::Quit;
  if (name == "recording") return ScreenName::Recording;
  return std::nullopt;
}

ScreenImage DrawScreen(const ScreenRequest& request) {
  MixView mix;
  if (!request.mix.empty() && !ReadMixView(request.mix, mix)) return {};

  CDisplay display;
  DisplayRequest open;
  open.home = request.home;
  open.depth = request.depth;
  open.headless = true;
  if (display.OpenDisplay(open) != 0) {
    platform::Host().ShowMessage(kDisplayErrorText);
    return {};
  }
  CGraphicsArchive archive;
  if (!archive.OpenArchive(display.EditionFile()) || !archive.ReadDirectory()) return {};
  auto pictures = std::make_unique<CPictures>();
  if (!pictures->Load(display, archive)) {
    platform::Host().ShowMessage("Couldn't load Tavrin Data File: tavrin.mdf");
    return {};
  }
  CPictures& p = *pictures;
  const SDL_Point o = display.PanelOrigin();
  const bool help = request.helpOverlay;
  switch (request.screen) {
    case ScreenName::Mixing:
      p[BackgroundEntry(kScreenMixing, help)].Draw(o.x, o.y);
      DrawMixing(display, p, mix, help);
      break;
    case ScreenName::Menu:
      p[BackgroundEntry(kScreenMainMenu, help)].Draw(o.x, o.y);
      for (const ButtonEntries& b : kMenuButtons) p[b.released].Draw(o.x, o.y);
      p[help ? kHelpButton.pressed : kHelpButton.released].Draw(o.x, o.y);
      p[kQuitButton.released].Draw(o.x, o.y);
      p[mix.any ? kMixLamp.on : kMixLamp.off].Draw(o.x, o.y);
      DrawText(display, p, kMainMenuLineText, mix.mixLine);
      break;
    case ScreenName::Quit:
      p[BackgroundEntry(kScreenQuit, help)].Draw(o.x, o.y);
      p[help ? kQuitScreenHelp.pressed : kQuitScreenHelp.released].Draw(o.x, o.y);
      p[kQuitScreenReturn.released].Draw(o.x, o.y);
      break;
    case ScreenName::Recording:
      p[BackgroundEntry(kScreenRecording, help)].Draw(o.x, o.y);
      for (const ButtonEntries& b : kRecordingButtons) p[b.released].Draw(o.x, o.y);
      p[help ? kHelpButton.pressed : kHelpButton.released].Draw(o.x, o.y);
      p[kQuitButton.released].Draw(o.x, o.y);
      for (int i = 0; i < kLedCount; ++i) p[LedEntry(i, false)].Draw(o.x, o.y);
      break;
  }
  ScreenImage image;
  image.depth = display.Depth();
  image.pixels.resize(static_cast<size_t>(kPanelWidth) * kPanelHeight);
  for (int y = 0; y < kPanelHeight; ++y)
    for (int x = 0; x < kPanelWidth; ++x)
      image.pixels[static_cast<size_t>(y) * kPanelWidth + static_cast<size_t>(x)] = display.PrimaryPixelRgb(x, y);
  return image;
}

bool DrawScreenToPng(const ScreenRequest& request, const std::string& outPng) {
  const ScreenImage image = DrawScreen(request);
  if (image.pixels.empty()) return false;
  if (!WritePng(outPng, kPanelWidth, kPanelHeight, image.pixels)) {
    platform::Host().ShowMessage("Couldn't write " + outPng);
    return false;
  }
  return true;
}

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
