/*
 * Runs a stay on the recording screen, from Enter to one of the ways out. Button codes arrive in
 * Command, while Poll moves the recorder along and notices when a play has ended. A take is first
 * written to the recording path; Save moves it to the name the user picks, and a track for the mix
 * is built from that saved file. The flags unsaved and saved, together with savedPath, tell which
 * file holds the current take. LoadToMix, Back and LeaveForMixing give the card back through
 * ReopenEngine, which also ends the stay.
 */
#include "shell/window/RecordingStudio.h"

#include "core/DiskFile.h"
#include "core/WavSample.h"
#include "mixer/mixer.h"
#include "panel/PanelTables.h"
#include "panel/SongUI.h"
#include "platform/HostUi.h"
#include "shell/dialogs/Commands.h"
#include "shell/window/StudioInput.h"
#include "song/files/MixOpening.h"
#include "song/play/Song.h"
#include "song/play/Synth.h"
#include "song/settings/Preferences.h"
#include "song/settings/ProcessSettings.h"
#include "tracks/Trk.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace tavrin::shell {

namespace {

// Compares resolved paths, so /wav/sub/../temp.wav matches /wav/temp.wav even if the file does not
// exist. When a path cannot be resolved, the plain texts are compared.
bool SamePath(const std::string& a, const std::string& b) {
  std::error_code error;
  const std::filesystem::path left = std::filesystem::weakly_canonical(a, error);
  if (error) return a == b;
  const std::filesystem::path right = std::filesystem::weakly_canonical(b, error);
  if (error) return a == b;
  return left == right;
}

}  // namespace

std::string AlreadySavedText(const std::string& path) {
  return "This recording is already saved as " + path + ".";
}

// A rename is tried first, and only a failure between file systems leads to the copy. In every
// case that returns false the source stays where it was.
bool MoveFileReplacing(const std::string& from, const std::string& to) {
  std::error_code error;
  std::filesystem::rename(from, to, error);
  if (!error) return true;
  if (error != std::errc::cross_device_link) return false;
  // Another file system: a copy beside the destination, on the disk before
  // it takes its place in one step, then the source goes.
  const std::string scratch = to + ".moving";
  // Overwriting lets a scratch file left by an earlier attempt be reused.
  if (!std::filesystem::copy_file(from, scratch, std::filesystem::copy_options::overwrite_existing,
                                  error) ||
      !core::FlushToDisk(scratch)) {
    std::filesystem::remove(scratch, error);
    return false;
  }
  // Scratch and destination share a folder, so this rename does not cross file systems again.
  std::filesystem::rename(scratch, to, error);
  if (error) {
    std::filesystem::remove(scratch, error);
    return false;
  }
  // The destination is complete by now, so the move counts as done even if the source cannot be
  // removed.
  std::filesystem::remove(from, error);
  return true;
}

// The recorder is built on *device, so the device must not be null and has to be declared before
// the recorder.
CRecordingStudio::CRecordingStudio(panel::CSongUI& songPanel, song::CMixSession& mixSession,
                                   CStudioCommands& studioCommands,
                                   std::unique_ptr<CCaptureDevice> captureDevice,
                                   std::string folder)
    : panel(songPanel), session(mixSession), commands(studioCommands),
      device(std::move(captureDevice)), recorder(*device), wavFolder(std::move(folder)) {
  // Drops one trailing slash, so /a/wav/ gives /a/wav/temp.wav without a doubled slash.
  if (!wavFolder.empty() && wavFolder.back() == '/') wavFolder.pop_back();
  recordingPath = wavFolder + "/" + std::string(kRecordingFileName);
  // Both callbacks hold this, so the object must stay at its address; the deleted copy operations
  // keep it there.
  recorder.showLevel = [this](int count) { panel.ShowLevelBar(count); };
  recorder.recordingEnded = [this] {
    panel.DrawRecordingButton(panel::kRecordingButtonStop, false);
    panel.DrawRecordingButton(panel::kRecordingButtonPlay, false);
    panel.DrawRecordingButton(panel::kRecordingButtonRecord, false);
  };
}

CRecordingStudio::~CRecordingStudio() {
  player.Stop();
  recorder.TearDown();
}

