// The display: a persistent 640x480 primary surface that every panel
// picture is blitted into, and the present step that shows it in a window.
//
// Pixel formats of the primary (and of every picture surface):
//   8 bits:  SDL_PIXELFORMAT_INDEX8 with the panel palette;
//   16 bits: SDL_PIXELFORMAT_RGB565 (the 16-bit edition is stored 5-6-5);
//   24 bits: SDL_PIXELFORMAT_RGB888 (32 bits a pixel, 0x00RRGGBB), the
//            edition's 24-bit rows converted when a picture loads.
//
// Coordinates. Hit tests and Draw take window coordinates on a 640x480
// basis: window pixels divided by the whole scale the panel is shown at.
// The panel sits in them at the panel origin (x0, y0), centred when the
// window is larger than 640x480 at that scale; a headless display has the
// window size it was opened with (640x480 unless told otherwise). The
// primary surface holds the panel itself: window point (x0 + px, y0 + py)
// is primary pixel (px, py).
//
// Presenting. Blits mark their rectangle dirty. Present uploads only the
// dirty part of the primary into a streaming texture (converted to 32-bit),
// then draws the texture scaled by the largest whole multiple that fits,
// nearest neighbour, centred, with black around it. It never waits for the
// display's refresh. Main thread only.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::panel {

class CGraphicDD;

inline constexpr std::string_view kDisplayErrorText = "Error initializing Direct Draw.";
inline constexpr std::string_view kRestoreErrorText = "Error restoring Tavrin Graphics";

// Palette entries 0-9 and 246-255 are the display's fixed colours (a grey
// ramp from black at 0 to white at 255, 0xRRGGBB); 10-245 come from the
// panel palette picture.
inline constexpr int kFixedLowColours = 10;
inline constexpr int kFirstFixedHighColour = 246;
uint32_t FixedPaletteColour(int index);

// True when an OpenGL renderer string (GL_RENDERER) names a rasteriser
// that runs on the processor rather than on a graphics card.
bool IsProcessorRasteriser(std::string_view glRenderer);

struct DisplayRequest {
  // Program home: the editions are looked for in its drivers folder.
  std::string home;
  // 8, 16 or 24 picks that edition; 0 chooses by the desktop's depth
  // (24 and 32 take the 24-bit edition, 16 the 16-bit one, each when its
  // file exists, else 8 bits) or, headless, the deepest edition present.
  int depth = 0;
  // No window, no renderer: the primary only (tests, --draw-screen).
  bool headless = false;
  // Headless only: the window size the coordinates are based on.
  int headlessWidth = 640;
  int headlessHeight = 480;
  bool fullscreen = false;
  // Windowed: the starting scale (0 = the largest that fits the desktop).
  int startScale = 0;
};

// What the present step did since the display opened (for tests and the
// benchmark).
struct PresentStats {
  uint64_t presents = 0;         // frames drawn
  uint64_t uploadedPixels = 0;   // primary pixels converted into the texture
  uint64_t textureBuilds = 0;    // streaming textures created
  uint64_t partialPresents = 0;  // frames that showed only their dirty rectangles
  uint64_t shownPixels = 0;      // window pixels those frames showed
};

class CDisplay {
 public:
  CDisplay();
  ~CDisplay();
  CDisplay(const CDisplay&) = delete;
  CDisplay& operator=(const CDisplay&) = delete;

  // Opens the window (unless headless), decides the depth, creates the
  // primary and computes the panel origin. 0 on success, -1 on failure
  // (the caller shows kDisplayErrorText). A requested depth whose edition
  // is missing falls back to 8 bits with the full-screen flag set.
  int OpenDisplay(const DisplayRequest& request);
  // Frees the texture, renderer, window and primary.
  void CloseDisplay();
  bool IsOpen() const { return primary != nullptr; }

  // 8, 16 or 24.
  int Depth() const { return depth; }
  // 1 when the depth was forced down to 8 bits because the desktop's
  // edition is missing.
  int FullScreenFlag() const { return fullScreenFlag; }
  // Always 0: the display is never forced to 640x480.
  int Force640Flag() const { return 0; }
  // The path of the graphics data file for the depth in use.
  const std::string& EditionFile() const { return editionFile; }

  // Panel origin (x0, y0) in window coordinates.
  SDL_Point PanelOrigin() const { return origin; }
  // Window size in window coordinates, and the whole scale in use.
  int LogicalWidth() const { return logicalWidth; }
  int LogicalHeight() const { return logicalHeight; }
  int Scale() const { return scale; }
  // Maps a point in window pixels (as SDL mouse events report them) to the
  // window coordinates that Draw and the hit tests use.
  SDL_Point WindowToPanelSpace(int windowPixelX, int windowPixelY) const;
  // Recomputes scale and origin for a window of `pixelWidth` x
  // `pixelHeight` pixels (done on resize; tests call it directly).
  void LayOut(int pixelWidth, int pixelHeight);
  // True once after the origin moved (the panel then redraws its screen so
  // its hit rectangles follow).
  bool TakeOriginChanged();

