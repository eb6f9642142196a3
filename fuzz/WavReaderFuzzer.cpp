// Feeds arbitrary bytes to the reading of a sound file into a sample, on
// memory, through the same code as a file: the canonical WAV check, the
// decoder and the conversion into its scratch file with its read-back. Whatever
// the bytes, the result is one of the four codes; a loaded sample's PCM
// lies inside its block; a failure holds no block; the pool gets every
// byte back and the WAV folder is left empty.

#include "FuzzSupport.h"
#include "core/VGlobal.h"
#include "core/WavSample.h"
#include "platform/Log.h"
#include "platform/testing/ScriptedHostUi.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using namespace tavrin;

void DropLine(std::string_view) {}

struct Setting {
  Setting() {
    platform::SetHost(&ui);
    platform::SetLogSink(DropLine);
    Check(pool.ReserveMemoryPool(16 << 20));
    std::string pattern = (std::filesystem::temp_directory_path() / "wav-fuzz-XXXXXX").string();
    Check(mkdtemp(pattern.data()) != nullptr);
    folder = pattern;
  }
  platform::CScriptedHostUi ui;
  core::CVGlobal pool;
  std::string folder;
};

Setting& TheSetting() {
  static Setting* setting = new Setting;
  return *setting;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setting& setting = TheSetting();
  setting.ui.messages.clear();
  core::CPoolScope scope(setting.pool);
  uint32_t freeBefore = setting.pool.FreeBytes();
  {
    core::CWavSample sample;
    uint16_t result = sample.LoadWavData(data, size, "fuzz.wav", setting.folder);
    Check(result == core::kWavLoaded || result == core::kWavBadData ||
          result == core::kWavNotFound || result == core::kWavNoRoom);
    if (result == core::kWavLoaded) {
      Check(sample.DataBlock() != nullptr && sample.hasData == 1);
      Check(sample.PcmOffset() == core::CSample::kWavPcmOffset);
      Check(sample.PcmOffset() + uint64_t{sample.PcmLength()} <= sample.BlockSize());
      Check(sample.HeaderU32(core::CSample::kBitsOffset) == 16);
      Check(sample.HeaderU32(core::CSample::kChannelsOffset) == 1);
      Check(sample.baseRate >= 44100);
      // Touch every PCM byte, so a block shorter than it says shows.
      volatile uint8_t sum = 0;
      for (uint32_t i = 0; i < sample.PcmLength(); ++i) sum = sum + sample.GetPcmAddress()[i];
    } else {
      Check(sample.DataBlock() == nullptr && !sample.reason.empty());
    }
  }
  Check(setting.pool.FreeBytes() == freeBefore);
  Check(std::filesystem::is_empty(setting.folder));
  return 0;
}
