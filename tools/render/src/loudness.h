#pragma once
// Loudness of one stream as the broadcast loudness recommendations measure
// it (K-weighting, gating, the 400 ms and 3 s windows). Fed interleaved
// 32-bit frames in any pieces. The stream is K-weighted once and summed into
// 100 ms blocks; the integrated loudness's gating blocks, the range's
// short-term blocks and the momentary and short-term maxima are all read
// from those block sums, so no window is summed sample by sample. The true
// peak is not measured here: the tools' own vectorised meter reads it.
//
// Allocates at construction and as the gating history grows (a few bytes per
// 100 ms); not for an audio thread.

#include <cstddef>
#include <vector>

namespace sorn::render {

struct Loudness {
    // LUFS; minus infinity when nothing passes the gates (silence).
    double integrated = 0.0;
    double range = 0.0;           // LU
    double max_short_term = 0.0;  // LUFS, minus infinity for silence
    double max_momentary = 0.0;   // LUFS, minus infinity for silence
    double true_peak = 0.0;       // linear, largest over the channels (filled by the caller)
};

// What one meter measures: everything Loudness holds but the true peak, or
// for the loudness search, which renders many times, the integrated
// loudness alone (without keeping the windows' last 3 s).
enum class LoudnessPart {
    Full,
    Search,
};

class LoudnessMeter {
public:
    // Up to five channels, weighted as L, R, C, Ls, Rs.
    static constexpr std::size_t MAX_CHANNELS = 8;

    explicit LoudnessMeter(std::size_t channels, int sample_rate,
                           LoudnessPart part = LoudnessPart::Full);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    void add(const float* interleaved, std::size_t frames);

    // What was measured so far, the windows ending at the last frame
    // included; of Search only `integrated`.
    [[nodiscard]] Loudness result();

private:
    struct Section {
        double b0, b1, b2, a1, a2;
    };
    struct KFilter {
        Section shelf;
        Section high_pass;
    };
    struct Channel {
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0, z1 = 0.0, z2 = 0.0;
        double block_sum = 0.0;  // squares of the current block so far
        double blocks[30] = {};  // the last 3 s of block sums
    };

    static KFilter k_filter(int sample_rate);
    [[nodiscard]] bool keeps_windows() const;
    void filter_piece(const float* interleaved, std::size_t frames);
    template <std::size_t N>
    void filter_frames(const float* interleaved, std::size_t frames);
    void end_block();
    [[nodiscard]] double window_energy(std::size_t blocks) const;
    [[nodiscard]] double recent_energy(std::size_t frames) const;
    [[nodiscard]] double integrated() const;
    [[nodiscard]] double range() const;

    std::size_t channels_;
    LoudnessPart part_;
    // 100 ms, the blocks' length and the rate the windows are read at.
    std::size_t hop_;
    KFilter filter_;
    Channel channel_[MAX_CHANNELS];
    std::size_t into_hop_ = 0;
    std::size_t newest_ = 0;
    std::size_t blocks_done_ = 0;
    std::vector<double> gating_;       // 400 ms mean squares over the absolute gate
    std::vector<double> short_terms_;  // 3 s mean squares over it, one a second
    // The last 3 s frame by frame (weighted sums of squares), for the
    // windows ending mid-block at the end.
    std::vector<double> recent_;
    std::size_t recent_at_ = 0;
    double max_short_term_;
    double max_momentary_;
};

}  // namespace sorn::render
