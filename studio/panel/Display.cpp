/*
 * Keeps the panel's pixels in a 640x480 surface in memory and shows them in an SDL window, or
 * keeps the surface alone when headless. OpenDisplay settles the depth first, because the surface
 * format and the edition file follow from it, then builds window, renderer and texture. Blits and
 * palette changes add to a shared list of dirty rectangles; DrawPanel converts those into the
 * texture and draws, and FinishFrame then shows the result. The scale and origin set by LayOut tie
 * window coordinates to surface pixels for blits, drawing and mouse points alike.
 */
#include "panel/Display.h"

#include "panel/GraphicDD.h"
#include "panel/GraphicsArchive.h"
#include "panel/PictureTable.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

namespace tavrin::panel {

namespace {

// The error_code overload turns a failed lookup into false instead of an exception.
bool FileExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// Depth 24 gets a format of four bytes a pixel, which the pixel reads and the upload count on.
Uint32 FormatOfDepth(int depth) {
  switch (depth) {
    case 16: return SDL_PIXELFORMAT_RGB565;
    case 24: return SDL_PIXELFORMAT_RGB888;
    default: return SDL_PIXELFORMAT_INDEX8;
  }
}

// 5-6-5 to 0x00RRGGBB, the top bits repeated into the low ones.
uint32_t Widen565(uint16_t p) {
  // Full red, 0xF800, has r = 31 and gives 248 | 7 = 255, so the brightest value stays the
  // brightest. Green has six bits and therefore shifts by 2 and 4.
  const uint32_t r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
  return ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
}

// The comparisons include equality, so rectangles that merely touch count as overlapping: one that
// ends at x = 10 joins one that starts there.
bool Overlaps(const SDL_Rect& a, const SDL_Rect& b) {
  return a.x <= b.x + b.w && b.x <= a.x + a.w && a.y <= b.y + b.h && b.y <= a.y + a.h;
}

SDL_Rect Union(const SDL_Rect& a, const SDL_Rect& b) {
  const int left = std::min(a.x, b.x), top = std::min(a.y, b.y);
  const int right = std::max(a.x + a.w, b.x + b.w), bottom = std::max(a.y + a.h, b.y + b.h);
  return {left, top, right - left, bottom - top};
}

// Rounds towards minus infinity for a positive b: -1 over 2 gives -1, where plain division would
// give 0 and pull a point left of the window into column 0.
int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

uint32_t FixedPaletteColour(int index) {
  // A grey ramp of 20 steps: 0-9 the dark half, 246-255 the light half.
  const int step = index < kFixedLowColours ? index : index - kFirstFixedHighColour + kFixedLowColours;
  // Index 9 gives 9 * 255 / 19 = 120 and index 246 becomes step 10, which gives 134. The clamp
  // makes indexes 10 to 236 black.
  const auto level = static_cast<uint32_t>(std::clamp(step, 0, 19) * 255 / 19);
  return level << 16 | level << 8 | level;
}

// Blits mark rectangles inside service passes: the list's room is taken once.
CDisplay::CDisplay() { dirty.reserve(kMaxDirty + 1); }
CDisplay::~CDisplay() { CloseDisplay(); }

// Needs depth to be set already. It also builds the 16-bit lookup tables that UploadDirty reads.
bool CDisplay::CreatePrimary() {
  primary = SDL_CreateRGBSurfaceWithFormat(0, kPanelWidth, kPanelHeight, SDL_BITSPERPIXEL(FormatOfDepth(depth)),
                                           FormatOfDepth(depth));
  if (primary == nullptr) return false;
  if (depth == 8) {
    std::array<uint32_t, 256> colours{};
    for (int i = 0; i < 256; ++i) colours[static_cast<size_t>(i)] = FixedPaletteColour(i);
    // Has to follow the creation of the surface, since SetPalette does nothing without one.
    SetPalette(colours);
  }
  for (int b = 0; b < 256; ++b) {
    // Widening only shifts and ORs bits, so the two bytes can be widened apart and joined later.
    // For full green, 0x07E0, the low byte gives 28 and the high byte 227, and 28 | 227 is 255.
    wideLow[static_cast<size_t>(b)] = Widen565(static_cast<uint16_t>(b));
    wideHigh[static_cast<size_t>(b)] = Widen565(static_cast<uint16_t>(b << 8));
  }
  SDL_FillRect(primary, nullptr, 0);
  MarkAllDirty();
  return true;
}

// Closes whatever was open first, so it can be called again to change depth or mode. The later
// failure paths go through CloseDisplay, which copes with a half-built display.
int CDisplay::OpenDisplay(const DisplayRequest& request) {
  CloseDisplay();
  fullScreenFlag = 0;
  const auto has = [&](int d) { return FileExists(EditionPath(request.home, d)); };

  int desktopBits = 0;
  if (!request.headless) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return -1;
    // Records that this object started the video subsystem, so that CloseDisplay gives it back
    // exactly once.
    ownsVideo = true;
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) {
      CloseDisplay();
      return -1;
    }
    desktopBits = static_cast<int>(SDL_BITSPERPIXEL(mode.format));
  }

