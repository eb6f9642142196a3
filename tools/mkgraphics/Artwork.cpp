/*
 * Draws the pictures listed in PictureTable with cairo and pango and returns them as opaque
 * 0xRRGGBB images. RenderAll works in two passes: CState::Picture first draws each control over a
 * crop of its screen's bare chassis, then each background is put together from the chassis, the
 * help labels if wanted, and the finished control pictures in their resting state. CState owns the
 * fonts and the chassis surfaces, which are drawn on first use and shared by both passes. Drawing
 * helpers work in panel coordinates and leave their colour and line settings on the cairo context,
 * so the order of calls within a picture matters.
 */
#include "Artwork.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

namespace tavrin::graphics {

namespace {

// The panel's colours.
constexpr uint32_t kChassisHigh = 0x30353d;
constexpr uint32_t kChassisLow = 0x1c1f24;
constexpr uint32_t kBarColour = 0x15171b;
constexpr uint32_t kEngrave = 0x0f1114;
constexpr uint32_t kEngraveLight = 0x444b55;
constexpr uint32_t kLabel = 0xc3ccd6;
constexpr uint32_t kLabelDim = 0x7d8794;
constexpr uint32_t kAccent = 0xff9a3c;
constexpr uint32_t kWindow = 0x081214;
constexpr uint32_t kInk = 0x92f5e4;
// Unlit digit segments and beat dots are drawn in this colour instead of being left out, so the
// display looks like glass with dark segments.
constexpr uint32_t kInkGhost = 0x143532;
// Glyph rounds its coverage to this many shades and ExactColours lists the same ones. Both derive
// them from kWindow, kInk and a divisor of kInkLevels - 1, so a change to one has to be made in
// the other.
constexpr int kInkLevels = 16;

// One glass over the mix line, the message line and the knob displays,
// with the bar/beat display between the knob displays.
constexpr CRect kConsoleGlass{kMixLineWindow.x, kMixLineWindow.y, kMixLineWindow.w,
                              kTempoPanWindow.Bottom() - kMixLineWindow.y};

// Absolute paths, loaded by CState's constructor, which throws if one of them can't be read. Text
// asks for the family "DejaVu Sans", so its regular and bold files have to stay in this list.
constexpr const char* kFontFiles[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf",
};

// Takes one 8-bit channel of 0xRRGGBB as 0 to 1; shift is 16 for red, 8 for green and 0 for blue.
double Channel(uint32_t c, int shift) { return ((c >> shift) & 0xFF) / 255.0; }

void Colour(cairo_t* cr, uint32_t c, double alpha = 1.0) {
  cairo_set_source_rgba(cr, Channel(c, 16), Channel(c, 8), Channel(c, 0), alpha);
}

void Stop(cairo_pattern_t* p, double at, uint32_t c, double alpha = 1.0) {
  cairo_pattern_add_color_stop_rgba(p, at, Channel(c, 16), Channel(c, 8), Channel(c, 0), alpha);
}

// Blends channel by channel: t = 0 gives a, t = 1 gives b. Mix(0xffffff, 0x000000, 0.5) comes to
// 127.5 a channel, which rounds to 128, so the result is 0x808080. Keep t within 0 to 1, or a
// channel could spill into its neighbour's bits.
uint32_t Mix(uint32_t a, uint32_t b, double t) {
  auto ch = [&](int shift) {
    const double v = Channel(a, shift) * (1 - t) + Channel(b, shift) * t;
    return uint32_t(std::lround(v * 255.0)) << shift;
  };
  return ch(16) | ch(8) | ch(0);
}

// Only adds a path; the caller fills or strokes it. cairo_arc draws a line from the current point
// to the start of each arc, which gives the straight sides between the four corners. The new
// sub-path stops such a line from coming in from whatever was drawn before. r should be at most
// half the shorter side.
void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// Only adds a path, like RoundedRect. Without the new sub-path, a circle added after another shape
// would be joined to it by a line.
void Circle(cairo_t* cr, double cx, double cy, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
}

// Leaves the gradient as the current source. y0 and y1 are in the same coordinates as the shape to
// be filled, not relative to it, and beyond them the end colours continue. The pattern can be
// destroyed at once because the context keeps its own reference.
void VerticalGradient(cairo_t* cr, double y0, double y1, uint32_t top, uint32_t bottom) {
  cairo_pattern_t* p = cairo_pattern_create_linear(0, y0, 0, y1);
  Stop(p, 0, top);
  Stop(p, 1, bottom);
  cairo_set_source(cr, p);
  cairo_pattern_destroy(p);
}

// Expects an RGB24 surface, which has four bytes a pixel. The flush makes sure that pending
// drawing has reached the memory before it is read.
CImage FromSurface(cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  const int w = cairo_image_surface_get_width(surface);
  const int h = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  CImage image(w, h);
  for (int y = 0; y < h; ++y) {
    // Rows are stride bytes apart, which may be more than w * 4, so the row address is computed in
    // bytes. The mask below drops the top byte, which RGB24 leaves undefined.
    const uint32_t* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride);
    for (int x = 0; x < w; ++x) image.pixels[size_t(y) * w + x] = row[x] & 0xFFFFFF;
  }
  return image;
}

// Copies pixels without blending and skips those outside the target. A pasted picture therefore
// replaces its whole rectangle, including the bit of panel drawn around the control.
void Paste(CImage& into, const CImage& picture, int x, int y) {
  for (int row = 0; row < picture.h; ++row) {
    for (int col = 0; col < picture.w; ++col) {
      const int px = x + col, py = y + row;
      if (px < 0 || py < 0 || px >= into.w || py >= into.h) continue;
      into.pixels[size_t(py) * into.w + px] = picture.At(col, row);
    }
  }
}

// Angle of knob position k of n, radians clockwise from straight up.
double KnobAngle(int k, int n) { return (-135.0 + 270.0 * k / (n - 1)) * M_PI / 180.0; }

enum Align { kLeft, kCentre, kRight };

}  // namespace

// Holds what outlives a single picture: the font map, the text context and the cached chassis. Its
// members do the drawing; they take the context to draw on and, for controls, the table entry that
// says where and in which state.
struct CArtwork::CState {
  PangoFontMap* fontMap = nullptr;
  PangoContext* context = nullptr;
  // Indexed by int(Screen), so the screens must number 0 to 3. A null entry hasn't been drawn yet;
  // Chassis fills it and the destructor releases it.
  cairo_surface_t* chassis[4] = {nullptr, nullptr, nullptr, nullptr};

