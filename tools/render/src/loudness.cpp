#include "loudness.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>

namespace sorn::render {

namespace {

constexpr double MINUS_INF = -std::numeric_limits<double>::infinity();

// Loudness of a mean square, in LUFS; minus infinity for none.
double to_lufs(double energy) {
    return -0.691 + 10.0 * std::log10(energy);
}

// Blocks quieter than -70 LUFS are gated out of both the integrated loudness
// and the range.
const double ABSOLUTE_GATE = std::pow(10.0, (-70.0 + 0.691) / 10.0);

// The channels' weights in the usual order L, R, C, Ls, Rs; any further
// channel is not counted.
double channel_weight(std::size_t c) {
    constexpr double WEIGHTS[] = {1.0, 1.0, 1.0, 1.41, 1.41};
    return c < 5 ? WEIGHTS[c] : 0.0;
}

}  // namespace

// The K-weighting: a high shelf of about +4 dB above 1.5 kHz, then a
// high-pass at 38 Hz, designed for the stream's rate from the analogue
// prototype's pole frequency, gain and quality.
LoudnessMeter::KFilter LoudnessMeter::k_filter(int sample_rate) {
    KFilter f{};
    const double rate = static_cast<double>(sample_rate);
    {
        constexpr double F0 = 1681.974450955533;
        constexpr double GAIN_DB = 3.999843853973347;
        constexpr double Q = 0.7071752369554196;
        const double k = std::tan(std::numbers::pi * F0 / rate);
        const double vh = std::pow(10.0, GAIN_DB / 20.0);
        const double vb = std::pow(vh, 0.4996667741545416);
        const double a0 = 1.0 + k / Q + k * k;
        f.shelf = {(vh + vb * k / Q + k * k) / a0, 2.0 * (k * k - vh) / a0,
                   (vh - vb * k / Q + k * k) / a0, 2.0 * (k * k - 1.0) / a0,
                   (1.0 - k / Q + k * k) / a0};
    }
    {
        constexpr double F0 = 38.13547087602444;
        constexpr double Q = 0.5003270373238773;
        const double k = std::tan(std::numbers::pi * F0 / rate);
        const double a0 = 1.0 + k / Q + k * k;
        f.high_pass = {1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / Q + k * k) / a0};
    }
    return f;
}

LoudnessMeter::LoudnessMeter(std::size_t channels, int sample_rate, LoudnessPart part)
    : channels_(channels),
      part_(part),
      hop_(sample_rate > 0
               ? std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(sample_rate / 10.0)))
               : 1),
      filter_(k_filter(std::max(sample_rate, 1))),
      max_short_term_(MINUS_INF),
      max_momentary_(MINUS_INF) {
    if (channels == 0 || channels > MAX_CHANNELS || sample_rate < 16 || sample_rate > 2'822'400) {
        throw std::runtime_error("loudness measurement failed: cannot measure " +
                                 std::to_string(channels) + " channels at " +
                                 std::to_string(sample_rate) + " Hz");
    }
    if (keeps_windows()) {
        recent_.assign(30 * hop_, 0.0);
    }
}

LoudnessMeter::~LoudnessMeter() = default;

bool LoudnessMeter::keeps_windows() const {
    return part_ == LoudnessPart::Full;
}

void LoudnessMeter::add(const float* interleaved, std::size_t frames) {
    while (frames > 0) {
        const std::size_t n = std::min(frames, hop_ - into_hop_);
        filter_piece(interleaved, n);
        interleaved += n * channels_;
        frames -= n;
        into_hop_ += n;
        if (into_hop_ == hop_) {
            into_hop_ = 0;
            end_block();
        }
    }
}

void LoudnessMeter::filter_piece(const float* interleaved, std::size_t frames) {
    switch (channels_) {
        case 1: filter_frames<1>(interleaved, frames); break;
        case 2: filter_frames<2>(interleaved, frames); break;
        default: filter_frames<0>(interleaved, frames); break;
    }
    if (keeps_windows()) {
        recent_at_ = (recent_at_ + frames) % recent_.size();
    }
}

// Each channel through its two sections (direct form I, in double), its
// squares summed into the current 100 ms block; with the windows kept, each
// frame's weighted sum of squares too, for the windows ending mid-block.
// The channels side by side in one pass over the frames (`N` of them, or
// with 0 the meter's count), so that their filters' recursions overlap.
template <std::size_t N>
void LoudnessMeter::filter_frames(const float* interleaved, std::size_t frames) {
    const std::size_t n = N != 0 ? N : channels_;
    const Section& s = filter_.shelf;
    const Section& h = filter_.high_pass;
    double x1[MAX_CHANNELS], x2[MAX_CHANNELS], y1[MAX_CHANNELS], y2[MAX_CHANNELS];
    double z1[MAX_CHANNELS], z2[MAX_CHANNELS], sum[MAX_CHANNELS], weight[MAX_CHANNELS];
    for (std::size_t c = 0; c < n; ++c) {
        const Channel& ch = channel_[c];
        x1[c] = ch.x1;
        x2[c] = ch.x2;
        y1[c] = ch.y1;
        y2[c] = ch.y2;
        z1[c] = ch.z1;
        z2[c] = ch.z2;
        sum[c] = ch.block_sum;
        weight[c] = channel_weight(c);
    }
    // A piece lies within one block, and the history is whole blocks, so it
    // never wraps within a piece.
    double* recent = keeps_windows() ? recent_.data() + recent_at_ : nullptr;
    for (std::size_t i = 0; i < frames; ++i) {
        double frame = 0.0;
        for (std::size_t c = 0; c < n; ++c) {
            const double x = static_cast<double>(interleaved[i * n + c]);
            const double y = s.b0 * x + s.b1 * x1[c] + s.b2 * x2[c] - s.a1 * y1[c] - s.a2 * y2[c];
            x2[c] = x1[c];
            x1[c] = x;
            const double z = h.b0 * y + h.b1 * y1[c] + h.b2 * y2[c] - h.a1 * z1[c] - h.a2 * z2[c];
            y2[c] = y1[c];
            y1[c] = y;
            z2[c] = z1[c];
            z1[c] = z;
            sum[c] += z * z;
            frame = c == 0 ? weight[c] * (z * z) : frame + weight[c] * (z * z);
        }
        if (recent != nullptr) {
            recent[i] = frame;
        }
    }
    // Denormals in a filter ringing down to silence would cost far more than
    // they are worth.
    auto flush = [](double v) {
        return std::abs(v) < std::numeric_limits<double>::min() ? 0.0 : v;
    };
    for (std::size_t c = 0; c < n; ++c) {
        Channel& ch = channel_[c];
        ch.x1 = flush(x1[c]);
        ch.x2 = flush(x2[c]);
        ch.y1 = flush(y1[c]);
        ch.y2 = flush(y2[c]);
        ch.z1 = flush(z1[c]);
        ch.z2 = flush(z2[c]);
        ch.block_sum = sum[c];
    }
}