  // Any other requested value, not just 0, leads to the automatic choice below.
  if (request.depth == 8 || request.depth == 16 || request.depth == 24) {
    depth = request.depth;
  } else if (request.headless || desktopBits == 0) {
    depth = has(24) ? 24 : has(16) ? 16 : 8;
  } else {
    depth = desktopBits == 8 ? 8 : desktopBits == 16 ? 16 : desktopBits >= 24 ? 24 : 0;
  }
  // A depth whose edition is missing runs at 8 bits, as if the screen had
  // been taken over.
  if (depth != 8 && !has(depth)) {
    depth = 8;
    fullScreenFlag = 1;
  }
  // Depth 8 is the last resort and its file is not checked above, so this path may name a file
  // that does not exist.
  editionFile = EditionPath(request.home, depth);

  if (!CreatePrimary()) {
    CloseDisplay();
    return -1;
  }

  if (request.headless) {
    scale = 1;
    // The window is never taken smaller than the panel, so the origin cannot be negative. A
    // request for 800x600 puts the panel at (80, 60). Window, renderer and texture stay null,
    // which makes the drawing methods return at once.
    logicalWidth = std::max(request.headlessWidth, kPanelWidth);
    logicalHeight = std::max(request.headlessHeight, kPanelHeight);
    origin = {(logicalWidth - kPanelWidth) / 2, (logicalHeight - kPanelHeight) / 2};
    originChanged = false;
    return 0;
  }

