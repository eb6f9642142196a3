// The Load Track dialog drawn with Dear ImGui over the panel in a nested
// loop of the window's host UI. Main thread only, while the song is
// stopped; its preview plays on a thread of its own (TrackPreview.h).
#pragma once

#include "shell/dialogs/Commands.h"
#include "shell/dialogs/LoadTrackForm.h"

namespace tavrin::shell {

class CImGuiHostUi;
class CStudio;

class CImGuiLoadTrackDialog final : public CLoadTrackDialog {
 public:
  CImGuiLoadTrackDialog(CImGuiHostUi& host, CStudio& studio);

  int Show(int slot) override;

 private:
  CImGuiHostUi& host;
  CStudio& studio;
  // The fitting, the folder and the expanded mark, from one opening to
  // the next.
  CLoadTrackSettings kept;
};

}  // namespace tavrin::shell