// The mean square of the last `blocks` whole blocks (silence before the
// start counts as such), channels weighted.
double LoudnessMeter::window_energy(std::size_t blocks) const {
    double sum = 0.0;
    for (std::size_t c = 0; c < channels_; ++c) {
        double channel_sum = 0.0;
        for (std::size_t k = 0; k < blocks; ++k) {
            channel_sum += channel_[c].blocks[(newest_ + 30 - k) % 30];
        }
        sum += channel_weight(c) * channel_sum;
    }
    return sum / (static_cast<double>(hop_) * static_cast<double>(blocks));
}

void LoudnessMeter::end_block() {
    newest_ = (newest_ + 1) % 30;
    for (std::size_t c = 0; c < channels_; ++c) {
        channel_[c].blocks[newest_] = channel_[c].block_sum;
        channel_[c].block_sum = 0.0;
    }
    ++blocks_done_;
    // The gating blocks: 400 ms every 100 ms, from the fourth block on.
    if (blocks_done_ >= 4) {
        const double e = window_energy(4);
        if (e >= ABSOLUTE_GATE) {
            gating_.push_back(e);
        }
    }
    if (!keeps_windows()) {
        return;
    }
    const double momentary = window_energy(4);
    const double short_term = window_energy(30);
    max_momentary_ = std::max(max_momentary_, to_lufs(momentary));
    max_short_term_ = std::max(max_short_term_, to_lufs(short_term));
    // The range's short-term blocks: 3 s every second, from the third on.
    if (blocks_done_ >= 30 && blocks_done_ % 10 == 0 && short_term >= ABSOLUTE_GATE) {
        short_terms_.push_back(short_term);
    }
}

// The mean square of the last `frames` frames, ending at the last one.
double LoudnessMeter::recent_energy(std::size_t frames) const {
    double sum = 0.0;
    for (std::size_t k = 1; k <= frames; ++k) {
        sum += recent_[(recent_at_ + recent_.size() - k) % recent_.size()];
    }
    return sum / static_cast<double>(frames);
}

double LoudnessMeter::integrated() const {
    if (gating_.empty()) {
        return MINUS_INF;
    }
    double mean = 0.0;
    for (const double e : gating_) {
        mean += e;
    }
    // The relative gate, 10 LU under the loudness of what passed the
    // absolute one.
    const double threshold = mean / static_cast<double>(gating_.size()) * std::pow(10.0, -1.0);
    double gated = 0.0;
    std::size_t passed = 0;
    for (const double e : gating_) {
        if (e >= threshold) {
            gated += e;
            ++passed;
        }
    }
    return passed == 0 ? MINUS_INF : to_lufs(gated / static_cast<double>(passed));
}

// The spread between the 10th and the 95th percentile of the short-term
// loudness, of the blocks within 20 LU of their mean.
double LoudnessMeter::range() const {
    if (short_terms_.empty()) {
        return 0.0;
    }
    std::vector<double> sorted = short_terms_;
    std::sort(sorted.begin(), sorted.end());
    double mean = 0.0;
    for (const double e : sorted) {
        mean += e;
    }
    const double threshold = std::pow(10.0, -2.0) * (mean / static_cast<double>(sorted.size()));
    const auto first = std::lower_bound(sorted.begin(), sorted.end(), threshold);
    const auto n = static_cast<std::size_t>(sorted.end() - first);
    if (n == 0) {
        return 0.0;
    }
    const double high = first[static_cast<std::ptrdiff_t>(static_cast<double>(n - 1) * 0.95 + 0.5)];
    const double low = first[static_cast<std::ptrdiff_t>(static_cast<double>(n - 1) * 0.1 + 0.5)];
    return to_lufs(high) - to_lufs(low);
}

Loudness LoudnessMeter::result() {
    Loudness r;
    r.integrated = integrated();
    if (!keeps_windows()) {
        return r;
    }
    if (into_hop_ > 0) {
        // The windows ending at the last frame, once.
        max_momentary_ = std::max(max_momentary_, to_lufs(recent_energy(4 * hop_)));
        max_short_term_ = std::max(max_short_term_, to_lufs(recent_energy(30 * hop_)));
    }
    r.range = range();
    r.max_momentary = max_momentary_;
    r.max_short_term = max_short_term_;
    return r;
}

}  // namespace sorn::render
