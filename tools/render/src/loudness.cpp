#include "loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace sorn::render {

namespace {

constexpr double MINUS_INF = -std::numeric_limits<double>::infinity();

void check(int status, const char* what) {
    if (status != EBUR128_SUCCESS) {
        throw std::runtime_error(std::string("loudness measurement failed (") + what + ", libebur128 error " +
                                 std::to_string(status) + ")");
    }
}

// The library answers silence with -HUGE_VAL; anything not finite is silence.
double lufs(double value) { return std::isfinite(value) ? value : MINUS_INF; }

}  // namespace

struct LoudnessMeter::State {
    ebur128_state* st = nullptr;
    ~State() { ebur128_destroy(&st); }
};

LoudnessMeter::LoudnessMeter(std::size_t channels, int sample_rate, bool integrated_only)
    : channels_(channels),
      integrated_only_(integrated_only),
      hop_(std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(sample_rate / 10.0)))),
      max_short_term_(MINUS_INF),
      max_momentary_(MINUS_INF) {
    const int mode = integrated_only ? EBUR128_MODE_I
                                     : EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_S | EBUR128_MODE_TRUE_PEAK;
    state_ = std::make_unique<State>();
    state_->st = ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(sample_rate), mode);
    if (state_->st == nullptr) {
        throw std::runtime_error("loudness measurement failed: libebur128 refused " + std::to_string(channels) +
                                 " channels at " + std::to_string(sample_rate) + " Hz");
    }
}

LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::add(const float* interleaved, std::size_t frames) {
    if (integrated_only_) {
        check(ebur128_add_frames_float(state_->st, interleaved, frames), "adding frames");
        return;
    }
    while (frames > 0) {
        const std::size_t n = std::min(frames, hop_ - into_hop_);
        check(ebur128_add_frames_float(state_->st, interleaved, n), "adding frames");
        interleaved += n * channels_;
        frames -= n;
        into_hop_ += n;
        if (into_hop_ == hop_) {
            into_hop_ = 0;
            poll_windows();
        }
    }
}

void LoudnessMeter::poll_windows() {
    double momentary = 0.0;
    double short_term = 0.0;
    check(ebur128_loudness_momentary(state_->st, &momentary), "momentary loudness");
    check(ebur128_loudness_shortterm(state_->st, &short_term), "short-term loudness");
    max_momentary_ = std::max(max_momentary_, lufs(momentary));
    max_short_term_ = std::max(max_short_term_, lufs(short_term));
}

Loudness LoudnessMeter::result() {
    Loudness r;
    double value = 0.0;
    check(ebur128_loudness_global(state_->st, &value), "integrated loudness");
    r.integrated = lufs(value);
    if (integrated_only_) {
        return r;
    }
    if (into_hop_ > 0) {
        poll_windows();
    }
    check(ebur128_loudness_range(state_->st, &value), "loudness range");
    r.range = std::isfinite(value) ? value : 0.0;
    r.max_momentary = max_momentary_;
    r.max_short_term = max_short_term_;
    for (std::size_t c = 0; c < channels_; ++c) {
        check(ebur128_true_peak(state_->st, static_cast<unsigned>(c), &value), "true peak");
        r.true_peak = std::max(r.true_peak, value);
    }
    return r;
}

}  // namespace sorn::render
