#include "sorn/dsp/residual_stage.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "sorn/dsp/simd/lanes.h"

namespace sorn::dsp {

double one_pole_coefficient(double sample_rate, double cutoff) {
    // max(1, fc) first, so that a NaN cutoff lands on 1 Hz.
    const double fc = std::min(std::max(1.0, cutoff), 0.249 * sample_rate);
    const double t = std::tan(std::numbers::pi * fc / sample_rate);
    return t / (1.0 + t);
}

double one_pole_lowpass(double G, double& s, double e) {
    const double v = (e - s) * G;
    const double y = s + v;
    s = y + v;
    if (e == 0.0 && std::fabs(s) < 1e-20) {
        s = 0.0;
    }
    if (!std::isfinite(s)) {
        s = 0.0;
    }
    return y;
}

ResidualStage::ResidualStage(double sample_rate, std::size_t channels,
                             const ResidualSettings& settings)
    : filters_(channels), settings_(settings), sample_rate_(sample_rate) {
    update(settings);
}

void ResidualStage::update(const ResidualSettings& settings) {
    if (settings.topology != settings_.topology) {
        reset();
    }
    settings_ = settings;
    const double fc1 = settings.cutoff;
    const double fc2 = settings.topology == Topology::Series
                           ? settings.cutoff
                           : std::max(settings.cutoff, settings.cutoff2);
    fc1_ = std::min(std::max(1.0, fc1), 0.249 * sample_rate_);
    fc2_ = std::min(std::max(1.0, fc2), 0.249 * sample_rate_);
    const double g1 = one_pole_coefficient(sample_rate_, fc1);
    const double g2 = one_pole_coefficient(sample_rate_, fc2);
    for (auto& f : filters_) {
        f.g1 = g1;
        f.g2 = g2;
    }
}

void ResidualStage::set_cells(double threshold, double width, Law law, double step_ratio) {
    const double f = std::max(step_ratio, 1.0001);
    cells_[0] = SaturatorCell::symmetric(threshold, width, law);
    cells_[1] = SaturatorCell::symmetric(threshold * f, width, law);
    cells_[2] = SaturatorCell::symmetric(threshold * (f * f), width, law);
    double lowest = cells_[0].threshold;
    for (const auto& cell : cells_) {
        lowest = cell.threshold < lowest || std::isnan(cell.threshold) ? cell.threshold : lowest;
    }
    lowest_threshold_ = lowest;
}

void ResidualStage::reset() {
    for (auto& f : filters_) {
        f.s1 = 0.0;
        f.s2 = 0.0;
    }
    resting_ = true;
}

double ResidualStage::step(std::size_t channel, double x) {
    ChannelFilters& f = filters_[channel];
    if (std::fabs(x) <= cells_[0].threshold && f.s1 == 0.0 && f.s2 == 0.0) {
        return x;
    }
    resting_ = false;
    const double m0 = saturate(cells_[0], x);
    switch (settings_.topology) {
        case Topology::Series: {
            const double x1 = x - one_pole_lowpass(f.g1, f.s1, x - m0);
            const double m = saturate(cells_[0], x1);
            return x1 - one_pole_lowpass(f.g2, f.s2, x1 - m);
        }
        case Topology::Cascade: {
            const double m1 = saturate(cells_[1], x);
            const double m2 = saturate(cells_[2], x);
            const double l1 = one_pole_lowpass(f.g1, f.s1, m1 - m0);
            const double l2 = one_pole_lowpass(f.g2, f.s2, m2 - m1);
            return m2 - l1 - l2;
        }
        case Topology::Single: break;
    }
    return x - one_pole_lowpass(f.g1, f.s1, x - m0);
}

namespace {

// What the two-lane step reads on every frame, loaded once per call.
struct LaneConstants {
    simd::F64x2 g1;
    simd::F64x2 g2;
    simd::F64x2 threshold;  // cell 0's
    simd::F64x2 lowest;     // within it, every cell gives x
};

struct LaneResult {
    simd::F64x2 y;
    bool rests;  // every state of both channels is now exactly 0
};

// Lanes not known to be within ±t: over it, or NaN.
simd::F64x2 beyond(simd::F64x2 x, simd::F64x2 t) {
    return simd::not_at_most(simd::abs(x), t);
}

// The lanes of x through a cell, one lane at a time. Kept out of the frame
// loop: rarely needed, and the laws' calls would weigh on every frame's code.
[[gnu::noinline]] simd::F64x2 saturate_lanes(const SaturatorCell& cell, simd::F64x2 x) {
    const double hi = saturate(cell, simd::high(x));
    return simd::pair(saturate(cell, simd::low(x)), hi);
}

// one_pole_lowpass in both lanes, but the new state is left unsnapped:
// `snap` gets the lanes that one_pole_lowpass would set to 0 (silent input
// and a state under 1e-20, or a non-finite state).
simd::F64x2 lowpass(simd::F64x2 g, simd::F64x2& s, simd::F64x2 e, simd::F64x2& snap) {
    const simd::F64x2 v = (e - s) * g;
    const simd::F64x2 y = s + v;
    s = y + v;
    const simd::F64x2 a = simd::abs(s);
    const simd::F64x2 quiet =
        simd::both(simd::equal(e, simd::zeros()), simd::less(a, simd::splat(1e-20)));
    snap =
        simd::either(quiet, simd::not_at_most(a, simd::splat(std::numeric_limits<double>::max())));
    return y;
}

// One frame of both channels, the states s1 and s2 in the lanes. A lane that
// step() would skip (|x| <= T, both states 0) comes out as x with its states
// at +0 all the same: every cell gives x, so each low-pass sees e = +0 and
// returns +0, and x − (+0) is x, −0 included.
// With Calm, the caller has found x within every cell already.
template <Topology Kind, bool Calm = false>
LaneResult lanes(const std::array<SaturatorCell, 3>& cells, simd::F64x2 x, simd::F64x2& s1,
                 simd::F64x2& s2, const LaneConstants& k) {
    const bool over = !Calm && simd::lane_bits(beyond(
                                   x, Kind == Topology::Cascade ? k.lowest : k.threshold)) != 0;
    const simd::F64x2 m0 = over ? saturate_lanes(cells[0], x) : x;
    simd::F64x2 y;
    simd::F64x2 snap1;
    simd::F64x2 snap2 = simd::zeros();
    if constexpr (Kind == Topology::Cascade) {
        const simd::F64x2 m1 = over ? saturate_lanes(cells[1], x) : x;
        const simd::F64x2 m2 = over ? saturate_lanes(cells[2], x) : x;
        const simd::F64x2 l1 = lowpass(k.g1, s1, m1 - m0, snap1);
        const simd::F64x2 l2 = lowpass(k.g2, s2, m2 - m1, snap2);
        y = m2 - l1 - l2;
    } else if constexpr (Kind == Topology::Series) {
        const simd::F64x2 x1 = x - lowpass(k.g1, s1, x - m0, snap1);
        const simd::F64x2 m =
            simd::lane_bits(beyond(x1, k.threshold)) != 0 ? saturate_lanes(cells[0], x1) : x1;
        y = x1 - lowpass(k.g2, s2, x1 - m, snap2);
    } else {
        y = x - lowpass(k.g1, s1, x - m0, snap1);
    }
    // Rarely taken while the states ride, so the snap stays off the recurrence.
    if (simd::lane_bits(simd::either(snap1, snap2)) != 0) {
        s1 = simd::clear_where(snap1, s1);
        s2 = simd::clear_where(snap2, s2);
        const simd::F64x2 busy = simd::not_equal(simd::either(s1, s2), simd::zeros());
        return {y, simd::lane_bits(busy) == 0};
    }
    return {y, false};
}

// Both channels' states into the lanes, `kernel` on the frame, the frame and
// the states back; returns whether the stage now rests.
template <typename Kernel>
bool through_lanes(ChannelFilters& a, ChannelFilters& b, double* frame, Kernel kernel) {
    simd::F64x2 s1 = simd::pair(a.s1, b.s1);
    simd::F64x2 s2 = simd::pair(a.s2, b.s2);
    const LaneResult r = kernel(simd::load_unaligned(frame), s1, s2);
    simd::store_unaligned(frame, r.y);
    simd::store_low(&a.s1, s1);
    simd::store_high(&b.s1, s1);
    simd::store_low(&a.s2, s2);
    simd::store_high(&b.s2, s2);
    return r.rests;
}

LaneConstants lane_constants(const ChannelFilters& a, const ChannelFilters& b, double threshold,
                             double lowest) {
    return {simd::pair(a.g1, b.g1), simd::pair(a.g2, b.g2), simd::splat(threshold),
            simd::splat(lowest)};
}

}  // namespace

// A frame within every cell, in "Single" or "Cascade", calls no law: that
// common case is handled here without a call, so without the registers a call
// would have to save; the rest goes to step_pair_any.
void ResidualStage::step_pair_running(double* frame) {
    const Topology topology = settings_.topology;
    const bool cascade = topology == Topology::Cascade;
    const double within = cascade ? lowest_threshold_ : cells_[0].threshold;
    if (topology == Topology::Series ||
        simd::lane_bits(beyond(simd::load_unaligned(frame), simd::splat(within))) != 0) {
        step_pair_any(frame);
        return;
    }
    ChannelFilters& a = filters_[0];
    ChannelFilters& b = filters_[1];
    const LaneConstants k = lane_constants(a, b, cells_[0].threshold, lowest_threshold_);
    resting_ = through_lanes(a, b, frame, [&](simd::F64x2 x, simd::F64x2& s1, simd::F64x2& s2) {
        return cascade ? lanes<Topology::Cascade, true>(cells_, x, s1, s2, k)
                       : lanes<Topology::Single, true>(cells_, x, s1, s2, k);
    });
}

void ResidualStage::step_pair_any(double* frame) {
    ChannelFilters& a = filters_[0];
    ChannelFilters& b = filters_[1];
    const LaneConstants k = lane_constants(a, b, cells_[0].threshold, lowest_threshold_);
    resting_ = through_lanes(a, b, frame, [&](simd::F64x2 x, simd::F64x2& s1, simd::F64x2& s2) {
        switch (settings_.topology) {
            case Topology::Series: return lanes<Topology::Series>(cells_, x, s1, s2, k);
            case Topology::Cascade: return lanes<Topology::Cascade>(cells_, x, s1, s2, k);
            case Topology::Single: break;
        }
        return lanes<Topology::Single>(cells_, x, s1, s2, k);
    });
}

void ResidualStage::step_pairs(double* frames, std::size_t count) {
    switch (settings_.topology) {
        case Topology::Series: run_pairs<Topology::Series>(frames, count); break;
        case Topology::Cascade: run_pairs<Topology::Cascade>(frames, count); break;
        case Topology::Single:
        default: run_pairs<Topology::Single>(frames, count); break;
    }
}

template <Topology Kind>
void ResidualStage::run_pairs(double* frames, std::size_t count) {
    ChannelFilters& a = filters_[0];
    ChannelFilters& b = filters_[1];
    const LaneConstants k = lane_constants(a, b, cells_[0].threshold, lowest_threshold_);
    std::size_t i = 0;
    while (i < count) {
        if (resting_) {
            // At rest a frame within ±T passes as it is; two frames per test
            // until one of them is not, then that one is found.
            for (; i + 2 <= count; i += 2) {
                const simd::F64x2 first = beyond(simd::load_unaligned(frames + 2 * i), k.threshold);
                const simd::F64x2 second =
                    beyond(simd::load_unaligned(frames + 2 * i + 2), k.threshold);
                if (simd::lane_bits(simd::either(first, second)) != 0) {
                    break;
                }
            }
            while (i < count && simd::lane_bits(beyond(simd::load_unaligned(frames + 2 * i),
                                                       k.threshold)) == 0) {
                ++i;
            }
            if (i == count) {
                return;
            }
        }
        // Locals, so that the stores to the frames do not force the states
        // through memory on every frame.
        simd::F64x2 s1 = simd::pair(a.s1, b.s1);
        simd::F64x2 s2 = simd::pair(a.s2, b.s2);
        bool rests = false;
        while (i < count && !rests) {
            double* const f = frames + 2 * i;
            const LaneResult r = lanes<Kind>(cells_, simd::load_unaligned(f), s1, s2, k);
            simd::store_unaligned(f, r.y);
            rests = r.rests;
            ++i;
        }
        simd::store_low(&a.s1, s1);
        simd::store_high(&b.s1, s1);
        simd::store_low(&a.s2, s2);
        simd::store_high(&b.s2, s2);
        resting_ = rests;
    }
}

}  // namespace sorn::dsp
