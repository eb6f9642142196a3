#pragma once

#include "core/Sample.h"

namespace tavrin::core {

// The sound operations that adapt a sample to a song. Both read the
// sample's PCM (8- or 16-bit, 1 or 2 channels, at baseRate) through a
// memory stream of the sound-file layer, convert it into a zero-filled
// output area, and return a Duplicate (from the current pool) holding the
// result as 16-bit mono PCM, with the sample's settings and baseRate; the
// header's bits, channels and 8-bit flag say so. Stereo becomes mono as
// (left + right) / 2. Null when the factor is refused, the PCM cannot be
// read, the output area cannot be allocated or the duplicate does not fit
// (the pool has shown its message then). The source sample is unchanged.
// Main thread only (the sound-file layer).

// Resamples from baseRate to factor × baseRate (factor 1/256 to 256): the
// sample plays 1/factor times higher and factor times longer. The output
// area holds trunc(PCM bytes × factor × 1.5) bytes, or the resampler's
// output when that is more (8-bit input).
CSample* ResampleSample(const CSample& sample, double factor);

// Time-stretches by factor (1/256 to 256) at the same pitch. The output
// area holds trunc(trunc(PCM bytes × factor + 0.5) × 1.5) bytes, or the
// stretch's output when that is more.
CSample* StretchSample(const CSample& sample, double factor);

}  // namespace tavrin::core
