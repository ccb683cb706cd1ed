#include "sorn/dsp/envelope_limiter.h"

#include "band_kernels.h"
#include "hold_kernels.h"
#include "sorn/dsp/block_fold.h"
#include "sorn/dsp/simd/lanes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <type_traits>
#include <utility>

namespace sorn::dsp {

namespace {

constexpr BandLevels kNoBands{0.0, 0.0, 0.0};

double one_pole(double seconds, double sample_rate) {
    return seconds > 0.0 ? std::exp(-1.0 / (seconds * sample_rate)) : 0.0;
}

std::uint32_t samples_of(double seconds, double sample_rate) {
    const double n = std::round(seconds * sample_rate);
    if (!(n > 0.0)) {
        return 0;  // also NaN
    }
    if (n >= 4294967295.0) {
        return 4294967295u;
    }
    return static_cast<std::uint32_t>(n);
}

}  // namespace

EnvelopeLimiter::EnvelopeLimiter(double sample_rate, std::size_t channels,
                                 const EnvelopeSettings& settings)
    : detectors_(channels, BandDetector(sample_rate)),
      settings_(settings),
      sample_rate_(sample_rate) {
    compute_coefficients();
}

void EnvelopeLimiter::update(const EnvelopeSettings& settings) {
    // A held level of one detector must never feed the other.
    if (settings.detector != settings_.detector) {
        reset();
    }
    settings_ = settings;
    compute_coefficients();
}

void EnvelopeLimiter::reset() {
    held_ = 0.0;
    hold_counter_ = 0;
    for (auto& d : detectors_) {
        d.reset();
    }
    gain_ = 1.0;
}

void EnvelopeLimiter::compute_coefficients() {
    attack_coef_ = one_pole(settings_.attack, sample_rate_);
    release_coef_ = one_pole(settings_.release, sample_rate_);
    for (std::size_t k = 0; k < 3; ++k) {
        band_release_[k] = one_pole(settings_.periods / kBandReleaseHz[k], sample_rate_);
    }
    for (auto& d : detectors_) {
        d.set_release(band_release_);
    }
    hold_samples_ = samples_of(settings_.hold, sample_rate_);
}

void EnvelopeLimiter::peak_hold_gains(const double* frames, std::size_t count, std::size_t channels,
                                      double threshold, double* gains) {
    alignas(16) double peaks[kChunkFrames];
    for (std::size_t start = 0; start < count; start += kChunkFrames) {
        const std::size_t n = std::min(kChunkFrames, count - start);
        const double* const f = frames + start * channels;
        if (channels == 2) {
            for (std::size_t i = 0; i < n; ++i) {
                // frame_peak's two steps, written out.
                double peak = 0.0;
                const double a0 = std::fabs(f[2 * i]);
                peak = a0 > peak ? a0 : peak;
                const double a1 = std::fabs(f[2 * i + 1]);
                peaks[i] = a1 > peak ? a1 : peak;
            }
        } else if (channels == 1) {
            // frame_peak of one channel, two at a time: max_pd(a, 0) is
            // a > 0 ? a : 0, so a NaN or a zero of either sign gives +0.
            std::size_t i = 0;
            for (; i + 2 <= n; i += 2) {
                simd::store(peaks + i,
                            simd::max(simd::abs(simd::load_unaligned(f + i)), simd::zeros()));
            }
            for (; i < n; ++i) {
                peaks[i] = frame_peak(f + i, 1);
            }
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                peaks[i] = frame_peak(f + i * channels, channels);
            }
        }
        double unused = 0.0;
        peak_hold_run<false>(peaks, n, threshold, gains + start, unused);
    }
}

void EnvelopeLimiter::peak_hold_gains_of_peaks(const double* peaks, std::size_t count,
                                               double threshold, double* gains) {
    double unused = 0.0;
    peak_hold_run<false>(peaks, count, threshold, gains, unused);
}

void EnvelopeLimiter::peak_hold_levels_of_peaks(const double* peaks, std::size_t count,
                                                double threshold, double* gains,
                                                double& level_max) {
    peak_hold_run<true>(peaks, count, threshold, gains, level_max);
}

