// The demo's instruments: each function makes one sound from fixed settings
// and fixed noise seeds, at its root pitch, with silent first and last
// frames. Loudness is set later, when the sound becomes PCM.
#pragma once

#include "DemoDsp.h"

namespace tavrin::demo {

enum class Vowel { Ah, Oh, Eh, Ee, Oo };

CSound Kick();
CSound Snare();
CSound Clap();
CSound ClosedHat();
CSound OpenHat();
CSound Ride();
// A hand drum tuned to hz.
CSound Conga(double hz, uint32_t seed);
CSound Shaker();
// A filtered saw bass with a sub sine, made at the MIDI note rootNote.
CSound Bass(int rootNote);
// A short saw chord tone at C4 (note 60).
CSound Stab();
// A slow detuned saw pad at rootNote with a long tail; variants 0 and 1
// differ in their detuning and swell, for a pad spread over two sides.
CSound Pad(int rootNote, int variant);
// A plucked tone at C5 (note 72) whose high harmonics die first.
CSound Pluck();
// A hollow square-ish lead at C5 (note 72) with delayed vibrato.
CSound Lead();
// A sung vowel at note, seconds long; glideFrom (when not the vowel
// itself) is the vowel it moves from in its first 70 ms ("ya", "yo").
CSound Voice(int note, Vowel vowel, Vowel glideFrom, double seconds);
// A shouted "hey" around E4.
CSound Hey();
// Four seconds of rising filtered noise and tone, two bars at 120 bpm;
// another noise seed gives a riser to set beside it.
CSound Riser(uint32_t seed);
// A deep boom with a noise burst and a long tail.
CSound Impact();
// A soft A drone with moving noise, four seconds.
CSound Atmos();

}  // namespace tavrin::demo
