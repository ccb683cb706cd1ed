#pragma once
// Loudness of one stream as the broadcast loudness recommendations measure
// it (K-weighting, gating, the 400 ms and 3 s windows), by libebur128. Fed
// interleaved 32-bit frames in any pieces. The true peak is not measured
// here: the tools' own vectorised meter reads it at a fifth of the
// library's cost.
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

// What one meter measures. The library's cost grows with what it is asked
// for (of Full, the K-weighting filter is about half, the integrated
// loudness's gating blocks a quarter, the range's 3 s blocks a fifth), and
// every meter filters the stream itself. So a stream's measurement can be
// split over two meters on two threads, Integrated and Range, which
// together read exactly what Full reads: each runs with Full's 3 s history,
// so that the library's sums add in the same order. Search is the
// integrated loudness alone at the least cost, for the loudness search,
// which renders many times.
enum class LoudnessPart {
    Full,        // everything Loudness holds but the true peak
    Integrated,  // of Full, the integrated loudness alone
    Range,       // of Full, the range and the short-term and momentary maxima
    Search,
};

class LoudnessMeter {
public:
    explicit LoudnessMeter(std::size_t channels, int sample_rate,
                           LoudnessPart part = LoudnessPart::Full);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    void add(const float* interleaved, std::size_t frames);

    // What was measured so far, the windows ending at the last frame
    // included; of Integrated and Search only `integrated`, of Range all
    // but `integrated`.
    [[nodiscard]] Loudness result();

private:
    struct State;  // the library's
    void poll_windows();

    std::unique_ptr<State> state_;
    std::size_t channels_;
    LoudnessPart part_;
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

// The parts Integrated and Range of one stream as one.
Loudness combine(const Loudness& integrated, const Loudness& range);

}  // namespace sorn::render