  int startScale = request.startScale;
  if (startScale <= 0) {
    SDL_Rect usable{0, 0, kPanelWidth, kPanelHeight};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = {0, 0, kPanelWidth, kPanelHeight};
    // A usable area of 1920x1040 allows 3 by width but (1040 - 32) / 480 = 2 by height, so the
    // scale is 2. A desktop smaller than the panel still gets 1.
    startScale = std::max(1, std::min(usable.w / kPanelWidth, (usable.h - 32) / kPanelHeight));
  }
  // SDL reads these hints when it creates the renderer and its textures, so they must be set
  // before CreateRenderer.
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
  Uint32 flags = SDL_WINDOW_RESIZABLE;
  if (request.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window = SDL_CreateWindow("Tavrin Studio", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                            kPanelWidth * startScale, kPanelHeight * startScale, flags);
  if (window == nullptr) {
    CloseDisplay();
    return -1;
  }
  SDL_SetWindowMinimumSize(window, kPanelWidth, kPanelHeight);
  CreateRenderer();
  if (renderer == nullptr || !RebuildTexture()) {
    CloseDisplay();
    return -1;
  }
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(renderer, &w, &h);
  LayOut(w, h);
  // LayOut may just have raised the flag against an origin left from an earlier opening; the first
  // layout is not reported as a move.
  originChanged = false;
  return 0;
}

// Looks for the names anywhere in the lower-cased string, since drivers add further details around
// them. An empty string, which OpenGlRendererName returns for other renderers, matches none.
bool IsProcessorRasteriser(std::string_view glRenderer) {
  std::string lower(glRenderer);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Mesa's llvmpipe and softpipe (also under zink on lavapipe), its older
  // swrast ("Software Rasterizer") and the generic software implementations.
  for (std::string_view name : {"llvmpipe", "softpipe", "software rasterizer", "swrast", "lavapipe"}) {
    if (lower.find(name) != std::string::npos) return true;
  }
  return false;
}

namespace {

// The GL_RENDERER string of the OpenGL context an OpenGL renderer has just
// made current; empty for any other renderer.
std::string OpenGlRendererName(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  // Comparing six characters also accepts SDL's opengles and opengles2 renderers.
  if (SDL_GetRendererInfo(renderer, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0) return {};
  using GetString = const unsigned char* (*)(unsigned int);
  constexpr unsigned int kGlRenderer = 0x1F01;
  auto* getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned char* name = getString != nullptr ? getString(kGlRenderer) : nullptr;
  return name != nullptr ? std::string(reinterpret_cast<const char*>(name)) : std::string();
}

}  // namespace

// Tries an accelerated renderer first and takes the software one when that fails or proves to
// rasterise on the processor. The renderer stays null if nothing opens, and OpenDisplay checks for
// that.
void CDisplay::CreateRenderer() {
  // On X11 the window's surface is the window system's own image (shared
  // memory with a local server), so a software renderer's changed
  // rectangles go to the server alone; left to itself SDL would back that
  // surface with an OpenGL texture and swap the whole window on every
  // update. Other video drivers keep SDL's choice (Wayland's has no surface
  // of its own).
  const char* video = SDL_GetCurrentVideoDriver();
  const bool nativeSurface = video != nullptr && std::strcmp(video, "x11") == 0;
  if (nativeSurface) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // Never SDL_RENDERER_PRESENTVSYNC: the song's service runs on this thread.
  renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
  rendererChoice.clear();
  // An OpenGL renderer that rasterises on the processor (Xvfb, a desktop
  // without a GPU driver) scales and swaps the whole window every frame;
  // the software renderer draws the same nearest-neighbour pixels and shows
  // only what changed. SDL_RENDER_DRIVER, when set, keeps its renderer.
  if (renderer != nullptr && nativeSurface && SDL_GetHint(SDL_HINT_RENDER_DRIVER) == nullptr) {
    const std::string glName = OpenGlRendererName(renderer);
    if (IsProcessorRasteriser(glName)) {
      // SDL allows one renderer per window, so the old one must go before the next is created.
      // glName is a copy and outlives the context it came from.
      SDL_DestroyRenderer(renderer);
      renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
      // Where the window's surface does not open, OpenGL again.
      if (renderer != nullptr) {
        rendererChoice = "OpenGL rasterises on the processor: " + glName;
      } else {
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
      }
    }
  }
  if (renderer == nullptr) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  SDL_RendererInfo info{};
  // Asks the renderer that really opened, because several paths above, and the driver hint, can
  // lead to the software one.
  surfacePresents = renderer != nullptr && SDL_GetRendererInfo(renderer, &info) == 0 &&
                    std::strcmp(info.name, "software") == 0;
  shownRects.reserve(kMaxDirty);
}

// Frees the texture before its renderer and the renderer before its window. Each pointer is
// cleared, so a second call, or one after a partly failed opening, frees nothing twice.
void CDisplay::CloseDisplay() {
  if (texture != nullptr) SDL_DestroyTexture(texture);
  texture = nullptr;
  if (renderer != nullptr) SDL_DestroyRenderer(renderer);
  renderer = nullptr;
  if (window != nullptr) SDL_DestroyWindow(window);
  window = nullptr;
  if (primary != nullptr) SDL_FreeSurface(primary);
  primary = nullptr;
  if (ownsVideo) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  ownsVideo = false;
  dirty.clear();
}

void CDisplay::LayOut(int pixelWidth, int pixelHeight) {
  // A window of 1500x1000 gives scale 2, a logical size of 750x500 and the origin (55, 10). A
  // window smaller than the panel keeps scale 1 and origin 0, so the right and bottom edges are
  // cut off.
  scale = std::max(1, std::min(pixelWidth / kPanelWidth, pixelHeight / kPanelHeight));
  logicalWidth = std::max(pixelWidth / scale, 1);
  logicalHeight = std::max(pixelHeight / scale, 1);
  const SDL_Point next{logicalWidth > kPanelWidth ? (logicalWidth - kPanelWidth) / 2 : 0,
                       logicalHeight > kPanelHeight ? (logicalHeight - kPanelHeight) / 2 : 0};
  // The flag is only raised here, never lowered, so a move is not lost when another layout follows
  // before TakeOriginChanged is called.
  if (next.x != origin.x || next.y != origin.y) originChanged = true;
  origin = next;
  frameWanted = true;
  wholeFrameNext = true;
}

// The result still counts from the window's corner, not the panel's: at scale 2 with the origin at
// x = 55, window pixel 111 gives 55, which is panel column 0.
SDL_Point CDisplay::WindowToPanelSpace(int windowPixelX, int windowPixelY) const {
  return {FloorDiv(windowPixelX, scale), FloorDiv(windowPixelY, scale)};
}

bool CDisplay::TakeOriginChanged() {
  const bool changed = originChanged;
  originChanged = false;
  return changed;
}

SDL_Surface* CDisplay::CreatePictureSurface(int width, int height) const {
  if (primary == nullptr || width <= 0 || height <= 0) return nullptr;
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, width, height, primary->format->BitsPerPixel,
                                                  primary->format->format);
  // The palette is shared, not copied, so a later SetPalette reaches each picture made here
  // without touching its pixels.
  if (s != nullptr && depth == 8) SDL_SetSurfacePalette(s, primary->format->palette);
  return s;
}

// A source in another format is ignored, because the rows are copied as raw bytes without
// conversion.
void CDisplay::BlitToPrimary(SDL_Surface* source, int windowX, int windowY) {
  if (primary == nullptr || source == nullptr || source->format->format != primary->format->format) return;
  // Runs before the clipping, so it is called even for a blit that turns out to lie wholly outside
  // the panel.
  if (blitHook) blitHook();
  int dx = windowX - origin.x, dy = windowY - origin.y;
  int sx = 0, sy = 0, w = source->w, h = source->h;
  // With the origin at x = 55, a blit to window x = 50 has dx = -5: it skips five source columns,
  // gets five narrower and starts at column 0.
  if (dx < 0) sx = -dx, w += dx, dx = 0;
  if (dy < 0) sy = -dy, h += dy, dy = 0;
  w = std::min(w, primary->w - dx);
  h = std::min(h, primary->h - dy);
  if (w <= 0 || h <= 0) return;
  const int bpp = primary->format->BytesPerPixel;
  const auto* from = static_cast<const uint8_t*>(source->pixels) + sy * source->pitch + sx * bpp;
  auto* to = static_cast<uint8_t*>(primary->pixels) + dy * primary->pitch + dx * bpp;
  // Goes row by row because the two surfaces can have different pitches.
  for (int row = 0; row < h; ++row) {
    std::memcpy(to, from, static_cast<size_t>(w) * static_cast<size_t>(bpp));
    from += source->pitch;
    to += primary->pitch;
  }
  MarkDirty({dx, dy, w, h});
}

void CDisplay::ClearWindow() {
  if (primary == nullptr) return;
  SDL_FillRect(primary, nullptr, 0);
  MarkAllDirty();
}

void CDisplay::SetPalette(const std::array<uint32_t, 256>& colours) {
  if (primary == nullptr || depth != 8) return;
  std::array<SDL_Color, 256> sdl{};
  for (size_t i = 0; i < 256; ++i) {
    sdl[i] = {static_cast<Uint8>(colours[i] >> 16), static_cast<Uint8>(colours[i] >> 8),
              static_cast<Uint8>(colours[i]), 255};
  }
  SDL_SetPaletteColors(primary->format->palette, sdl.data(), 0, 256);
  // UploadDirty and PrimaryPixelRgb read this copy, not SDL's palette, so the two must be set
  // together. The stored indexes do not change, yet their colours do, hence the whole panel is
  // marked.
  paletteRgb = colours;
  MarkAllDirty();
}

uint32_t CDisplay::PrimaryPixelRgb(int px, int py) const {
  // A point outside the panel reads as 0, the same as a black pixel.
  if (primary == nullptr || px < 0 || py < 0 || px >= primary->w || py >= primary->h) return 0;
  const auto* row = static_cast<const uint8_t*>(primary->pixels) + py * primary->pitch;
  switch (depth) {
    case 8: return paletteRgb[row[px]];
    case 16: {
      uint16_t p;
      std::memcpy(&p, row + px * 2, 2);
      return Widen565(p);
    }
    default: {
      uint32_t p;
      std::memcpy(&p, row + px * 4, 4);
      return p & 0xFFFFFF;
    }
  }
}

void CDisplay::MarkDirty(const SDL_Rect& rect) {
  SDL_Rect r = rect;
  if (r.w <= 0 || r.h <= 0) return;
  // Fold every overlapping rectangle into this one until none overlaps.
  for (bool merged = true; merged;) {
    merged = false;
    for (size_t i = 0; i < dirty.size(); ++i) {
      if (Overlaps(dirty[i], r)) {
        r = Union(dirty[i], r);
        dirty.erase(dirty.begin() + static_cast<std::ptrdiff_t>(i));
        merged = true;
        break;
      }
    }
  }
  dirty.push_back(r);
  // The list holds one entry over the limit for a moment, which is why the constructor reserves
  // kMaxDirty + 1.
  if (dirty.size() > kMaxDirty) {
    SDL_Rect all = dirty.front();
    for (const SDL_Rect& d : dirty) all = Union(all, d);
    dirty.assign(1, all);
  }
}

void CDisplay::MarkAllDirty() { dirty.assign(1, SDL_Rect{0, 0, kPanelWidth, kPanelHeight}); }

void CDisplay::UploadDirty() {
  if (texture == nullptr || primary == nullptr) return;
  for (const SDL_Rect& r : dirty) {
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture, &r, &pixels, &pitch) != 0) continue;
    const auto* from = static_cast<const uint8_t*>(primary->pixels) + r.y * primary->pitch;
    // The locked memory starts at the rectangle's own corner, so only the source side is offset by
    // r.x and r.y. SDL does not promise the old contents there, so each pixel of the rectangle is
    // written.
    auto* to = static_cast<uint8_t*>(pixels);
    for (int row = 0; row < r.h; ++row) {
      auto* out = reinterpret_cast<uint32_t*>(to);
      if (depth == 8) {
        const uint8_t* in = from + r.x;
        for (int i = 0; i < r.w; ++i) out[i] = paletteRgb[in[i]];
      } else if (depth == 16) {
        // Each widened channel is an OR of a part from either byte.
        const uint8_t* in = from + r.x * 2;
        for (int i = 0; i < r.w; ++i) out[i] = wideLow[in[2 * i]] | wideHigh[in[2 * i + 1]];
      } else {
        // At 24 bits the primary and the texture share one format, so the row is copied as it is.
        std::memcpy(out, from + r.x * 4, static_cast<size_t>(r.w) * 4);
      }
      from += primary->pitch;
      to += pitch;
    }
    SDL_UnlockTexture(texture);
    stats.uploadedPixels += static_cast<uint64_t>(r.w) * static_cast<uint64_t>(r.h);
  }
  dirty.clear();
}

