#include "shell/Commands.h"

#include "panel/SongUI.h"
#include "platform/HostUi.h"
#include "song/files/MixOpening.h"
#include "song/play/Song.h"
#include "tracks/Trk.h"

#include <cmath>
#include <string>

namespace tavrin::shell {

CStudioCommands::CStudioCommands(song::CMixSession& mixSession, panel::CSongUI& songPanel)
    : session(mixSession), panel(songPanel) {}

void CStudioCommands::NotYet(std::string_view command) {
  platform::Host().ShowMessage(std::string(command) + std::string(kNotAvailableSuffix));
}

void CStudioCommands::SelectTrack(int slot) {
  song::CSong* song = session.Song();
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
  if (selected == song::kSlotCount) {
    DeselectAll();
  } else {
    panel.SelectAllLights(*song);
  }
}

}  // namespace tavrin::shell
