// One panel picture: an archive entry, its place on the panel and a surface
// in the display's format holding its pixels, drawn by copying into the
// primary surface. Main thread only.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <string>

namespace tavrin::panel {

class CGraphicsArchive;
class CDisplay;

class CGraphicDD {
 public:
  CGraphicDD() = default;
  // Frees the surface only: the archive may already be gone.
  ~CGraphicDD();
  CGraphicDD(const CGraphicDD&) = delete;
  CGraphicDD& operator=(const CGraphicDD&) = delete;

  // Takes the entry's name and panel position from the archive; no surface
  // yet. `entry` 0 makes a picture that never loads. The video-memory and
  // page-lock flags are kept (surfaces live in system memory here; they
  // only say what the panel asked for).
  void Create(CGraphicsArchive* archive, CDisplay* display, int entry, bool videoMemory,
              bool pageLock);

  // Builds the surface if needed and copies the entry's pixels into it, the
  // bitmap's bottom row to the surface's top row: 8 and 16 bits copied as
  // they are, 24-bit blue-green-red rows widened to 32-bit pixels. The
  // destination rectangle becomes (x0 + x, y0 + y, width, height). With
  // `withPalette` (8 bits) also builds the panel palette from the entry's
  // colour table and applies it. Returns the surface, or null when there is
  // no entry, its bytes cannot be read, its bitmap is malformed or its
  // depth is not the display's.
  SDL_Surface* Load(int x0, int y0, bool withPalette);
  // Reloads the pixels into the surface (a lost surface is rebuilt).
  bool Restore(int x0, int y0);
  // Copies the whole picture into the primary at (x0 + x, y0 + y) in window
  // coordinates and makes that the destination rectangle. Does nothing
  // without a surface.
  void Draw(int x0, int y0);
  // Copies it with its top-left at a window point of the caller's choice
  // (the font's glyphs follow the pen); the destination rectangle stays.
  void DrawAt(int windowX, int windowY);
  // Whether window point (x, y) lies in the destination rectangle: left and
  // top inclusive, right and bottom exclusive.
  bool Hit(int x, int y) const;

  // 8 bits: sets the display's palette from this picture's panel palette
  // again (entries 0-9 and 246-255 stay the display's fixed colours).
  void ApplyPalette();
  bool HasPalette() const { return hasPalette; }
  // Frees the cached entry bytes, the palette and the surface.
  void Release();

  int Entry() const { return entry; }
  const std::string& Name() const { return name; }
  int X() const { return x; }
  int Y() const { return y; }
  int Width() const { return width; }
  int Height() const { return height; }
  const SDL_Rect& SourceRect() const { return sourceRect; }
  const SDL_Rect& DestRect() const { return destRect; }
  SDL_Surface* Surface() const { return surface; }
  bool VideoMemory() const { return videoMemory; }
  bool PageLock() const { return pageLock; }
  // The 256 colours (0xRRGGBB) the display uses with this picture's palette.
  const std::array<uint32_t, 256>& PaletteColours() const { return palette; }

 private:
  bool CopyPixels();
  bool BuildPalette();

  int entry = 0;
  std::string name;
  CGraphicsArchive* archive = nullptr;
  CDisplay* display = nullptr;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  SDL_Rect sourceRect{0, 0, 0, 0};
  SDL_Rect destRect{0, 0, 0, 0};
  SDL_Surface* surface = nullptr;
  bool videoMemory = false;
  bool pageLock = false;
  bool hasPalette = false;
  std::array<uint32_t, 256> palette{};
};

}  // namespace tavrin::panel
