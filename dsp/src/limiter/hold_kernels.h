#pragma once
// The peak-hold detector's releasing and attacking stretches four frames at
// a time, in the SSE2 encoding and, where the compiler can make it, the
// three-operand AVX one: the same scalar operations in the same order,
// without the register copies two-operand instructions need.

#include <cstddef>

#include "sorn/dsp/hilbert_pair.h"

namespace sorn::dsp::detail {

// From frame 0 on, whole groups of four frames in which no peak reaches
// `near` (nor is a NaN) and no gain step reaches kSnapFloor: gains[k] is the
// release step g = term + release·g from `gain` on. Stops at the first group
// that fails or at `frames`, and returns how many frames it did; `gain` is
// the gain after them. `gain` must lie in [0, 1) and term + release·g must
// stay in [0, 1] for g there (the release step towards a target of 1 does).
std::size_t release_groups(VectorIsa isa, const double* peaks, std::size_t frames, double near,
                           double term, double release, double& gain, double* gains);

// The same while attacking: gains[k] is the attack step g = term + attack·g
// from `gain` on, for groups in which every step stays above `target` (so
// that each next step is an attack step too). `target` must lie in [0, 1)
// and `gain` in (target, 1]: every step then stays in [target, 1].
std::size_t attack_groups(VectorIsa isa, const double* peaks, std::size_t frames, double near,
                          double term, double attack, double target, double& gain, double* gains);

}  // namespace sorn::dsp::detail