  CState() {
    // A newly created configuration knows no fonts, so only the files added here can be chosen.
    // That keeps the lettering independent of the fonts and settings of the machine the tool runs
    // on.
    FcConfig* config = FcConfigCreate();
    for (const char* file : kFontFiles) {
      if (!FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file))) {
        // A destructor doesn't run when its constructor throws, so the configuration has to be
        // released here. The font map and context are created only after this loop and are still
        // null.
        FcConfigDestroy(config);
        throw std::runtime_error(std::string("cannot read the font ") + file);
      }
    }
    fontMap = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(fontMap), config);
    // The font map holds its own reference by now, so this gives up only the constructor's.
    FcConfigDestroy(config);
    context = pango_font_map_create_context(fontMap);
    cairo_font_options_t* options = cairo_font_options_create();
    // Grey antialiasing gives edges that are shades between ink and ground, without the coloured
    // fringes of subpixel rendering. Glyph relies on plain coverage of that kind when it reduces a
    // letter to a few shades.
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    cairo_font_options_set_subpixel_order(options, CAIRO_SUBPIXEL_ORDER_DEFAULT);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_cairo_context_set_resolution(context, 96.0);
  }

  ~CState() {
    for (cairo_surface_t* s : chassis) {
      if (s) cairo_surface_destroy(s);
    }
    if (context) g_object_unref(context);
    if (fontMap) g_object_unref(fontMap);
  }

  // Lettering. `y` is the baseline; returns the text's width in pixels.
  double Text(cairo_t* cr, const std::string& text, double x, double y, double px, bool bold, uint32_t colour,
              Align align = kLeft, double spacing = 0.0, double alpha = 1.0) {
    // Fits the shared context to this target's transformation and options. It is needed on each
    // call, since Text is used on many surfaces in turn and KeyCap even switches between two.
    pango_cairo_update_context(cr, context);
    PangoLayout* layout = pango_layout_new(context);
    PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans");
    pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    // An absolute size is in device units, so px means pixels and the context's resolution of 96
    // has no part in it.
    pango_font_description_set_absolute_size(font, px * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    if (spacing != 0.0) {
      PangoAttrList* attributes = pango_attr_list_new();
      pango_attr_list_insert(attributes, pango_attr_letter_spacing_new(int(spacing * PANGO_SCALE)));
      pango_layout_set_attributes(layout, attributes);
      pango_attr_list_unref(attributes);
    }
    pango_layout_set_text(layout, text.c_str(), -1);
    PangoRectangle ink, logical;
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    const double baseline = pango_layout_get_baseline(layout) / double(PANGO_SCALE);
    // Takes off one spacing for the gap that goes with the last letter, so that centred and
    // right-aligned text lines up by its letters. With x = 320, centred, a logical width of 60 and
    // spacing 3, width is 57 and left is 291.5, which is rounded to 292.
    double width = logical.width - (spacing > 0 ? spacing : 0);
    double left = align == kLeft ? x : align == kCentre ? x - width / 2 : x - width;
    // Pango places a layout by its top left corner while y is the baseline, hence the subtraction.
    // Rounding to whole pixels keeps the same word looking the same wherever it is drawn.
    cairo_move_to(cr, std::round(left), std::round(y - baseline));
    Colour(cr, colour, alpha);
    pango_cairo_show_layout(cr, layout);
    // Removes the current point left by the move above; otherwise a bare cairo_arc drawn next
    // would start with a line from the text.
    cairo_new_path(cr);
    pango_font_description_free(font);
    g_object_unref(layout);
    return width;
  }

  // A small key cap with its name, centred at (cx, baseline y).
  void KeyCap(cairo_t* cr, const std::string& key, double cx, double y, uint32_t face, uint32_t ink,
              double px = 7.0) {
    // The cap must be drawn before its text but sized by it, so the text is first drawn fully
    // transparent on a scratch surface just to get its width.
    cairo_surface_t* probe = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    cairo_t* pc = cairo_create(probe);
    const double width = Text(pc, key, 0, 0, px, true, 0, kLeft, 0.0, 0.0);
    cairo_destroy(pc);
    cairo_surface_destroy(probe);
    // Three pixels of padding on each side. For a name 20 wide at px 7 the cap is 26 by 11 and
    // reaches from 8.5 above the baseline to 2.5 below it.
    const double w = std::ceil(width) + 6, h = std::ceil(px) + 4;
    const double left = std::round(cx - w / 2);
    RoundedRect(cr, left + 0.5, y - px - 1.5, w, h, 2);
    Colour(cr, face);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1);
    Colour(cr, Mix(face, 0x000000, 0.5));
    cairo_stroke(cr);
    Text(cr, key, left + 3.5, y, px, true, ink, kLeft, 0.0);
  }

  // ---- chassis --------------------------------------------------------

  void Base(cairo_t* cr, const char* title) {
    // The paint covers the whole panel, so Base has to come first in each chassis.
    VerticalGradient(cr, 0, kPanelHeight, kChassisHigh, kChassisLow);
    cairo_paint(cr);
    // Top bar.
    cairo_rectangle(cr, 0, 0, kPanelWidth, 40);
    Colour(cr, kBarColour);
    cairo_fill(cr);
    // A light row just below the bar and a dark one over the bar's last row make the edge look
    // engraved.
    cairo_rectangle(cr, 0, 40, kPanelWidth, 1);
    Colour(cr, kEngraveLight);
    cairo_fill(cr);
    cairo_rectangle(cr, 0, 39, kPanelWidth, 1);
    Colour(cr, 0x0a0b0d);
    cairo_fill(cr);
    // The menu and quit screens pass null: one has the mix line and its label in the bar, the
    // other shows the name large in the middle.
    if (title) {
      Text(cr, "TAVRIN", 320, 19, 9, true, kAccent, kCentre, 3.0);
      Text(cr, title, 320, 32, 9, true, kLabelDim, kCentre, 1.5);
    }
    // Screws in the corners of the panel.
    for (int corner = 0; corner < 2; ++corner) {
      const double cx = corner ? kPanelWidth - 8 : 8, cy = kPanelHeight - 8;
      Circle(cr, cx, cy, 3.5);
      Colour(cr, 0x3b4149);
      cairo_fill(cr);
      cairo_move_to(cr, cx - 2.2, cy - 2.2);
      cairo_line_to(cr, cx + 2.2, cy + 2.2);
      cairo_set_line_width(cr, 1);
      Colour(cr, 0x15171a);
      cairo_stroke(cr);
    }
  }

  // A plate set into the panel.
  void Recess(cairo_t* cr, double x, double y, double w, double h, double r, uint32_t fill) {
    // The plate is drawn over a dark shape one pixel larger on each side, which remains visible as
    // its rim. The light line at y + h + 1.5 fills the pixel row just below that rim, as if the
    // lower edge caught the light; it stops short of the corners by r.
    RoundedRect(cr, x - 1, y - 1, w + 2, h + 2, r + 1);
    Colour(cr, kEngrave);
    cairo_fill(cr);
    RoundedRect(cr, x, y, w, h, r);
    VerticalGradient(cr, y, y + h, fill, Mix(fill, 0x000000, 0.25));
    cairo_fill(cr);
    cairo_move_to(cr, x + r, y + h + 1.5);
    cairo_line_to(cr, x + w - r, y + h + 1.5);
    cairo_set_line_width(cr, 1);
    Colour(cr, kEngraveLight, 0.6);
    cairo_stroke(cr);
  }

  // Dark display glass.
  void Glass(cairo_t* cr, const CRect& r) {
    // Two frames, reaching 3 and 2 pixels beyond r, then the glass itself. WindowsOf grows its
    // rectangles by the same 3 pixels, so a wider frame has to be changed there as well.
    cairo_rectangle(cr, r.x - 3, r.y - 3, r.w + 6, r.h + 6);
    Colour(cr, 0x0b0c0e);
    cairo_fill(cr);
    cairo_rectangle(cr, r.x - 2, r.y - 2, r.w + 4, r.h + 4);
    Colour(cr, 0x23282e);
    cairo_fill(cr);
    cairo_rectangle(cr, r.x, r.y, r.w, r.h);
    Colour(cr, kWindow);
    cairo_fill(cr);
  }

  void MeterBay(cairo_t* cr, const char* caption) {
    Recess(cr, 284, 44, 72, 116, 5, 0x191c20);
    Text(cr, "L", 302, 55, 7, true, kLabelDim, kCentre);
    Text(cr, "R", 338, 55, 7, true, kLabelDim, kCentre);
    // Scale marks between the meters.
    for (int i = 0; i < 10; ++i) {
      // The marks climb in steps of 9 pixels, from y = 143 for i = 0 to y = 62 for i = 9. Their
      // colours change at 6 and 8, the same limits as in Segment, so marks and lit segments agree.
      cairo_rectangle(cr, 317, 143 - 9 * i, 6, 1);
      Colour(cr, i >= 8 ? 0xa04030 : i >= 6 ? 0x907020 : 0x3c6a44);
      cairo_fill(cr);
    }
    Text(cr, caption, 320, 156, 6.5, true, kLabelDim, kCentre, 1.0);
  }

  // Draws the parts of a deck that never change. The middle is left plain, as TurntablePart later
  // covers it with a label of radius 24; the grooves stop at 27 to stay clear of that.
  void Platter(cairo_t* cr, const CRingGeometry& ring, const char* deck) {
    const double cx = ring.cx, cy = ring.cy;
    // The ring track the lights sit on.
    Circle(cr, cx, cy + 1, kRingRadius);
    cairo_set_line_width(cr, 3);
    Colour(cr, kEngraveLight, 0.5);
    cairo_stroke(cr);
    Circle(cr, cx, cy, kRingRadius);
    cairo_set_line_width(cr, 3);
    Colour(cr, kEngrave);
    cairo_stroke(cr);
    // Shadow, rim with strobe dots, vinyl with grooves.
    Circle(cr, cx + 1, cy + 3, kPlatterRadius + 2);
    Colour(cr, 0x000000, 0.45);
    cairo_fill(cr);
    Circle(cr, cx, cy, kPlatterRadius);
    cairo_pattern_t* rim = cairo_pattern_create_linear(cx - 40, cy - 60, cx + 40, cy + 60);
    Stop(rim, 0, 0x9aa3ad);
    Stop(rim, 0.5, 0x5b626b);
    Stop(rim, 1, 0x3a3f45);
    cairo_set_source(cr, rim);
    cairo_fill(cr);
    cairo_pattern_destroy(rim);
    for (int i = 0; i < 36; ++i) {
      const double a = i * M_PI / 18;
      // With sin for x and minus cos for y, angles run clockwise from the top; the 36 dots are 10
      // degrees apart.
      Circle(cr, cx + (kPlatterRadius - 2.5) * std::sin(a), cy - (kPlatterRadius - 2.5) * std::cos(a), 1.0);
      Colour(cr, 0x22262b);
      cairo_fill(cr);
    }
    Circle(cr, cx, cy, kPlatterRadius - 5);
    Colour(cr, 0x101113);
    cairo_fill(cr);
    for (double r = kPlatterRadius - 8; r > 27; r -= 2.5) {
      Circle(cr, cx, cy, r);
      cairo_set_line_width(cr, 1);
      Colour(cr, 0x1c1e21);
      cairo_stroke(cr);
    }
    // A sheen across the grooves.
    for (int side = 0; side < 2; ++side) {
      cairo_move_to(cr, cx, cy);
      // The two wedges start half a turn apart and are each 0.45 radians wide, so the sheen passes
      // straight through the centre.
      const double a0 = side ? M_PI * 0.15 : M_PI * 1.15;
      cairo_arc(cr, cx, cy, kPlatterRadius - 6, a0, a0 + 0.45);
      cairo_close_path(cr);
      Colour(cr, 0xffffff, 0.05);
      cairo_fill(cr);
    }
    (void)deck;
  }

  // Layers from back to front: panel and platters, then the recessed plates, then the glass, then
  // the separators and captions that lie on the glass. Controls are absent here and are drawn by
  // Control over a crop of this picture.
  void MixingChassis(cairo_t* cr) {
    Base(cr, "MIXING STUDIO");
    Platter(cr, kLeftRing, "9-16");
    Platter(cr, kRightRing, "1-8");
    Text(cr, "TRACKS 9-16", 28, 58, 7, true, kLabelDim, kLeft, 1.0);
    Text(cr, "TRACKS 1-8", 612, 58, 7, true, kLabelDim, kRight, 1.0);
    MeterBay(cr, "OUTPUT");
    // Mode lamps' bay.
    Recess(cr, 270, 164, 100, 88, 5, 0x1b1e22);
    // The console: knobs, display glass, knob buttons.
    Recess(cr, 14, 284, 612, 114, 6, 0x24282e);
    Glass(cr, kConsoleGlass);
    // Separators between the lines and the knob displays.
    cairo_rectangle(cr, 146, 313, 300, 1);
    Colour(cr, 0x13272a);
    cairo_fill(cr);
    cairo_rectangle(cr, 146, 334, 300, 1);
    Colour(cr, 0x13272a);
    cairo_fill(cr);
    // Both upright separators go into one path and share one fill. They frame the bar and beat
    // display between the two knob displays.
    cairo_rectangle(cr, 226, 334, 1, 30);
    cairo_rectangle(cr, 364, 334, 1, 30);
    Colour(cr, 0x13272a);
    cairo_fill(cr);
    Text(cr, "BAR", 252, 354, 7, true, Mix(kWindow, kInk, 0.55), kRight, 0.5);
    Text(cr, "BEAT", 302, 354, 7, true, Mix(kWindow, kInk, 0.55), kRight, 0.5);
    // Knob scales.
    KnobScale(cr, 100, 326, 15, "PAN", "L", "R");
    KnobScale(cr, 538, 326, 11, "VOLUME", "0", "10");
    // Transport strip.
    Text(cr, "TRANSPORT", 24, 403 - 1, 6, true, kLabelDim, kLeft, 1.0);
    Text(cr, "MIX FILE", 328, 403 - 1, 6, true, kLabelDim, kLeft, 1.0);
  }

  void KnobScale(cairo_t* cr, double cx, double cy, int positions, const char* caption, const char* low,
                 const char* high) {
    Circle(cr, cx, cy, 34);
    Colour(cr, 0x1a1d21);
    cairo_fill(cr);
    for (int k = 0; k < positions; ++k) {
      const double a = KnobAngle(k, positions);
      // The first, last and middle marks are longer: k = 0, 7 and 14 for the 15 pan positions, k =
      // 0, 5 and 10 for the 11 volume positions. All start at radius 31, outside the face of
      // radius 27 that Knob paints, so a turning knob never covers them.
      const double r0 = 31, r1 = (k == 0 || k == positions - 1 || k == positions / 2) ? 36 : 34;
      cairo_move_to(cr, cx + r0 * std::sin(a), cy - r0 * std::cos(a));
      cairo_line_to(cr, cx + r1 * std::sin(a), cy - r1 * std::cos(a));
      cairo_set_line_width(cr, 1.2);
      Colour(cr, kLabelDim);
      cairo_stroke(cr);
    }
    Text(cr, low, cx - 30, cy + 38, 7, true, kLabelDim, kCentre);
    Text(cr, high, cx + 30, cy + 38, 7, true, kLabelDim, kCentre);
    Text(cr, caption, cx, cy + 56, 7.5, true, kLabel, kCentre, 1.0);
  }

  void MenuChassis(cairo_t* cr) {
    Base(cr, nullptr);
    Glass(cr, kMenuLineWindow);
    Text(cr, "MIX", 180, 25, 6.5, true, kLabelDim, kRight, 0.8);
    // Brand plate under the small buttons.
    Recess(cr, 28, 400, 224, 58, 6, 0x202328);
    Text(cr, "TAVRIN", 140, 428, 20, true, kAccent, kCentre, 5.0);
    Text(cr, "STUDIO", 140, 446, 9, true, kLabelDim, kCentre, 6.0);
  }

  void QuitChassis(cairo_t* cr) {
    Base(cr, nullptr);
    Text(cr, "TAVRIN", 320, 190, 40, true, kAccent, kCentre, 10.0);
    Text(cr, "STUDIO", 320, 222, 14, true, kLabelDim, kCentre, 10.0);
    Text(cr, "Thank you for mixing.", 320, 280, 14, false, kLabel, kCentre);
    Text(cr, "Click anywhere to leave the studio.", 320, 316, 11, false, kLabelDim, kCentre);
    Text(cr, "RETURN takes you back to the main menu.", 320, 334, 11, false, kLabelDim, kCentre);
  }

  void RecordingChassis(cairo_t* cr) {
    Base(cr, "RECORDING STUDIO");
    MeterBay(cr, "INPUT");
    // Left and right: what the studio does.
    Recess(cr, 40, 50, 224, 190, 6, 0x202328);
    Recess(cr, 376, 50, 224, 190, 6, 0x202328);
    Microphone(cr, 152, 120, 1.4, kLabelDim);
    Text(cr, "RECORD A SOUND", 152, 196, 9, true, kLabel, kCentre, 1.0);
    Text(cr, "from the sound card's input,", 152, 212, 8, false, kLabelDim, kCentre);
    Text(cr, "trimmed and normalised", 152, 224, 8, false, kLabelDim, kCentre);
    Tape(cr, 488, 116, kLabelDim);
    Text(cr, "MAKE IT A TRACK", 488, 196, 9, true, kLabel, kCentre, 1.0);
    Text(cr, "save it as a .WAV file and", 488, 212, 8, false, kLabelDim, kCentre);
    Text(cr, "load it into the mix", 488, 224, 8, false, kLabelDim, kCentre);
    Recess(cr, 28, 252, 584, 180, 6, 0x24282e);
  }

  // ---- icons ----------------------------------------------------------

  void Microphone(cairo_t* cr, double cx, double cy, double s, uint32_t c) {
    // The corner radius is half the width, so the capsule's ends are full half circles. s scales
    // the line widths as well as the shape, and keeps the proportions.
    RoundedRect(cr, cx - 8 * s, cy - 26 * s, 16 * s, 30 * s, 8 * s);
    Colour(cr, c);
    cairo_fill(cr);
    cairo_set_line_width(cr, 2.2 * s);
    // With y pointing down, the arc from 0 to pi passes below its centre and makes the cradle. Its
    // lowest point is cy - 4s + 13s = cy + 9s, which is where the stem starts.
    cairo_arc(cr, cx, cy - 4 * s, 13 * s, 0, M_PI);
    cairo_stroke(cr);
    cairo_move_to(cr, cx, cy + 9 * s);
    cairo_line_to(cr, cx, cy + 17 * s);
    cairo_move_to(cr, cx - 9 * s, cy + 17 * s);
    cairo_line_to(cr, cx + 9 * s, cy + 17 * s);
    cairo_stroke(cr);
  }

  void Tape(cairo_t* cr, double cx, double cy, uint32_t c) {
    RoundedRect(cr, cx - 44, cy - 28, 88, 56, 6);
    cairo_set_line_width(cr, 2.5);
    Colour(cr, c);
    cairo_stroke(cr);
    // Colour and line width stay set after a stroke, while the path is cleared, so the reels and
    // the lines below need no settings of their own.
    for (int side = -1; side <= 1; side += 2) {
      Circle(cr, cx + side * 22, cy - 4, 11);
      cairo_stroke(cr);
      Circle(cr, cx + side * 22, cy - 4, 3);
      cairo_fill(cr);
    }
    cairo_move_to(cr, cx - 22, cy + 7);
    cairo_line_to(cr, cx + 22, cy + 7);
    cairo_stroke(cr);
    cairo_rectangle(cr, cx - 26, cy + 16, 52, 6);
    cairo_stroke(cr);
  }

  // Transport and menu icons, drawn in a box of size s centred at (cx, cy).
  void Icon(cairo_t* cr, const std::string& icon, double cx, double cy, double s, uint32_t c) {
    // An unknown name draws nothing. The width grows with the box but never falls below 1.5: s =
    // 14 gives 2, s = 22 about 3.1. The round caps and joins stay set on cr after the icon is
    // done. Coordinates below are multiples of h, half the box.
    Colour(cr, c);
    cairo_set_line_width(cr, std::max(1.5, s / 7));
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    const double h = s / 2;
    if (icon == "stop") {
      cairo_rectangle(cr, cx - h * 0.8, cy - h * 0.8, h * 1.6, h * 1.6);
      cairo_fill(cr);
    } else if (icon == "play") {
      cairo_move_to(cr, cx - h * 0.7, cy - h);
      cairo_line_to(cr, cx + h, cy);
      cairo_line_to(cr, cx - h * 0.7, cy + h);
      cairo_close_path(cr);
      cairo_fill(cr);
    } else if (icon == "record") {
      Circle(cr, cx, cy, h * 0.9);
      cairo_fill(cr);
    } else if (icon == "open") {
      // The back of the folder is an open outline; the front flap is a filled, slanted shape drawn
      // over its lower part.
      cairo_move_to(cr, cx - h, cy + h * 0.8);
      cairo_line_to(cr, cx - h, cy - h * 0.7);
      cairo_line_to(cr, cx - h * 0.3, cy - h * 0.7);
      cairo_line_to(cr, cx - h * 0.1, cy - h * 0.45);
      cairo_line_to(cr, cx + h * 0.8, cy - h * 0.45);
      cairo_line_to(cr, cx + h * 0.8, cy - h * 0.15);
      cairo_stroke(cr);
      cairo_move_to(cr, cx - h, cy + h * 0.8);
      cairo_line_to(cr, cx - h * 0.55, cy - h * 0.15);
      cairo_line_to(cr, cx + h * 1.1, cy - h * 0.15);
      cairo_line_to(cr, cx + h * 0.65, cy + h * 0.8);
      cairo_close_path(cr);
      cairo_fill(cr);
    } else if (icon == "save") {
      cairo_move_to(cr, cx, cy - h);
      cairo_line_to(cr, cx, cy + h * 0.3);
      cairo_stroke(cr);
      cairo_move_to(cr, cx - h * 0.5, cy - h * 0.15);
      cairo_line_to(cr, cx, cy + h * 0.35);
      cairo_line_to(cr, cx + h * 0.5, cy - h * 0.15);
      cairo_stroke(cr);
      cairo_move_to(cr, cx - h, cy + h * 0.2);
      cairo_line_to(cr, cx - h, cy + h * 0.9);
      cairo_line_to(cr, cx + h, cy + h * 0.9);
      cairo_line_to(cr, cx + h, cy + h * 0.2);
      cairo_stroke(cr);
    } else if (icon == "back") {
      cairo_move_to(cr, cx + h, cy + h * 0.7);
      cairo_curve_to(cr, cx + h, cy - h * 0.4, cx + h * 0.2, cy - h * 0.4, cx - h * 0.6, cy - h * 0.4);
      cairo_stroke(cr);
      cairo_move_to(cr, cx - h * 0.1, cy - h * 0.95);
      cairo_line_to(cr, cx - h * 0.75, cy - h * 0.4);
      cairo_line_to(cr, cx - h * 0.1, cy + h * 0.15);
      cairo_stroke(cr);
    } else if (icon == "new") {
      cairo_move_to(cr, cx - h * 0.7, cy - h);
      cairo_line_to(cr, cx + h * 0.3, cy - h);
      cairo_line_to(cr, cx + h * 0.7, cy - h * 0.6);
      cairo_line_to(cr, cx + h * 0.7, cy + h);
      cairo_line_to(cr, cx - h * 0.7, cy + h);
      cairo_close_path(cr);
      cairo_stroke(cr);
      cairo_move_to(cr, cx, cy - h * 0.3);
      cairo_line_to(cr, cx, cy + h * 0.5);
      cairo_move_to(cr, cx - h * 0.4, cy + h * 0.1);
      cairo_line_to(cr, cx + h * 0.4, cy + h * 0.1);
      cairo_stroke(cr);
    } else if (icon == "export") {
      cairo_move_to(cr, cx - h, cy + h * 0.2);
      for (int i = 0; i <= 12; ++i) {
        const double x = cx - h + i * h / 6;
        // A thirteen-point wave from the left to the right edge of the box. Odd points swing at
        // full height and even ones at 0.4 of it: i = 1 rises about 0.43 h, i = 2 only about 0.21
        // h. Point 0 has sin 0 and falls on the starting move.
        cairo_line_to(cr, x, cy + h * 0.2 - std::sin(i * 0.9) * h * 0.55 * (i % 2 ? 1 : 0.4));
      }
      cairo_stroke(cr);
      cairo_move_to(cr, cx + h * 0.3, cy - h);
      cairo_line_to(cr, cx + h, cy - h);
      cairo_line_to(cr, cx + h, cy - h * 0.3);
      cairo_stroke(cr);
    } else if (icon == "options") {
      for (int i = 0; i < 3; ++i) {
        const double y = cy - h * 0.7 + i * h * 0.7;
        cairo_move_to(cr, cx - h, y);
        cairo_line_to(cr, cx + h, y);
        cairo_stroke(cr);
        // The nested choices give each slider its own knob position: -0.35 h for the first, +0.4 h
        // for the second and +0.07 h for the third.
        Circle(cr, cx + (i == 1 ? h * 0.4 : -h * 0.35) * (i == 2 ? -0.2 : 1), y, h * 0.22);
        cairo_fill(cr);
      }
    } else if (icon == "help") {
      Circle(cr, cx, cy, h);
      cairo_stroke(cr);
    } else if (icon == "power") {
      // The arc leaves out 0.6 radians on each side of straight up, which cairo counts as -pi/2,
      // and the upright bar stands in that gap.
      cairo_arc(cr, cx, cy + h * 0.1, h * 0.8, -M_PI / 2 + 0.6, 3 * M_PI / 2 - 0.6);
      cairo_stroke(cr);
      cairo_move_to(cr, cx, cy - h);
      cairo_line_to(cr, cx, cy);
      cairo_stroke(cr);
    }
  }

  // ---- controls -------------------------------------------------------

  // A panel button: raised when released, sunk and edged in its colour
  // when pressed. Returns the content's offset (1 when pressed).
  double Button(cairo_t* cr, const CRect& r, bool pressed, uint32_t edge, double radius = 5) {
    // Works one pixel inside r, so the panel stays visible around the button. Released, a lighter
    // shape under a slightly smaller face leaves a bevel, and a bright line marks the upper edge.
    // Callers add the returned offset to both coordinates of their icon and text, which makes the
    // content move down and right with a pressed button.
    const double x = r.x + 1, y = r.y + 1, w = r.w - 2, h = r.h - 2;
    RoundedRect(cr, x - 0.5, y - 0.5, w + 1, h + 1, radius + 0.5);
    Colour(cr, 0x08090b);
    cairo_fill(cr);
    if (!pressed) {
      RoundedRect(cr, x + 0.5, y + 0.5, w - 1, h - 1, radius);
      VerticalGradient(cr, y, y + h, 0x545c67, 0x2c3138);
      cairo_fill(cr);
      RoundedRect(cr, x + 1.5, y + 1.5, w - 3, h - 3, radius - 1);
      VerticalGradient(cr, y, y + h, 0x474e58, 0x30353c);
      cairo_fill(cr);
      cairo_move_to(cr, x + radius, y + 1.5);
      cairo_line_to(cr, x + w - radius, y + 1.5);
      cairo_set_line_width(cr, 1);
      Colour(cr, 0x7a838e);
      cairo_stroke(cr);
      return 0;
    }
    // The gradient is turned round, dark at the top, and a faint shadow lies under the upper rim,
    // so that the face seems to lie below the panel. The outline takes the colour the caller uses
    // for its lit icon.
    RoundedRect(cr, x + 0.5, y + 0.5, w - 1, h - 1, radius);
    VerticalGradient(cr, y, y + h, 0x17191d, 0x262a30);
    cairo_fill(cr);
    RoundedRect(cr, x + 1, y + 1, w - 2, h - 2, radius - 0.5);
    cairo_set_line_width(cr, 1.5);
    Colour(cr, edge, 0.9);
    cairo_stroke(cr);
    cairo_move_to(cr, x + radius, y + 3);
    cairo_line_to(cr, x + w - radius, y + 3);
    cairo_set_line_width(cr, 2);
    Colour(cr, 0x000000, 0.35);
    cairo_stroke(cr);
    return 1;
  }

  void Light(cairo_t* cr, const CPicture& p) {
    // p.index is the slot and picks the letter from kSlotKeys; p.look picks the face. The bezel is
    // common to all looks, and each face is a disc of radius pad with its own signs, so states
    // differ by shape as well as by colour.
    const double cx = p.art.x + kLightSize / 2.0, cy = p.art.y + kLightSize / 2.0;
    const std::string key = kSlotKeys[p.index];
    // Bezel.
    Circle(cr, cx, cy + 0.5, 18.5);
    Colour(cr, 0x07080a);
    cairo_fill(cr);
    Circle(cr, cx, cy, 17.5);
    cairo_pattern_t* bezel = cairo_pattern_create_linear(cx, cy - 18, cx, cy + 18);
    Stop(bezel, 0, 0x5d6570);
    Stop(bezel, 1, 0x24282d);
    cairo_set_source(cr, bezel);
    cairo_fill(cr);
    cairo_pattern_destroy(bezel);
    const double pad = 14.5;
    // The letter's colour for an empty pad. The other looks replace it with one that stands out on
    // their own face: light on dark faces, dark on bright ones.
    uint32_t letter = 0x5f6a76;
    switch (p.look) {
      case kLightEmpty:
      case kLightSelected: {
        Circle(cr, cx, cy, pad);
        Colour(cr, 0x1b1f24);
        cairo_fill(cr);
        if (p.look == kLightSelected) {
          // Selection: a bright dashed ring.
          Circle(cr, cx, cy, pad - 2);
          const double dashes[] = {3.5, 2.5};
          cairo_set_dash(cr, dashes, 2, 0);
          cairo_set_line_width(cr, 2);
          Colour(cr, 0xf2f6fa);
          cairo_stroke(cr);
          // Back to solid lines: the dash pattern belongs to the context and would break up later
          // strokes.
          cairo_set_dash(cr, nullptr, 0, 0);
          letter = 0xe6ecf2;
        }
        break;
      }
      case kLightLoaded: {
        Circle(cr, cx, cy, pad);
        Colour(cr, 0x1f2a35);
        cairo_fill(cr);
        Circle(cr, cx, cy, pad - 2.5);
        cairo_set_line_width(cr, 3);
        Colour(cr, 0x5c9fe0);
        cairo_stroke(cr);
        letter = 0xe8f0f8;
        break;
      }
      case kLightHeld: {
        // Brightest: solid and glowing.
        cairo_pattern_t* glow = cairo_pattern_create_radial(cx - 3, cy - 4, 1, cx, cy, pad);
        Stop(glow, 0, 0xffffff);
        Stop(glow, 0.45, 0xfff0b0);
        Stop(glow, 1, 0xffb830);
        Circle(cr, cx, cy, pad);
        cairo_set_source(cr, glow);
        cairo_fill(cr);
        cairo_pattern_destroy(glow);
        Circle(cr, cx, cy, 17);
        cairo_set_line_width(cr, 1.5);
        Colour(cr, 0xffd070, 0.9);
        cairo_stroke(cr);
        letter = 0x2a1800;
        break;
      }
      case kLightLatched: {
        // Bright, with a dark ring between rim and core: locked on.
        Circle(cr, cx, cy, pad);
        Colour(cr, 0x7fe6ff);
        cairo_fill(cr);
        // Three pixels wide at radius 11, this ring covers 9.5 to 12.5. The core of radius 10
        // drawn next overlaps its inner edge by half a pixel, so no sliver of the disc shows
        // between them.
        Circle(cr, cx, cy, pad - 3.5);
        cairo_set_line_width(cr, 3);
        Colour(cr, 0x041820);
        cairo_stroke(cr);
        Circle(cr, cx, cy, pad - 4.5);
        Colour(cr, 0xc9f6ff);
        cairo_fill(cr);
        letter = 0x062630;
        break;
      }
      case kLightTransposed: {
        // Bright and striped.
        Circle(cr, cx, cy, pad);
        Colour(cr, 0xe2b4ff);
        // The preserved circle is used again as the clip, which keeps the stripes inside the disc.
        // Save and restore confine that clip to the stripes; otherwise it would also apply to what
        // follows.
        cairo_fill_preserve(cr);
        cairo_save(cr);
        cairo_clip(cr);
        // Seventeen parallel lines at 45 degrees, shifted 5 pixels each, from -40 to +40. They
        // overshoot the disc on both sides and the clip trims them.
        for (int i = -8; i <= 8; ++i) {
          const double o = i * 5.0;
          cairo_move_to(cr, cx + o - 20, cy + 20);
          cairo_line_to(cr, cx + o + 20, cy - 20);
        }
        cairo_set_line_width(cr, 2);
        Colour(cr, 0x8a3cc8);
        cairo_stroke(cr);
        cairo_restore(cr);
        Circle(cr, cx, cy, 7.5);
        Colour(cr, 0xf6e8ff);
        cairo_fill(cr);
        letter = 0x3a0a5a;
        break;
      }
      case kLightMuted: {
        // Dim, with a ring and a bar across: playing but silenced.
        Circle(cr, cx, cy, pad);
        Colour(cr, 0x2c1c1c);
        cairo_fill(cr);
        Circle(cr, cx, cy, pad - 2);
        cairo_set_line_width(cr, 2.5);
        Colour(cr, 0xff7058);
        cairo_stroke(cr);
        cairo_move_to(cr, cx - 8.5, cy + 8.5);
        cairo_line_to(cr, cx + 8.5, cy - 8.5);
        cairo_set_line_width(cr, 2.5);
        // Uses the colour set for the ring, so ring and bar read as one sign.
        cairo_stroke(cr);
        letter = 0xffc4b4;
        break;
      }
    }
    // These two marks are tiny at the size of a letter, so they are drawn at 24 instead of 14 and
    // placed a little higher.
    const bool mark = key == "." || key == ",";
    Text(cr, key, cx, cy + (mark ? 3 : 5.5), mark ? 24 : 14, true, letter, kCentre);
  }

  void Lamp(cairo_t* cr, const CPicture& p) {
    static const char* names[3] = {"HOLD", "TRANSPOSE", "MUTE"};
    static const char* keys[3] = {"SPACE", "TAB", "CTRL"};
    // Hold latches pads, so it lights like a latched pad; transpose and
    // mute like a transposed and a muted pad.
    static const uint32_t colours[3] = {0x7fe6ff, 0xd49cff, 0xff7058};
    const CRect& r = p.art;
    RoundedRect(cr, r.x + 0.5, r.y + 0.5, r.w - 1, r.h - 1, 4);
    Colour(cr, 0x08090b);
    cairo_fill(cr);
    RoundedRect(cr, r.x + 1.5, r.y + 1.5, r.w - 3, r.h - 3, 3);
    // Flat faces: a lit face in few shades stays clean at 8 bits.
    Colour(cr, p.on ? Mix(colours[p.index], 0x000000, 0.62) : 0x252a2f);
    cairo_fill(cr);
    cairo_move_to(cr, r.x + 4, r.y + 2.5);
    cairo_line_to(cr, r.Right() - 4, r.y + 2.5);
    cairo_set_line_width(cr, 1);
    Colour(cr, p.on ? Mix(colours[p.index], 0x000000, 0.3) : 0x363c44);
    cairo_stroke(cr);
    const double ly = r.y + r.h / 2.0;
    if (p.on) {
      // The outer stop has alpha 0, so the glow melts into the face with no visible edge at radius
      // 9.
      cairo_pattern_t* glow = cairo_pattern_create_radial(r.x + 12, ly, 0, r.x + 12, ly, 9);
      Stop(glow, 0, 0xffffff);
      Stop(glow, 0.35, colours[p.index]);
      Stop(glow, 1, colours[p.index], 0.0);
      cairo_set_source(cr, glow);
      Circle(cr, r.x + 12, ly, 9);
      cairo_fill(cr);
      cairo_pattern_destroy(glow);
    } else {
      Circle(cr, r.x + 12, ly, 4.5);
      Colour(cr, 0x121417);
      cairo_fill(cr);
      Circle(cr, r.x + 12, ly, 3.5);
      // Four fifths of the way to near black: an unlit lamp still hints at the colour it will
      // have.
      Colour(cr, Mix(colours[p.index], 0x101214, 0.8));
      cairo_fill(cr);
    }
    Text(cr, names[p.index], r.x + 23, r.y + 10.5, 8, true, p.on ? 0xffffff : 0x9aa4b0, kLeft, 0.3);
    KeyCap(cr, keys[p.index], r.x + 23 + 14, r.y + 20.5, p.on ? 0xe8e8e8 : 0x3a4048, p.on ? 0x101010 : 0x9aa4b0,
           6);
  }

  void MenuLamp(cairo_t* cr, const CPicture& p) {
    const double cx = p.art.x + 9, cy = p.art.y + 9;
    Circle(cr, cx, cy, 7.5);
    Colour(cr, 0x08090b);
    cairo_fill(cr);
    // Either branch only sets the source; the circle after them does the painting. The pattern may
    // be destroyed before that because the context holds a reference.
    if (p.on) {
      cairo_pattern_t* glow = cairo_pattern_create_radial(cx - 1.5, cy - 1.5, 0, cx, cy, 6.5);
      Stop(glow, 0, 0xffffff);
      Stop(glow, 0.5, 0x8ff5a0);
      Stop(glow, 1, 0x28b048);
      cairo_set_source(cr, glow);
      cairo_pattern_destroy(glow);
    } else {
      Colour(cr, 0x26302a);
    }
    Circle(cr, cx, cy, 6.5);
    cairo_fill(cr);
  }

  void Segment(cairo_t* cr, const CPicture& p) {
    const int i = p.look;
    // p.look is the segment's number in the meter: 0 to 5 green, 6 and 7 amber, 8 and up red. An
    // unlit segment uses the same colour mixed 82 percent towards black, so the scale can be read
    // with no signal.
    const uint32_t colour = i >= 8 ? 0xff4a36 : i >= 6 ? 0xffc22e : 0x4cf070;
    const CRect& r = p.art;
    cairo_rectangle(cr, r.x, r.y, r.w, r.h);
    Colour(cr, 0x08090b);
    cairo_fill(cr);
    cairo_rectangle(cr, r.x + 1, r.y + 1, r.w - 2, r.h - 2);
    if (p.on) {
      VerticalGradient(cr, r.y + 1, r.Bottom() - 1, Mix(colour, 0xffffff, 0.45), colour);
    } else {
      Colour(cr, Mix(colour, 0x0c0d0f, 0.82));
    }
    cairo_fill(cr);
  }

  // The centre comes from the ring geometry, not from p.art, so the label sits exactly on the
  // platter that Platter drew. Index 0 is the left deck with tracks 9-16, any other the right one
  // with 1-8. The clip holds the drawing to the picture's rectangle until the restore at the end.
  void TurntablePart(cairo_t* cr, const CPicture& p) {
    const CRingGeometry ring = p.index == 0 ? kLeftRing : kRightRing;
    const double cx = ring.cx, cy = ring.cy;
    cairo_save(cr);
    cairo_rectangle(cr, p.art.x, p.art.y, p.art.w, p.art.h);
    cairo_clip(cr);
    Circle(cr, cx, cy, 24);
    Colour(cr, 0x0b0c0e);
    cairo_fill(cr);
    Circle(cr, cx, cy, 23);
    if (p.on) {
      cairo_pattern_t* glow = cairo_pattern_create_radial(cx - 5, cy - 6, 2, cx, cy, 23);
      Stop(glow, 0, 0xfff4d8);
      Stop(glow, 0.5, 0xffb54a);
      Stop(glow, 1, 0xe06a10);
      cairo_set_source(cr, glow);
      cairo_fill(cr);
      cairo_pattern_destroy(glow);
    } else {
      Colour(cr, 0x2b2f35);
      cairo_fill(cr);
      Circle(cr, cx, cy, 19);
      cairo_set_line_width(cr, 1);
      Colour(cr, 0x3c424a);
      cairo_stroke(cr);
    }
    const char* deck = p.index == 0 ? "9-16" : "1-8";
    Text(cr, deck, cx, cy - 8, 7.5, true, p.on ? 0x4a2000 : 0x6c7682, kCentre);
    Text(cr, "TRACKS", cx, cy + 15, 5.5, true, p.on ? 0x4a2000 : 0x5a636e, kCentre, 0.5);
    Circle(cr, cx, cy, 3.5);
    Colour(cr, p.on ? 0x5a3000 : 0x14161a);
    cairo_fill(cr);
    Circle(cr, cx - 0.8, cy - 0.8, 1.8);
    Colour(cr, 0xc8ced6);
    cairo_fill(cr);
    cairo_restore(cr);
  }

  void Pulse(cairo_t* cr, const CPicture& p) {
    cairo_rectangle(cr, p.art.x, p.art.y, p.art.w, p.art.h);
    Colour(cr, kWindow);
    cairo_fill(cr);
    // p.index is the beat to light, 1 to 4; another value such as 0 leaves all four dots dark. The
    // dots are 7.3 pixels apart and the first is larger, to mark the start of the bar.
    for (int beat = 1; beat <= 4; ++beat) {
      const double cx = p.art.x + 4 + (beat - 1) * 7.3, cy = p.art.y + 8;
      Circle(cr, cx, cy, beat == 1 ? 3.2 : 2.6);
      Colour(cr, beat == p.index ? kInk : kInkGhost);
      cairo_fill(cr);
    }
  }

  // Seven-segment digit.
  void Digit(cairo_t* cr, const CRect& r, int digit) {
    // Bit s of a mask lights segs[s], in the order top, upper right, lower right, bottom, lower
    // left, upper left, middle. For 7 the mask 0x07 has bits 0, 1 and 2: the top and both
    // right-hand segments. digit must be 0 to 9, as it indexes the table directly.
    static const int segments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    cairo_rectangle(cr, r.x, r.y, r.w, r.h);
    Colour(cr, kWindow);
    cairo_fill(cr);
    const double x0 = r.x + 3, x1 = r.Right() - 3, y0 = r.y + 2, y2 = r.Bottom() - 2, y1 = (y0 + y2) / 2;
    const double t = 2.4;
    struct Seg {
      double ax, ay, bx, by;
    };
    const Seg segs[7] = {{x0, y0, x1, y0}, {x1, y0, x1, y1}, {x1, y1, x1, y2}, {x0, y2, x1, y2},
                         {x0, y1, x0, y2}, {x0, y0, x0, y1}, {x0, y1, x1, y1}};
    for (int s = 0; s < 7; ++s) {
      const bool on = (segments[digit] >> s) & 1;
      const Seg& g = segs[s];
      const bool horizontal = g.ay == g.by;
      // Each end is drawn in by 1.6. The round caps add back half the line width, 1.2, so
      // neighbouring segments stay 0.4 short of the shared corner on each side. The subtraction
      // works because segs lists the smaller coordinate first.
      cairo_move_to(cr, g.ax + (horizontal ? 1.6 : 0), g.ay + (horizontal ? 0 : 1.6));
      cairo_line_to(cr, g.bx - (horizontal ? 1.6 : 0), g.by - (horizontal ? 0 : 1.6));
      cairo_set_line_width(cr, t);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      Colour(cr, on ? kInk : kInkGhost);
      cairo_stroke(cr);
    }
  }

  void Knob(cairo_t* cr, const CPicture& p, int positions) {
    const double cx = p.art.x + p.art.w / 2.0, cy = p.art.y + p.art.h / 2.0;
    // Straight up is 0, clockwise is positive. Of 15 positions, index 7 gives -135 + 270 * 7 / 14
    // = 0 degrees; of 11, index 8 gives 81.
    const double angle = KnobAngle(p.index, positions);
    // Value arc: from the centre position for pan, from the start for volume.
    const double start = positions == 15 ? 0.0 : KnobAngle(0, positions);
    Circle(cr, cx, cy, 27);
    Colour(cr, 0x1a1d21);
    cairo_fill(cr);
    cairo_set_line_width(cr, 3);
    // KnobAngle counts from straight up, cairo from the positive x axis, hence the quarter turn
    // taken off. This dark arc is the full range, over which the value is then drawn.
    cairo_arc(cr, cx, cy, 26, KnobAngle(0, positions) - M_PI / 2, KnobAngle(positions - 1, positions) - M_PI / 2);
    Colour(cr, 0x0c0d10);
    cairo_stroke(cr);
    // cairo_arc runs towards larger angles and would go the long way round if the ends were
    // swapped. A pan left of centre has an angle below start: index 3 is about -77 degrees, so the
    // arc must run from there up to 0.
    const double a0 = std::min(start, angle) - M_PI / 2, a1 = std::max(start, angle) - M_PI / 2;
    // With pan at the centre or volume at zero the arc has no length, so a dot marks the position
    // instead.
    if (a1 - a0 > 0.01) {
      cairo_arc(cr, cx, cy, 26, a0, a1);
      Colour(cr, kAccent);
      cairo_stroke(cr);
    } else {
      Circle(cr, cx + 26 * std::sin(angle), cy - 26 * std::cos(angle), 1.6);
      Colour(cr, kAccent);
      cairo_fill(cr);
    }
    // Body with a knurled edge.
    Circle(cr, cx + 1, cy + 2, 21);
    Colour(cr, 0x000000, 0.5);
    cairo_fill(cr);
    Circle(cr, cx, cy, 21);
    Colour(cr, 0x15171a);
    cairo_fill(cr);
    for (int i = 0; i < 30; ++i) {
      // Adding angle makes the thirty ridges turn with the knob. They form a single path and are
      // stroked together after the loop.
      const double a = i * M_PI / 15 + angle;
      cairo_move_to(cr, cx + 17.5 * std::sin(a), cy - 17.5 * std::cos(a));
      cairo_line_to(cr, cx + 20.5 * std::sin(a), cy - 20.5 * std::cos(a));
    }
    cairo_set_line_width(cr, 1.3);
    Colour(cr, 0x3e444c);
    cairo_stroke(cr);
    cairo_pattern_t* cap = cairo_pattern_create_radial(cx - 5, cy - 6, 1, cx, cy, 17);
    Stop(cap, 0, 0x8c949e);
    Stop(cap, 0.6, 0x4c535c);
    Stop(cap, 1, 0x2a2e34);
    Circle(cr, cx, cy, 16.5);
    cairo_set_source(cr, cap);
    cairo_fill(cr);
    cairo_pattern_destroy(cap);
    // Pointer.
    cairo_move_to(cr, cx + 5 * std::sin(angle), cy - 5 * std::cos(angle));
    cairo_line_to(cr, cx + 15 * std::sin(angle), cy - 15 * std::cos(angle));
    cairo_set_line_width(cr, 3);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    Colour(cr, 0xffffff);
    cairo_stroke(cr);
  }

  void KnobButton(cairo_t* cr, const CPicture& p) {
    const double d = Button(cr, p.art, p.on, kAccent, 4);
    const double cx = p.art.x + p.art.w / 2.0 + d, cy = p.art.y + p.art.h / 2.0 + d;
    const uint32_t ink = p.on ? kAccent : kLabel;
    // Indexes 0 and 1 are the two captioned buttons; the rest are arrows, even ones pointing left
    // and odd ones right.
    if (p.index < 2) {
      Text(cr, p.index == 0 ? "LOAD TRACK" : "DELETE TRACK", cx, cy - 0.5, 6.5, true, ink, kCentre, 0.2);
      Text(cr, p.index == 0 ? "CTRL+I" : "CTRL+D", cx, cy + 7.5, 5.5, true, p.on ? kAccent : kLabelDim, kCentre,
           0.6);
      return;
    }
    const bool up = p.index % 2 == 1;
    const double s = up ? 1 : -1;
    Colour(cr, ink);
    cairo_move_to(cr, cx + s * 6, cy);
    // The tip lies 6 pixels from the centre and the base 4 on the other side; s = -1 mirrors the
    // triangle.
    cairo_line_to(cr, cx - s * 4, cy - 6);
    cairo_line_to(cr, cx - s * 4, cy + 6);
    cairo_close_path(cr);
    cairo_fill(cr);
  }

  // p.index, 0 to 5, picks the same entry from all four tables, so they must be kept in one order.
  // The button is drawn first, because its return value shifts everything put on it.
  void Transport(cairo_t* cr, const CPicture& p) {
    static const char* icons[6] = {"stop", "play", "record", "open", "save", "back"};
    static const char* names[6] = {"STOP", "PLAY", "RECORD", "OPEN MIX", "SAVE MIX", "BACK"};
    static const char* keys[6] = {"ESC", "ENTER", "CTRL+R", "CTRL+O", "CTRL+W", "BKSP"};
    static const uint32_t lit[6] = {0xffffff, 0x6cf08a, 0xff5a48, kAccent, kAccent, kAccent};
    const double d = Button(cr, p.art, p.on, lit[p.index]);
    const double cx = p.art.x + p.art.w / 2.0 + d;
    // Record keeps a red icon even when released, while the others are neutral until pressed.
    const uint32_t iconColour = p.on ? lit[p.index] : (p.index == 2 ? 0xd8584a : kLabel);
    Icon(cr, icons[p.index], cx, p.art.y + 17 + d, 14, iconColour);
    Text(cr, names[p.index], cx, p.art.y + 40 + d, 8, true, p.on ? 0xffffff : kLabel, kCentre, 0.6);
    Text(cr, keys[p.index], cx, p.art.y + 51 + d, 6, true, p.on ? lit[p.index] : kLabelDim, kCentre, 0.6);
  }

  // Serves both the Help and Quit buttons of the top bar and their counterparts on the quit
  // screen. Unlike Button it doesn't sink: being on shows as a face in litColour with dark ink.
  void SmallButton(cairo_t* cr, const CPicture& p, const char* label, uint32_t litColour) {
    const CRect& r = p.art;
    RoundedRect(cr, r.x + 0.5, r.y + 0.5, r.w - 1, r.h - 1, 4);
    Colour(cr, 0x08090b);
    cairo_fill(cr);
    RoundedRect(cr, r.x + 1.5, r.y + 1.5, r.w - 3, r.h - 3, 3);
    if (p.on) {
      VerticalGradient(cr, r.y, r.Bottom(), Mix(litColour, 0xffffff, 0.2), Mix(litColour, 0x000000, 0.25));
    } else {
      VerticalGradient(cr, r.y, r.Bottom(), 0x3c424a, 0x2a2e34);
    }
    cairo_fill(cr);
    const uint32_t ink = p.on ? 0x101214 : kLabel;
    const double cy = r.y + r.h / 2.0;
    // Labels of more than four letters, here RETURN, get tighter spacing to fit into the same
    // width.
    Text(cr, label, r.x + 24, cy + 3.5, 9, true, ink, kLeft, std::string(label).size() > 4 ? 0.2 : 0.8);
    const double ix = r.x + 13;
    if (p.kind == Kind::Help || p.kind == Kind::QuitHelp) {
      Circle(cr, ix, cy, 6);
      Colour(cr, ink);
      cairo_fill(cr);
      // The question mark takes a shade of the face, not of the ink, so it looks cut out of the
      // disc.
      Text(cr, "?", ix, cy + 3.5, 9, true, p.on ? Mix(litColour, 0xffffff, 0.2) : 0x2a2e34, kCentre);
    } else if (p.kind == Kind::Quit) {
      Icon(cr, "power", ix, cy, 12, ink);
    } else {
      Icon(cr, "back", ix, cy, 11, ink);
    }
  }

  // Two kinds of button share this method: indexes 0 to 4 are rows with an icon, name and key cap,
  // while 5 and 6 are large tiles with a drawing and a line of description.
  void MenuButton(cairo_t* cr, const CPicture& p) {
    static const char* names[7] = {"NEW MIX", "OPEN MIX", "SAVE MIX", "EXPORT A .WAV FILE", "OPTIONS",
                                   "MIXING STUDIO", "RECORDING STUDIO"};
    static const char* keys[7] = {"CTRL+N", "CTRL+O", "CTRL+S", "CTRL+E", "CTRL+P", "CTRL+M", "CTRL+R"};
    static const char* icons[5] = {"new", "open", "save", "export", "options"};
    static const char* lines[7] = {"", "", "", "", "", "Play and perform the mix", "Record sounds, make tracks"};
    const double d = Button(cr, p.art, p.on, kAccent, 7);
    const CRect& r = p.art;
    const uint32_t ink = p.on ? kAccent : kLabel;
    // icons has only five entries, so the return at the end of this block is what keeps indexes 5
    // and 6 away from it.
    if (p.index < 5) {
      Icon(cr, icons[p.index], r.x + 28 + d, r.y + r.h / 2.0 + d, 18, ink);
      Text(cr, names[p.index], r.x + 50 + d, r.y + r.h / 2.0 + 4 + d, p.index == 3 ? 9 : 10, true,
           p.on ? 0xffffff : kLabel, kLeft, p.index == 3 ? 0.2 : 0.6);
      KeyCap(cr, keys[p.index], r.Right() - 28 + d, r.y + r.h / 2.0 + 3.5 + d, 0x23272c, kLabelDim, 6.5);
      return;
    }
    const double cx = r.x + r.w / 2.0 + d, cy = r.y + 74 + d;
    if (p.index == 5) {
      for (int side = -1; side <= 1; side += 2) {
        Circle(cr, cx + side * 38, cy, 28);
        cairo_set_line_width(cr, 3);
        Colour(cr, ink);
        cairo_stroke(cr);
        Circle(cr, cx + side * 38, cy, 9);
        Colour(cr, p.on ? kAccent : 0x8a939e);
        cairo_fill(cr);
        for (int i = 0; i < 8; ++i) {
          const double a = i * M_PI / 4;
          Circle(cr, cx + side * 38 + 38 * std::sin(a), cy - 38 * std::cos(a), 3);
          // When lit, dots 0, 3 and 6 of each ring turn amber and the other five blue, like pads
          // held and loaded.
          Colour(cr, p.on ? (i % 3 == 0 ? 0xffc040 : 0x5c9fe0) : 0x5d6570);
          cairo_fill(cr);
        }
      }
    } else {
      Microphone(cr, cx - 40, cy + 6, 1.25, ink);
      Tape(cr, cx + 46, cy + 2, ink);
    }
    Text(cr, names[p.index], cx, r.y + 148 + d, 14, true, p.on ? 0xffffff : kLabel, kCentre, 1.5);
    Text(cr, lines[p.index], cx, r.y + 166 + d, 9, false, kLabelDim, kCentre);
    KeyCap(cr, keys[p.index], cx, r.y + 184 + d, 0x23272c, kLabelDim, 6.5);
  }

  void RecordingButton(cairo_t* cr, const CPicture& p) {
    static const char* names[6] = {"STOP RECORDING", "PLAY", "RECORD", "LOAD TO MIX", "SAVE A .WAV FILE", "BACK"};
    static const char* keys[6] = {"CTRL+S", "SPACE", "CTRL+R", "CTRL+L", "", "BKSP"};
    static const char* icons[6] = {"stop", "play", "record", "open", "save", "back"};
    static const uint32_t lit[6] = {0xffffff, 0x6cf08a, 0xff5a48, kAccent, kAccent, kAccent};
    const double d = Button(cr, p.art, p.on, lit[p.index], 7);
    const CRect& r = p.art;
    const uint32_t iconColour = p.on ? lit[p.index] : (p.index == 2 ? 0xd8584a : kLabel);
    Icon(cr, icons[p.index], r.x + 30 + d, r.y + r.h / 2.0 + d, 22, iconColour);
    Text(cr, names[p.index], r.x + 54 + d, r.y + 32 + d, 10, true, p.on ? 0xffffff : kLabel, kLeft, 0.5);
    // Saving a WAV file has an empty key here, and an empty name would still draw a small blank
    // cap.
    if (keys[p.index][0]) KeyCap(cr, keys[p.index], r.x + 54 + 20 + d, r.y + 50 + d, 0x23272c, kLabelDim, 6.5);
  }

  void Splash(cairo_t* cr) {
    // The panel's own ground, whose shades the palette holds.
    VerticalGradient(cr, 0, kPanelHeight, kChassisHigh, kChassisLow);
    cairo_paint(cr);
    for (int side = -1; side <= 1; side += 2) {
      Circle(cr, 320 + side * 70, 200, 56);
      cairo_set_line_width(cr, 4);
      Colour(cr, 0x3a4048);
      cairo_stroke(cr);
      Circle(cr, 320 + side * 70, 200, 16);
      Colour(cr, kAccent);
      cairo_fill(cr);
    }
    Text(cr, "TAVRIN", 320, 320, 40, true, kAccent, kCentre, 10.0);
    Text(cr, "STUDIO", 320, 350, 14, true, kLabelDim, kCentre, 10.0);
    Text(cr, "loading the panel", 320, 400, 9, false, 0x5a636e, kCentre, 1.0);
  }

  // ---- help overlays -------------------------------------------------

  struct CCallout {
    // The rectangle in panel coordinates. Callout neither wraps nor clips its lines, so the box
    // has to be made large enough by hand.
    CRect box;
    std::vector<std::string> lines;  // the first is the title
  };
  // A label without a box. x and y are the anchor and baseline that Text uses, so what x means
  // depends on align: left edge, middle or right edge.
  struct CNote {
    double x;
    double y;
    Align align;
    std::string text;
  };

  void Callout(cairo_t* cr, const CCallout& c) {
    RoundedRect(cr, c.box.x + 0.5, c.box.y + 0.5, c.box.w - 1, c.box.h - 1, 3);
    Colour(cr, 0x0b0d10, 0.94);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1);
    Colour(cr, kAccent, 0.8);
    cairo_stroke(cr);
    // The first baseline is 9.5 below the box's top and the others follow 8.5 apart. Two lines end
    // at 18 in a box 27 high, three at 26.5 in one of 31, four at 35 in one of 40.
    double y = c.box.y + 9.5;
    for (size_t i = 0; i < c.lines.size(); ++i) {
      Text(cr, c.lines[i], c.box.x + 4, y, 7, i == 0, i == 0 ? kAccent : 0xe2e7ed, kLeft, i == 0 ? 0.6 : 0.0);
      y += 8.5;
    }
  }

  void Note(cairo_t* cr, const CNote& n) { Text(cr, n.text, n.x, n.y, 7, true, 0xffc896, n.align, 0.2); }

  // The texts are placed by hand for each screen's layout, so moving a control means moving its
  // label here. RenderAll restores the display windows and pastes the controls after this, so a
  // label that reaches into one of them is covered.
  void HelpLabels(cairo_t* cr, Screen screen) {
    std::vector<CCallout> callouts;
    std::vector<CNote> notes;
    switch (screen) {
      case Screen::Mixing:
        callouts = {
            {{86, 7, 166, 27}, {"HELP", "shows and hides these labels"}},
            {{388, 7, 166, 27}, {"QUIT", "leaves the studio, while stopped"}},
            {{104, 96, 92, 31}, {"TRACKS 9-16", "hold a pad's key to", "play its track"}},
            {{104, 186, 92, 31}, {"DECK LIGHT", "on while one of", "these tracks sounds"}},
            {{444, 96, 92, 31}, {"TRACKS 1-8", "hold a pad's key to", "play its track"}},
            {{444, 186, 92, 31}, {"DECK LIGHT", "on while one of", "these tracks sounds"}},
            {{14, 250, 114, 31}, {"PAN KNOB", "the selected track's pan", "Alt+\u2190 \u2192: left, centre, right"}},
            {{172, 250, 96, 31}, {"TEMPO / PAN", "click or Ins, Del: switch", "\u25c0 \u25b6 or \u2190 \u2192: step, drag"}},
            {{272, 254, 96, 29}, {"MODE LAMPS", "press the key shown:", "hold, mute, transpose"}},
            {{372, 250, 96, 31}, {"VOLUME / PITCH", "click or PgUp, PgDn", "\u25c0 \u25b6 or \u2191 \u2193: step, drag"}},
            {{512, 250, 114, 31}, {"VOLUME KNOB", "the selected track's level", "Alt+\u2191 \u2193: by quarters"}},
            {{450, 293, 52, 18}, {"\u25c0 THE MIX"}},
            {{450, 315, 52, 18}, {"\u25c0 TRACK"}},
        };
        notes = {
            {69, 474, kCentre, "stops the mix"},         {163, 474, kCentre, "plays the mix"},
            {257, 474, kCentre, "records your playing"}, {373, 474, kCentre, "opens a mix file"},
            {467, 474, kCentre, "saves it under a name"}, {571, 474, kCentre, "to the main menu"},
        };
        break;
      case Screen::Menu:
        callouts = {
            {{436, 7, 118, 27}, {"\u25c0 THE MIX", "lamp lit: tracks loaded"}},
        };
        notes = {
            {8, 50, kLeft, "HELP: labels on and off"},
            {632, 50, kRight, "QUIT: leave the studio, Ctrl+Q"},
            {140, 123, kCentre, "starts an empty mix"},
            {140, 191, kCentre, "opens a .mix or an older song file"},
            {140, 259, kCentre, "saves the mix under a name"},
            {140, 327, kCentre, "renders the recorded performance"},
            {140, 395, kCentre, "performance and display settings"},
            {444, 258, kCentre, "play and record a performance on the keyboard"},
            {444, 470, kCentre, "record sounds from the input and make tracks of them"},
        };
        break;
      case Screen::Quit:
        callouts = {
            {{170, 372, 300, 36}, {"LEAVING", "Click anywhere but on Help or Return, or press", "Ctrl+Q, to close Tavrin Studio."}},
        };
        notes = {
            {8, 50, kLeft, "HELP: labels on and off"},
            {632, 50, kRight, "RETURN: back to the main menu, Backspace"},
        };
        break;
      case Screen::Recording:
        callouts = {
            {{86, 7, 166, 27}, {"HELP", "shows and hides these labels"}},
            {{388, 7, 166, 27}, {"QUIT", "leaves the studio, Q"}},
            {{268, 168, 104, 40}, {"INPUT LEVEL", "the sound card's input", "while recording; Space", "plays or stops"}},
        };
        notes = {
            {128, 345, kCentre, "records from the input"},
            {320, 345, kCentre, "ends recording or playing"},
            {512, 345, kCentre, "plays the recording"},
            {128, 444, kCentre, "saves it as a .WAV file"},
            {320, 444, kCentre, "makes it a track of the mix"},
            {512, 444, kCentre, "back to the mixing studio"},
        };
        break;
    }
    for (const CCallout& c : callouts) Callout(cr, c);
    for (const CNote& n : notes) Note(cr, n);
  }

  // Expects a context on which panel coordinates hold, as Picture sets up. Kinds without a case
  // here draw nothing and would show just the chassis crop. The position counts 11 and 15 tie in
  // with the resting indexes in ShownAtRest and with the marks drawn by KnobScale.
  void Control(cairo_t* cr, const CPicture& p) {
    switch (p.kind) {
      case Kind::Light: Light(cr, p); break;
      case Kind::Lamp: Lamp(cr, p); break;
      case Kind::MenuLamp: MenuLamp(cr, p); break;
      case Kind::LedSegment: Segment(cr, p); break;
      case Kind::Transport: Transport(cr, p); break;
      case Kind::Turntable: TurntablePart(cr, p); break;
      case Kind::Pulse: Pulse(cr, p); break;
      case Kind::VolumeKnob: Knob(cr, p, 11); break;
      case Kind::PanKnob: Knob(cr, p, 15); break;
      case Kind::BarDigit:
      case Kind::BeatDigit: Digit(cr, p.art, p.index); break;
      case Kind::KnobButton: KnobButton(cr, p); break;
      case Kind::Help: SmallButton(cr, p, "HELP", kInk); break;
      case Kind::Quit: SmallButton(cr, p, "QUIT", 0xff7058); break;
      case Kind::QuitHelp: SmallButton(cr, p, "HELP", kInk); break;
      case Kind::QuitReturn: SmallButton(cr, p, "RETURN", kAccent); break;
      case Kind::MenuButton: MenuButton(cr, p); break;
      case Kind::RecordingButton: RecordingButton(cr, p); break;
      default: break;
    }
  }

  cairo_surface_t* Chassis(Screen screen) {
    // A reference to the cache entry, so the assignment below stores the new surface for later
    // calls. CState keeps ownership: callers only read from the result and must not destroy it or
    // draw on it, since other pictures are cropped from the same surface.
    cairo_surface_t*& s = chassis[int(screen)];
    if (s) return s;
    s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kPanelWidth, kPanelHeight);
    cairo_t* cr = cairo_create(s);
    switch (screen) {
      case Screen::Mixing: MixingChassis(cr); break;
      case Screen::Menu: MenuChassis(cr); break;
      case Screen::Quit: QuitChassis(cr); break;
      case Screen::Recording: RecordingChassis(cr); break;
    }
    cairo_destroy(cr);
    return s;
  }

  CImage Glyph(const CPicture& p) {
    const int code = p.index;
    std::string text;
    // Indexes below 97 are the character codes themselves. From 97 on they stand for codes 26
    // higher, skipping the lower-case letters: 97 is '{' (123) and 101 is 127, the block. So 101
    // is the largest index the table allows.
    if (code >= 97) {
      static const char* high[5] = {"{", "|", "}", "~", ""};
      text = high[code - 97];
    } else {
      text = std::string(1, char(code));
    }
    // The mask holds coverage only, one byte a pixel. Colours are applied afterwards, which
    // confines the picture to the shades in ExactColours instead of whatever antialiasing would
    // produce.
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, p.art.w, p.art.h);
    cairo_t* cr = cairo_create(mask);
    if (code == 101 || code == '_') {
      // The block (shown for code 127) and the underscore, which would sit
      // below the cell.
      if (code == 101) {
        cairo_rectangle(cr, 1, 1, p.art.w - 2, 7);
      } else {
        cairo_rectangle(cr, 0, 8, p.art.w, 1.5);
      }
      cairo_set_source_rgba(cr, 1, 1, 1, 1);
      // A space leaves the mask empty, so its picture is plain kWindow.
      cairo_fill(cr);
    } else if (!text.empty() && code != 32) {
      Text(cr, text, p.art.w / 2.0, 8, 10, true, 0xffffff, kCentre);
    }
    cairo_destroy(cr);
    cairo_surface_flush(mask);
    CImage image(p.art.w, p.art.h, kWindow);
    const unsigned char* data = cairo_image_surface_get_data(mask);
    const int stride = cairo_image_surface_get_stride(mask);
    for (int y = 0; y < p.art.h; ++y) {
      for (int x = 0; x < p.art.w; ++x) {
        // Scales coverage 0 to 255 to level 0 to 15, rounding to the nearest: 8 gives 247 / 255 =
        // 0, 9 gives 262 / 255 = 1, 128 gives 8 and 255 gives 15.
        const int level = (data[size_t(y) * stride + x] * (kInkLevels - 1) + 127) / 255;
        image.pixels[size_t(y) * p.art.w + x] = Mix(kWindow, kInk, double(level) / (kInkLevels - 1));
      }
    }
    cairo_surface_destroy(mask);
    return image;
  }

  // Glyphs, the splash and reserved areas don't depend on a chassis. A control is drawn over the
  // piece of chassis it will cover, so that its rounded corners and soft edges blend with the
  // right background when it is pasted as a plain rectangle.
  CImage Picture(const CPicture& p) {
    if (p.kind == Kind::Glyph) return Glyph(p);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, p.art.w, p.art.h);
    cairo_t* cr = cairo_create(s);
    if (p.kind == Kind::Splash) {
      Splash(cr);
    } else if (p.kind == Kind::Reserved) {
      Colour(cr, kWindow);
      cairo_paint(cr);
    } else {
      // The negative offset brings the control's part of the chassis to the picture's corner. It
      // must precede the translation below, which would otherwise be added to it and shift the
      // chassis twice.
      cairo_set_source_surface(cr, Chassis(p.screen), -p.art.x, -p.art.y);
      cairo_paint(cr);
      // From here on panel coordinates work on the small surface: for a control at (100, 50),
      // panel point (100, 50) becomes pixel (0, 0).
      cairo_translate(cr, -p.art.x, -p.art.y);
      cairo_rectangle(cr, p.art.x, p.art.y, p.art.w, p.art.h);
      cairo_clip(cr);
      Control(cr, p);
    }
    cairo_destroy(cr);
    CImage image = FromSurface(s);
    cairo_surface_destroy(s);
    return image;
  }
};