  // The primary surface, 640x480, in the depth's format.
  SDL_Surface* Primary() const { return primary; }
  // Creates a picture surface of the depth's format (8 bits: sharing the
  // primary's palette); null on failure.
  SDL_Surface* CreatePictureSurface(int width, int height) const;
  // Copies `source` (same format) onto the primary with its top-left at
  // window point (windowX, windowY), clipped to the primary, and marks the
  // rectangle dirty. Runs the blit hook first.
  void BlitToPrimary(SDL_Surface* source, int windowX, int windowY);
  // Fills the whole primary black (palette index 0) and marks it dirty.
  void ClearWindow();

  // 8 bits: sets the primary's palette from 256 colours (0xRRGGBB) and
  // marks the whole primary dirty. Ignored at other depths.
  void SetPalette(const std::array<uint32_t, 256>& colours);
  // The colour (0xRRGGBB) of primary pixel (px, py), through the palette at
  // 8 bits, widened from 5-6-5 at 16 bits by repeating the top bits.
  uint32_t PrimaryPixelRgb(int px, int py) const;

  // Called before every blit ("Mix on Graphic display" runs the synth's
  // service from it); empty by default.
  void SetBlitHook(std::function<void()> hook) { blitHook = std::move(hook); }

  // Marks a rectangle of the primary (primary pixels) as changed.
  void MarkDirty(const SDL_Rect& rect);
  void MarkAllDirty();
  bool HasDirty() const { return !dirty.empty(); }
  // True when a present would show something new: a dirty rectangle, a new
  // layout or a rebuilt texture since the last present.
  bool FrameWanted() const { return frameWanted || HasDirty(); }

  // After the program regains the screen: rebuilds the texture (windowed),
  // reloads every picture of `pictures` into its surface, at 8 bits applies
  // the palette of the picture that carries it, and marks the whole primary
  // dirty. 0 without a primary or when `picturesLoaded` is false (the caller
  // then shows kRestoreErrorText), else 1; the caller redraws its screen.
  int RestoreDisplay(std::span<CGraphicDD> pictures, bool picturesLoaded);

  // Windowed only. Uploads the dirty part and draws the panel scaled into
  // the renderer's frame (black around it); then FinishFrame shows it.
  // Overlays (dialogs, bubbles, menus) draw between the two; `overlay`
  // says whether any does in this frame. Present does both for a frame
  // without overlays. Present only when FrameWanted().
  //
  // With an OpenGL or other accelerated renderer the whole frame is drawn
  // and swapped. SDL's software renderer (no accelerated one opens, the
  // OpenGL one on X11 rasterises on the processor, or
  // SDL_RENDER_DRIVER=software) draws into the window's own surface: there
  // a frame without overlays, after one without, draws and shows only the
  // dirty rectangles (a light or a meter instead of the whole scaled
  // panel).
  void DrawPanel(bool overlay = true);
  void FinishFrame();
  // Whether frames may show only their dirty rectangles (above).
  bool PresentsDirtyRectangles() const { return surfacePresents; }
  // Why the software renderer was taken over an accelerated one that
  // opened (empty when it was not).
  const std::string& RendererChoice() const { return rendererChoice; }
  void Present();
  // Rebuilds the streaming texture and uploads the whole primary (after
  // SDL reports lost render targets or a reset device).
  bool RebuildTexture();
  // Switches between a window and the desktop's full screen.
  void ToggleFullscreen();
  bool IsFullscreen() const;

  // Handles what the display owns: resize (new layout), render targets
  // reset / device reset (RebuildTexture), F11 (ToggleFullscreen). True
  // when the event was one of these.
  bool HandleEvent(const SDL_Event& event);

  SDL_Window* Window() const { return window; }
  SDL_Renderer* Renderer() const { return renderer; }
  const PresentStats& Stats() const { return stats; }

 private:
  bool CreatePrimary();
  void UploadDirty();
  void CreateRenderer();

  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  SDL_Surface* primary = nullptr;
  bool ownsVideo = false;
  int depth = 8;
  int fullScreenFlag = 0;
  std::string editionFile;
  int scale = 1;
  int logicalWidth = 640;
  int logicalHeight = 480;
  SDL_Point origin{0, 0};
  bool originChanged = false;
  // Changed rectangles of the primary, merged when they overlap; when more
  // than kMaxDirty gather they become their bounding box.
  static constexpr size_t kMaxDirty = 16;
  std::vector<SDL_Rect> dirty;
  bool frameWanted = false;
  // The software renderer draws into the window's surface: a frame can
  // show its changed rectangles alone.
  bool surfacePresents = false;
  std::string rendererChoice;
  // The next frame draws the whole window (after a new layout, a rebuilt
  // texture, an expose, or a frame with an overlay that must go).
  bool wholeFrameNext = true;
  // The frame being drawn shows only `shownRects` (window pixels).
  bool partialFrame = false;
  std::vector<SDL_Rect> shownRects;
  // 8 bits: index to 0x00RRGGBB.
  std::array<uint32_t, 256> paletteRgb{};
  // 16 bits: a 5-6-5 pixel widens to wideLow[low byte] | wideHigh[high byte].
  std::array<uint32_t, 256> wideLow{};
  std::array<uint32_t, 256> wideHigh{};
  std::function<void()> blitHook;
  PresentStats stats;
};

}  // namespace tavrin::panel
