// Feeds arbitrary bytes to the track-file reader as a whole file. A load
// that fails must leave the track empty, no track pool held and the
// current pool as it was; a track that loads is stored again and must load
// back with the same settings and sample count.

#include "FuzzSupport.h"
#include "core/Archive.h"
#include "core/Exceptions.h"
#include "core/MemFile.h"
#include "core/VGlobal.h"
#include "platform/HostUi.h"
#include "platform/testing/ScriptedHostUi.h"
#include "tracks/Trk.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace tavrin;
using fuzz::Load;
using fuzz::Stored;

platform::CScriptedHostUi& Host() {
  static platform::CScriptedHostUi* host = [] {
    auto* made = new platform::CScriptedHostUi;
    platform::SetHost(made);
    return made;
  }();
  return *host;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Host().messages.clear();
  core::CVGlobal* before = core::CurrentPool;
  {
    tracks::CTrk track;
    bool loaded = Load(track, data, size);
    Check(core::CurrentPool == before);
    if (!loaded) {
      Check(track.pool == nullptr);
      Check(track.track == nullptr && track.directionTrack == nullptr && track.samples.empty());
      Check(tracks::CTrk::LivePools() == 0);
      return 0;
    }
    Check(track.loaded == 1 && track.track != nullptr && track.directionTrack != nullptr);
    std::vector<uint8_t> stored = Stored(track);
    tracks::CTrk back;
    Check(Load(back, stored.data(), stored.size()));
    Check(back.version == 8);
    Check(back.key == track.key && back.pan == track.pan && back.volume == track.volume);
    Check(back.swing == track.swing && back.timeShift == track.timeShift);
    Check(back.samples.size() == track.samples.size());
    Check(back.directionTrack->userName == track.directionTrack->userName);
  }
  Check(tracks::CTrk::LivePools() == 0);
  Check(core::CurrentPool == before);
  return 0;
}