// Can throw: CState's constructor does so when a font file can't be read.
CArtwork::CArtwork() : state_(std::make_unique<CState>()) {}
// Defined here and not in the class because unique_ptr needs the complete CState to delete it.
CArtwork::~CArtwork() = default;

// The shades a glyph can contain, from kWindow at level 0 to kInk at the last. The expression is
// the same as in Glyph, so the values match bit for bit.
std::vector<uint32_t> CArtwork::ExactColours() {
  std::vector<uint32_t> colours;
  for (int level = 0; level < kInkLevels; ++level) colours.push_back(Mix(kWindow, kInk, double(level) / (kInkLevels - 1)));
  return colours;
}

namespace {

// The pictures a background shows at rest, and those the panel may draw
// over it (which the help overlay keeps clear of).
bool ShownAtRest(const CPicture& p, Screen screen, bool help) {
  // Picks one state for each place on the panel, since the pictures of a control in its various
  // states share a rectangle. Kinds that fall to the default, such as glyphs and the beat pulse,
  // are never part of a background. Background itself is among them, which matters because
  // RenderAll asks about the whole table.
  switch (p.kind) {
    case Kind::Light: return screen == Screen::Mixing && p.look == kLightEmpty;
    case Kind::Lamp:
    case Kind::Turntable: return screen == Screen::Mixing && !p.on;
    case Kind::LedSegment: return (screen == Screen::Mixing || screen == Screen::Recording) && !p.on;
    case Kind::Transport: return screen == Screen::Mixing && !p.on;
    case Kind::KnobButton: return screen == Screen::Mixing && !p.on;
    // Position 7 of 0 to 14 is the centre.
    case Kind::PanKnob: return screen == Screen::Mixing && p.index == 7;
    // Position 8 on the scale of 0 to 10.
    case Kind::VolumeKnob: return screen == Screen::Mixing && p.index == 8;
    case Kind::BarDigit:
    case Kind::BeatDigit: return screen == Screen::Mixing && p.index == 0;
    // The Help button is lit in the background with labels and unlit in the one without, so its
    // state is compared with help instead of being off.
    case Kind::Help: return screen != Screen::Quit && p.on == help;
    case Kind::Quit: return screen != Screen::Quit && !p.on;
    case Kind::QuitHelp: return screen == Screen::Quit && p.on == help;
    case Kind::QuitReturn: return screen == Screen::Quit && !p.on;
    case Kind::MenuButton: return screen == Screen::Menu && !p.on;
    case Kind::MenuLamp: return screen == Screen::Menu && !p.on;
    case Kind::RecordingButton: return screen == Screen::Recording && !p.on;
    default: return false;
  }
}

// The display windows (with their frames) that the help overlay leaves
// as they are.
std::vector<CRect> WindowsOf(Screen screen) {
  switch (screen) {
    // Grown by 3 pixels on each side to take in the frame that Glass draws around the window.
    case Screen::Mixing: return {{kConsoleGlass.x - 3, kConsoleGlass.y - 3, kConsoleGlass.w + 6, kConsoleGlass.h + 6}};
    case Screen::Menu: return {{kMenuLineWindow.x - 3, kMenuLineWindow.y - 3, kMenuLineWindow.w + 6, kMenuLineWindow.h + 6}};
    default: return {};
  }
}

}  // namespace

