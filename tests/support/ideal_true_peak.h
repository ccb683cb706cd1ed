#pragma once
// The ideal true peak that every true-peak meter is judged against: the
// signal upsampled 16x by zero-padding its whole spectrum (band-limited
// interpolation with nothing but the signal itself), silence around it so
// that the end does not wrap round to the start. Written here, apart from
// any meter it checks.

#include <vector>

namespace sorn::test {

// Largest |x| on the 16x grid over all channels, linear; its points include
// the samples themselves.
double ideal_true_peak(const std::vector<std::vector<float>>& channels);

}  // namespace sorn::test
