#include "sorn/dsp/limiter_chain.h"

#include <cmath>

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

void LimiterChain::reset() {
    envelope_.reset();
    residual_.reset();
    for (auto& o : offsets_) {
        o.q = 0.0;
    }
}

StepReadout LimiterChain::step(double* frame, std::size_t channels) {
    StepReadout r{1.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    const double threshold = settings_.threshold;
    if (settings_.envelope_on) {
        const EnvelopeReadout e = envelope_.step(frame, channels, threshold);
        r.gain = e.gain;
        r.level = e.level;
        r.low = e.low;
        r.mid = e.mid;
        r.high = e.high;
    }
    const double g = r.gain;
    const bool residual = settings_.mode == kResidual;
    double peak = 0.0;
    for (std::size_t c = 0; c < channels; ++c) {
        // The exact test keeps the signal bit-identical while no gain is riding.
        const double x = g == 1.0 ? frame[c] : g * frame[c];
        const double a = std::fabs(x);
        if (a > peak) {
            peak = a;
        }
        frame[c] = residual ? residual_.step(c, x)
                            : saturator_step(cell_, offsets_[c], follower_coef_, threshold, x);
    }
    r.stage_peak = peak;
    return r;
}

}  // namespace sorn::dsp
