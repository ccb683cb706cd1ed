#include "sorn/dsp/band_detector.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sorn::dsp {

namespace {

#if defined(__SSE2__)
// The two lanes of Biquad::step at once.
template <typename Stage>
__m128d step_lanes(Stage& q, __m128d x) {
    const __m128d y = _mm_add_pd(_mm_mul_pd(_mm_load_pd(q.b0), x), _mm_load_pd(q.s1));
    _mm_store_pd(q.s1, _mm_add_pd(_mm_sub_pd(_mm_mul_pd(_mm_load_pd(q.b1), x),
                                             _mm_mul_pd(_mm_load_pd(q.a1), y)),
                                  _mm_load_pd(q.s2)));
    _mm_store_pd(q.s2, _mm_sub_pd(_mm_mul_pd(_mm_load_pd(q.b2), x), _mm_mul_pd(_mm_load_pd(q.a2), y)));
    return y;
}
#else
template <typename Stage>
void step_lanes(Stage& q, double& x0, double& x1) {
    double* x[2] = {&x0, &x1};
    for (std::size_t lane = 0; lane < 2; ++lane) {
        Biquad b{q.b0[lane], q.b1[lane], q.b2[lane], q.a1[lane], q.a2[lane], q.s1[lane], q.s2[lane]};
        *x[lane] = b.step(*x[lane]);
        q.s1[lane] = b.s1;
        q.s2[lane] = b.s2;
    }
}
#endif

}  // namespace

BandDetector::SplitStage::SplitStage(const Biquad& low, const Biquad& high)
    : b0{low.b0, high.b0},
      b1{low.b1, high.b1},
      b2{low.b2, high.b2},
      a1{low.a1, high.a1},
      a2{low.a2, high.a2},
      s1{low.s1, high.s1},
      s2{low.s2, high.s2} {}

BandDetector::BandDetector(double sample_rate)
    : sample_rate_(sample_rate),
      hilbert_{HilbertPair(sample_rate), HilbertPair(sample_rate), HilbertPair(sample_rate)},
      split150_{SplitStage(Biquad::lowpass(sample_rate, kLowCrossover),
                           Biquad::highpass(sample_rate, kLowCrossover)),
                SplitStage(Biquad::lowpass(sample_rate, kLowCrossover),
                           Biquad::highpass(sample_rate, kLowCrossover))},
      split1500_{SplitStage(Biquad::lowpass(sample_rate, kHighCrossover),
                            Biquad::highpass(sample_rate, kHighCrossover)),
                 SplitStage(Biquad::lowpass(sample_rate, kHighCrossover),
                            Biquad::highpass(sample_rate, kHighCrossover))} {}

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
#if defined(__SSE2__)
    // (low, rest), then (mid, high) from the rest.
    const __m128d lr = step_lanes(split150_[1], step_lanes(split150_[0], _mm_set1_pd(x)));
    const __m128d rest = _mm_unpackhi_pd(lr, lr);
    const __m128d mh = step_lanes(split1500_[1], step_lanes(split1500_[0], rest));
    const double low = _mm_cvtsd_f64(lr);
    const double mid = _mm_cvtsd_f64(mh);
    const double high = _mm_cvtsd_f64(_mm_unpackhi_pd(mh, mh));
#else
    double low = x;
    double rest = x;
    step_lanes(split150_[0], low, rest);
    step_lanes(split150_[1], low, rest);
    double mid = rest;
    double high = rest;
    step_lanes(split1500_[0], mid, high);
    step_lanes(split1500_[1], mid, high);
#endif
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
