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
        throw std::runtime_error(std::string("loudness measurement failed (") + what +
                                 ", libebur128 error " + std::to_string(status) + ")");
    }
}

// The library answers silence with -HUGE_VAL; anything not finite is silence.
double lufs(double value) {
    return std::isfinite(value) ? value : MINUS_INF;
}

// Only what the part reads: the library's cost grows with each mode. The
// short-term mode costs nothing by itself; it gives Integrated Full's 3 s
// history. (ebur128_set_max_window would too, but libebur128 1.2.6 takes
// its window there as seconds and allocates a thousand times too much.)
int library_mode(LoudnessPart part) {
    switch (part) {
        case LoudnessPart::Full: return EBUR128_MODE_I | EBUR128_MODE_LRA;
        case LoudnessPart::Integrated: return EBUR128_MODE_I | EBUR128_MODE_S;
        case LoudnessPart::Search: return EBUR128_MODE_I;
        case LoudnessPart::Range: return EBUR128_MODE_LRA;
    }
    return EBUR128_MODE_I | EBUR128_MODE_LRA;
}

}  // namespace

struct LoudnessMeter::State {
    ebur128_state* st = nullptr;
    // The library's destroy does not take a state it failed to make.
    ~State() {
        if (st != nullptr) {
            ebur128_destroy(&st);
        }
    }
};

LoudnessMeter::LoudnessMeter(std::size_t channels, int sample_rate, LoudnessPart part)
    : channels_(channels),
      part_(part),
      hop_(std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(sample_rate / 10.0)))),
      max_short_term_(MINUS_INF),
      max_momentary_(MINUS_INF) {
    state_ = std::make_unique<State>();
    state_->st = ebur128_init(static_cast<unsigned>(channels),
                              static_cast<unsigned long>(sample_rate), library_mode(part));
    if (state_->st == nullptr) {
        throw std::runtime_error("loudness measurement failed: libebur128 refused " +
                                 std::to_string(channels) + " channels at " +
                                 std::to_string(sample_rate) + " Hz");
    }
}

LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::add(const float* interleaved, std::size_t frames) {
    if (part_ == LoudnessPart::Integrated || part_ == LoudnessPart::Search) {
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
    double last = 0.0;
    check(ebur128_loudness_window(state_->st, 100, &last), "100 ms loudness");
    // Loudness is -0.691 + 10 log10(mean square); a window's mean square is
    // the mean of its 100 ms parts (silence before the start counts as such,
    // as in the library's own windows).
    newest_ = (newest_ + 1) % 30;
    energies_[newest_] = std::isfinite(last) ? std::pow(10.0, (last + 0.691) / 10.0) : 0.0;
    double momentary = 0.0;
    double short_term = 0.0;
    for (std::size_t k = 0; k < 30; ++k) {
        const double e = energies_[(newest_ + 30 - k) % 30];
        momentary += k < 4 ? e : 0.0;
        short_term += e;
    }
    max_momentary_ = std::max(max_momentary_, lufs(-0.691 + 10.0 * std::log10(momentary / 4.0)));
    max_short_term_ =
        std::max(max_short_term_, lufs(-0.691 + 10.0 * std::log10(short_term / 30.0)));
}

Loudness LoudnessMeter::result() {
    Loudness r;
    double value = 0.0;
    if (part_ != LoudnessPart::Range) {
        check(ebur128_loudness_global(state_->st, &value), "integrated loudness");
        r.integrated = lufs(value);
    }
    if (part_ == LoudnessPart::Integrated || part_ == LoudnessPart::Search) {
        return r;
    }
    if (into_hop_ > 0) {
        // The windows ending at the last frame, once.
        double momentary = 0.0;
        double short_term = 0.0;
        check(ebur128_loudness_momentary(state_->st, &momentary), "momentary loudness");
        check(ebur128_loudness_shortterm(state_->st, &short_term), "short-term loudness");
        max_momentary_ = std::max(max_momentary_, lufs(momentary));
        max_short_term_ = std::max(max_short_term_, lufs(short_term));
        into_hop_ = 0;
    }
    check(ebur128_loudness_range(state_->st, &value), "loudness range");
    r.range = std::isfinite(value) ? value : 0.0;
    r.max_momentary = max_momentary_;
    r.max_short_term = max_short_term_;
    return r;
}

Loudness combine(const Loudness& integrated, const Loudness& range) {
    Loudness r = range;
    r.integrated = integrated.integrated;
    return r;
}

}  // namespace sorn::render