template <bool Levels>
void EnvelopeLimiter::peak_hold_run(const double* peaks, std::size_t count, double threshold,
                                    double* gains, double& level_max) {
    // Locals: stores into gains[] could otherwise alias the members.
    double held = held_;
    std::uint32_t counter = hold_counter_;
    double gain = gain_;
    const std::uint32_t hold_samples = hold_samples_;
    const double attack = attack_coef_;
    const double release = release_coef_;
    const double keep_attack = 1.0 - attack;
    const double keep_release = 1.0 - release;

    // What the gain step takes from the held level; the same operands give
    // the same results, so these are worked out only when the level moves.
    double near = 0.0;
    double target = 1.0;
    double attack_term = 0.0;
    double release_term = 0.0;
    const auto take_level = [&] {
        near = 0.9999 * held;
        target = threshold >= held ? 1.0 : threshold / held;
        attack_term = keep_attack * target;
        release_term = keep_release * target;
    };
    // smooth_gain_unwaited's step with the target's products taken above.
    // Below the threshold the snap ends each run of moving gain; above it
    // there is none, and the loop has only the falling/rising test left.
    const auto step = [&](double g) {
        return target < g ? attack_term + attack * g : release_term + release * g;
    };

    // At rest (gain and target 1) the step gives 1 again, the same operands
    // each time, so only the hold logic need run there.
    const bool rest_stays = keep_release + release * 1.0 >= kSnapFloor;

    // Each frame's level is the held level after it, which changes only
    // where the loop below takes a new one: the fold needs no more.
    double highest = level_max;
    const auto fold_level = [&] {
        if constexpr (Levels) {
            highest = held > highest ? held : highest;
        }
    };

    // Four frames at a time while releasing (target 1), as long as no peak
    // reaches the near level, the hold counter outlasts the four and no step
    // snaps: then hold_peak only counts down and each step is the release
    // one. From a gain in [0, 1) every such step k + r·g stays in [0, 1]
    // (k = 1 − r rounded, and k + r rounds to 1). A group that fails is left
    // to the frame-by-frame loop, from the gain before it.
    const VectorIsa isa = isa_;
    const auto release_groups = [&](std::size_t& at) {
        if (!(gain >= 0.0 && gain < 1.0)) {
            return;
        }
        const std::size_t span = std::min<std::size_t>(counter, count - at);
        const std::size_t done = detail::release_groups(isa, peaks + at, span, near, release_term,
                                                        release, gain, gains + at);
        counter -= static_cast<std::uint32_t>(done);
        at += done;
    };

    // The same while attacking (target below 1 and the gain above it): each
    // step is then a convex mix of the two and stays in [target, 1], so
    // every next step attacks as long as it stays above the target.
    const auto attack_groups = [&](std::size_t& at) {
        if (!(target >= 0.0 && target < gain && gain <= 1.0)) {
            return;
        }
        const std::size_t span = std::min<std::size_t>(counter, count - at);
        const std::size_t done = detail::attack_groups(isa, peaks + at, span, near, attack_term,
                                                       attack, target, gain, gains + at);
        counter -= static_cast<std::uint32_t>(done);
        at += done;
    };

    take_level();
    std::size_t i = 0;
    while (i < count) {
        const std::size_t from = i;
        // Frames that leave the held level where it is: hold_peak's middle
        // branches, and its first where the peak equals the level. The near
        // test comes first: a peak at or above the level is near.
        bool moves = false;
        const auto keeps_level = [&](double p) {
            if (p >= near) {
                if (p > held) {
                    return false;
                }
                counter = hold_samples;
            } else if (counter > 0) {
                --counter;
            } else {
                return false;
            }
            return true;
        };
        // Up to four frames one by one (a rising level moves again at once),
        // then as many groups of four as hold, and so on, until the level
        // moves or, where the step snaps, the gain comes to rest.
        const auto stretch = [&](auto next_gain, auto groups, bool snaps) {
            while (i < count) {
                const std::size_t stop = std::min(count, i + 4);
                for (; i < stop; ++i) {
                    if (!keeps_level(peaks[i])) {
                        moves = true;
                        break;
                    }
                    gain = next_gain(gain);
                    gains[i] = gain;
                }
                if (moves || (snaps && gain == 1.0)) {
                    break;
                }
                groups(i);
            }
        };
        if (target == 1.0 && gain == 1.0 && rest_stays) {
            for (; i < count; ++i) {
                if (!keeps_level(peaks[i])) {
                    moves = true;
                    break;
                }
                gains[i] = 1.0;
            }
        } else if (target == 1.0) {
            // Releasing; once snapped to 1 the rest begins at the level's
            // next move.
            stretch(
                [&](double g) {
                    const double next = step(g);
                    return next >= kSnapFloor ? 1.0 : next;
                },
                release_groups, true);
        } else {
            stretch(step, attack_groups, false);
        }
        if (i > from) {
            fold_level();
        }
        if (!moves) {
            continue;
        }
        // The level moves: a new peak over it, or the hold ran out (the
        // counter is then 0 and stays so).
        const double p = peaks[i];
        if (p >= held) {
            counter = hold_samples;
        }
        held = p;
        fold_level();
        take_level();
        const double next = step(gain);
        gain = target == 1.0 && next >= kSnapFloor ? 1.0 : next;
        gains[i] = gain;
        ++i;
    }
    held_ = held;
    hold_counter_ = counter;
    gain_ = gain;
    if constexpr (Levels) {
        level_max = highest;
    }
}

