// SDL's ALSA driver loads libasound, whose default error handler prints
// every failed open on stderr (eight lines on a machine without a card,
// each time a stream opens). Both the engine's sound device and the
// program's probe of the card call this after SDL's audio starts.
#pragma once

namespace mixer {

// Points libasound's error handler at nothing when SDL runs its ALSA
// driver, unless MIXER_DEBUG asks for the detail. The handler is
// process-wide and stays. Main thread only.
void QuietAlsa();

}  // namespace mixer