void CDisplay::DrawPanel(bool overlay) {
  if (renderer == nullptr) return;
  // Read before the next line overwrites wholeFrameNext. After an overlay frame the following one
  // is whole again, and only the one after that may be partial.
  partialFrame = surfacePresents && !overlay && !wholeFrameNext;
  // A frame with an overlay is followed by a whole one, which removes it.
  wholeFrameNext = overlay;
  if (partialFrame) {
    // The window rectangles must be worked out before UploadDirty, which empties the dirty list.
    shownRects.clear();
    const SDL_Rect panel{0, 0, kPanelWidth, kPanelHeight};
    for (const SDL_Rect& r : dirty) {
      SDL_Rect inside{};
      if (!SDL_IntersectRect(&r, &panel, &inside)) continue;
      shownRects.push_back(SDL_Rect{(origin.x + inside.x) * scale, (origin.y + inside.y) * scale,
                                    inside.w * scale, inside.h * scale});
    }
    UploadDirty();
    for (const SDL_Rect& to : shownRects) {
      // Undoes the mapping above exactly, since each value is a multiple of the scale. At scale 2
      // and origin (55, 10), the panel rectangle {5,5,10,10} becomes {120,30,20,20}, and 120 / 2 -
      // 55 is 5 again.
      const SDL_Rect from{to.x / scale - origin.x, to.y / scale - origin.y, to.w / scale, to.h / scale};
      SDL_RenderCopy(renderer, texture, &from, &to);
    }
    return;
  }
  UploadDirty();
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  const SDL_Rect to{origin.x * scale, origin.y * scale, kPanelWidth * scale, kPanelHeight * scale};
  SDL_RenderCopy(renderer, texture, nullptr, &to);
}

