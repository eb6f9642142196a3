// The mix as it is stored, apart from what plays it: the slots, the
// recorded performance, the eight snapshots, the stored settings,
// what the mix file keeps besides them (the parameter block, the mix's copy
// of the preferences), and where the mix stands with its file (read,
// changed since, saved where). The song plays a document; the files code
// reads and writes it through the operations below, and nothing outside
// writes its fields.
#pragma once

#include "core/VGlobal.h"
#include "midi/MidiDelay.h"
#include "song/document/MixSettings.h"
#include "song/document/OldSongData.h"
#include "song/document/PerformanceState.h"
#include "song/document/SessionList.h"
#include "song/document/SlotCount.h"
#include "song/settings/Preferences.h"
#include "tracks/Trk.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::song {

// The mix file version written; 27 to 30 are read here (1 and 9 are the
// older song files).
inline constexpr uint16_t kMixVersion = 30;
inline constexpr uint16_t kOldestMixVersion = 27;

inline constexpr std::string_view kEmptyTrackName = "Empty Track";

// Hears that a mix's changes are settled: saved, or given up by the user.
class CSettleListener {
 public:
  virtual void MixSettled() = 0;

 protected:
  ~CSettleListener() = default;
};

// Main thread only. The document's own objects (the placeholders and their
// tracks) come from the pool current when it is made, and go back there
// when it is destroyed, whatever pool is current then; so do the tracks in
// its slots, which it owns.
class CMixDocument : protected CMixSettings {
 public:
  // A new mix: the default settings, the song's parameter block, the mix's
  // copy of globalPreferences, and every slot and the basic track holding
  // its placeholder.
  explicit CMixDocument(const CPreferences& globalPreferences);
  ~CMixDocument();
  CMixDocument(const CMixDocument&) = delete;
  CMixDocument& operator=(const CMixDocument&) = delete;

  // The basic track and every slot hold their placeholders.
  bool AllSlotsEmpty() const;
  bool IsPlaceholder(int slot) const;
  // Slot 0 to 15, or kBasicTrack: the track file in it (its placeholder
  // when empty).
  tracks::CTrk& SlotTrack(int slot);
  const tracks::CTrk& SlotTrack(int slot) const;
  tracks::CTrk& Placeholder(int slot);
  // Every sample of every slot track (null entries where tracks left); the
  // synth's note map is built from it. Not owned.
  const std::vector<core::CSample*>& SongSamples() const { return songSamples; }
  // The recorded performance.
  CSessionList& Performance() { return performance; }
  const CSessionList& Performance() const { return performance; }
  // Snapshot k, 0 to 7; the mix file stores and loads them in place, the
  // player stores into and recalls from them.
  CPerformanceState& Snapshot(int k) { return snapshots[static_cast<size_t>(k)]; }
  const CPerformanceState& Snapshot(int k) const { return snapshots[static_cast<size_t>(k)]; }

  // The stored settings as they stand.
  const CMixSettings& Settings() const { return *this; }
  // Replaces the stored settings whole (a test's fixture, a tool that
  // builds a mix).
  void SetSettings(const CMixSettings& settings) { static_cast<CMixSettings&>(*this) = settings; }
  const std::string& MixName() const { return mixName; }
  const std::string& MixDirectory() const { return mixDirectory; }
  int16_t SongKey() const { return songKey; }
  // mixDirectory := path up to and including its last '/' or '\' (empty
  // when it has neither).
  void SetMixDirectoryFrom(const std::string& path);
  void SetMixDirectory(std::string directory) { mixDirectory = std::move(directory); }
  void SetTracksRelative(int32_t relative) { tracksRelative = relative; }
  // mixName := the file name of path between its last separator and its
  // last full stop.
  void SetNameFromPath(const std::string& path);

  // Names the basic track mixName + "B" and every slot track that is not
  // its placeholder mixName + its slot number.
  void RenameTracks();

