#pragma once
// sorn-render as the reference a host's output is held against: the built
// tool, spawned on real files as a user runs it. Linked into the host tests
// where the tool is built.

#include <string>
#include <vector>

namespace sorn::test {

// Planar 32-bit audio through `sorn-render ARGS...` with the tool's default
// pre-roll and block size, in and out as 32-bit float WAV. Empty, with a
// test failure, when the tool fails.
std::vector<std::vector<float>> render_with_args(const std::vector<std::vector<float>>& planar,
                                                 int sample_rate,
                                                 const std::vector<std::string>& args);

// The same with `--state` and a file holding `state_json`.
std::vector<std::vector<float>> render_with_state(const std::vector<std::vector<float>>& planar,
                                                  int sample_rate, const std::string& state_json);

}  // namespace sorn::test
