#include "sorn/dsp/limiter_chain.h"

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

}  // namespace sorn::dsp
