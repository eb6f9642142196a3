// mkgraphics DRIVERS [--preview DIR]: draws every panel picture and writes
// the three editions of the graphics data into the folder DRIVERS
// (tavrin.mdf at 8 bits, tavrin16.mdf at 16, tavrin24.mdf at 24). With
// --preview it also composes each screen from each edition into PNG files
// in DIR, to look at.
// mkgraphics --icons DIR: draws the program's icon into DIR as the icon
// theme lays it out (scalable/apps, SxS/apps) and as the window's icon.
#include "Artwork.h"
#include "Editions.h"
#include "Icon.h"
#include "Layout.h"
#include "Preview.h"
#include "core/Exceptions.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

namespace {

}  // namespace

int main(int argc, char** argv) {
  using namespace tavrin::graphics;
  if (argc == 3 && std::string(argv[1]) == "--icons") {
    if (WriteIcons(argv[2])) return 0;
    std::fprintf(stderr, "mkgraphics: cannot write the icons into %s\n", argv[2]);
    return 1;
  }
  std::string out, preview;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--preview" && i + 1 < argc) {
      preview = argv[++i];
    } else if (out.empty() && arg.rfind("--", 0) != 0) {
      out = arg;
    } else {
      out.clear();
      break;
    }
  }
  if (out.empty()) {
    std::fprintf(stderr, "usage: mkgraphics DRIVERS [--preview DIR] | --icons DIR\n");
    return 2;
  }
  try {
    const auto start = std::chrono::steady_clock::now();
    std::error_code error;
    std::filesystem::create_directories(out, error);
    if (!preview.empty()) std::filesystem::create_directories(preview, error);

    CArtwork artwork;
    const std::vector<CImage> images = artwork.RenderAll();
    std::vector<const CImage*> all;
    for (const CImage& image : images) all.push_back(&image);
    const CPalette palette = CPalette::Build(all, CArtwork::ExactColours());

    const std::vector<CPicture>& table = PictureTable();
    for (const CEdition& edition : kEditions) {
      const std::string path = out + "/" + edition.file;
      try {
        WriteEdition(path, edition.depth, table, images, palette);
      } catch (const tavrin::core::CException&) {
        std::fprintf(stderr, "mkgraphics: cannot write %s\n", path.c_str());
        return 1;
      }
      if (!preview.empty() && !WritePreviews(path, preview, std::to_string(edition.depth) + "_")) {
        std::fprintf(stderr, "mkgraphics: cannot write the previews into %s\n", preview.c_str());
        return 1;
      }
    }
    if (!preview.empty()) {
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::printf("mkgraphics: %zu entries in three editions, %.2f s\n", table.size(), seconds);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mkgraphics: %s\n", e.what());
    return 1;
  }
  return 0;
}
