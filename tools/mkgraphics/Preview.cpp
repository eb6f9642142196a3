/*
 * Reads a written graphics archive back, rebuilds whole screens from its entries and saves them as
 * PNG files. WritePreviews opens the archive and reads its directory, then gives each image a
 * fresh CComposer. The composer has entries decoded to 24-bit colour and pastes them onto its own
 * screen, so later pictures cover earlier ones and a background has to come first. The composers
 * share the one archive by reference. An entry that does not decode is left out of its image
 * without changing the result; a failed open, directory read or PNG write makes it false.
 */
#include "Preview.h"

#include "Layout.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tavrin::graphics {

namespace {

// Copies opaquely and clips pixel by pixel, so a picture may lie partly or wholly outside the
// target, negative positions included.
void Paste(CImage& into, const CImage& picture, int x, int y) {
  for (int row = 0; row < picture.h; ++row) {
    for (int col = 0; col < picture.w; ++col) {
      const int px = x + col, py = y + row;
      if (px < 0 || py < 0 || px >= into.w || py >= into.h) continue;
      into.pixels[size_t(py) * into.w + px] = picture.At(col, row);
    }
  }
}

struct CComposer {
  panel::CGraphicsArchive& archive;
  CImage screen{kPanelWidth, kPanelHeight};

  void Draw(int entry, int dx = 0) {
    CImage image;
    int x = 0, y = 0;
    if (DecodeEntry(archive, entry, image, x, y)) Paste(screen, image, x + dx, y);
  }
  void Text(const std::string& text, int x, int y, int limit) { DrawText(archive, screen, text, x, y, limit); }

