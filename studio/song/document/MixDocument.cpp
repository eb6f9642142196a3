#include "song/document/MixDocument.h"

#include "platform/Paths.h"

namespace tavrin::song {

CMixDocument::CMixDocument(const CPreferences& globalPreferences) : preferences(globalPreferences) {
  parameterBlock.ApplySongDefaults();
}

void CMixDocument::SetMixDirectoryFrom(const std::string& path) {
  mixDirectory = platform::PathFolder(path);
}

void CMixDocument::SetNameFromPath(const std::string& path) {
  const std::string fileName = platform::PathFileName(path);
  size_t stop = fileName.find_last_of('.');
  mixName = stop == std::string::npos ? fileName : fileName.substr(0, stop);
}

void CMixDocument::PrepareRead(const std::string& directory, std::optional<float> tempo,
                               std::optional<int16_t> key) {
  openDirectory = directory;
  loadTempo = tempo;
  loadKey = key;
  loaded = 0;
}

}  // namespace tavrin::song
