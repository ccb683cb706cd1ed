#include "sorn/dsp/band_detector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "band_kernels.h"

namespace sorn::dsp {

namespace {

// While the input stays under the snap level, every kSnapPeriod-th sample
// sets the states under it to zero. No state of these filters falls from the
// snap level to a subnormal value within that many samples, and checking the
// seventy states on every sample would cost more than the filters.
constexpr double kSnapLevel = 1e-30;
constexpr std::uint32_t kSnapPeriod = 32;

#if defined(__SSE2__)
// The two lanes of Biquad::step at once.
template <typename Stage>
__m128d step_lanes(Stage& q, __m128d x) {
    const __m128d y = _mm_add_pd(_mm_mul_pd(_mm_load_pd(q.b0), x), _mm_load_pd(q.s1));
    _mm_store_pd(q.s1, _mm_add_pd(_mm_sub_pd(_mm_mul_pd(_mm_load_pd(q.b1), x),
                                             _mm_mul_pd(_mm_load_pd(q.a1), y)),
                                  _mm_load_pd(q.s2)));
    _mm_store_pd(q.s2,
                 _mm_sub_pd(_mm_mul_pd(_mm_load_pd(q.b2), x), _mm_mul_pd(_mm_load_pd(q.a2), y)));
    return y;
}
#else
template <typename Stage>
void step_lanes(Stage& q, double& x0, double& x1) {
    double* x[2] = {&x0, &x1};
    for (std::size_t lane = 0; lane < 2; ++lane) {
        Biquad b{q.b0[lane], q.b1[lane], q.b2[lane], q.a1[lane],
                 q.a2[lane], q.s1[lane], q.s2[lane]};
        *x[lane] = b.step(*x[lane]);
        q.s1[lane] = b.s1;
        q.s2[lane] = b.s2;
    }
}
#endif

#if defined(__SSE2__)
// m ? a : b, lane by lane.
__m128d select(__m128d m, __m128d a, __m128d b) {
    return _mm_or_pd(_mm_and_pd(m, a), _mm_andnot_pd(m, b));
}

// hold() for two bands at once, their Hilbert outputs (a, b) in p and q,
// without a branch: every case is computed and the comparisons pick one.
__m128d hold_two(__m128d p, __m128d q, __m128d held, __m128d release) {
    const __m128d pp = _mm_mul_pd(p, p);
    const __m128d qq = _mm_mul_pd(q, q);
    const __m128d env = _mm_sqrt_pd(_mm_add_pd(_mm_unpacklo_pd(pp, qq), _mm_unpackhi_pd(pp, qq)));
    const __m128d released = _mm_mul_pd(held, release);
    const __m128d fallen = select(_mm_cmpunord_pd(released, released), env,
                                  select(_mm_cmplt_pd(env, released), released, env));
    const __m128d near = _mm_cmpge_pd(env, _mm_mul_pd(_mm_set1_pd(0.9999), held));
    return select(_mm_cmpge_pd(env, held), env, select(near, held, fallen));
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

void BandDetector::rest_step() {
    if (++silent_ == kSnapPeriod) {
        silent_ = 0;  // the snap would find nothing to do
    }
}

// Out of line and cold: it runs once per 32 silent samples, and inlined into
// the filter loop it would only crowd it.
[[gnu::cold, gnu::noinline]] void BandDetector::snap_to_rest() {
    bool all_zero = true;
    const auto snap = [&](double& v) {
        if (std::fabs(v) < kSnapLevel) {
            v = 0.0;
        }
        all_zero = all_zero && v == 0.0;
    };
    for (SplitStage* stages : {split150_, split1500_}) {
        for (std::size_t i = 0; i < 2; ++i) {
            for (std::size_t lane = 0; lane < 2; ++lane) {
                snap(stages[i].s1[lane]);
                snap(stages[i].s2[lane]);
            }
        }
    }
    for (HilbertPair& pair : hilbert_) {
        all_zero = pair.snap_below(kSnapLevel) && all_zero;
    }
    for (BandState& band : bands_) {
        snap(band.held);
    }
    at_rest_ = all_zero;
}

double BandDetector::hold(std::size_t band, const HilbertPair::Output& ab) {
    const double env = std::sqrt(ab.a * ab.a + ab.b * ab.b);
    BandState& st = bands_[band];
    if (env >= st.held) {
        st.held = env;
    } else if (env >= 0.9999 * st.held) {
        // Within 0.01 % below: held stays.
    } else {
        const double released = st.held * release_[band];
        st.held = std::isnan(released) ? env : std::max(env, released);
    }
    return st.held;
}

template <std::size_t N>
void BandDetector::step_together(BandDetector* const (&detectors)[N], const double (&x)[N],
                                 BandLevels (&out)[N]) {
    // Band signals: detector k's low, mid and high band at 3k, 3k + 1, 3k + 2.
    double bands[3 * N];
#if defined(__SSE2__)
    __m128d lr[N];
    __m128d mh[N];
    for (std::size_t k = 0; k < N; ++k) {
        lr[k] = step_lanes(detectors[k]->split150_[0], _mm_set1_pd(x[k]));
    }
    for (std::size_t k = 0; k < N; ++k) {
        lr[k] = step_lanes(detectors[k]->split150_[1], lr[k]);  // (low, rest)
    }
    for (std::size_t k = 0; k < N; ++k) {
        mh[k] = step_lanes(detectors[k]->split1500_[0], _mm_unpackhi_pd(lr[k], lr[k]));
    }
    for (std::size_t k = 0; k < N; ++k) {
        mh[k] = step_lanes(detectors[k]->split1500_[1], mh[k]);  // (mid, high)
    }
    for (std::size_t k = 0; k < N; ++k) {
        bands[3 * k] = _mm_cvtsd_f64(lr[k]);
        bands[3 * k + 1] = _mm_cvtsd_f64(mh[k]);
        bands[3 * k + 2] = _mm_cvtsd_f64(_mm_unpackhi_pd(mh[k], mh[k]));
    }
#else
    for (std::size_t k = 0; k < N; ++k) {
        BandDetector& d = *detectors[k];
        double low = x[k];
        double rest = x[k];
        step_lanes(d.split150_[0], low, rest);
        step_lanes(d.split150_[1], low, rest);
        double mid = rest;
        double high = rest;
        step_lanes(d.split1500_[0], mid, high);
        step_lanes(d.split1500_[1], mid, high);
        bands[3 * k] = low;
        bands[3 * k + 1] = mid;
        bands[3 * k + 2] = high;
    }
#endif
    HilbertPair* pairs[3 * N];
    for (std::size_t k = 0; k < N; ++k) {
        for (std::size_t band = 0; band < 3; ++band) {
            pairs[3 * k + band] = &detectors[k]->hilbert_[band];
        }
    }
    HilbertPair::Output ab[3 * N];
    HilbertPair::step_together(pairs, bands, ab);
#if defined(__SSE2__)
    if constexpr (N == 2) {
        // The six bands as (L low, L mid), (L high, R low), (R mid, R high).
        BandState* const l = detectors[0]->bands_;
        BandState* const r = detectors[1]->bands_;
        const BandRelease& lrel = detectors[0]->release_;
        const BandRelease& rrel = detectors[1]->release_;
        const __m128d h0 = hold_two(_mm_loadu_pd(&ab[0].a), _mm_loadu_pd(&ab[1].a),
                                    _mm_set_pd(l[1].held, l[0].held), _mm_set_pd(lrel[1], lrel[0]));
        const __m128d h1 = hold_two(_mm_loadu_pd(&ab[2].a), _mm_loadu_pd(&ab[3].a),
                                    _mm_set_pd(r[0].held, l[2].held), _mm_set_pd(rrel[0], lrel[2]));
        const __m128d h2 = hold_two(_mm_loadu_pd(&ab[4].a), _mm_loadu_pd(&ab[5].a),
                                    _mm_set_pd(r[2].held, r[1].held), _mm_set_pd(rrel[2], rrel[1]));
        _mm_storel_pd(&l[0].held, h0);
        _mm_storeh_pd(&l[1].held, h0);
        _mm_storel_pd(&l[2].held, h1);
        _mm_storeh_pd(&r[0].held, h1);
        _mm_storel_pd(&r[1].held, h2);
        _mm_storeh_pd(&r[2].held, h2);
        out[0] = {l[0].held, l[1].held, l[2].held};
        out[1] = {r[0].held, r[1].held, r[2].held};
    } else
#endif
    {
        for (std::size_t k = 0; k < N; ++k) {
            BandDetector& d = *detectors[k];
            out[k] = {d.hold(0, ab[3 * k]), d.hold(1, ab[3 * k + 1]), d.hold(2, ab[3 * k + 2])};
        }
    }
    for (std::size_t k = 0; k < N; ++k) {
        BandDetector& d = *detectors[k];
        // A non-finite sample reaches every band on the same step and would
        // stay in the filter states for good; start again from rest instead.
        // Finite input of any real level never gets here.
        if (!std::isfinite(out[k].low + out[k].mid + out[k].high)) {
            d.reset();
            continue;
        }
        d.at_rest_ = false;
        if (!(std::fabs(x[k]) < kSnapLevel)) {
            d.silent_ = 0;
        } else if (++d.silent_ == kSnapPeriod) {
            d.silent_ = 0;
            d.snap_to_rest();
            out[k] = {d.bands_[0].held, d.bands_[1].held, d.bands_[2].held};
        }
    }
}

BandLevels BandDetector::step(double x) {
    // At rest, a zero input leaves every state zero and gives zero bands.
    if (at_rest_ && x == 0.0) {
        rest_step();
        return {0.0, 0.0, 0.0};
    }
    BandDetector* const detector[1] = {this};
    const double in[1] = {x};
    BandLevels out[1];
    step_together(detector, in, out);
    return out[0];
}

void BandDetector::step_pair(BandDetector& a, BandDetector& b, double xa, double xb, BandLevels& la,
                             BandLevels& lb) {
    if (a.at_rest_ && xa == 0.0 && b.at_rest_ && xb == 0.0) {
        a.rest_step();
        b.rest_step();
        la = lb = {0.0, 0.0, 0.0};
        return;
    }
    BandDetector* const detectors[2] = {&a, &b};
    const double in[2] = {xa, xb};
    BandLevels out[2];
    step_together(detectors, in, out);
    la = out[0];
    lb = out[1];
}

}  // namespace sorn::dsp

namespace sorn::dsp {

namespace {

template <std::size_t N, std::size_t... K>
std::array<BandDetector, N> copies(BandDetector* const (&detectors)[N], std::index_sequence<K...>) {
    return {*detectors[K]...};
}

}  // namespace

template <std::size_t N>
std::size_t BandDetector::plain_run(BandDetector* const (&detectors)[N], const double* frames,
                                    std::size_t limit, std::uint32_t (&silent)[N]) {
    std::uint32_t count[N];
    for (std::size_t k = 0; k < N; ++k) {
        count[k] = silent[k] = detectors[k]->silent_;
    }
    for (std::size_t j = 0; j < limit; ++j) {
        for (std::size_t k = 0; k < N; ++k) {
            const double x = frames[N * j + k];
            if (!std::isfinite(x)) {
                return j;
            }
            if (!(std::fabs(x) < kSnapLevel)) {
                count[k] = 0;
            } else if (++count[k] == kSnapPeriod) {
                return j;
            }
        }
        for (std::size_t k = 0; k < N; ++k) {
            silent[k] = count[k];
        }
    }
    return limit;
}

template <std::size_t N>
bool BandDetector::hold_run(BandDetector* const (&detectors)[N], const double* lanes,
                            std::size_t count, double* sums) {
    constexpr std::size_t kSlot = 3 * N * 2;
#if defined(__SSE2__)
    if constexpr (N == 2) {
        // The six bands as (L low, L mid), (L high, R low), (R mid, R high).
        BandDetector& l = *detectors[0];
        BandDetector& r = *detectors[1];
        __m128d held[3] = {_mm_set_pd(l.bands_[1].held, l.bands_[0].held),
                           _mm_set_pd(r.bands_[0].held, l.bands_[2].held),
                           _mm_set_pd(r.bands_[2].held, r.bands_[1].held)};
        const __m128d release[3] = {_mm_set_pd(l.release_[1], l.release_[0]),
                                    _mm_set_pd(r.release_[0], l.release_[2]),
                                    _mm_set_pd(r.release_[2], r.release_[1])};
        __m128d bad = _mm_setzero_pd();
        for (std::size_t j = 0; j < count; ++j) {
            const double* const at = lanes + kSlot * j;
            for (std::size_t m = 0; m < 3; ++m) {
                held[m] = hold_two(_mm_load_pd(at + 4 * m), _mm_load_pd(at + 4 * m + 2), held[m],
                                   release[m]);
            }
            // (low + mid) + high for both channels at once.
            const __m128d low = _mm_shuffle_pd(held[0], held[1], 0b10);
            const __m128d mid = _mm_shuffle_pd(held[0], held[2], 0b01);
            const __m128d high = _mm_shuffle_pd(held[1], held[2], 0b10);
            const __m128d sum = _mm_add_pd(_mm_add_pd(low, mid), high);
            _mm_storeu_pd(sums + 2 * j, sum);
            const __m128d zero_if_finite = _mm_sub_pd(sum, sum);
            bad = _mm_or_pd(bad, _mm_cmpunord_pd(zero_if_finite, zero_if_finite));
        }
        l.bands_[0].held = _mm_cvtsd_f64(held[0]);
        l.bands_[1].held = _mm_cvtsd_f64(_mm_unpackhi_pd(held[0], held[0]));
        l.bands_[2].held = _mm_cvtsd_f64(held[1]);
        r.bands_[0].held = _mm_cvtsd_f64(_mm_unpackhi_pd(held[1], held[1]));
        r.bands_[1].held = _mm_cvtsd_f64(held[2]);
        r.bands_[2].held = _mm_cvtsd_f64(_mm_unpackhi_pd(held[2], held[2]));
        return _mm_movemask_pd(bad) == 0;
    }
#endif
    bool finite = true;
    for (std::size_t j = 0; j < count; ++j) {
        const double* const at = lanes + kSlot * j;
        for (std::size_t k = 0; k < N; ++k) {
            BandDetector& d = *detectors[k];
            const double* const ab = at + 6 * k;
            const double low = d.hold(0, {ab[0], ab[1]});
            const double mid = d.hold(1, {ab[2], ab[3]});
            const double high = d.hold(2, {ab[4], ab[5]});
            const double sum = low + mid + high;
            finite = finite && std::isfinite(sum);
            sums[N * j + k] = sum;
        }
    }
    return finite;
}

template <std::size_t N>
void BandDetector::split_run(BandDetector* const (&detectors)[N], const double* frames,
                             std::size_t count, double* lanes, VectorIsa isa) {
#if defined(SORN_DSP_AVX)
    if (N == 2 && isa == VectorIsa::Avx) {
        SplitStage* const stages[4][2] = {
            {&detectors[0]->split150_[0], &detectors[1]->split150_[0]},
            {&detectors[0]->split150_[1], &detectors[1]->split150_[1]},
            {&detectors[0]->split1500_[0], &detectors[1]->split1500_[0]},
            {&detectors[0]->split1500_[1], &detectors[1]->split1500_[1]}};
        double coef[4 * 5 * 4];
        double state[4 * 2 * 4];
        for (std::size_t i = 0; i < 4; ++i) {
            for (std::size_t k = 0; k < 2; ++k) {
                const SplitStage& q = *stages[i][k];
                for (std::size_t lane = 0; lane < 2; ++lane) {
                    const std::size_t at = 2 * k + lane;
                    coef[20 * i + at] = q.b0[lane];
                    coef[20 * i + 4 + at] = q.b1[lane];
                    coef[20 * i + 8 + at] = q.b2[lane];
                    coef[20 * i + 12 + at] = q.a1[lane];
                    coef[20 * i + 16 + at] = q.a2[lane];
                    state[8 * i + at] = q.s1[lane];
                    state[8 * i + 4 + at] = q.s2[lane];
                }
            }
        }
        detail::split_pair_avx(coef, state, frames, count, lanes);
        for (std::size_t i = 0; i < 4; ++i) {
            for (std::size_t k = 0; k < 2; ++k) {
                for (std::size_t lane = 0; lane < 2; ++lane) {
                    stages[i][k]->s1[lane] = state[8 * i + 2 * k + lane];
                    stages[i][k]->s2[lane] = state[8 * i + 4 + 2 * k + lane];
                }
            }
        }
        return;
    }
#else
    (void)isa;
#endif
#if defined(__SSE2__)
    for (std::size_t k = 0; k < N; ++k) {
        BandDetector& d = *detectors[k];
        SplitStage* const stages[4] = {&d.split150_[0], &d.split150_[1], &d.split1500_[0],
                                       &d.split1500_[1]};
        // The states in registers over the block; each stage is step_lanes.
        __m128d s1[4];
        __m128d s2[4];
        for (std::size_t i = 0; i < 4; ++i) {
            s1[i] = _mm_load_pd(stages[i]->s1);
            s2[i] = _mm_load_pd(stages[i]->s2);
        }
        const auto stage = [&](std::size_t i, __m128d x) {
            const SplitStage& q = *stages[i];
            const __m128d y = _mm_add_pd(_mm_mul_pd(_mm_load_pd(q.b0), x), s1[i]);
            s1[i] = _mm_add_pd(
                _mm_sub_pd(_mm_mul_pd(_mm_load_pd(q.b1), x), _mm_mul_pd(_mm_load_pd(q.a1), y)),
                s2[i]);
            s2[i] = _mm_sub_pd(_mm_mul_pd(_mm_load_pd(q.b2), x), _mm_mul_pd(_mm_load_pd(q.a2), y));
            return y;
        };
        for (std::size_t j = 0; j < count; ++j) {
            __m128d lr = stage(0, _mm_set1_pd(frames[N * j + k]));
            lr = stage(1, lr);  // (low, rest)
            __m128d mh = stage(2, _mm_unpackhi_pd(lr, lr));
            mh = stage(3, mh);  // (mid, high)
            double* const at = lanes + 2 * (3 * N * j + 3 * k);
            _mm_store_pd(at, _mm_unpacklo_pd(lr, lr));
            _mm_store_pd(at + 2, _mm_unpacklo_pd(mh, mh));
            _mm_store_pd(at + 4, _mm_unpackhi_pd(mh, mh));
        }
        for (std::size_t i = 0; i < 4; ++i) {
            _mm_store_pd(stages[i]->s1, s1[i]);
            _mm_store_pd(stages[i]->s2, s2[i]);
        }
    }
#else
    for (std::size_t j = 0; j < count; ++j) {
        for (std::size_t k = 0; k < N; ++k) {
            BandDetector& d = *detectors[k];
            double low = frames[N * j + k];
            double rest = low;
            step_lanes(d.split150_[0], low, rest);
            step_lanes(d.split150_[1], low, rest);
            double mid = rest;
            double high = rest;
            step_lanes(d.split1500_[0], mid, high);
            step_lanes(d.split1500_[1], mid, high);
            double* const at = lanes + 2 * (3 * N * j + 3 * k);
            at[0] = at[1] = low;
            at[2] = at[3] = mid;
            at[4] = at[5] = high;
        }
    }
#endif
}

template <std::size_t N>
void BandDetector::sums_together(BandDetector* const (&detectors)[N], const double* frames,
                                 std::size_t count, double* sums, VectorIsa isa) {
    // A stretch's band signals and Hilbert outputs, sample j in slot j + 1
    // (see HilbertPair::run_together): 12 KiB for two channels.
    constexpr std::size_t kStretch = 64;
    constexpr std::size_t kSlot = 3 * N * 2;
    alignas(32) double lanes[(kStretch + 1) * kSlot];
    alignas(32) double scratch[(kStretch + 1) * kSlot];
    HilbertPair* pairs[3 * N];
    for (std::size_t k = 0; k < N; ++k) {
        for (std::size_t band = 0; band < 3; ++band) {
            pairs[3 * k + band] = &detectors[k]->hilbert_[band];
        }
    }
    const auto one_frame = [&](std::size_t i) {
        double x[N];
        bool rest = true;
        for (std::size_t k = 0; k < N; ++k) {
            x[k] = frames[N * i + k];
            rest = rest && detectors[k]->at_rest_ && x[k] == 0.0;
        }
        if (rest) {
            for (std::size_t k = 0; k < N; ++k) {
                detectors[k]->rest_step();
                sums[N * i + k] = 0.0;
            }
            return;
        }
        BandLevels out[N];
        step_together(detectors, x, out);
        for (std::size_t k = 0; k < N; ++k) {
            sums[N * i + k] = out[k].low + out[k].mid + out[k].high;
        }
    };
    std::size_t i = 0;
    while (i < count) {
        const double* const f = frames + N * i;
        bool rest = true;
        for (std::size_t k = 0; k < N; ++k) {
            rest = rest && detectors[k]->at_rest_ && f[k] == 0.0;
        }
        std::uint32_t silent[N];
        const std::size_t n =
            rest ? 0 : plain_run(detectors, f, std::min(kStretch, count - i), silent);
        if (n == 0) {
            one_frame(i);
            ++i;
            continue;
        }
        // A non-finite band out of finite input (an overflow) resets its
        // detector: then the stretch runs again frame by frame from here.
        const std::array<BandDetector, N> saved = copies(detectors, std::make_index_sequence<N>());
        split_run(detectors, f, n, lanes + kSlot, isa);
        HilbertPair::run_together(pairs, lanes, scratch, n, isa);
        const bool finite = hold_run(detectors, lanes + kSlot, n, sums + N * i);
        if (finite) {
            // No snap within the stretch: plain_run stops before one.
            for (std::size_t k = 0; k < N; ++k) {
                detectors[k]->at_rest_ = false;
                detectors[k]->silent_ = silent[k];
            }
        } else {
            for (std::size_t k = 0; k < N; ++k) {
                *detectors[k] = saved[k];
            }
            for (std::size_t j = 0; j < n; ++j) {
                one_frame(i + j);
            }
        }
        i += n;
    }
}

void BandDetector::step_sums(const double* x, std::size_t count, double* sums, VectorIsa isa) {
    BandDetector* const detector[1] = {this};
    sums_together(detector, x, count, sums, isa);
}

void BandDetector::step_pair_sums(BandDetector& a, BandDetector& b, const double* frames,
                                  std::size_t count, double* sums, VectorIsa isa) {
    BandDetector* const detectors[2] = {&a, &b};
    sums_together(detectors, frames, count, sums, isa);
}

}  // namespace sorn::dsp