// Without a song nothing is touched and the result is false. Otherwise playback, synth and mixer
// are shut down before the recorder is set up, because both sides need the card.
bool CRecordingStudio::Enter(int slot) {
  song::CSong* song = session.Song();
  if (song == nullptr) return false;
  // The card is the input's while the studio is up.
  if (song->IsPlaying()) song->EndPlayback();
  if (session.synth != nullptr) {
    session.synth->AllNotesOff();
    session.synth->CloseSoundCard();
  }
  MixerDisableMMX();
  MixerClose();
  std::error_code error;
  std::filesystem::create_directories(wavFolder, error);
  recorder.SetUp();
  const song::CProcessSettings& settings = song::ProcessSettings();
  // Settings outside the limits are pulled in: a gain of 0.5 becomes 0.3 and a negative one 0.
  recorder.targetLevel = std::clamp(settings.recordingGain, 0.0, kMostRecordingGain);
  recorder.silenceThreshold = std::clamp(settings.recordingSilence, 0.0, kMostRecordingSilence);
  // Any slot out of range becomes -1, which later stands for the first empty one.
  dialogSlot = slot >= 0 && slot < song::kSlotCount ? slot : -1;
  // A take belongs to the stay it was made in: what an earlier one saved
  // is not made a track again.
  unsaved = false;
  saved = false;
  savedPath.clear();
  active = true;
  panel.ShowRecording(help);
  return true;
}

// The screen is drawn first and the held buttons over it.
void CRecordingStudio::Redraw() {
  panel.ShowRecording(help);
  if (recorder.Recording()) panel.DrawRecordingButton(panel::kRecordingButtonRecord, true);
  if (playing) panel.DrawRecordingButton(panel::kRecordingButtonPlay, true);
}

// Clearing active makes Command ignore further codes until the next Enter.
void CRecordingStudio::ReopenEngine() {
  song::ReopenMixer(song::ProcessSettings());
  active = false;
}

// Ends a play only; a running recording is left alone. The button is redrawn just when a play was
// under way.
void CRecordingStudio::StopSound() {
  player.Stop();
  if (playing) panel.DrawRecordingButton(panel::kRecordingButtonPlay, false);
  playing = false;
}

void CRecordingStudio::Command(int code) {
  if (!active) return;
  if (recorder.Recording() && code != panel::kRecordingStop) return;
  switch (code) {
    case panel::kRecordingRecord: Record(); break;
    case panel::kRecordingStop: Stop(); break;
    case panel::kRecordingPlay: Play(); break;
    case panel::kCommandSaveMix:
      // A finished take that is not yet saved opens the dialog. Pressing Save again after that
      // only names the file, and a new take makes the dialog appear once more.
      if (recorder.Finished() && unsaved) {
        Save();
      } else if (saved) {
        platform::Host().ShowMessage(AlreadySavedText(savedPath));
      } else {
        platform::Host().ShowMessage(kNothingRecordedText);
      }
      break;
    case panel::kRecordingLoadToMix: LoadToMix(); break;
    case panel::kRecordingBack: Back(); break;
    case panel::kCodeHelp:
      help = !help;
      Redraw();
      break;
    case panel::kCommandQuit: LeaveForMixing(); break;
    default: break;
  }
}

// Playing stops first because the new take is written to the file that may be sounding. The flag
// is set when recording starts, not when it ends, so code that reads it also asks Finished().
void CRecordingStudio::Record() {
  StopSound();
  if (recorder.Record(recordingPath)) {
    unsaved = true;
  } else {
    panel.DrawRecordingButton(panel::kRecordingButtonRecord, false);
  }
}

void CRecordingStudio::Stop() {
  StopSound();
  recorder.Stop();
  panel.ShowLevelBar(0);
}

void CRecordingStudio::Play() {
  if (!recorder.Finished() || recorder.Recording()) {
    panel.DrawRecordingButton(panel::kRecordingButtonPlay, false);
    return;
  }
  // A recording saved since is heard from where it went.
  const std::string& path = saved && !unsaved ? savedPath : recordingPath;
  playing = player.Play(path);
  if (!playing) panel.DrawRecordingButton(panel::kRecordingButtonPlay, false);
}

// Catches a play that ran to its end by itself, where no button press would release the Play
// button.
void CRecordingStudio::Poll() {
  recorder.Poll();
  if (playing && !player.Playing()) {
    playing = false;
    panel.DrawRecordingButton(panel::kRecordingButtonPlay, false);
  }
}

