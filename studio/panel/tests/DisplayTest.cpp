#include "panel/Display.h"

#include "PanelFixture.h"
#include "panel/GraphicDD.h"
#include "panel/GraphicsArchive.h"
#include "platform/testing/ScriptedHostUi.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavrin::panel {
namespace {

using testing::MakeEdition;
using testing::MakePicture;
using testing::RgbPicture;
using testing::TempHome;

uint32_t Widen565(uint16_t p) {
  const uint32_t r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
  return ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
}

// Entry 1: an 8 x 6 picture at (100, 50) whose every pixel differs (a
// flipped or shifted row shows); entry 2: a 3 x 3 block at (0, 0).
std::vector<RgbPicture> Pictures() {
  return {MakePicture("ramp", 100, 50, 8, 6,
                      [](int i, int j) { return uint32_t(0x200000 * (j + 1) + 0x001800 * i + 0x40 + 3 * j); }),
          MakePicture("block", 0, 0, 3, 3, [](int, int) { return 0xE0C020u; })};
}

// What a picture pixel of colour `rgb` shows at `depth`.
uint32_t Expected(int depth, uint32_t rgb) {
  return depth == 16 ? Widen565(testing::To565(rgb)) : rgb;
}

class DisplayTest : public ::testing::Test {
 protected:
  DisplayTest() {
    previous = platform::SetHost(&ui);
    for (int depth : {8, 16, 24}) WriteGraphicsArchive(EditionPath(home.Path(), depth), MakeEdition(depth, Pictures()));
  }
  ~DisplayTest() override { platform::SetHost(previous); }

  // Opens `display` and loads both pictures as the panel does.
  void Open(CDisplay& display, DisplayRequest request, CGraphicDD (&pictures)[2]) {
    request.home = home.Path();
    ASSERT_EQ(display.OpenDisplay(request), 0) << SDL_GetError();
    ASSERT_TRUE(archive.OpenArchive(display.EditionFile()));
    ASSERT_TRUE(archive.ReadDirectory());
    const SDL_Point o = display.PanelOrigin();
    for (int k = 0; k < 2; ++k) {
      pictures[k].Create(&archive, &display, k + 1, false, true);
      ASSERT_NE(pictures[k].Load(o.x, o.y, k == 0), nullptr);
      pictures[k].Draw(o.x, o.y);
    }
  }