  // The version of the mix file last read or written.
  uint16_t Version() const { return version; }
  // The mix is now of the newest version, as a write makes it.
  void MarkCurrentVersion() { version = kMixVersion; }
  // The tempo as the mix was read or first took it from a track.
  float LoadedTempo() const { return loadedTempo; }
  uint16_t TicksPerBeat() const { return ticksPerBeat; }
  // Whether a mix read or the first track set the tempo, the key.
  bool TempoSet() const { return tempoSet != 0; }
  bool KeySet() const { return keySet != 0; }
  const midi::CMidiDelay& ParameterBlock() const { return parameterBlock; }
  void SetParameterBlock(const midi::CMidiDelay& block) { parameterBlock = block; }
  midi::CMidiDelay& EditParameterBlock() { return parameterBlock; }
  // The preferences stored with the mix.
  const CPreferences& Preferences() const { return preferences; }
  // What the Preferences dialog changes.
  CPreferences& EditPreferences() { return preferences; }
  // How a save of the mix writes its track files (CPreferences::copyMode).
  void SetCopyMode(uint16_t mode) { preferences.copyMode = mode; }
  // The folder of directory index (a slot's, or one of CPreferences'
  // named directories) the mix remembers.
  void SetFolder(size_t index, std::string path) { preferences.directories[index].path = std::move(path); }
  // The mix takes the preferences' settings (CPreferences::CopyPreferences),
  // as a new mix does from the global ones.
  void CopyPreferencesFrom(const CPreferences& from) { preferences.CopyPreferences(from); }

  // Where the mix was last saved or opened from; empty until then.
  const std::string& SavePath() const { return savePath; }
  void SetSavePath(const std::string& path) { savePath = path; }
  // Whether the last mix read completed.
  bool Loaded() const { return loaded != 0; }
  // Whether no track was installed and no mix read yet: the mix can be
  // dropped without asking.
  bool Fresh() const { return fresh != 0; }
  // The mix no longer counts as fresh, as after a read or a track.
  void MarkNotFresh() { fresh = 0; }
  // Whether the mix changed since it was last read or saved.
  bool Modified() const { return modified != 0; }
  void MarkModified() { modified = 1; }
  // The mix was saved, or its changes given up: the listener hears it.
  void MarkSaved() {
    modified = 0;
    if (settleListener != nullptr) settleListener->MixSettled();
  }
  // Who hears that the mix's changes are settled (none: nobody). Not owned.
  void SetSettleListener(CSettleListener* listener) { settleListener = listener; }
  // Whether tracks loaded for this mix live in the current pool, not their
  // own.
  bool SharedPool() const { return sharedPool != 0; }
  void UseSharedPool() { sharedPool = 1; }

  // What the next mix read takes from its opener: the directory the file
  // is opened from (it becomes the mixDirectory), and a tempo and key to
  // read the mix for instead of its file's (its tracks are fitted to these
  // with their own settings, the mix takes them, and every tempo of the
  // recorded performance is scaled by the new tempo over the file's, so
  // that the performance replays on the new clock). Clears Loaded.
  void PrepareRead(const std::string& directory, std::optional<float> readTempo,
                   std::optional<int16_t> readKey);

  // The files the last mix read found for its basic track and its slots,
  // as located (one that then failed to load among them): what the mix
  // plays, which nothing the program writes may replace.
  struct CFileRead {
    // 0 to 15, or kBasicTrack.
    int slot = 0;
    std::string path;
  };
  const std::vector<CFileRead>& FilesRead() const { return filesRead; }

 protected:
  struct CSlot {
    std::unique_ptr<tracks::CTrk> placeholder;
    // Null while the slot holds its placeholder.
    std::unique_ptr<tracks::CTrk> track;
  };
  CSlot& SlotAt(int slot);
  const CSlot& SlotAt(int slot) const;

  // The pool the document's own objects came from.
  core::CVGlobal& homePool;
  std::array<CSlot, kSlotCount + 1> slots;
  std::vector<core::CSample*> songSamples;
  CSessionList performance;
  CSnapshots snapshots{};
  // What an older song file brought with it (null for a mix).
  std::unique_ptr<COldSongData> oldSong;

  uint16_t version = kMixVersion;
  std::string savePath;
  CSettleListener* settleListener = nullptr;
  float loadedTempo = 120.0f;
  uint16_t ticksPerBeat = 480;
  int32_t tempoSet = 0;
  int32_t keySet = 0;
  midi::CMidiDelay parameterBlock;
  CPreferences preferences;
  int32_t loaded = 0;
  int32_t fresh = 1;
  int32_t modified = 0;
  int32_t sharedPool = 0;
  std::string openDirectory;
  std::optional<float> loadTempo;
  std::optional<int16_t> loadKey;
  std::vector<CFileRead> filesRead;
};

}  // namespace tavrin::song
