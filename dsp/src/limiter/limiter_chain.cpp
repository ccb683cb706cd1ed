#include "sorn/dsp/limiter_chain.h"

#include <algorithm>

namespace sorn::dsp {

LimiterChain::LimiterChain(double sample_rate, std::size_t channels, const ChainSettings& settings)
    : envelope_(sample_rate, channels, settings.envelope),
      residual_(sample_rate, channels, settings.residual),
      offsets_(channels),
      settings_(settings),
      channels_(channels),
      follower_coef_(offset_follower_coefficient(sample_rate)) {
    update(settings);
}

void LimiterChain::update(const ChainSettings& s) {
    if (s.mode != settings_.mode) {
        // The newly chosen stage starts from rest.
        residual_.reset();
        for (auto& o : offsets_) {
            o.q = 0.0;
        }
    }
    if (settings_.envelope_on && !s.envelope_on) {
        envelope_.reset();
    }
    settings_ = s;
    cell_ = SaturatorCell::asymmetric(s.threshold, s.width, s.law, s.asymmetry);
    envelope_.update(s.envelope);
    residual_.update(s.residual);
    residual_.set_cells(s.threshold, s.width, s.law, s.residual.step_ratio);
}

void LimiterChain::step_block(double* frames, std::size_t count, std::size_t channels) {
#if defined(__SSE2__)
    const bool peak_hold = !settings_.envelope_on || settings_.envelope.detector == 0;
    if (channels == 2 && settings_.mode != kResidual && peak_hold) {
        constexpr std::size_t kChunk = 256;
        double gains[kChunk];
        for (std::size_t start = 0; start < count; start += kChunk) {
            const std::size_t n = std::min(kChunk, count - start);
            double* const f = frames + 2 * start;
            if (settings_.envelope_on) {
                envelope_.peak_hold_gains(f, n, 2, settings_.threshold, gains);
                for (std::size_t i = 0; i < n; ++i) {
                    saturate_pair(f + 2 * i, gains[i]);
                }
            } else {
                for (std::size_t i = 0; i < n; ++i) {
                    saturate_pair(f + 2 * i, 1.0);
                }
            }
        }
        return;
    }
#endif
    for (std::size_t i = 0; i < count; ++i) {
        step(frames + i * channels, channels);
    }
}

void LimiterChain::reset() {
    envelope_.reset();
    residual_.reset();
    for (auto& o : offsets_) {
        o.q = 0.0;
    }
}

}  // namespace sorn::dsp
