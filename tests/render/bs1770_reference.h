#pragma once
// Loudness measured here, by nothing the tool uses: the recommendation's
// K-weighting and gating written out plainly (48 kHz only). For holding the
// tool's own figures to account; the true peak's reference is
// support/ideal_true_peak.h.

#include "sound_files.h"

namespace sorn::test {

// Integrated loudness in LUFS of a 48 kHz mono or stereo sound: K-weighted
// mean squares over 400 ms blocks every 100 ms, the -70 LUFS absolute gate
// and the -10 LU relative gate.
double reference_integrated_lufs(const Sound& sound);

}  // namespace sorn::test
