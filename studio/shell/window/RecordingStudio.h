// The Recording Studio screen: records a sound from the sound card's input
// into the wav folder's "temp.wav", trims and normalises it, plays it,
// saves it under a name of the user's and makes a track of it for the mix.
// While it is shown the engine is closed so that the card is free; leaving
// opens it again. Main thread only.
#pragma once

#include "shell/dialogs/Commands.h"
#include "shell/recording/Recorder.h"
#include "shell/window/SdlSound.h"

#include <memory>
#include <string>
#include <string_view>

namespace tavrin::panel {
class CSongUI;
}
namespace tavrin::song {
class CMixSession;
}
namespace tavrin::tracks {
class CTrk;
}

namespace tavrin::shell {

inline constexpr std::string_view kRecordingFileName = "temp.wav";
inline constexpr std::string_view kNothingRecordedText = "You haven't recorded anything yet.";
inline constexpr std::string_view kSameNameText = "Please choose a different filename.";
inline constexpr std::string_view kSaveFailedText = "Failure saving (renaming) your .wav file!\n";
inline constexpr std::string_view kNoTrackFromWavText = "Couldn't create track from wav file.";
inline constexpr std::string_view kNoEmptyTrackText =
    "No empty tracks exist! Please import this .wav file manually.";
inline constexpr std::string_view kSaveWavFilter = "Wav Files (*.wav)|*.wav||";
inline constexpr std::string_view kSaveWavTitle = "Save a .WAV file";
// The limits of the trim settings.
inline constexpr double kMostRecordingGain = 0.3;
inline constexpr double kMostRecordingSilence = 0.1;

// What Save says when the recording of this stay is already in the file
// at path.
std::string AlreadySavedText(const std::string& path);

// Moves the file at from to to, replacing what is there (a copy when the
// two lie on different file systems). Whether it moved.
bool MoveFileReplacing(const std::string& from, const std::string& to);

class CRecordingStudio final : public CRecordingScreen {
 public:
  // Not owned: panel, session and commands outlive the studio.
  CRecordingStudio(panel::CSongUI& panel, song::CMixSession& session, CStudioCommands& commands,
                   std::unique_ptr<CCaptureDevice> device, std::string wavFolder);
  ~CRecordingStudio();
  CRecordingStudio(const CRecordingStudio&) = delete;
  CRecordingStudio& operator=(const CRecordingStudio&) = delete;

  // Shows the studio: the synth stopped and the engine closed, the
  // capture buffers made on the first entry. Each entry starts with
  // nothing recorded or saved. dialogSlot: the slot the Load Track dialog
  // was opened for (the new track goes there), or -1 from the main menu.
  bool Enter(int dialogSlot) override;
  // A command of the studio's buttons (the panel's release results): 77
  // Record, 22 Stop, 21 Play, 32772 Save, 97 Load to Mix, 28 Back, 29 the
  // help overlay, 32804 back to the mixing screen. Every one but Stop is
  // ignored while recording.
  void Command(int code);
  // Takes what the input device returned and notices the end of a play;
  // the main loop calls it after its events.
  void Poll();
  // The studio's screen again, the buttons of what is going on held down.
  void Redraw();

  bool Active() const { return active; }
  bool Recording() const { return recorder.Recording(); }
  // Recording or playing: the main loop polls often.
  bool Busy() const { return recorder.Recording() || playing; }
  bool Unsaved() const { return unsaved; }
  bool Saved() const { return saved; }
  const std::string& SavedPath() const { return savedPath; }
  const std::string& RecordingPath() const { return recordingPath; }
  const CRecorder& Recorder() const { return recorder; }
  bool help = false;

  // Stops and records as the buttons do (tests drive them).
  void Record();
  void Stop();
  void Play();
  // The save dialog until a name other than the recording's is chosen or
  // it is cancelled. Whether the recording was saved.
  bool Save();
  void LoadToMix();
  void Back();
  void LeaveForMixing();

 private:
  std::unique_ptr<tracks::CTrk> MakeTrack();
  // Puts the made track into slot (or the first empty one for -1) and
  // selects it; false after the message when none is empty.
  bool InstallMade(std::unique_ptr<tracks::CTrk> track, int slot);
  void ReopenEngine();
  void StopSound();

  panel::CSongUI& panel;
  song::CMixSession& session;
  CStudioCommands& commands;
  std::unique_ptr<CCaptureDevice> device;
  CRecorder recorder;
  CSdlPlayer player;
  std::string wavFolder;
  std::string recordingPath;
  std::string savedPath;
  int dialogSlot = -1;
  bool active = false;
  bool playing = false;
  bool unsaved = false;
  bool saved = false;
};

}  // namespace tavrin::shell
