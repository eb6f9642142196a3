// Locating the track files a mix names.
#include "song/Song.h"

#include <fstream>
#include <string>

namespace tavrin::song {

namespace {

bool Readable(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return file.good();
}

}  // namespace

bool CSong::FindTrackFile(const std::string& stored, std::string& found) {
  found.clear();
  if (stored.empty()) return false;
  if (Readable(stored)) {
    found = stored;
    return true;
  }
  // Retries with backslashes turned into slashes, so `drums\kick.wav` is looked up as
  // `drums/kick.wav`. The stored name goes first because a backslash is a legal character in a
  // POSIX file name.
  std::string converted = stored;
  for (char& c : converted) {
    if (c == '\\') c = '/';
  }
  if (converted != stored && Readable(converted)) {
    found = converted;
    return true;
  }
  return false;
}

}  // namespace tavrin::song
