// Feeds arbitrary bytes to the song's reader as a whole file: a mix
// (versions 27 to 30) or an older song file (versions 1 and 9), read from
// memory through the song's 16,382-byte archive buffer. Every track file a
// mix names is taken as missing, except names ending in "beat.trk", which
// find one sample-less track file made at start.
//
// A read that fails (or an older file that stops early) must leave the
// song's stored form as it was. A mix that reads is stored and must read
// back to the same stored bytes; an older file that reads is stored and
// must read back. Once the songs are gone, no track pool may be held and
// the song pool must have every byte back.
//
// The same bytes are then opened from a file by the mix session, as the
// window and the headless verbs open a mix: the read, the panel refresh
// and the mix's information after it, then a short replay of the
// performance on song times a beat apart, with every slot latched, through
// a synth on the engine without a sound device. Closing it must give the
// mix pool every byte back.

#include "FuzzSupport.h"
#include "core/Archive.h"
#include "core/Exceptions.h"
#include "core/MemFile.h"
#include "core/VGlobal.h"
#include "platform/HostUi.h"
#include "mixer/mixer.h"
#include "platform/testing/ScriptedHostUi.h"
#include "song/files/MixOpening.h"
#include "song/play/PerformanceEvents.h"
#include "song/play/Synth.h"
#include "song/play/Song.h"
#include "song/settings/Preferences.h"
#include "tracks/TrackFile.h"
#include "tracks/Trk.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tavrin;
using fuzz::Stored;

platform::CScriptedHostUi& Host() {
  static platform::CScriptedHostUi* host = [] {
    auto* made = new platform::CScriptedHostUi;
    platform::SetHost(made);
    return made;
  }();
  return *host;
}

// The folder of the one findable track file, ending in '/'.
const std::string& TrackFolder() {
  static const std::string* folder = [] {
    auto* made = new std::string(std::filesystem::temp_directory_path().string() + "/mix-fuzz-" +
                                 std::to_string(::getpid()) + "/");
    std::filesystem::create_directories(*made);
    tracks::CTrk track;
    track.ClearOwnsPool();
    track.track = std::make_unique<tracks::CTrack>();
    track.directionTrack = std::make_unique<tracks::CDirectionTrack>();
    track.volume = 75;
    Check(tracks::WriteTrackFile(track, *made + "beat.trk"));
    return made;
  }();
  return *folder;
}

// The pool the songs live in, reserved once.
core::CVGlobal& Pool() {
  static core::CVGlobal* pool = [] {
    auto* made = new core::CVGlobal;
    Check(made->ReserveMemoryPool(4 << 20));
    return made;
  }();
  return *pool;
}

const song::CPreferences& Global() {
  static const song::CPreferences* global = new song::CPreferences("/home/tavrin/");
  return *global;
}

class CFuzzSong : public song::CSong {
 public:
  explicit CFuzzSong(const song::CPreferences& global = Global()) : CSong(global) {
    openDirectory = TrackFolder();
  }
  bool FindTrackFile(const std::string& stored, std::string& found) override {
    static const std::string kName = "beat.trk";
    found.clear();
    if (stored.size() < kName.size() || stored.compare(stored.size() - kName.size(), kName.size(), kName) != 0) {
      return false;
    }
    found = TrackFolder() + kName;
    return true;
  }
};

bool Read(song::CSong& song, const uint8_t* data, size_t size) {
  core::CMemFile file(data, static_cast<uint32_t>(size));
  try {
    core::CArchive archive(file, core::CArchive::load, core::CArchive::kSongBufferSize);
    song.Serialize(archive);
    return true;
  } catch (const core::CException&) {
    return false;
  }
}

song::CMixSession& Session() {
  static song::CMixSession* session = [] {
    auto* made = new song::CMixSession(Global());
    made->graphicsLoaded = true;
    MixerOpen(20, 44100);
    made->synth = new song::CSynth;
    made->makeSong = [](const song::CPreferences& global) { return std::make_unique<CFuzzSong>(global); };
    return made;
  }();
  return *session;
}

// Opens the bytes as a file the way the program does, replays a little of
// what loaded, and closes the mix again.
void OpenAndPlay(const uint8_t* data, size_t size, bool older) {
  const std::string path = TrackFolder() + (older ? "input.sng" : "input.mix");
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  core::CVGlobal* before = core::CurrentPool;
  song::CMixSession& session = Session();
  if (session.OpenByExtension(path) == 1) {
    song::CSong& song = *session.Song();
    uint8_t block[256];
    if (song.StartExportPlayback()) {
      // Every slot latched as well, for the samples of an older file,
      // whose recorded performance is empty.
      song.Events().QueueEvent(song::kEventHold, song::kKeyDown);
      for (int32_t slot = 0; slot < song::kSlotCount; ++slot) song.Events().QueueEvent(slot, song::kKeyDown);
      for (uint32_t t = 0; t < 64 && song.IsPlaying(); ++t) {
        if (t == 1) {
          for (int32_t slot = 0; slot < song::kSlotCount; ++slot) song.Events().QueueEvent(slot, song::kKeyUp);
          song.Events().QueueEvent(song::kEventHold, song::kKeyUp);
        }
        song.ServiceAt(t * 480);
        MixerSynthesizeBlock(block);
      }
      song.ReleaseAllNotes();
      MixerSynthesizeBlock(block);
    }
    song.EndExportPlayback();
    // No voice may outlive the samples it reads.
    MixerClose();
    MixerOpen(20, 44100);
  }
  // Nothing stays for the next input, not even a song no read changed.
  if (session.Song() != nullptr) session.Song()->MarkNotFresh();
  session.CloseChangedMix();
  core::CVGlobal& pool = session.MixPool();
  Check(session.Song() == nullptr);
  if (pool.PoolSize() != 0) Check(pool.FreeBytes() == pool.PoolSize());
  Check(tracks::CTrk::LivePools() == 0);
  core::CurrentPool = before;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Host().messages.clear();
  core::CVGlobal& pool = Pool();
  core::CVGlobal* before = core::CurrentPool;
  {
    core::CPoolScope scope(pool);
    CFuzzSong song;
    const std::vector<uint8_t> empty = Stored(song);
    const bool older = size >= 2 && (data[0] == 1 || data[0] == 9) && data[1] == 0;
    if (!Read(song, data, size) || song.Loaded() == 0) {
      Check(Stored(song) == empty);
    } else {
      const std::vector<uint8_t> bytes = Stored(song);
      CFuzzSong again;
      Check(Read(again, bytes.data(), bytes.size()));
      Check(again.Loaded());
      if (!older) Check(Stored(again) == bytes);
    }
  }
  Check(core::CurrentPool == before);
  Check(tracks::CTrk::LivePools() == 0);
  Check(pool.FreeBytes() == pool.PoolSize());
  pool.ResetPool();
  OpenAndPlay(data, size, size >= 2 && (data[0] == 1 || data[0] == 9) && data[1] == 0);
  return 0;
}