// Relies on partialFrame and shownRects as the preceding DrawPanel left them. With nothing
// changed, a partial frame sends nothing to the window but still counts as a present.
void CDisplay::FinishFrame() {
  if (renderer == nullptr) return;
  if (partialFrame) {
    // The software renderer has drawn into the window's surface; only the
    // changed rectangles go to the window system.
    SDL_RenderFlush(renderer);
    if (!shownRects.empty()) {
      SDL_UpdateWindowSurfaceRects(window, shownRects.data(), static_cast<int>(shownRects.size()));
    }
    ++stats.partialPresents;
    for (const SDL_Rect& r : shownRects) {
      stats.shownPixels += static_cast<uint64_t>(r.w) * static_cast<uint64_t>(r.h);
    }
  } else {
    SDL_RenderPresent(renderer);
  }
  partialFrame = false;
  ++stats.presents;
  frameWanted = false;
}

void CDisplay::Present() {
  DrawPanel(false);
  FinishFrame();
}

// The primary keeps the pixels, so a lost texture can be refilled from it. A new texture has no
// defined contents, hence the full dirty mark.
bool CDisplay::RebuildTexture() {
  if (renderer == nullptr) return false;
  if (texture != nullptr) SDL_DestroyTexture(texture);
  texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, kPanelWidth,
                              kPanelHeight);
  if (texture == nullptr) return false;
  SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
  ++stats.textureBuilds;
  MarkAllDirty();
  frameWanted = true;
  wholeFrameNext = true;
  return true;
}

