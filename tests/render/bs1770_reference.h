#pragma once
// Loudness and true peak measured here, by nothing the tool uses: the
// recommendation's K-weighting and gating written out plainly (48 kHz
// only), and the true peak of the signal upsampled 16 times by FFT
// interpolation. For holding the tool's own figures to account.

#include "sound_files.h"

namespace sorn::test {

// Integrated loudness in LUFS of a 48 kHz mono or stereo sound: K-weighted
// mean squares over 400 ms blocks every 100 ms, the -70 LUFS absolute gate
// and the -10 LU relative gate.
double reference_integrated_lufs(const Sound& sound);

// Largest magnitude, in dBFS, of the band-limited signal through the samples
// at 16 points per sample period: the whole sound as one period, from its
// FFT phase-shifted to each point. The edges, where the period's wrap
// joins end to start, are left out (20 ms each).
double reference_true_peak_dbtp(const Sound& sound);

}  // namespace sorn::test