// Cancelling or a failed move leaves both flags unchanged, so the take can still be saved later.
// Only the recording's own name brings the dialog back.
bool CRecordingStudio::Save() {
  platform::FileDialogRequest request;
  request.save = true;
  request.title = std::string(kSaveWavTitle);
  request.filter = std::string(kSaveWavFilter);
  request.defaultExtension = ".wav";
  request.startFolder = wavFolder + "/";
  request.askBeforeOverwrite = true;
  for (;;) {
    const platform::FileDialogResult chosen = platform::Host().RunFileDialog(request);
    if (!chosen.accepted) return false;
    if (active) Redraw();
    // The recording path is reused by the next take, so a recording kept under that name would be
    // overwritten.
    if (SamePath(chosen.path, recordingPath)) {
      platform::Host().ShowMessage(kSameNameText);
      continue;
    }
    if (!MoveFileReplacing(recordingPath, chosen.path)) {
      platform::Host().ShowMessage(kSaveFailedText);
      return false;
    }
    unsaved = false;
    saved = true;
    savedPath = chosen.path;
    return true;
  }
}

// Reads savedPath, so a save must have succeeded in this stay. Null means there is no song or the
// import failed, the latter after a message.
std::unique_ptr<tracks::CTrk> CRecordingStudio::MakeTrack() {
  song::CSong* song = session.Song();
  if (song == nullptr) return nullptr;
  platform::CWaitCursor wait;
  auto track = std::make_unique<tracks::CTrk>();
  if (song->SharedPool()) track->ClearOwnsPool();
  const std::string& scratch =
      song->Preferences().directories[song::CPreferences::kExportDirectory].path;
  if (track->ImportWav(savedPath, song->Tempo(), scratch) != core::kWavLoaded) {
    platform::Host().ShowMessage(kNoTrackFromWavText);
    return nullptr;
  }
  return track;
}

bool CRecordingStudio::InstallMade(std::unique_ptr<tracks::CTrk> track, int slot) {
  song::CSong* song = session.Song();
  if (song == nullptr || track == nullptr) return false;
  if (slot < 0) {
    // Stops at the first placeholder. A slot passed in by the caller is used without this search.
    for (int s = 0; s < song::kSlotCount && slot < 0; ++s) {
      if (song->IsPlaceholder(s)) slot = s;
    }
  }
  if (slot < 0) {
    platform::Host().ShowMessage(kNoEmptyTrackText);
    return false;
  }
  track->Deselect();
  // The track has been handed over at this point, so on failure the caller has nothing left to
  // retry with.
  if (song->InstallTrack(std::move(track), slot) != 0) return false;
  commands.SelectTrack(slot);
  // The tempo is shown without its fraction: 99.9 appears as 99.
  panel.ShowMixDescription(song->MixInfoText(), static_cast<int32_t>(std::trunc(song->Tempo())));
  return true;
}

// Saves an unsaved take first, then makes the track. If a second take's dialog is cancelled, saved
// still stands from the first, and the track is made from that earlier file.
void CRecordingStudio::LoadToMix() {
  StopSound();
  if (!saved) {
    if (!recorder.Finished()) {
      platform::Host().ShowMessage(kNothingRecordedText);
      return;
    }
    Save();
  } else if (unsaved) {
    Save();
  }
  if (!saved) return;
  std::unique_ptr<tracks::CTrk> track = MakeTrack();
  // The track is made before the screen changes, so a failed import leaves the user in the studio.
  if (track == nullptr) return;
  panel.ShowMixing(false);
  // The studio is left even if no slot was free; the wav file remains at savedPath for a manual
  // import.
  InstallMade(std::move(track), dialogSlot);
  ReopenEngine();
}

// The recorder is torn down before the save, so capture is over when the file is moved. Cancelling
// the dialog does not stop the user from leaving.
void CRecordingStudio::Back() {
  StopSound();
  recorder.TearDown();
  if (unsaved && recorder.Finished()) Save();
  // A track is made only when the studio was opened for a slot. From the main menu, with -1, the
  // previous screen decides where to return and the saved file is just kept.
  if (dialogSlot >= 0) {
    panel.ShowMixing(false);
    if (saved) {
      if (std::unique_ptr<tracks::CTrk> track = MakeTrack()) {
        InstallMade(std::move(track), dialogSlot);
      }
    }
  } else if (panel.PreviousScreen() <= 2 || panel.PreviousScreen() == 9) {
    panel.ShowMixing(false);
  } else {
    panel.ShowMainMenu(false);
  }
  ReopenEngine();
}

// Offers to save the mix, not the take, and makes no track.
void CRecordingStudio::LeaveForMixing() {
  StopSound();
  recorder.TearDown();
  song::CSong* song = session.Song();
  // A save the user wanted and did not get leaves the mix marked changed,
  // so quitting still asks.
  if (song != nullptr) song::OfferToSave(*song, kSaveChangesText, [this] { commands.SaveMix(); });
  ReopenEngine();
  panel.ShowMixing(false);
}

}  // namespace tavrin::shell
