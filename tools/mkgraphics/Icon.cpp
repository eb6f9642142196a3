/*
 * Draws one vector icon with cairo and writes it out in three forms: an SVG, a PNG for each listed
 * size, and a text list of pixel words. WriteIcons drives it all and hands DrawIcon a context
 * scaled so that the picture fills a unit square, directly for the SVG and through RenderPixels
 * for the bitmaps. The pixel list also passes through Straight, because cairo stores colours
 * multiplied by alpha. Failures are gathered into one result.
 */
#include "Icon.h"

#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace tavrin::graphics {

namespace {

void Colour(cairo_t* cr, uint32_t c, double alpha = 1.0) {
  cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                        alpha);
}

void RoundedSquare(cairo_t* cr, double x, double y, double side, double radius) {
  // Starts without a current point, so no line is drawn from an earlier path to the first arc. The
  // arcs then run clockwise from the top right corner, and cairo joins them with the straight
  // sides.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + side - radius, y + radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, x + side - radius, y + side - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, x + radius, y + side - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// Which of the sixteen lights are lit, and how: 0 off, 1 playing (amber),
// 2 latched (the display's teal).
constexpr int kLit[16] = {1, 0, 2, 0,  //
                          0, 1, 0, 2,  //
                          2, 0, 1, 0,  //
                          0, 2, 0, 1};

// The icon on a square of side 1 (the caller scales).
void DrawIcon(cairo_t* cr) {
  // The chassis, with a thin light edge at the top.
  RoundedSquare(cr, 0.03, 0.03, 0.94, 0.18);
  cairo_pattern_t* face = cairo_pattern_create_linear(0, 0.03, 0, 0.97);
  cairo_pattern_add_color_stop_rgb(face, 0, 0x3a / 255.0, 0x40 / 255.0, 0x49 / 255.0);
  cairo_pattern_add_color_stop_rgb(face, 1, 0x16 / 255.0, 0x18 / 255.0, 0x1c / 255.0);
  cairo_set_source(cr, face);
  // Keeps the path, which the stroke below needs for the edge.
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(face);
  cairo_set_line_width(cr, 0.02);
  Colour(cr, 0x5b626b);
  cairo_stroke(cr);

  // The turntable ring.
  cairo_arc(cr, 0.5, 0.5, 0.37, 0, 2 * M_PI);
  cairo_set_line_width(cr, 0.045);
  Colour(cr, 0x0b0c0e);
  cairo_stroke(cr);
  // Angles grow clockwise from the right because y points down, so this arc covers the top of the
  // ring.
  cairo_arc(cr, 0.5, 0.5, 0.37, -M_PI * 0.85, -M_PI * 0.15);
  cairo_set_line_width(cr, 0.03);
  Colour(cr, 0xff9a3c);
  cairo_stroke(cr);

  // The sixteen lights.
  for (int i = 0; i < 16; ++i) {
    // Light 6 is in column 2, row 1, at (0.565, 0.435); the grid runs from 0.305 to 0.695, centred
    // on 0.5.
    const double x = 0.305 + 0.13 * (i % 4);
    const double y = 0.305 + 0.13 * (i / 4);
    cairo_arc(cr, x, y, 0.055, 0, 2 * M_PI);
    Colour(cr, 0x07080a);
    cairo_fill(cr);
    cairo_arc(cr, x, y, 0.043, 0, 2 * M_PI);
    if (kLit[i] == 0) {
      Colour(cr, 0x2c3138);
      cairo_fill(cr);
      continue;
    }
    // The small inner circle sits up and left of the centre, which puts the highlight there.
    cairo_pattern_t* glow = cairo_pattern_create_radial(x - 0.012, y - 0.012, 0.004, x, y, 0.043);
    if (kLit[i] == 1) {
      cairo_pattern_add_color_stop_rgb(glow, 0, 1.0, 0xf0 / 255.0, 0xb0 / 255.0);
      cairo_pattern_add_color_stop_rgb(glow, 1, 1.0, 0x9a / 255.0, 0x3c / 255.0);
    } else {
      cairo_pattern_add_color_stop_rgb(glow, 0, 0xe0 / 255.0, 1.0, 0xf8 / 255.0);
      cairo_pattern_add_color_stop_rgb(glow, 1, 0x3c / 255.0, 0xc8 / 255.0, 0xb8 / 255.0);
    }
    cairo_set_source(cr, glow);
    cairo_fill(cr);
    cairo_pattern_destroy(glow);
  }
}

cairo_surface_t* RenderPixels(int size) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, size, size);
  DrawIcon(cr);
  cairo_destroy(cr);
  // Finishes pending drawing before the pixels are read directly. The caller must destroy the
  // surface.
  cairo_surface_flush(surface);
  return surface;
}

// One 0xAARRGGBB word from cairo's premultiplied pixel.
uint32_t Straight(uint32_t premultiplied) {
  const uint32_t alpha = premultiplied >> 24;
  if (alpha == 0) return 0;
  auto channel = [&](int shift) {
    // Divides alpha back out, rounding to nearest: 0x80400000 has alpha 128 and red 64, so (64 *
    // 255 + 64) / 128 = 128, giving 0x80800000.
    const uint32_t value = (premultiplied >> shift) & 0xFF;
    return std::min<uint32_t>(255, (value * 255 + alpha / 2) / alpha) << shift;
  };
  return (alpha << 24) | channel(16) | channel(8) | channel(0);
}

}  // namespace

bool WriteIcons(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path root(folder);
  const fs::path scalable = root / "scalable" / "apps";
  fs::create_directories(scalable, error);
  const std::string svgPath = (scalable / (std::string(kIconName) + ".svg")).string();
  cairo_surface_t* svg = cairo_svg_surface_create(svgPath.c_str(), 256, 256);
  cairo_t* cr = cairo_create(svg);
  cairo_scale(cr, 256, 256);
  DrawIcon(cr);
  cairo_destroy(cr);
  // Finishing writes out the rest of the SVG, so the status is read only afterwards.
  cairo_surface_finish(svg);
  bool ok = cairo_surface_status(svg) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(svg);

  for (int size : kIconSizes) {
    const fs::path apps = root / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
    fs::create_directories(apps, error);
    cairo_surface_t* pixels = RenderPixels(size);
    // The write stands before ok in the condition, so an earlier failure doesn't skip the
    // remaining sizes.
    ok = cairo_surface_write_to_png(pixels, (apps / (std::string(kIconName) + ".png")).c_str()) ==
             CAIRO_STATUS_SUCCESS &&
         ok;
    cairo_surface_destroy(pixels);
  }

  cairo_surface_t* window = RenderPixels(kWindowIconSize);
  const unsigned char* data = cairo_image_surface_get_data(window);
  const int stride = cairo_image_surface_get_stride(window);
  std::ofstream include(root / "WindowIcon.inc", std::ios::trunc);
  include << "// Made by mkgraphics: the window icon, " << kWindowIconSize << " x " << kWindowIconSize
          << " pixels of 0xAARRGGBB.\n";
  char word[16];
  for (int y = 0; y < kWindowIconSize; ++y) {
    // The stride is in bytes, so the row is found before the cast to words.
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < kWindowIconSize; ++x) {
      std::snprintf(word, sizeof word, "0x%08x,", Straight(row[x]));
      include << word << ((x % 8) == 7 ? "\n" : "");
    }
  }
  cairo_surface_destroy(window);
  // Closing flushes the buffered text, so a late write error still shows in good().
  include.close();
  return ok && include.good();
}

}  // namespace tavrin::graphics