void EnvelopeLimiter::per_band_gains(const double* frames, std::size_t count, std::size_t channels,
                                     double threshold, double* gains) {
    if (channels != 1 && channels != 2) {
        for (std::size_t i = 0; i < count; ++i) {
            gains[i] = step_per_band(frames + i * channels, channels, threshold).gain;
        }
        return;
    }
    alignas(16) double sums[2 * kChunkFrames];
    alignas(16) double terms[kChunkFrames];
    alignas(16) double floors[kChunkFrames];
    for (std::size_t start = 0; start < count; start += kChunkFrames) {
        const std::size_t n = std::min(kChunkFrames, count - start);
        const double* const f = frames + channels * start;
        if (channels == 2) {
            BandDetector::step_pair_sums(detectors_[0], detectors_[1], f, n, sums, isa_);
        } else {
            detectors_[0].step_sums(f, n, sums, isa_);
        }
        gain_terms_of(sums, n, channels, threshold, terms, floors);
        double unused = 0.0;
        gain_run<false>(terms, floors, n, gains + start, unused);
    }
}

void EnvelopeLimiter::gain_terms_of(const double* sums, std::size_t count, std::size_t channels,
                                    double threshold, double* terms, double* floors) const {
#if defined(SORN_DSP_AVX)
    if (isa_ == VectorIsa::Avx) {
        detail::gain_terms_avx(sums, count, channels, threshold, 1.0 - attack_coef_, kSnapFloor,
                               terms, floors);
        return;
    }
#endif
    if (channels == 2) {
        gain_terms<2>(sums, count, threshold, terms, floors);
    } else {
        gain_terms<1>(sums, count, threshold, terms, floors);
    }
}

template <bool Fold>
void EnvelopeLimiter::gain_run(const double* terms, const double* floors, std::size_t count,
                               double* gains, double& gain_min) {
    // smooth_gain's per-band step with the products of the target taken
    // before: the loop carries the gain alone.
    const double attack = attack_coef_;
    double gain = gain_;
    double lowest = gain_min;
    for (std::size_t i = 0; i < count; ++i) {
        const double next = terms[i] + attack * gain;
        gain = next >= floors[i] ? 1.0 : next;
        gains[i] = gain;
        if constexpr (Fold) {
            lowest = gain < lowest ? gain : lowest;
        }
    }
    gain_ = gain;
    gain_min = lowest;
}

template <std::size_t Channels>
void EnvelopeLimiter::gain_terms(const double* sums, std::size_t count, double threshold,
                                 double* terms, double* floors) const {
    const double keep = 1.0 - attack_coef_;
    const auto one_frame = [&](double level) {
        const double target = threshold >= level ? 1.0 : threshold / level;
        return std::pair{keep * target,
                         target == 1.0 ? kSnapFloor : std::numeric_limits<double>::quiet_NaN()};
    };
    const simd::F64x2 limit = simd::splat(threshold);
    const simd::F64x2 one = simd::splat(1.0);
    const simd::F64x2 keeps = simd::splat(keep);
    const simd::F64x2 snap = simd::splat(kSnapFloor);
    const simd::F64x2 never = simd::splat(std::numeric_limits<double>::quiet_NaN());
    std::size_t i = 0;
    for (; i + 2 <= count; i += 2) {
        // step_per_band's level: the larger sum from 0, the first channel's
        // on a tie (max(a, b) is a > b ? a : b).
        simd::F64x2 level;
        if constexpr (Channels == 2) {
            const simd::F64x2 f0 = simd::load(sums + 2 * i);
            const simd::F64x2 f1 = simd::load(sums + 2 * i + 2);
            level = simd::max(simd::highs(f0, f1), simd::max(simd::lows(f0, f1), simd::zeros()));
        } else {
            level = simd::max(simd::load(sums + i), simd::zeros());
        }
        const simd::F64x2 target = simd::select(simd::at_least(limit, level), one, limit / level);
        simd::store(terms + i, keeps * target);
        simd::store(floors + i, simd::select(simd::equal(target, one), snap, never));
    }
    for (; i < count; ++i) {
        double level = 0.0;
        for (std::size_t c = 0; c < Channels; ++c) {
            const double sum = sums[Channels * i + c];
            level = sum > level ? sum : level;
        }
        std::tie(terms[i], floors[i]) = one_frame(level);
    }
}