  // The blanks must come before the caption: DrawText pads every text with spaces up to the limit,
  // so drawn afterwards they could paint over it.
  void Tempo(int bpm) {
    Text("  ", panel::kTempoPanCaptionText.x, panel::kTempoPanCaptionText.y, panel::kTempoPanCaptionText.limit);
    Text("TEMPO ", panel::kTempoCaptionX, panel::kTempoPanCaptionText.y, panel::kTempoPanCaptionText.limit);
    char value[32];
    std::snprintf(value, sizeof value, "%3d BPM ", bpm);
    Text(value, panel::kTempoValueText.x, panel::kTempoValueText.y, panel::kTempoValueText.limit);
  }
  void Panning(int pan) {
    Text("PANNING", panel::kPanningCaptionX, panel::kTempoPanCaptionText.y, panel::kTempoPanCaptionText.limit);
    char value[32];
    std::snprintf(value, sizeof value, "%3d ", pan);
    Text(value, panel::kTempoValueText.x, panel::kTempoValueText.y, panel::kTempoValueText.limit);
    // The pan range is cut into 15 equal steps: 40 / 8.47 = 4.7 gives step 4, entry 214. A pan of
    // 127 would reach step 15, so the clamp keeps it at 14, entry 224.
    Draw(210 + std::clamp(int(pan / (127.0 / 15.0)), 0, 14));
  }
  void Volume(int volume) {
    Text("VOLUME", panel::kVolumeCaptionX, panel::kVolumePitchCaptionText.y, panel::kVolumePitchCaptionText.limit);
    char value[32];
    std::snprintf(value, sizeof value, "%3d ", volume);
    Text(value, panel::kVolumePitchValueText.x, panel::kVolumePitchValueText.y, panel::kVolumePitchValueText.limit);
    // Eleven steps of about 9.09 each: 75 gives 8.25, so step 8, entry 207. At 100 the clamp holds
    // the step at 10, entry 209. The picture goes two pixels left of its archive position.
    Draw(199 + std::clamp(int(volume / (100.0 / 11.0)), 0, 10), -2);
  }
  void Pitch(int pitch) {
    Text("  ", panel::kVolumePitchCaptionText.x, panel::kVolumePitchCaptionText.y, panel::kVolumePitchCaptionText.limit);
    Text("PITCH ", panel::kPitchCaptionX, panel::kVolumePitchCaptionText.y, panel::kVolumePitchCaptionText.limit);
    char value[32];
    std::snprintf(value, sizeof value, "   %2d    ", pitch);
    Text(value, panel::kVolumePitchValueText.x, panel::kVolumePitchValueText.y, panel::kVolumePitchValueText.limit);
  }
  // Meter segments lit up to `level` (0-9) on both meters.
  void Meters(int left, int right) {
    // The comparison includes the level itself, so level 7 lights segments 0 to 7 and level 0
    // still lights one.
    for (int i = 0; i < panel::kMeterSegments; ++i) {
      Draw(panel::LedEntry(panel::LedIndexLeft(i), i <= left));
      Draw(panel::LedEntry(panel::LedIndexRight(i), i <= right));
    }
  }
  // Light state 1-9 of a slot, by the panel's entry groups.
  void Light(int slot, int state) { Draw(panel::LightEntry(slot, state)); }
};

// Weights the stored bytes directly, without going to linear light as Deutan does. The weights add
// up to 1, so greys keep their value; pure green gives 0.7152 * 255 + 0.5, cut to 182.
CImage Gray(const CImage& in) {
  CImage out = in;
  for (uint32_t& p : out.pixels) {
    const int r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
    const int l = std::clamp(int(0.2126 * r + 0.7152 * g + 0.0722 * b + 0.5), 0, 255);
    p = uint32_t(l) << 16 | uint32_t(l) << 8 | uint32_t(l);
  }
  return out;
}

// What a person without green-sensitive cones sees (a common simulation in
// linear light).
CImage Deutan(const CImage& in) {
  auto toLinear = [](int v) {
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  auto toByte = [](double c) {
    // The matrix below can leave the range: pure blue gives a red of -0.228, yellow one of 1.228.
    // Unclamped, such a value would spill into the neighbouring channels when the bytes are
    // packed.
    c = std::clamp(c, 0.0, 1.0);
    const double s = c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
    return uint32_t(std::lround(s * 255));
  };
  CImage out = in;
  for (uint32_t& p : out.pixels) {
    const double r = toLinear(p >> 16 & 0xFF), g = toLinear(p >> 8 & 0xFF), b = toLinear(p & 0xFF);
    // Each row adds up to 1 within rounding, so greys pass through unchanged.
    const double R = 0.367322 * r + 0.860646 * g - 0.227968 * b;
    const double G = 0.280085 * r + 0.672501 * g + 0.047413 * b;
    const double B = -0.011820 * r + 0.042940 * g + 0.968881 * b;
    p = toByte(R) << 16 | toByte(G) << 8 | toByte(B);
  }
  return out;
}

}  // namespace

// On false the outputs are not to be used: a bad colour index is found only midway, when the
// position is already set and the image partly filled.
bool DecodeEntry(panel::CGraphicsArchive& archive, int k, CImage& image, int& x, int& y) {
  const uint8_t* data = archive.EntryData(k);
  panel::EntryBitmap bitmap;
  if (!data || !panel::ReadEntryBitmap(data, archive.EntrySize(k), bitmap)) return false;
  x = archive.EntryPosition(k).x;
  y = archive.EntryPosition(k).y;
  const int w = bitmap.width, h = bitmap.height, depth = bitmap.bitsPerPixel;
  image = CImage(w, h);
  for (int r = 0; r < h; ++r) {
    // Rows are stored bottom first, while CImage wants the top row first: with h = 3, row 0 is
    // read from stored row 2.
    const uint8_t* src = bitmap.pixels + size_t(bitmap.rowBytes) * (h - 1 - r);
    for (int c = 0; c < w; ++c) {
      uint32_t rgb = 0;
      if (depth == 8) {
        // An index past the colour table would read beyond it, so the whole picture is refused.
        if (src[c] >= bitmap.colourCount) return false;
        const uint8_t* colour = bitmap.colourTable + 4 * size_t(src[c]);
        rgb = uint32_t(colour[2]) << 16 | uint32_t(colour[1]) << 8 | colour[0];
      } else if (depth == 16) {
        // Low byte first, then 5 bits red, 6 green, 5 blue.
        const uint32_t p = src[2 * c] | uint32_t(src[2 * c + 1]) << 8;
        const uint32_t r5 = p >> 11 & 31, g6 = p >> 5 & 63, b5 = p & 31;
        // Scales to 0-255 with rounding, so full intensity stays full: 31 gives 7920 / 31 = 255,
        // and 16 gives 132. The division binds tighter than the shift.
        rgb = (r5 * 255 + 15) / 31 << 16 | (g6 * 255 + 31) / 63 << 8 | (b5 * 255 + 15) / 31;
      } else {
        rgb = uint32_t(src[3 * c + 2]) << 16 | uint32_t(src[3 * c + 1]) << 8 | src[3 * c];
      }
      image.pixels[size_t(r) * w + c] = rgb;
    }
  }
  return true;
}

int DrawText(panel::CGraphicsArchive& archive, CImage& screen, const std::string& text, int x, int y, int limit) {
  const std::string padded = text + std::string(33, ' ');
  int pen = x;
  // Unsigned, so that character codes from 128 up do not reach GlyphEntry as negative numbers.
  for (unsigned char c : padded) {
    const int entry = panel::GlyphEntry(c);
    // A character without a glyph takes no room; the pen stays where it is.
    if (entry == 0) continue;
    CImage glyph;
    int gx = 0, gy = 0;
    if (!DecodeEntry(archive, entry, glyph, gx, gy)) continue;
    // The glyph's archive position serves as an offset from the pen, and counts towards the limit
    // but not towards the advance.
    if (pen + gx + glyph.w > limit) break;
    Paste(screen, glyph, pen + gx, y + gy);
    pen += glyph.w;
  }
  return pen;
}

bool WritePng(const CImage& image, const std::string& path, int scale) {
  // RGB24 keeps a pixel in a native 32-bit word with the top byte unused, which matches CImage's
  // 0x00RRGGBB, so pixels are copied as they are.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, image.w * scale, image.h * scale);
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  // Cairo chooses the row length, so rows are stepped by the stride and not by width * 4.
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < image.h * scale; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(data + size_t(y) * stride);
    for (int x = 0; x < image.w * scale; ++x) row[x] = image.At(x / scale, y / scale);
  }
  // Cairo must be told that the pixels were changed behind its back before it reads the surface
  // again.
  cairo_surface_mark_dirty(s);
  const bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok;
}