  platform::CScriptedHostUi ui;
  platform::HostUi* previous = nullptr;
  TempHome home;
  CGraphicsArchive archive;
};

TEST_F(DisplayTest, EveryEditionShowsTheSameColours) {
  const std::vector<RgbPicture> source = Pictures();
  for (int depth : {8, 16, 24}) {
    SCOPED_TRACE(depth);
    CDisplay display;
    CGraphicDD pictures[2];
    DisplayRequest request;
    request.headless = true;
    request.depth = depth;
    Open(display, request, pictures);
    EXPECT_EQ(display.Depth(), depth);
    EXPECT_EQ(display.FullScreenFlag(), 0);
    EXPECT_EQ(pictures[0].HasPalette(), depth == 8);
    for (const RgbPicture& p : source) {
      for (int j = 0; j < p.height; ++j)
        for (int i = 0; i < p.width; ++i)
          ASSERT_EQ(display.PrimaryPixelRgb(p.x + i, p.y + j), Expected(depth, p.pixels[size_t(j * p.width + i)]))
              << p.name << " " << i << "," << j;
    }
    EXPECT_EQ(display.PrimaryPixelRgb(200, 200), 0u);  // the rest stays black
  }
}

TEST_F(DisplayTest, MissingEditionFallsBackToEightBits) {
  std::filesystem::remove(EditionPath(home.Path(), 16));
  CDisplay display;
  DisplayRequest request;
  request.home = home.Path();
  request.headless = true;
  request.depth = 16;
  ASSERT_EQ(display.OpenDisplay(request), 0);
  EXPECT_EQ(display.Depth(), 8);
  EXPECT_EQ(display.FullScreenFlag(), 1);
  EXPECT_EQ(display.EditionFile(), EditionPath(home.Path(), 8));
}

// Hit tests use window coordinates: the panel is centred in a larger
// window, and a scaled window maps its pixels down to the same basis.
TEST_F(DisplayTest, HitTestsFollowTheCentredPanel) {
  CDisplay display;
  CGraphicDD pictures[2];
  DisplayRequest request;
  request.headless = true;
  request.depth = 24;
  request.headlessWidth = 1000;
  request.headlessHeight = 700;
  Open(display, request, pictures);
  EXPECT_EQ(display.PanelOrigin().x, 180);
  EXPECT_EQ(display.PanelOrigin().y, 110);
  // Drawn at its panel position in the primary.
  EXPECT_EQ(display.PrimaryPixelRgb(100, 50), Pictures()[0].pixels[0]);
  struct Point {
    int x, y;
    bool hit;
  };
  const Point points[] = {{280, 160, true},  {287, 165, true},  {288, 160, false},
                          {280, 166, false}, {279, 160, false}, {100, 50, false}};
  for (const Point& p : points) EXPECT_EQ(pictures[0].Hit(p.x, p.y), p.hit) << p.x << "," << p.y;

  struct Layout {
    int w, h, scale, x0, y0;
  };
  const Layout layouts[] = {
      {640, 480, 1, 0, 0}, {1280, 960, 2, 0, 0}, {1300, 970, 2, 5, 2}, {1920, 1080, 2, 160, 30}, {3840, 2160, 4, 160, 30}};
  for (const Layout& l : layouts) {
    display.LayOut(l.w, l.h);
    EXPECT_EQ(display.Scale(), l.scale) << l.w;
    EXPECT_EQ(display.PanelOrigin().x, l.x0) << l.w;
    EXPECT_EQ(display.PanelOrigin().y, l.y0) << l.w;
  }
  display.LayOut(1920, 1080);
  EXPECT_TRUE(display.TakeOriginChanged());
  EXPECT_FALSE(display.TakeOriginChanged());
  const SDL_Point o = display.PanelOrigin();
  pictures[0].Draw(o.x, o.y);
  // Window pixel of the picture's top-left and the one just past its right.
  const SDL_Point inside = display.WindowToPanelSpace(2 * (o.x + 100) + 1, 2 * (o.y + 50) + 1);
  const SDL_Point past = display.WindowToPanelSpace(2 * (o.x + 108), 2 * (o.y + 50));
  EXPECT_TRUE(pictures[0].Hit(inside.x, inside.y));
  EXPECT_FALSE(pictures[0].Hit(past.x, past.y));
}

// The window shows what the primary holds at every depth and scale; only
// changed rectangles are uploaded, and a lost texture is rebuilt and
// filled with the whole primary.
TEST_F(DisplayTest, PresentUploadsChangesAndRestoresTheWholePanel) {
  for (int depth : {8, 16, 24}) {
    for (int scale : {1, 2}) {
      SCOPED_TRACE(::testing::Message() << depth << " bits, " << scale << "x");
      CDisplay display;
      CGraphicDD pictures[2];
      DisplayRequest request;
      request.depth = depth;
      request.startScale = scale;
      Open(display, request, pictures);
      ASSERT_NE(display.Renderer(), nullptr);
      ASSERT_EQ(display.Scale(), scale);
      const uint64_t full = 640 * 480;

      display.DrawPanel();
      uint32_t shown = 0;
      const SDL_Rect at{(display.PanelOrigin().x + 100) * scale + scale - 1,
                        (display.PanelOrigin().y + 50) * scale + scale - 1, 1, 1};
      ASSERT_EQ(SDL_RenderReadPixels(display.Renderer(), &at, SDL_PIXELFORMAT_RGB888, &shown, 4), 0);
      display.FinishFrame();
      EXPECT_EQ(shown & 0xFFFFFF, display.PrimaryPixelRgb(100, 50));
      EXPECT_EQ(display.Stats().uploadedPixels, full);
      EXPECT_FALSE(display.FrameWanted());

      const SDL_Point o = display.PanelOrigin();
      pictures[1].Draw(o.x, o.y);
      pictures[0].Draw(o.x, o.y);
      display.Present();
      EXPECT_EQ(display.Stats().uploadedPixels, full + 9 + 48);
      display.Present();
      EXPECT_EQ(display.Stats().uploadedPixels, full + 9 + 48);

      SDL_Event reset{};
      reset.type = SDL_RENDER_TARGETS_RESET;
      EXPECT_TRUE(display.HandleEvent(reset));
      EXPECT_EQ(display.Stats().textureBuilds, 2u);
      EXPECT_TRUE(display.FrameWanted());
      display.Present();
      EXPECT_EQ(display.Stats().uploadedPixels, 2 * full + 9 + 48);

      // Regaining the screen reloads every picture and, at 8 bits, the
      // panel's colours.
      SDL_FillRect(pictures[0].Surface(), nullptr, 0);
      if (depth == 8) display.SetPalette({});
      EXPECT_EQ(display.RestoreDisplay(std::span<CGraphicDD>(pictures), false), 0);
      ASSERT_EQ(display.RestoreDisplay(std::span<CGraphicDD>(pictures), true), 1);
      pictures[0].Draw(o.x, o.y);
      EXPECT_EQ(display.PrimaryPixelRgb(100, 50), Expected(depth, Pictures()[0].pixels[0]));
      EXPECT_EQ(display.PrimaryPixelRgb(2, 2), Expected(depth, 0xE0C020u));
      display.Present();
      EXPECT_GE(display.Stats().uploadedPixels, 3 * full);
    }
  }
}

// Where the renderer draws into the window's surface (SDL's software
// renderer, as with the dummy driver here), a frame without overlays shows
// only what changed; a frame after an overlay, a reset or an expose is
// whole, so nothing stale stays in the window.
TEST_F(DisplayTest, FramesWithoutOverlaysShowOnlyTheirDirtyRectangles) {
  CDisplay display;
  CGraphicDD pictures[2];
  DisplayRequest request;
  request.depth = 24;
  request.startScale = 2;
  Open(display, request, pictures);
  ASSERT_TRUE(display.PresentsDirtyRectangles());
  const SDL_Point o = display.PanelOrigin();
  // The window pixel showing primary pixel (px, py).
  auto shown = [&](int px, int py) {
    uint32_t pixel = 0;
    const SDL_Rect at{(o.x + px) * 2 + 1, (o.y + py) * 2 + 1, 1, 1};
    EXPECT_EQ(SDL_RenderReadPixels(display.Renderer(), &at, SDL_PIXELFORMAT_RGB888, &pixel, 4), 0);
    return pixel & 0xFFFFFF;
  };
  auto frame = [&](bool overlay) {
    display.DrawPanel(overlay);
    if (overlay) {
      SDL_SetRenderDrawColor(display.Renderer(), 255, 0, 0, 255);
      const SDL_Rect box{(o.x + 1) * 2, (o.y + 1) * 2, 2, 2};
      SDL_RenderFillRect(display.Renderer(), &box);
    }
    display.FinishFrame();
  };
  const uint32_t block = display.PrimaryPixelRgb(1, 1);

  frame(false);  // the first frame is whole
  EXPECT_EQ(display.Stats().partialPresents, 0u);
  EXPECT_EQ(shown(1, 1), block);

  pictures[0].Draw(o.x, o.y);  // the 8 x 6 ramp
  frame(false);
  EXPECT_EQ(display.Stats().partialPresents, 1u);
  EXPECT_EQ(display.Stats().shownPixels, 48u * 4);
  EXPECT_EQ(shown(107, 55), display.PrimaryPixelRgb(107, 55));

  frame(true);  // a box over the block
  EXPECT_EQ(display.Stats().partialPresents, 1u);
  EXPECT_EQ(shown(1, 1), 0xFF0000u);
  frame(false);  // the box goes: a whole frame
  EXPECT_EQ(display.Stats().partialPresents, 1u);
  EXPECT_EQ(shown(1, 1), block);
  frame(false);
  EXPECT_EQ(display.Stats().partialPresents, 2u);

  SDL_Event expose{};
  expose.type = SDL_WINDOWEVENT;
  expose.window.event = SDL_WINDOWEVENT_EXPOSED;
  EXPECT_TRUE(display.HandleEvent(expose));
  frame(false);
  EXPECT_EQ(display.Stats().partialPresents, 2u);
  EXPECT_EQ(shown(107, 55), display.PrimaryPixelRgb(107, 55));
}

// The OpenGL renderers that rasterise on the processor, as Mesa and others
// name themselves, against graphics cards whose names carry "LLVM" (their
// shader compiler) or "Mesa" too.
TEST(ProcessorRasteriser, IsToldFromAGraphicsCardByItsRendererName) {
  struct Case {
    const char* glRenderer;
    bool processor;
  };
  for (const Case& c : {Case{"llvmpipe (LLVM 15.0.6, 256 bits)", true},
                        Case{"softpipe", true},
                        Case{"Mesa X11 Software Rasterizer", true},
                        Case{"zink (llvmpipe (LLVM 15.0.6, 256 bits))", true},
                        Case{"Gallium 0.4 on llvmpipe (LLVM 3.4, 128 bits)", true},
                        Case{"AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49, 6.1.0)", false},
                        Case{"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
                        Case{"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false},
                        Case{"SVGA3D; build: RELEASE; LLVM;", false},
                        Case{"virgl (Mesa Intel(R) Xe Graphics)", false},
                        Case{"", false}}) {
    EXPECT_EQ(IsProcessorRasteriser(c.glRenderer), c.processor) << c.glRenderer;
  }
}

}  // namespace
}  // namespace tavrin::panel