void EnvelopeLimiter::per_band_readouts(const double* frames, std::size_t count,
                                        std::size_t channels, double threshold, double* gains,
                                        BlockReadout& folded) {
    if (channels != 1 && channels != 2) {
        for (std::size_t i = 0; i < count; ++i) {
            const EnvelopeReadout e = step_per_band(frames + i * channels, channels, threshold);
            gains[i] = e.gain;
            folded.take({e.gain, e.level, e.low, e.mid, e.high, -BlockReadout::kInf});
        }
        return;
    }
    // Half a chunk at a time: the band envelopes take 48 bytes a frame, on
    // top of the detector's own stretch on the stack.
    constexpr std::size_t kRun = kChunkFrames / 2;
    alignas(16) double sums[2 * kRun];
    BandLevels levels[2 * kRun];
    alignas(16) double terms[kRun];
    alignas(16) double floors[kRun];
    double gain_min = folded.gain_min;
    double level_max = folded.level_max;
    simd::F64x2 low_mid_max = simd::pair(folded.low_max, folded.mid_max);
    double high_max = folded.high_max;
    for (std::size_t start = 0; start < count; start += kRun) {
        const std::size_t n = std::min(kRun, count - start);
        const double* const f = frames + channels * start;
        if (channels == 2) {
            BandDetector::step_pair_levels(detectors_[0], detectors_[1], f, n, sums, levels, isa_);
        } else {
            detectors_[0].step_levels(f, n, sums, levels, isa_);
        }
        gain_terms_of(sums, n, channels, threshold, terms, floors);
        gain_run<true>(terms, floors, n, gains + start, gain_min);
        const auto fold = [&](auto width) {
            constexpr std::size_t kChannels = decltype(width)::value;
            for (std::size_t i = 0; i < n; ++i) {
                // step_per_band's choice: the first channel whose sum is
                // larger than all before it (and than 0) gives the level and
                // the bands; with none, both are 0.
                double level = 0.0;
                const BandLevels* bands = &kNoBands;
                for (std::size_t c = 0; c < kChannels; ++c) {
                    const double sum = sums[kChannels * i + c];
                    if (sum > level) {
                        level = sum;
                        bands = &levels[kChannels * i + c];
                    }
                }
                level_max = level > level_max ? level : level_max;
                // low and mid at once: max(a, b) is a > b ? a : b.
                low_mid_max = simd::max(simd::load_unaligned(&bands->low), low_mid_max);
                high_max = bands->high > high_max ? bands->high : high_max;
            }
        };
        if (channels == 2) {
            fold(std::integral_constant<std::size_t, 2>{});
        } else {
            fold(std::integral_constant<std::size_t, 1>{});
        }
    }
    folded.gain_min = gain_min;
    folded.level_max = level_max;
    folded.low_max = simd::low(low_mid_max);
    folded.mid_max = simd::high(low_mid_max);
    folded.high_max = high_max;
}

EnvelopeReadout EnvelopeLimiter::step_per_band(const double* frame, std::size_t channels,
                                               double threshold) {
    double level = 0.0;
    BandLevels bands{0.0, 0.0, 0.0};
    const auto take = [&](const BandLevels& b) {
        const double sum = b.low + b.mid + b.high;
        if (sum > level) {
            level = sum;
            bands = b;
        }
    };
    if (channels == 2) {
        BandLevels left;
        BandLevels right;
        BandDetector::step_pair(detectors_[0], detectors_[1], frame[0], frame[1], left, right,
                                isa_);
        take(left);
        take(right);
    } else {
        for (std::size_t c = 0; c < channels; ++c) {
            take(detectors_[c].step(frame[c]));
        }
    }
    return {next_gain(level, threshold, true), level, bands.low, bands.mid, bands.high};
}

}  // namespace sorn::dsp