// The result has one image for each entry of PictureTable, at the same index. Backgrounds are left
// to a second pass because they are assembled from the other pictures, which may come later in the
// table.
std::vector<CImage> CArtwork::RenderAll() {
  const std::vector<CPicture>& table = PictureTable();
  std::vector<CImage> images(table.size());
  for (size_t k = 0; k < table.size(); ++k) {
    if (table[k].kind != Kind::Background) images[k] = state_->Picture(table[k]);
  }
  for (size_t k = 0; k < table.size(); ++k) {
    const CPicture& back = table[k];
    if (back.kind != Kind::Background) continue;
    cairo_surface_t* chassis = state_->Chassis(back.screen);
    CImage image = FromSurface(chassis);
    if (back.on) {
      // The help overlay: the labels on the panel, then the controls and
      // the display windows clear again. (No veil: the controls' pictures
      // carry the plain panel around them, so a darkened panel would show
      // their rectangles.)
      cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kPanelWidth, kPanelHeight);
      cairo_t* cr = cairo_create(s);
      // The labels go on a copy; drawn on the cached chassis itself, they would turn up in the
      // plain background if that came later.
      cairo_set_source_surface(cr, chassis, 0, 0);
      cairo_paint(cr);
      state_->HelpLabels(cr, back.screen);
      cairo_destroy(cr);
      CImage veiled = FromSurface(s);
      cairo_surface_destroy(s);
      for (const CRect& w : WindowsOf(back.screen)) {
        for (int y = w.y; y < w.Bottom(); ++y) {
          // image still holds the bare chassis at this point, so copying from it wipes any label
          // off the display windows.
          for (int x = w.x; x < w.Right(); ++x) veiled.pixels[size_t(y) * kPanelWidth + x] = image.At(x, y);
        }
      }
      image = std::move(veiled);
    }
    for (size_t j = 0; j < table.size(); ++j) {
      // Pasted last, so the controls lie over the labels. Each picture goes to the place it was
      // cropped from, and its border therefore matches the chassis around it.
      if (ShownAtRest(table[j], back.screen, back.on)) Paste(image, images[j], table[j].art.x, table[j].art.y);
    }
    images[k] = std::move(image);
  }
  return images;
}

}  // namespace tavrin::graphics