void CDisplay::ToggleFullscreen() {
  if (window == nullptr) return;
  SDL_SetWindowFullscreen(window, IsFullscreen() ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  int w = 0, h = 0;
  // Lays out at once, so the scale and origin are right without waiting for the resize event.
  if (renderer != nullptr && SDL_GetRendererOutputSize(renderer, &w, &h) == 0) LayOut(w, h);
}

bool CDisplay::IsFullscreen() const {
  // The SDL flag is made of two bits, so the test is also true for a window in ordinary full
  // screen.
  return window != nullptr && (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
}

bool CDisplay::HandleEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || event.window.event == SDL_WINDOWEVENT_EXPOSED) {
        // Set here as well as in LayOut, so an exposed window is fully redrawn even when its size
        // cannot be read.
        wholeFrameNext = true;
        int w = 0, h = 0;
        if (renderer != nullptr && SDL_GetRendererOutputSize(renderer, &w, &h) == 0) LayOut(w, h);
        return true;
      }
      return false;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      RebuildTexture();
      return true;
    case SDL_KEYDOWN:
      // Ignoring key repeats keeps a held F11 from switching back and forth.
      if (event.key.keysym.sym == SDLK_F11 && event.key.repeat == 0) {
        ToggleFullscreen();
        return true;
      }
      return false;
    default:
      return false;
  }
}

// The first picture that fails to restore ends the work with 0, before the palette is applied.
// Pictures whose Entry is 0 are skipped.
int CDisplay::RestoreDisplay(std::span<CGraphicDD> pictures, bool picturesLoaded) {
  if (primary == nullptr) return 0;
  if (renderer != nullptr && !RebuildTexture()) return 0;
  if (!picturesLoaded) return 0;
  const CGraphicDD* withPalette = nullptr;
  for (CGraphicDD& picture : pictures) {
    if (picture.Entry() == 0) continue;
    if (!picture.Restore(origin.x, origin.y)) return 0;
    // If several pictures carry a palette, the last one wins. It is applied once, after all the
    // pictures are restored.
    if (picture.HasPalette()) withPalette = &picture;
  }
  if (depth == 8 && withPalette != nullptr) SetPalette(withPalette->PaletteColours());
  MarkAllDirty();
  return 1;
}

}  // namespace tavrin::panel
