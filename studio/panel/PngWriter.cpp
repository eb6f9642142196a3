/*
 * Encodes 0xRRGGBB pixels as a PNG in memory, then hands the finished bytes to a disk file that
 * replaces the target. WritePng checks the dimensions and unpacks the colours, and WriteRows
 * drives libpng over a memory stream. The disk file is opened only after encoding and closing the
 * stream have both succeeded, so an encoding failure never touches path.
 */
#include "panel/PngWriter.h"

#include <png.h>

#include "core/DiskFile.h"
#include "core/Exceptions.h"
#include "core/WriteFailure.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace tavrin::panel {

namespace {

// libpng reports errors by a long jump out of the failing call; this
// function keeps no object that needs a destructor across it.
bool WriteRows(std::FILE* file, int width, int height, const std::vector<uint8_t>& rgb) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  // setjmp gives 0 on the first pass; a later libpng error in this function lands here again with
  // a nonzero value, so one branch cleans up for both cases. The destroy call accepts a null info.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int row = 0; row < height; ++row) {
    // With width 640, row 2 starts at byte 2 * 640 * 3 = 3840.
    png_write_row(png, rgb.data() + static_cast<size_t>(row) * static_cast<size_t>(width) * 3);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool WritePng(const std::string& path, int width, int height, const std::vector<uint32_t>& pixels,
              std::string* reason) {
  if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
    return false;
  }
  std::vector<uint8_t> rgb(pixels.size() * 3);
  for (size_t i = 0; i < pixels.size(); ++i) {
    // 0x123456 becomes the bytes 0x12, 0x34, 0x56; the casts drop the higher bits.
    rgb[i * 3 + 0] = static_cast<uint8_t>(pixels[i] >> 16);
    rgb[i * 3 + 1] = static_cast<uint8_t>(pixels[i] >> 8);
    rgb[i * 3 + 2] = static_cast<uint8_t>(pixels[i]);
  }
  // Encoded in memory, then written beside path and put in its place.
  char* encoded = nullptr;
  size_t encodedBytes = 0;
  std::FILE* memory = ::open_memstream(&encoded, &encodedBytes);
  if (memory == nullptr) return false;
  const bool written = WriteRows(memory, width, height, rgb);
  // Closing flushes the stream and settles encoded and encodedBytes, so the buffer gets its owner
  // only afterwards. It is then freed on every path, a failed encode included.
  const bool closed = std::fclose(memory) == 0;
  std::unique_ptr<char, decltype(&std::free)> owned(encoded, &std::free);
  if (!written || !closed) return false;
  try {
    core::CDiskFile file(path, core::CDiskFile::Mode::Replace);
    file.Write(owned.get(), encodedBytes);
    file.Commit();
  } catch (const core::CFileException& failure) {
    if (reason != nullptr) *reason = core::WriteFailureText(failure.cause);
    return false;
  }
  return true;
}

}  // namespace tavrin::panel
