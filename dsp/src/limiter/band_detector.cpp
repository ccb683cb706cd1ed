#include "sorn/dsp/band_detector.h"

#include <algorithm>
#include <cmath>

namespace sorn::dsp {

BandDetector::BandDetector(double sample_rate)
    : sample_rate_(sample_rate),
      hilbert_{HilbertPair(sample_rate), HilbertPair(sample_rate), HilbertPair(sample_rate)},
      lp150_{Biquad::lowpass(sample_rate, kLowCrossover), Biquad::lowpass(sample_rate, kLowCrossover)},
      hp150_{Biquad::highpass(sample_rate, kLowCrossover),
             Biquad::highpass(sample_rate, kLowCrossover)},
      lp1500_{Biquad::lowpass(sample_rate, kHighCrossover),
              Biquad::lowpass(sample_rate, kHighCrossover)},
      hp1500_{Biquad::highpass(sample_rate, kHighCrossover),
              Biquad::highpass(sample_rate, kHighCrossover)} {}

void BandDetector::reset() {
    const BandRelease release = release_;
    *this = BandDetector(sample_rate_);
    release_ = release;
}

double BandDetector::envelope(std::size_t band, double b) {
    const HilbertPair::Output ab = hilbert_[band].step(b);
    const double env = std::sqrt(ab.a * ab.a + ab.b * ab.b);
    BandState& st = bands_[band];
    if (env >= st.held) {
        st.held = env;
        st.counter = 0;
    } else if (env >= 0.9999 * st.held) {
        st.counter = 0;
    } else if (st.counter > 0) {
        --st.counter;
    } else {
        const double released = st.held * release_[band];
        st.held = std::isnan(released) ? env : std::max(env, released);
    }
    return st.held;
}

BandLevels BandDetector::step(double x) {
    const double low = lp150_[1].step(lp150_[0].step(x));
    const double rest = hp150_[1].step(hp150_[0].step(x));
    const double mid = lp1500_[1].step(lp1500_[0].step(rest));
    const double high = hp1500_[1].step(hp1500_[0].step(rest));
    const BandLevels out{envelope(0, low), envelope(1, mid), envelope(2, high)};
    // A non-finite sample reaches every band on the same step and would stay
    // in the filter states for good; start again from rest instead. Finite
    // input of any real level never gets here.
    if (!std::isfinite(out.low + out.mid + out.high)) {
        reset();
    }
    return out;
}

}  // namespace sorn::dsp
