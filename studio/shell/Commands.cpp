/*
 * Carries out the mix and track commands on the session's current song and keeps the panel in step
 * with it. The song is fetched from the session in each command, because opening or starting a mix
 * can replace the object. Such replacements run through ReplacingSong, which detaches the panel
 * first. Saving goes from SaveMix to SaveMixAs when the song has no path yet.
 */
#include "shell/Commands.h"

#include "panel/SongUI.h"
#include "platform/HostUi.h"
#include "platform/ProgramHome.h"
#include "song/export/WavExport.h"
#include "song/files/MixOpening.h"
#include "song/files/MixSaving.h"
#include "song/settings/Preferences.h"
#include "song/play/Song.h"
#include "tracks/Trk.h"

#include <cmath>
#include <string>

namespace tavrin::shell {

// Both references are kept, not copied, so the session and the panel must outlive this object.
CStudioCommands::CStudioCommands(song::CMixSession& mixSession, panel::CSongUI& songPanel)
    : session(mixSession), panel(songPanel) {}

void CStudioCommands::NotYet(std::string_view command) {
  platform::Host().ShowMessage(std::string(command) + std::string(kNotAvailableSuffix));
}

template <typename Call>
auto CStudioCommands::ReplacingSong(Call call) {
  // The call may destroy the song the panel points at, so the panel is detached first. Afterwards
  // the song is asked for again, not remembered. The call has to return a value, since its result
  // is stored.
  panel.SetSong(nullptr, nullptr);
  const auto result = call();
  panel.SetSong(session.Song(), session.synth);
  return result;
}

void CStudioCommands::NewMix() {
  // Installed once, and a command set by someone else is kept. The lambda holds this object, so
  // the session must not call it after the object is gone.
  if (!session.saveCommand) session.saveCommand = [this](song::CSong&) { SaveMix(); };
  ReplacingSong([this] { return session.NewMix(true); });
}

bool CStudioCommands::OpenMix() {
  song::CSong* song = session.Song();
  if (song != nullptr && song->modified != 0) {
    if (platform::Host().ShowMessage(song::kSaveQuestionText, platform::kAppTitle,
                                     platform::MessageButtons::YesNo) ==
        platform::MessageAnswer::Yes) {
      SaveMix();
    }
    song->modified = 0;
  }
  platform::FileDialogRequest request;
  request.title = "Open";
  request.filter = std::string(kOpenMixFilter);
  request.defaultExtension = ".mix";
  request.startFolder = session.OpenDirectory().empty()
                            ? platform::MixesFolder(platform::ProgramHomePath()) + "/"
                            : session.OpenDirectory();
  const platform::FileDialogResult chosen = platform::Host().RunFileDialog(request);
  if (!chosen.accepted) return false;

  panel.ShowMixing(false);
  panel.ShowMixLine(kLoadingMixText);
  // Opening blocks this thread, so without drawing here the loading line would not be seen before
  // the read.
  if (drawNow) drawNow();
  const int opened = ReplacingSong([&] {
    session.CloseChangedMix();
    return session.OpenByExtension(chosen.path);
  });
  if (opened == 1) {
    panel.ShowMixing(false);
    DeselectAll();
  } else {
    NewMix();
  }
  // The pointer from the start may belong to the replaced song, so it is fetched again before the
  // directory is stored.
  song = session.Song();
  if (song != nullptr) {
    song->preferences.directories[song::CPreferences::kMixesDirectory].path =
        session.OpenDirectory();
  }
  return true;
}

void CStudioCommands::SelectTrack(int slot) {
  song::CSong* song = session.Song();
  // Valid slots run from 0 to kSlotCount - 1; anything else is ignored.
  if (song == nullptr || slot < 0 || slot >= song::kSlotCount) return;
  panel.DeselectAllLights(*song);
  panel.SelectLight(slot, *song);
  song->currentTrack = &song->SlotTrack(slot);
  panel.ShowTrack(song->SlotTrack(slot));
}

void CStudioCommands::DeselectAll() {
  song::CSong* song = session.Song();
  if (song == nullptr) return;
  panel.DeselectAllLights(*song);
  // The current track becomes a placeholder, not null. The tempo shown below is cut to a whole
  // number: 127.9 appears as 127.
  song->currentTrack = &song->Placeholder(0);
  panel.SetPanelValues(63, 0, 75, static_cast<int32_t>(std::trunc(song->tempo)),
                       song->MixInfoText(), kNoTrackSelectedText);
  panel.RefreshTexts();
}

void CStudioCommands::SelectAllToggle() {
  song::CSong* song = session.Song();
  if (song == nullptr) return;
  int selected = 0;
  for (int s = 0; s < song::kSlotCount; ++s) selected += song->SlotTrack(s).IsSelected() ? 1 : 0;
  // A partial selection is completed first; just a full one is cleared.
  if (selected == song::kSlotCount) {
    DeselectAll();
  } else {
    panel.SelectAllLights(*song);
  }
}

void CStudioCommands::SaveMix() {
  song::CSong* song = session.Song();
  if (song == nullptr) return;
  if (song->savePath.empty()) {
    SaveMixAs();
    return;
  }
  song::SaveMixFile(*song, song->savePath);
}

void CStudioCommands::SaveMixAs() {
  song::CSong* song = session.Song();
  if (song == nullptr) return;
  if (song->AllSlotsEmpty()) {
    platform::Host().ShowMessage(kNoTracksLoadedText);
    return;
  }
  song::CPreferences& preferences = song->preferences;
  platform::FileDialogRequest request;
  request.save = true;
  request.title = std::string(kSaveMixTitle);
  request.filter = std::string(kSaveMixFilter);
  request.defaultExtension = ".mix";
  request.startFolder = preferences.directories[song::CPreferences::kMixesDirectory].path;
  request.defaultName = song->mixName;
  request.askBeforeOverwrite = true;
  request.checkBoxLabel = std::string(kCopySoundsLabel);
  request.checkBoxChecked = preferences.copyMode == kCopySoundsMode;
  const platform::FileDialogResult chosen = platform::Host().RunFileDialog(request);
  if (!chosen.accepted) return;
  // The box flips the copy mode between copying and not; left as it was,
  // any other mode stays.
  if (chosen.checkBoxChecked != request.checkBoxChecked) {
    // A mode of 2 shows an empty box and survives if the box is left alone; ticking it gives
    // kCopySoundsMode.
    preferences.copyMode = chosen.checkBoxChecked ? kCopySoundsMode : 0;
  }
  // The name is set before saving, so the saver works with the new one.
  song->SetNameFromPath(chosen.path);
  song::SaveMixFile(*song, chosen.path);
  panel.ShowMixLine(song->MixInfoText());
}

void CStudioCommands::ExportWav() {
  song::CSong* song = session.Song();
  if (song == nullptr) return;
  // The qualifier is needed: the member of the same name would hide the function.
  song::ExportWav(*song);
}

}  // namespace tavrin::shell
