#pragma once
// Loudness of one stream as the broadcast loudness recommendations measure
// it (K-weighting, gating, the 400 ms and 3 s windows), by libebur128. Fed
// interleaved 32-bit frames in any pieces. The true peak is not measured
// here: the tools' own vectorised meter (see LoudnessThread) reads it at a
// fifth of the library's cost.
//
// Allocates at construction and as the gating history grows (a few bytes per
// 100 ms); not for an audio thread.

#include <cstddef>
#include <memory>

namespace sorn::render {

struct Loudness {
    // LUFS; minus infinity when nothing passes the gates (silence).
    double integrated = 0.0;
    double range = 0.0;           // LU
    double max_short_term = 0.0;  // LUFS, minus infinity for silence
    double max_momentary = 0.0;   // LUFS, minus infinity for silence
    double true_peak = 0.0;       // linear, largest over the channels (filled by the caller)
};

class LoudnessMeter {
public:
    // `integrated_only` measures the integrated loudness and nothing else,
    // for the loudness search, which renders many times.
    LoudnessMeter(std::size_t channels, int sample_rate, bool integrated_only = false);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    void add(const float* interleaved, std::size_t frames);

    // What was measured so far, the windows ending at the last frame
    // included. With `integrated_only`, only `integrated`.
    [[nodiscard]] Loudness result();

private:
    struct State;  // the library's
    void poll_windows();

    std::unique_ptr<State> state_;
    std::size_t channels_;
    bool integrated_only_;
    // The windows are read every 100 ms, the rate the recommendations give.
    std::size_t hop_;
    std::size_t into_hop_ = 0;
    // The last 3 s as thirty 100 ms mean squares: the short-term and
    // momentary windows from the library's K-weighted 100 ms loudness,
    // without summing 3 s of samples every 100 ms (the library's own window
    // queries, which would cost more than the limiter itself).
    double energies_[30] = {};
    std::size_t newest_ = 0;
    double max_short_term_;
    double max_momentary_;
};

}  // namespace sorn::render