bool WritePreviews(const std::string& path, const std::string& folder, const std::string& prefix) {
  panel::CGraphicsArchive archive;
  if (!archive.OpenArchive(path) || !archive.ReadDirectory()) return false;
  bool ok = true;
  auto save = [&](const CImage& image, const std::string& name, int scale = 1) {
    // WritePng stands before ok in the condition, so the remaining files are still written after a
    // failure, and one failure sticks.
    ok = WritePng(image, folder + "/" + prefix + name + ".png", scale) && ok;
  };
  // A part of a screen, enlarged.
  auto zoom = [&](const CImage& image, const std::string& name, int x, int y, int w, int h) {
    // At does not check bounds, so the rectangle must lie wholly inside the image.
    CImage part(w, h);
    for (int r = 0; r < h; ++r) {
      for (int c = 0; c < w; ++c) part.pixels[size_t(r) * w + c] = image.At(x + c, y + r);
    }
    save(part, name, 3);
  };

  for (int help = 0; help < 2; ++help) {
    // The mixing studio as it opens, with no mix loaded.
    CComposer rest{archive};
    rest.Draw(help ? 5 : 4);
    for (int slot = 0; slot < 16; ++slot) rest.Light(slot, 6);
    for (int e : {183, 184, 185, 189, 190, 191, 127, 128, 129}) rest.Draw(e);
    rest.Draw(help ? 255 : 256);
    rest.Draw(257);
    rest.Text("NO MIX LOADED", panel::kMixLineText.x, panel::kMixLineText.y, panel::kMixLineText.limit);
    rest.Text("EMPTY TRACK", panel::kMessageLineText.x, panel::kMessageLineText.y, panel::kMessageLineText.limit);
    rest.Tempo(120);
    rest.Volume(75);
    save(rest.screen, help ? "mixing_help" : "mixing");
    if (help) zoom(rest.screen, "zoom_mixing_help", 0, 230, 320, 180);
  }
  {
    // A mix in full swing: every light state, lamps, meters and knobs.
    CComposer play{archive};
    play.Draw(4);
    // By slot, 0 first. States 4, 8 and 9 occur once each (slots 3, 12 and 10); changing one of
    // those drops a look from the preview.
    const int states[16] = {1, 2, 3, 4, 5, 7, 6, 2, 7, 1, 9, 6, 8, 3, 2, 5};
    for (int slot = 0; slot < 16; ++slot) play.Light(slot, states[slot]);
    for (int e : {186, 187, 188, 192, 193, 194, 123, 128, 125}) play.Draw(e);
    play.Draw(256);
    play.Draw(257);
    play.Draw(177 + 1);
    play.Meters(7, 9);
    play.Draw(225 + 3);
    play.Draw(234 + 2);
    play.Draw(195 + 1);
    play.Text("Demo - 120 BPM, 16 tracks, recorded performance of 2:41 with snapshots",
              panel::kMixLineText.x, panel::kMixLineText.y, panel::kMixLineText.limit);
    play.Text("Bass line {A minor} | 2 samples, 8 bars ~ 100%", panel::kMessageLineText.x, panel::kMessageLineText.y,
              panel::kMessageLineText.limit);
    // Panning and Pitch use the windows that Tempo and Volume fill on the resting screen, so the
    // two screens together show all four.
    play.Panning(40);
    play.Pitch(-24);
    save(play.screen, "mixing_playing");
    zoom(play.screen, "zoom_console", 140, 160, 320, 210);
  }
  for (int help = 0; help < 2; ++help) {
    CComposer menu{archive};
    menu.Draw(help ? 9 : 2);
    for (int b = 0; b < 7; ++b) menu.Draw(270 + b);
    menu.Draw(help ? 255 : 256);
    menu.Draw(257);
    menu.Draw(126);
    menu.Text("Demo  16 tracks  1:02:13", panel::kMainMenuLineText.x, panel::kMainMenuLineText.y, panel::kMainMenuLineText.limit);
    save(menu.screen, help ? "menu_help" : "menu");
  }
  {
    // Every glyph, as the panel draws text.
    CComposer font{archive};
    font.screen = CImage(300, 4 * 14 + 8, 0x081214);
    std::string all;
    for (int code = 32; code < 128; ++code) all += char(code);
    // The 96 codes from 32 to 127 make four lines of 24, with the last line starting at y = 46 of
    // 64.
    for (int line = 0; line < 4; ++line) {
      font.Text(all.substr(size_t(line) * 24, 24), 4, 4 + 14 * line, 296);
    }
    save(font.screen, "font", 3);
  }
  {
    CComposer splash{archive};
    splash.Draw(panel::kPaletteEntry);
    save(splash.screen, "splash");
  }
  for (int help = 0; help < 2; ++help) {
    CComposer quit{archive};
    quit.Draw(help ? 10 : 6);
    quit.Draw(help ? 259 : 260);
    quit.Draw(262);
    save(quit.screen, help ? "quit_help" : "quit");
  }
  for (int help = 0; help < 2; ++help) {
    CComposer rec{archive};
    rec.Draw(help ? 8 : 7);
    for (int b = 0; b < 6; ++b) rec.Draw(283 + b);
    rec.Draw(help ? 255 : 256);
    rec.Draw(257);
    rec.Meters(5, 5);
    save(rec.screen, help ? "recording_help" : "recording");
  }
  {
    // Pressed states next to released ones, and the seven light looks in
    // colour, in grey and as seen without green cones, at twice the size.
    CComposer sheet{archive};
    sheet.screen = CImage(7 * 44 + 8, 3 * 44 + 8, 0x202020);
    // First entries of groups 16 apart (11, 27, 43 and so on); adding 4 takes the same member of
    // each, such as 95 from 91.
    const int looks[7] = {91, 107, 11, 75, 43, 59, 27};
    for (int i = 0; i < 7; ++i) {
      CImage light;
      int x = 0, y = 0;
      if (DecodeEntry(archive, looks[i] + 4, light, x, y)) {
        Paste(sheet.screen, light, 4 + 44 * i, 4);
        Paste(sheet.screen, Gray(light), 4 + 44 * i, 48);
        Paste(sheet.screen, Deutan(light), 4 + 44 * i, 92);
      }
    }
    save(sheet.screen, "lights", 2);
  }
  {
    CComposer sheet{archive};
    sheet.screen = CImage(640, 190, 0x202020);
    int x = 4;
    // Entries 171-176 pair with 177-182, six further on. The archive positions are read but not
    // used; x advances by the picture's width, and only when both decode.
    for (int e = 171; e <= 176; ++e) {
      CImage up, down;
      int ux = 0, uy = 0;
      if (DecodeEntry(archive, e, up, ux, uy) && DecodeEntry(archive, e + 6, down, ux, uy)) {
        Paste(sheet.screen, up, x, 4);
        Paste(sheet.screen, down, x, 66);
        x += up.w + 4;
      }
    }
    x = 4;
    // Here the pairs are neighbours with the pressed picture first: 243 with 244, up to 253 with
    // 254.
    for (int e = 243; e <= 254; e += 2) {
      CImage down, up;
      int ux = 0, uy = 0;
      if (DecodeEntry(archive, e, down, ux, uy) && DecodeEntry(archive, e + 1, up, ux, uy)) {
        Paste(sheet.screen, up, x, 130);
        Paste(sheet.screen, down, x, 160);
        x += up.w + 4;
      }
    }
    save(sheet.screen, "buttons", 2);
  }
  return ok;
}

}  // namespace tavrin::graphics
