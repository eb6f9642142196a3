// Feeds arbitrary bytes to the graphics data reader as a whole file, read
// from memory: the directory, then every entry's bytes and bitmap headers,
// and every entry whose bitmap reads is loaded into a picture surface of a
// headless display of each depth (it loads where the depths agree, with
// the palette at 8 bits) and drawn. Every reported row must lie inside the entry's bytes.
// The first input byte, masked to 0 or 1, picks a legacy picture record
// (the older song file's) instead, read through the core archive.

#include "FuzzSupport.h"
#include "core/Graphic.h"
#include "core/MemFile.h"
#include "panel/Display.h"
#include "panel/GraphicDD.h"
#include "panel/GraphicsArchive.h"
#include "platform/testing/ScriptedHostUi.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

using namespace tavrin;

platform::CScriptedHostUi& Host() {
  static platform::CScriptedHostUi* host = [] {
    auto* made = new platform::CScriptedHostUi;
    platform::SetHost(made);
    return made;
  }();
  return *host;
}

// A program home whose drivers folder has a (empty) file of every edition,
// so a headless display opens at each depth.
const std::string& Home() {
  static const std::string home = [] {
    char folder[] = "/tmp/graphics-fuzz-XXXXXX";
    Check(mkdtemp(folder) != nullptr);
    const std::filesystem::path drivers = std::filesystem::path(folder) / "drivers";
    std::filesystem::create_directories(drivers);
    for (const char* name : {"tavrin.mdf", "tavrin16.mdf", "tavrin24.mdf"}) std::ofstream(drivers / name).put('\0');
    return std::string(folder);
  }();
  return home;
}

void ReadArchive(const uint8_t* data, size_t size) {
  panel::CGraphicsArchive archive;
  archive.OpenArchive(std::make_unique<core::CMemFile>(data, static_cast<uint32_t>(size)), "fuzz.mdf");
  if (!archive.ReadDirectory()) {
    Check(!archive.IsOpen());
    return;
  }
  const int count = static_cast<int>(std::min<uint32_t>(archive.EntryCount(), 64));
  for (int depth : {8, 16, 24}) {
    panel::CDisplay display;
    panel::DisplayRequest request;
    request.headless = true;
    request.depth = depth;
    request.home = Home();
    Check(display.OpenDisplay(request) == 0 && display.Depth() == depth);
    for (int k = 1; k <= count; ++k) {
      const uint8_t* bytes = archive.EntryData(k);
      if (bytes == nullptr) continue;
      Check(archive.EntryData(k) == bytes);
      panel::EntryBitmap bitmap;
      if (!panel::ReadEntryBitmap(bytes, archive.EntrySize(k), bitmap)) continue;
      const uint8_t* end = bytes + archive.EntrySize(k);
      Check(bitmap.pixels + uint64_t(bitmap.rowBytes) * uint64_t(bitmap.height) <= end);
      Check(bitmap.colourTable == nullptr || bitmap.colourTable + bitmap.colourCount * 4 <= end);
      if (uint64_t(bitmap.width) * uint64_t(bitmap.height) > (1u << 22)) continue;
      panel::CGraphicDD picture;
      picture.Create(&archive, &display, k, false, true);
      if (picture.Load(0, 0, true) != nullptr) picture.Draw(0, 0);
      picture.Release();
    }
  }
}

void ReadLegacy(const uint8_t* data, size_t size) {
  core::CMemFile file(data, static_cast<uint32_t>(size));
  try {
    core::CArchive archive(file, core::CArchive::load);
    while (archive.BytesLeft() > 0) {
      core::CGraphic picture;
      picture.Serialize(archive);
      if (!picture.IsValid()) break;
      Check(picture.Palette().size() == picture.ColourCount());
      Check(picture.Bits().size() + 14 <= size);
    }
  } catch (const core::CException&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Host().messages.clear();
  if (size == 0) return 0;
  if ((data[0] & 0x7F) <= 1) {
    ReadLegacy(data + 1, size - 1);
  } else {
    ReadArchive(data + 1, size - 1);
  }
  return 0;
}
