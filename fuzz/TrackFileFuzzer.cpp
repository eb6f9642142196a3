// Feeds arbitrary bytes to the track-file reader as a whole file. A load
// that fails must leave the track empty, no track pool held and the
// current pool as it was; a track that loads is stored again and must load
// back with the same settings and sample count.
//
// A track that loads is then played as a mix plays it: put into a slot of
// a song with a synth on the engine without a sound device, latched by its
// key and hold, and run for 64 service passes a sixteenth apart, each
// followed by a rendered block, then released and let go. Destroying the
// song must give back every track pool.

#include "FuzzSupport.h"
#include "core/Archive.h"
#include "core/Exceptions.h"
#include "core/MemFile.h"
#include "core/VGlobal.h"
#include "platform/HostUi.h"
#include "mixer/mixer.h"
#include "platform/testing/ScriptedHostUi.h"
#include "song/play/PerformanceEvents.h"
#include "song/play/Song.h"
#include "song/play/Synth.h"
#include "song/settings/Preferences.h"
#include "tracks/Trk.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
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

// Plays a track loaded from the bytes in slot 0 of a new song.
void Play(const uint8_t* data, size_t size) {
  static const song::CPreferences* global = new song::CPreferences("/home/tavrin/");
  static song::CSynth* synth = [] {
    MixerOpen(20, 44100);
    return new song::CSynth;
  }();
  auto track = std::make_unique<tracks::CTrk>();
  Check(Load(*track, data, size));
  {
    song::CSong mix(*global);
    mix.EditPreferences().autoPanning = 0;
    mix.Attach(nullptr, synth);
    Check(mix.InstallTrack(std::move(track), 0) == 0);
    uint8_t block[256];
    if (mix.StartExportPlayback()) {
      mix.Events().QueueEvent(0, song::kKeyDown);
      mix.Events().QueueEvent(song::kEventHold, song::kKeyDown);
      mix.Events().QueueEvent(0, song::kKeyUp);
      mix.Events().QueueEvent(song::kEventHold, song::kKeyUp);
      for (uint32_t pass = 0; pass < 64 && mix.IsPlaying(); ++pass) {
        if (pass == 48) mix.Events().QueueEvent(0, song::kKeyDown);
        mix.ServiceAt(pass * 120);
        MixerSynthesizeBlock(block);
      }
      mix.ReleaseAllNotes();
      MixerSynthesizeBlock(block);
    }
    mix.EndExportPlayback();
    // No voice may outlive the samples it reads.
    MixerClose();
    MixerOpen(20, 44100);
  }
  Check(tracks::CTrk::LivePools() == 0);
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
  Play(data, size);
  Check(core::CurrentPool == before);
  return 0;
}
