/*
 * Keeps at most one song in a reserved memory pool and fills it from a mix file, from an older
 * song file, or as an empty mix. Each route gets the pool, makes a song in it where none can be
 * reused, attaches that song, then reads into it or gives it preferences, and shows it. The
 * mixOpen flag decides whether a later call may reuse the song. The song lives in the pool, so it
 * has to be destroyed before the pool is reset or freed.
 */
#include "song/files/MixOpening.h"

#include "core/Archive.h"
#include "core/DiskFile.h"
#include "core/Exceptions.h"
#include "platform/HostUi.h"
#include "platform/Paths.h"
#include "song/files/MixSaving.h"
#include "song/files/RecordingJournal.h"
#include "song/play/Song.h"
#include "song/settings/Preferences.h"
#include "song/settings/WarningMessage.h"

#include <algorithm>
#include <cctype>
#include <new>

namespace tavrin::song {

namespace {

// The knobs act on this slot after every load.
constexpr int kSlotAfterLoad = 6;

void Show(std::string_view text) { platform::Host().ShowMessage(text); }

std::unique_ptr<core::CDiskFile> OpenForReading(const std::string& path) {
  try {
    return std::make_unique<core::CDiskFile>(path, core::CDiskFile::Mode::Read);
  } catch (const core::CFileException&) {
    return nullptr;
  }
}

}  // namespace

CMixSession::CMixSession(const CPreferences& global) : globalPreferences(global) {}

// The song is destroyed by hand because the body frees the pool before any member destructor runs.
CMixSession::~CMixSession() {
  DestroySong();
  mixPool.FreeMemoryPool();
  LeaveMixPool();
}

void CMixSession::DestroySong() { song.reset(); }

// The pool becomes current before the song is constructed, so that what the constructor takes from
// CurrentPool comes from the mix pool.
void CMixSession::MakeSong() {
  core::CurrentPool = &mixPool;
  song = makeSong ? makeSong(globalPreferences) : std::make_unique<CSong>(globalPreferences);
}

void CMixSession::LeaveMixPool() {
  if (core::CurrentPool == &mixPool) core::CurrentPool = &core::HeapPool();
}

void CMixSession::CloseChangedMix() {
  if (song != nullptr && song->Fresh()) return;
  DestroySong();
  mixOpen = false;
}

// Runs for a reused song too, so a panel, synth or journal changed since the last load takes
// effect.
void CMixSession::AttachSong() {
  song->Attach(panel, synth);
  song->Recorder().journal = journal != nullptr ? &journal->Feed() : nullptr;
  song->SetSettleListener(journal);
  if (sharedPoolOption) song->UseSharedPool();
}

// A pool already of this size is kept with its contents and song; resetting it is the caller's
// job. Any other size costs the current song, even when the new reservation then fails.
bool CMixSession::HoldPool(uint32_t bytes) {
  if (mixPool.PoolSize() == bytes) return true;
  DestroySong();
  mixOpen = false;
  if (mixPool.PoolSize() != 0) mixPool.FreeMemoryPool();
  if (mixPool.ReserveMemoryPool(bytes)) return true;
  mixPool.FreeMemoryPool();
  LeaveMixPool();
  return false;
}

int CMixSession::OpenByExtension(const std::string& path) {
  std::string upper = path;
  // The unsigned char parameter matters: toupper is undefined for the negative values that
  // non-ASCII path bytes can have as plain char.
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (upper.find(".MIX") != std::string::npos) return LoadMixFile(path);
  if (upper.find(".SNG") != std::string::npos) return LoadSongFile(path);
  return 0;
}

// Returns -1 without a message when the file cannot be opened, 0 after showing why the read
// failed, and 1 on success. The song must exist and be attached.
int CMixSession::ReadInto(const std::string& path) {
  std::unique_ptr<core::CDiskFile> file = OpenForReading(path);
  if (file == nullptr) return -1;
  openDirectory = platform::PathFolderOrHere(path);
  song->PrepareRead(openDirectory, loadTempo, loadKey);
  std::string_view failure;
  {
    platform::CWaitCursor wait;
    try {
      core::CArchive archive(*file, core::CArchive::load, core::CArchive::kSongBufferSize);
      song->Serialize(archive);
    } catch (const std::exception& error) {
      failure = MixReadFailureText(error);
    } catch (...) {
      failure = kUnknownProblemText;
    }
  }
  if (!failure.empty()) {
    Show(failure);
    return 0;
  }
  file->Close();
  if (!song->Loaded()) {
    Show(kMixNoMemoryText);
    return 0;
  }
  return 1;
}

int CMixSession::LoadMixFile(const std::string& path) {
  if (!graphicsLoaded) {
    ShowWarning(kWarningLevel1, kNoGraphicsMixText);
    return 0;
  }
  if (!mixOpen || song == nullptr) {
    DestroySong();
    if (mixPool.PoolSize() == 0 && !HoldPool(kMixPoolBytes)) {
      Show(kNoPoolMixText);
      return 0;
    }
    mixPool.ResetPool();
    MakeSong();
  }
  AttachSong();
  mixOpen = true;

  int read = ReadInto(path);
  if (read < 0) {
    song->RefreshPanel();
    song->ShowMixInfo();
    return 0;
  }
  if (read == 0) return 0;
  song->RefreshPanel();
  song->SelectCurrentTrack(kSlotAfterLoad);
  song->ShowMixInfo();
  song->SetSavePath(path);
  return 1;
}

int CMixSession::LoadSongFile(const std::string& path) {
  if (!graphicsLoaded) {
    Show(kNoGraphicsSongText);
    return 0;
  }
  DestroySong();
  mixOpen = false;
  // Freed even when it already has 4194304 bytes: HoldPool would otherwise return early and the
  // new song would start in a used pool.
  mixPool.FreeMemoryPool();
  if (!HoldPool(kOldSongPoolBytes)) {
    Show(kNoPoolSongText);
    return 0;
  }
  MakeSong();
  AttachSong();
  song->UseSharedPool();

  int read = ReadInto(path);
  if (read < 0) {
    mixOpen = true;
    song->RefreshPanel();
    song->ShowMixInfo();
    song->SelectCurrentTrack(kSlotAfterLoad);
    return 0;
  }
  // Here mixOpen stays false, so the next load or NewMix discards the partly read song.
  if (read == 0) return 0;
  mixOpen = true;
  song->RefreshPanel();
  song->SetNameFromPath(path);
  song->RenameTracks();
  song->ShowMixInfo();
  song->SelectCurrentTrack(kSlotAfterLoad);
  return 1;
}

bool OfferToSave(CSong& song, std::string_view question, const std::function<void()>& save) {
  if (song.Modified() == 0) return true;
  if (platform::Host().ShowMessage(question, platform::kAppTitle, platform::MessageButtons::YesNo) !=
      platform::MessageAnswer::Yes) {
    song.MarkSaved();
    return true;
  }
  save();
  // The save callback returns nothing, so the modified flag tells whether it succeeded.
  return song.Modified() == 0;
}

int CMixSession::NewMix(bool refresh) {
  if (!graphicsLoaded) {
    Show(kNoGraphicsNewText);
    return 0;
  }
  if (mixOpen && song != nullptr) {
    const bool given = OfferToSave(*song, kSaveQuestionText, [this] {
      if (saveCommand) {
        saveCommand(*song);
      } else if (!song->SavePath().empty()) {
        SaveMixFile(*song, song->SavePath());
      }
    });
    if (!given) return 0;
    if (!song->Fresh()) {
      DestroySong();
      mixOpen = false;
    }
  }
  // A song left by a read that failed is not kept.
  if (!mixOpen) DestroySong();

  // Taken before HoldPool, after which the size matches either way. Only a pool that was kept
  // needs a reset; a newly reserved one does not.
  const bool held = mixPool.PoolSize() == kMixPoolBytes;
  if (!HoldPool(kMixPoolBytes)) {
    Show(kNoPoolMixText);
    mixOpen = false;
    if (closeRequest) closeRequest();
    return 0;
  }
  if (held && !mixOpen) mixPool.ResetPool();
  if (!mixOpen) {
    MakeSong();
  }
  AttachSong();
  song->CopyPreferencesFrom(globalPreferences);
  if (refresh) song->RefreshPanel();
  song->ShowMixInfo();

  openDirectory = song->Preferences().directories[CPreferences::kMixesDirectory].path;
  // The empty test comes first because back() on an empty string is undefined. "/music/mixes"
  // becomes "/music/mixes/", and an empty path becomes "/".
  if (openDirectory.empty() || openDirectory.back() != '/') openDirectory += '/';
  mixOpen = true;
  if (refresh) song->SelectCurrentTrack(kSlotAfterLoad);
  ClearMemoryWarning();
  return 1;
}

}  // namespace tavrin::song
