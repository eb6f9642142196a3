/*
 * Turns an archive entry into a surface of the display's depth and copies it into the display's
 * primary. Create ties a picture to an entry, Load decodes the pixels and may set the palette, and
 * Draw or DrawAt blits them; before a successful Load, drawing does nothing. The destination
 * rectangle, in window coordinates, is shared by drawing and hit testing, so it must be renewed
 * when the panel origin moves. The archive and display are borrowed pointers, while the surface is
 * owned.
 */
#include "panel/GraphicDD.h"

#include "panel/Display.h"
#include "panel/GraphicsArchive.h"

#include <cstring>

namespace tavrin::panel {

CGraphicDD::~CGraphicDD() {
  if (surface != nullptr) SDL_FreeSurface(surface);
}

void CGraphicDD::Create(CGraphicsArchive* fromArchive, CDisplay* onDisplay, int entryNumber, bool inVideoMemory,
                        bool locked) {
  // Must run before the new values are stored, because it releases the old entry through the old
  // archive.
  Release();
  archive = fromArchive;
  display = onDisplay;
  entry = entryNumber;
  videoMemory = inVideoMemory;
  pageLock = locked;
  name.clear();
  x = y = width = height = 0;
  sourceRect = destRect = SDL_Rect{0, 0, 0, 0};
  if (archive != nullptr && entry != 0) {
    name = archive->EntryName(entry);
    const CGraphicsArchive::Position at = archive->EntryPosition(entry);
    x = at.x;
    y = at.y;
  }
}

bool CGraphicDD::CopyPixels() {
  const uint8_t* data = archive->EntryData(entry);
  if (data == nullptr) return false;
  EntryBitmap bitmap;
  if (!ReadEntryBitmap(data, archive->EntrySize(entry), bitmap)) return false;
  if (bitmap.bitsPerPixel != display->Depth()) return false;
  // A surface of the right size is filled again in place, so a reload normally keeps the same
  // pointer.
  if (surface != nullptr && (surface->w != bitmap.width || surface->h != bitmap.height)) {
    SDL_FreeSurface(surface);
    surface = nullptr;
  }
  if (surface == nullptr) surface = display->CreatePictureSurface(bitmap.width, bitmap.height);
  if (surface == nullptr) return false;
  width = bitmap.width;
  height = bitmap.height;

  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  auto* to = static_cast<uint8_t*>(surface->pixels);
  for (int32_t row = 0; row < height; ++row) {
    // Rows are stored bottom-up: the surface's top row is the last stored.
    const uint8_t* from = bitmap.pixels + size_t(height - 1 - row) * bitmap.rowBytes;
    // For a height of 3, surface row 0 takes stored row 2 and row 2 takes stored row 0.
    uint8_t* out = to + size_t(row) * size_t(surface->pitch);
    switch (bitmap.bitsPerPixel) {
      case 8: std::memcpy(out, from, size_t(width)); break;
      case 16: std::memcpy(out, from, size_t(width) * 2); break;
      default: {
        auto* pixel = reinterpret_cast<uint32_t*>(out);
        for (int32_t i = 0; i < width; ++i) {
          const uint8_t* bgr = from + size_t(i) * 3;
          pixel[i] = uint32_t{bgr[2]} << 16 | uint32_t{bgr[1]} << 8 | bgr[0];
        }
      }
    }
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  return true;
}

bool CGraphicDD::BuildPalette() {
  hasPalette = false;
  const uint8_t* data = archive->EntryData(entry);
  EntryBitmap bitmap;
  if (data == nullptr || !ReadEntryBitmap(data, archive->EntrySize(entry), bitmap)) return false;
  // Four-byte colour entries go with info headers of 40 bytes or more; the old 12-byte header uses
  // three-byte ones.
  if (bitmap.infoHeaderBytes < 40 || bitmap.bitsPerPixel > 8 || bitmap.colourTable == nullptr) return false;
  // The fill covers all 256 entries first, so a colour table that ends early leaves defined
  // colours in the rest.
  for (int i = 0; i < 256; ++i) palette[size_t(i)] = FixedPaletteColour(i);
  for (uint32_t i = kFixedLowColours; i < kFirstFixedHighColour && i < bitmap.colourCount; ++i) {
    const uint8_t* c = bitmap.colourTable + i * 4;
    palette[i] = uint32_t{c[2]} << 16 | uint32_t{c[1]} << 8 | c[0];
  }
  hasPalette = true;
  return true;
}

SDL_Surface* CGraphicDD::Load(int x0, int y0, bool withPalette) {
  if (entry == 0 || archive == nullptr || display == nullptr) return nullptr;
  if (!CopyPixels()) return nullptr;
  sourceRect = {0, 0, width, height};
  destRect = {x0 + x, y0 + y, width, height};
  if (withPalette && display->Depth() == 8) {
    // A palette that cannot be built does not fail the load; the picture is returned and the
    // display keeps its current palette.
    if (BuildPalette()) ApplyPalette();
  } else {
    hasPalette = false;
  }
  return surface;
}

// Leaves the palette and its flag from Load alone, which RestoreDisplay relies on to find the
// palette picture. An empty picture counts as restored.
bool CGraphicDD::Restore(int x0, int y0) {
  if (entry == 0) return true;
  if (archive == nullptr || display == nullptr || !CopyPixels()) return false;
  sourceRect = {0, 0, width, height};
  destRect = {x0 + x, y0 + y, width, height};
  return true;
}

void CGraphicDD::Draw(int x0, int y0) {
  if (surface == nullptr || display == nullptr) return;
  destRect = {x0 + x, y0 + y, width, height};
  display->BlitToPrimary(surface, destRect.x, destRect.y);
}

void CGraphicDD::DrawAt(int windowX, int windowY) {
  if (surface == nullptr || display == nullptr) return;
  display->BlitToPrimary(surface, windowX, windowY);
}

// An empty rectangle, as Create leaves it, is never hit. With left edge 100 and width 20, columns
// 100 to 119 count.
bool CGraphicDD::Hit(int px, int py) const {
  return px >= destRect.x && px < destRect.x + destRect.w && py >= destRect.y && py < destRect.y + destRect.h;
}

void CGraphicDD::ApplyPalette() {
  if (hasPalette && display != nullptr) display->SetPalette(palette);
}

// Keeps the archive, display and entry, so Load can build the picture again.
void CGraphicDD::Release() {
  if (archive != nullptr && entry != 0) archive->ReleaseEntryData(entry);
  if (surface != nullptr) SDL_FreeSurface(surface);
  surface = nullptr;
  hasPalette = false;
}

}  // namespace tavrin::panel
