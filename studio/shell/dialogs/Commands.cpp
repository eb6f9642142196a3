/*
 * Carries out the mix and track commands on the session's song and keeps the panel in step with
 * it. A command fetches the song when it runs, because starting or opening a mix can replace it,
 * and does little or nothing without one. Refusals are told in a message box before anything is
 * changed. Calls that may replace the song run through ReplacingSong, after ClearClipboard has
 * dealt with a cut track while its song still exists. The dialogs hang on pointers that may be
 * null, in which case the command says it is not available.
 */
#include "shell/dialogs/Commands.h"

#include "panel/SongUI.h"
#include "platform/HostUi.h"
#include "platform/ProgramHome.h"
#include "platform/Paths.h"
#include "shell/dialogs/FileBrowser.h"
#include "shell/dialogs/SettingsForms.h"
#include "song/export/WavExport.h"
#include "song/files/MixOpening.h"
#include "song/files/MixSaving.h"
#include "song/settings/Preferences.h"
#include "song/play/Song.h"
#include "shell/dialogs/TrackFileMenu.h"
#include "tracks/TrackAdapt.h"
#include "tracks/Trk.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <string>

namespace tavrin::shell {

namespace {

std::string Upper(std::string text) {
  // The lambda takes an unsigned char because toupper is undefined for negative values other than
  // EOF, and a plain char can be negative for bytes above 127.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// Upper or lower case makes no difference, so "Demo.Mix" passes. The length is tested first
// because size() - 4 would wrap around for a shorter name.
bool EndsWithMix(const std::string& path) {
  const std::string upper = Upper(path);
  return upper.size() >= 4 && upper.compare(upper.size() - 4, 4, ".MIX") == 0;
}

// What Open Mix reads, by the test the session's open makes.
bool NamedLikeAMix(const std::string& path) {
  const std::string upper = Upper(path);
  // Looser than EndsWithMix: the letters may stand anywhere in the path, so "old.mix.1" passes as
  // well.
  return upper.find(".MIX") != std::string::npos || upper.find(".SNG") != std::string::npos;
}

}  // namespace

// Both are kept as references, so the session and the panel must outlive this object.
CStudioCommands::CStudioCommands(song::CMixSession& mixSession, panel::CSongUI& songPanel)
    : session(mixSession), panel(songPanel) {}

// The suffix begins with a blank, so "Options" becomes "Options is not available yet."
void CStudioCommands::NotYet(std::string_view command) {
  platform::Host().ShowMessage(std::string(command) + std::string(kNotAvailableSuffix));
}

template <typename Call>
auto CStudioCommands::ReplacingSong(Call call) {
  // The panel must let go first, since the call may destroy the song it points to.
  panel.SetSong(nullptr, nullptr);
  const auto result = call();
  // The song is asked for again here; a pointer taken before the call could refer to one that is
  // gone.
  panel.SetSong(session.Song(), session.synth);
  return result;
}

void CStudioCommands::ClearClipboard() {
  // The cut track is handed to the song to be destroyed, so this has to run before the song is
  // replaced. NewMix and OpenMix both call it first for that reason.
  if (clipboard.cut != nullptr && session.Song() != nullptr) {
    session.Song()->DestroyTrack(std::move(clipboard.cut));
  }
  clipboard = CClipboard{};
}

int CStudioCommands::SelectedCount() {
  song::CSong* song = session.Song();
  if (song == nullptr) return 0;
  int selected = 0;
  for (int s = 0; s < song::kSlotCount; ++s) selected += song->SlotTrack(s).IsSelected() ? 1 : 0;
  return selected;
}

// Gives -1 silently when there is no song, and after a message when the selection is not exactly
// one track.
int CStudioCommands::SingleSelectedSlot() {
  song::CSong* song = session.Song();
  if (song == nullptr) return -1;
  if (SelectedCount() != 1) {
    platform::Host().ShowMessage(kSingleTrackText);
    return -1;
  }
  // The search needs no bound, because the count of one above guarantees a hit.
  int slot = 0;
  while (!song->SlotTrack(slot).IsSelected()) ++slot;
  return slot;
}

// Copy and cut pass in their own texts. A result of 0 or more means that there is a song and that
// the slot holds a track, so the callers use both without testing again.
int CStudioCommands::SingleSelectedFor(std::string_view none, std::string_view many,
                                       std::string_view empty) {
  song::CSong* song = session.Song();
  if (song == nullptr) return -1;
  const int selected = SelectedCount();
  if (selected != 1) {
    platform::Host().ShowMessage(selected == 0 ? none : many);
    return -1;
  }
  int slot = 0;
  while (!song->SlotTrack(slot).IsSelected()) ++slot;
  if (song->SlotTrack(slot).IsEmpty()) {
    platform::Host().ShowMessage(empty);
    return -1;
  }
  return slot;
}

void CStudioCommands::DeleteTracks() {
  song::CSong* song = session.Song();
  if (song == nullptr) return;
  const int selected = SelectedCount();
  if (selected == 0) {
    platform::Host().ShowMessage(kDeleteNoneText);
    return;
  }
  // This question stands unless exactly one track is selected. A single track is named instead, as
  // in "Delete track: Bass from mix: Demo?", with "unnamed" for an empty name, and an empty slot
  // is refused before the user is asked.
  std::string question(kDeleteAllText);
  if (selected == 1) {
    int slot = 0;
    while (!song->SlotTrack(slot).IsSelected()) ++slot;
    const tracks::CTrk& track = song->SlotTrack(slot);
    if (track.IsEmpty()) {
      platform::Host().ShowMessage(kDeleteEmptyText);
      return;
    }
    question = "Delete track: " + (track.name.empty() ? std::string("unnamed") : track.name) +
               " from mix: " + song->MixName() + "?";
  }
  // Any answer other than Ok leaves the mix and the selection as they were.
  if (platform::Host().ShowMessage(question, platform::kAppTitle,
                                   platform::MessageButtons::OkCancel) !=
      platform::MessageAnswer::Ok) {
    return;
  }
  for (int s = 0; s < song::kSlotCount; ++s) {
    if (!song->SlotTrack(s).IsSelected()) continue;
    song->RemoveTrack(s);
    // SlotTrack is called again after the removal, so it is the track the slot has now that gets
    // deselected.
    song->SlotTrack(s).Deselect();
  }
  DeselectAll();
}

void CStudioCommands::CopyTrack() {
  const int slot = SingleSelectedFor(kCopyNoneText, kCopyManyText, kCopyEmptyText);
  if (slot < 0) return;
  const tracks::CTrk& track = session.Song()->SlotTrack(slot);
  // Cleared only once the refusals are past, so a refused copy leaves the earlier clipboard as it
  // was.
  ClearClipboard();
  clipboard.copied = true;
  // The path the track was loaded from comes first; its own path is used only when that one is
  // empty.
  clipboard.path = track.loadedFromPath.empty() ? track.path : track.loadedFromPath;
  // These parameters are handed to the loader when the track is pasted. The volume, pan, pitch and
  // time shift below are instead set on the track after it has loaded.
  clipboard.parameters.targetKey = track.targetKey;
  clipboard.parameters.keyCompensation = track.keyCompensation;
  clipboard.parameters.pitchRatio = track.pitchRatio;
  clipboard.parameters.timeRatio = track.timeRatio;
  clipboard.parameters.autoPitch = track.autoPitch;
  clipboard.parameters.autoTimeScale = track.autoTimeScale;
  clipboard.parameters.compensateKeyShift = track.compensateKeyShift;
  clipboard.parameters.matchKey = track.matchKey;
  clipboard.volume = track.Volume();
  clipboard.pan = track.Pan();
  clipboard.pitch = track.Pitch();
  clipboard.timeShift = track.TimeShift();
  DeselectAll();
}

void CStudioCommands::CutTrack() {
  const int slot = SingleSelectedFor(kCutNoneText, kCutManyText, kCutEmptyText);
  if (slot < 0) return;
  song::CSong& song = *session.Song();
  // Must come before RemoveTrack, which puts the track into clipboard.cut; clearing afterwards
  // would destroy the track just cut.
  ClearClipboard();
  song.RemoveTrack(slot, &clipboard.cut);
  // Relies on RemoveTrack having filled the pointer, which is why an empty slot is refused above.
  clipboard.cut->Deselect();
  DeselectAll();
  panel.ShowMixLine(song.MixInfoText());
  song.MarkModified();
}

void CStudioCommands::PasteTrack() {
  song::CSong* song = session.Song();
  if (song == nullptr) return;
  if (clipboard.cut == nullptr && !clipboard.copied) {
    platform::Host().ShowMessage(kPasteNothingText);
    return;
  }
  // Takes the lowest selected slot and ignores further ones. Here nothing promises a selection, so
  // the search is bounded, and ending at kSlotCount means that none was found.
  int slot = 0;
  while (slot < song::kSlotCount && !song->SlotTrack(slot).IsSelected()) ++slot;
  if (slot == song::kSlotCount) {
    platform::Host().ShowMessage(kPasteNoneText);
    return;
  }
  std::unique_ptr<tracks::CTrk> track;
  if (clipboard.cut != nullptr) {
    // The track is moved out before the clipboard is reset, so the reset does not destroy it. A
    // second paste then finds nothing to paste.
    track = std::move(clipboard.cut);
    clipboard = CClipboard{};
  } else {
    // A copied track is loaded from its file at every paste and fitted to the key and tempo the
    // song has now, which may differ from those at the time of copying.
    tracks::SongFit fit;
    fit.key = song->SongKey();
    fit.tempo = song->Tempo();
    fit.tempoSet = song->TempoSet() ? 1 : 0;
    fit.wavFolder = song->Preferences().directories[song::CPreferences::kExportDirectory].path;
    track = tracks::LoadTrackForSong(clipboard.path, song->SharedPool(), clipboard.parameters,
                                     true, fit, true);
    // On a failed load the slot has not been touched and the clipboard is kept, so the paste can
    // be tried again.
    if (track == nullptr) {
      platform::Host().ShowMessage(kPasteReloadText);
      return;
    }
    track->SetVolume(clipboard.volume);
    track->SetPan(clipboard.pan);
    track->SetPitch(clipboard.pitch);
    track->SetTimeShift(clipboard.timeShift);
  }
  track->Deselect();
  // The track belongs to the song from here on and the local pointer is empty, so the next steps
  // go by slot.
  song->InstallTrack(std::move(track), slot);
  SelectTrack(slot);
  panel.ShowMixLine(song->MixInfoText());
  song->MarkModified();
}

void CStudioCommands::LoadTrack() {
  song::CSong* song = session.Song();
  if (song == nullptr) return;
  const int selected = SelectedCount();
  if (selected != 1) {
    platform::Host().ShowMessage(selected == 0 ? kImportNoneText : kImportManyText);
    return;
  }
  // Comes after the selection test, so a wrong selection is reported first even when no dialog is
  // set.
  if (loadTrackDialog == nullptr) {
    NotYet("Load a Track");
    return;
  }
  int slot = 0;
  while (!song->SlotTrack(slot).IsSelected()) ++slot;
  working = CWorkingTrack{};
  working = CWorkingTrack{&song->SlotTrack(slot), slot, true};
  // The record button leaves early with the working track still set for the Recording Studio. The
  // selecting, the panel line and the centring of the pointer are skipped on that way.
  if (loadTrackDialog->Show(slot) == kLoadTrackRecord) {
    RecordingStudioForSlot(slot);
    return;
  }
  // The dialog may have put another track into the slot, so the old pointer is dropped here and
  // SelectTrack fetches the slot's track anew.
  working = CWorkingTrack{};
  SelectTrack(slot);
  // The panel takes the tempo as a whole number, and trunc cuts the fraction: 119.8 is shown as
  // 119.
  panel.ShowMixDescription(song->MixInfoText(), static_cast<int32_t>(std::trunc(song->Tempo())));
  if (centreCursor) centreCursor();
}

void CStudioCommands::NewMix() {
  ClearClipboard();
  // Set only when the session has no save command yet. The lambda holds this object's address, so
  // the object must live as long as the session may call it.
  if (!session.saveCommand) session.saveCommand = [this](song::CSong&) { SaveMix(); };
  ReplacingSong([this] { return session.NewMix(true); });
}

bool CStudioCommands::OpenMix() {
  song::CSong* song = session.Song();
  // When the offer to save returns false, the command ends here and the current mix stays open.
  if (song != nullptr && !song::OfferToSave(*song, song::kSaveQuestionText, [this] { SaveMix(); })) return false;
  platform::FileDialogRequest request;
  request.title = "Open";
  request.filter = std::string(kOpenMixFilter);
  request.defaultExtension = ".mix";
  // Starts in the session's open folder, or in the program's mixes folder while the session has
  // none.
  request.startFolder = session.OpenDirectory().empty()
                            ? platform::MixesFolder(platform::ProgramHomePath()) + "/"
                            : session.OpenDirectory();
  const platform::FileDialogResult chosen = platform::Host().RunFileDialog(request);
  if (!chosen.accepted) return false;
  // Tested before the clipboard or the song is touched, so a refused file costs the user nothing.
  if (!NamedLikeAMix(chosen.path)) {
    platform::Host().ShowMessage(platform::PathFileName(chosen.path) + std::string(kNotAMixText));
    return false;
  }

  ClearClipboard();
  panel.ShowMixing(false);
  panel.ShowMixLine(kLoadingMixText);
  // The read below keeps the program busy, so without drawing now the loading line would not be
  // seen until the read is over.
  if (drawNow) drawNow();
  // Closing and opening share one ReplacingSong, so the panel holds no song at any point between
  // the two.
  const int opened = ReplacingSong([&] {
    session.CloseChangedMix();
    return session.OpenByExtension(chosen.path);
  });
  // Only 1 counts as opened. After any other result an empty mix is started, so the user is not
  // left with a half-read one.
  if (opened == 1) {
    panel.ShowMixing(false);
    DeselectAll();
  } else {
    NewMix();
  }
  // The pointer from the top of the function may refer to the replaced song, so it is fetched
  // again before the folder is stored in the new one.
  song = session.Song();
  if (song != nullptr) {
    song->SetFolder(song::CPreferences::kMixesDirectory, session.OpenDirectory());
  }
  return true;
}

void CStudioCommands::SelectTrack(int slot) {
  song::CSong* song = session.Song();
  if (song == nullptr || slot < 0 || slot >= song::kSlotCount) return;
  // Putting out all lights first is what makes this a single selection, whatever was selected
  // before.
  panel.DeselectAllLights(*song);
  panel.SelectLight(slot, *song);
  song->SetKnobTrack(slot);
  working = CWorkingTrack{&song->SlotTrack(slot), slot, true};
  panel.ShowTrack(song->SlotTrack(slot));
}

void CStudioCommands::MakeWorkingTrack(int slot) {
  song::CSong* song = session.Song();
  if (song == nullptr || slot < 0 || slot >= song::kSlotCount) return;
  working = CWorkingTrack{&song->SlotTrack(slot), slot, true};
}

void CStudioCommands::DeselectAll() {
  song::CSong* song = session.Song();
  if (song == nullptr) return;
  panel.DeselectAllLights(*song);
  // With no knob track and no selection the panel goes to fixed values, while the tempo and the
  // mix line still come from the song. The working track is left as it is.
  song->ClearKnobTrack();
  panel.SetPanelValues(63, 0, 75, static_cast<int32_t>(std::trunc(song->Tempo())),
                       song->MixInfoText(), kNoTrackSelectedText);
  panel.RefreshTexts();
}

void CStudioCommands::SelectAllToggle() {
  song::CSong* song = session.Song();
  if (song == nullptr) return;
  int selected = 0;
  for (int s = 0; s < song::kSlotCount; ++s) selected += song->SlotTrack(s).IsSelected() ? 1 : 0;
  // Deselects only when every slot is selected; with 15 of the 16 selected, the toggle still
  // selects them all.
  if (selected == song::kSlotCount) {
    DeselectAll();
  } else {
    panel.SelectAllLights(*song);
  }
}

void CStudioCommands::SaveMix() {
  song::CSong* song = session.Song();
  if (song == nullptr) return;
  if (song->SavePath().empty()) {
    SaveMixAs();
    return;
  }
  song::SaveMixFile(*song, song->SavePath());
}

void CStudioCommands::SaveMixAs() {
  song::CSong* song = session.Song();
  if (song == nullptr) return;
  if (song->AllSlotsEmpty()) {
    platform::Host().ShowMessage(kNoTracksLoadedText);
    return;
  }
  const song::CPreferences& preferences = song->Preferences();
  platform::FileDialogRequest request;
  request.save = true;
  request.title = std::string(kSaveMixTitle);
  request.filter = std::string(kSaveMixFilter);
  request.defaultExtension = ".mix";
  request.startFolder = preferences.directories[song::CPreferences::kMixesDirectory].path;
  request.defaultName = song->MixName();
  request.askBeforeOverwrite = true;
  request.checkBoxLabel = std::string(kCopySoundsLabel);
  // The box shows ticked for the copying mode alone; any other mode shows it empty.
  request.checkBoxChecked = preferences.copyMode == kCopySoundsMode;
  const platform::FileDialogResult chosen = platform::Host().RunFileDialog(request);
  if (!chosen.accepted) return;
  std::string path = chosen.path;
  // "Demo" becomes "Demo.mix", while "DEMO.MIX" stays as typed.
  if (!EndsWithMix(path)) path += ".mix";
  // Both the typed name and the final one are tested, so that the save cannot write over a sound
  // or track file the mix still needs.
  for (const std::string& name : {chosen.path, path}) {
    if (song::IsFileOfMix(*song, name)) {
      platform::Host().ShowMessage(platform::PathFileName(name) + std::string(kFileOfMixText));
      return;
    }
  }
  // The dialog asked about the name as typed; the one with .mix added is
  // asked about here.
  if (path != chosen.path && std::filesystem::exists(path) &&
      platform::Host().ShowMessage(platform::PathFileName(path) + std::string(kReplaceQuestionText),
                                   std::string(kSaveMixTitle), platform::MessageButtons::YesNo) !=
          platform::MessageAnswer::Yes) {
    return;
  }
  // The box flips the copy mode between copying and not; left as it was,
  // any other mode stays.
  if (chosen.checkBoxChecked != request.checkBoxChecked) {
    // Ticking the box sets the copying mode and unticking it sets 0. A mode of 1 with the box left
    // empty remains 1.
    song->SetCopyMode(chosen.checkBoxChecked ? kCopySoundsMode : 0);
  }
  // The name is set before the save, so that the mix is saved, and then shown, under its new name.
  song->SetNameFromPath(path);
  song::SaveMixFile(*song, path);
  panel.ShowMixLine(song->MixInfoText());
}

void CStudioCommands::Options() {
  if (settingsDialogs == nullptr) {
    NotYet("Options");
    return;
  }
  // Only the Custom button goes round again, to show Options once more after Performance Settings;
  // every other result reaches the break.
  for (;;) {
    const int result = settingsDialogs->ShowOptions();
    if (result == kOptionsCustom) {
      settingsDialogs->ShowPerformanceSettings();
      continue;
    }
    if (result == kOptionsHelp) platform::Host().ShowMessage(kNoHelpText);
    // The function is tested before it is called, as calling an empty std::function throws. An
    // unset one gives the same message as a program that would not start.
    if (result == kOptionsVolume && !(startVolumeControl && startVolumeControl())) {
      platform::Host().ShowMessage(kNoVolumeProgramText);
    }
    break;
  }
  if (centreCursor) centreCursor();
}

bool CStudioCommands::RecordingStudio() {
  song::CSong* song = session.Song();
  const int screen = panel.Screen();
  // -1 asks the Recording Studio for the first empty slot. It stays so without a song or on other
  // screens than those tested below.
  int slot = -1;
  if (song != nullptr && (screen <= 2 || screen == 9)) {
    // The dialog's slot: the one selected track, else the working track.
    if (SelectedCount() > 0) {
      slot = SingleSelectedSlot();
      // Several tracks are selected, and SingleSelectedSlot has already told the user so.
      if (slot < 0) return false;
    } else {
      for (int s = 0; s < song::kSlotCount; ++s) {
        // The track is matched by address against the song's current track. If that is in none of
        // the slots, slot stays -1.
        if (song->CurrentTrack() == &song->SlotTrack(s)) slot = s;
      }
    }
  }
  return RecordingStudioForSlot(slot);
}

bool CStudioCommands::RecordingStudioForSlot(int slot) {
  if (recordingStudio == nullptr) {
    NotYet("The Recording Studio");
    return false;
  }
  return recordingStudio->Enter(slot);
}

void CStudioCommands::ExportWav() {
  song::CSong* song = session.Song();
  if (song == nullptr) return;
  song::ExportWav(*song);
}

bool CStudioCommands::LoadTrackFile(int slot, const std::string& path) {
  song::CSong* song = session.Song();
  if (song == nullptr) return false;
  // The same fit as for a pasted copy, but with default load parameters, since no earlier settings
  // are to be restored.
  tracks::SongFit fit;
  fit.key = song->SongKey();
  fit.tempo = song->Tempo();
  fit.tempoSet = song->TempoSet() ? 1 : 0;
  fit.wavFolder = song->Preferences().directories[song::CPreferences::kExportDirectory].path;
  std::unique_ptr<tracks::CTrk> track =
      tracks::LoadTrackForSong(path, song->SharedPool(), tracks::TrackLoadParameters{}, false, fit, true);
  // InstallTrack runs only when the load gave a track, and 0 is its success. Both failures share
  // one message.
  if (track == nullptr || song->InstallTrack(std::move(track), slot) != 0) {
    platform::Host().ShowMessage(kCouldntLoadTrackText);
    return false;
  }
  // Selecting comes after installing, so that the panel shows the new track and the working track
  // points to it.
  SelectTrack(slot);
  panel.ShowMixDescription(song->MixInfoText(), static_cast<int32_t>(std::trunc(song->Tempo())));
  return true;
}

}  // namespace tavrin::shell
