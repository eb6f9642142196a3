// Opening, creating and reading mixes and older song files: the state the
// file commands share and the operations on it.
#pragma once

#include "core/VGlobal.h"
#include "song/files/MixFile.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::song {

class CPreferences;
class CRecordingJournal;
class CSong;
class CSynth;
class PanelSink;

// Sizes of the mix pool: for a mix, and for an older song file, whose
// samples live in it.
inline constexpr uint32_t kMixPoolBytes = 1048576;
inline constexpr uint32_t kOldSongPoolBytes = 4194304;

// The read failures' texts (kInvalidMixText and the others) are the mix
// file layer's (MixFile.h).
inline constexpr std::string_view kNoGraphicsMixText =
    "Song graphics haven't been loaded, so I can't load mix files.";
inline constexpr std::string_view kNoGraphicsSongText =
    "Song graphics haven't been loaded, so I can't load .sng files.";
inline constexpr std::string_view kNoGraphicsNewText =
    "Song graphics haven't been loaded, so I can't create a mix file.";
inline constexpr std::string_view kNoPoolSongText =
    "Not enough physical memory to load this song.\nQuit other applications and try again.";
inline constexpr std::string_view kNoPoolMixText =
    "Not enough physical memory to load this mix.\nQuit other applications and try again.";
inline constexpr std::string_view kSaveQuestionText = "Do you want to save your current mix?";

class CSong;

// Before a changed mix is given up: asks `question` (Yes, No). Yes runs
// `save`; No gives the changes up (the mix is marked saved). False when
// the user wanted the mix saved and it was not (the save was cancelled, or
// failed and said why): the mix is still changed and must be kept. True,
// asking nothing, for a mix without changes.
bool OfferToSave(CSong& song, std::string_view question, const std::function<void()>& save);

// The process-wide state of the mix: the song (at most one, owned), whether
// a mix is open, the mix pool the song lives in, and what the song is
// attached to. The shell owns one for the run; tests and the headless
// verbs make their own. Every operation shows its messages through the
// host UI and returns 1 on success, 0 on failure. Main thread only.
//
// While a song exists the mix pool is CurrentPool (the song and its
// objects live there); destroying the session destroys the song, releases
// the pool and, when it was current, makes the heap pool current again.
class CMixSession {
 public:
  // globalPreferences: the application's preferences, kept by reference.
  explicit CMixSession(const CPreferences& globalPreferences);
  ~CMixSession();
  CMixSession(const CMixSession&) = delete;
  CMixSession& operator=(const CMixSession&) = delete;

  // By the upper-cased path: ".MIX" anywhere reads a mix (LoadMixFile),
  // else ".SNG" anywhere an older song file (LoadSongFile); anything else
  // does nothing and returns 0.
  int OpenByExtension(const std::string& path);
  // Reads the mix file at path into the open song (or a new one when no
  // mix is open). A file that cannot be opened shows nothing; a read that
  // fails shows the failure's message (kInvalidMixText, kBadFileText,
  // kMixNoMemoryText, kUnknownProblemText), as does an older song file
  // that stopped early (kMixNoMemoryText), and the song is left as it was.
  // On success the song's savePath is path and slot 6 is the current track.
  int LoadMixFile(const std::string& path);
  // Reads an older song file into a new song in a mix pool of
  // kOldSongPoolBytes and converts it into tracks; the mix is named after
  // the file and its tracks after the mix. savePath stays empty (a save
  // asks for a mix file name).
  int LoadSongFile(const std::string& path);
  // An empty mix: a modified mix is first offered for saving (saveCommand);
  // a song that is not fresh is destroyed; the mix pool is made
  // kMixPoolBytes; the new song takes the global preferences. refresh:
  // the panel shows the new mix. A pool that cannot be reserved asks the
  // program to close (closeRequest).
  int NewMix(bool refresh);

  // Before a mix is opened: a song changed since it was made or loaded is
  // destroyed (the next load makes a new one in the reset pool); an
  // untouched one stays for the load to read into.
  void CloseChangedMix();

  CSong* Song() { return song.get(); }
  bool MixOpen() const { return mixOpen; }
  core::CVGlobal& MixPool() { return mixPool; }
  // The folder the last mix was opened from, ending in '/'.
  const std::string& OpenDirectory() const { return openDirectory; }

  // The panel graphics are loaded (headless callers set it): without them
  // no mix is opened or made.
  bool graphicsLoaded = false;
  // Tracks loaded for a song get no pool of their own (off normally).
  bool sharedPoolOption = false;
  // Mixes are read for this tempo and key instead of their files' (the
  // song's loadTempo and loadKey); unset normally.
  std::optional<float> loadTempo;
  std::optional<int16_t> loadKey;
  // Where the song shows itself and what plays it; not owned.
  PanelSink* panel = nullptr;
  CSynth* synth = nullptr;
  // Where a recording over the song is journaled (none: nowhere); it hears
  // when the song's changes settle. Not owned.
  CRecordingJournal* journal = nullptr;
  // The save command NewMix runs when the user wants the current mix
  // saved; unset: the mix is saved to its savePath when it has one.
  std::function<void(CSong&)> saveCommand;
  // Asks the main window to close (the mix pool could not be made).
  std::function<void()> closeRequest;
  // Makes each new song, in the mix pool, with the global preferences;
  // unset: a plain CSong. A caller that finds track files its own way
  // gives its own song class.
  std::function<std::unique_ptr<CSong>(const CPreferences&)> makeSong;

 private:
  // Reads path into the song; 1 when the song's loaded flag ends at 1.
  int ReadInto(const std::string& path);
  void AttachSong();
  void DestroySong();
  // Makes a new song (by makeSong when set) in the mix pool, which becomes
  // CurrentPool for as long as the song exists.
  void MakeSong();
  // Makes the heap pool current again when the mix pool is.
  void LeaveMixPool();
  // The pool held with exactly bytes (released and reserved again when it
  // had another size); false when the reservation fails.
  bool HoldPool(uint32_t bytes);

  const CPreferences& globalPreferences;
  // Declared before the song, so the song goes first.
  core::CVGlobal mixPool;
  std::unique_ptr<CSong> song;
  bool mixOpen = false;
  std::string openDirectory;
};

}  // namespace tavrin::song
