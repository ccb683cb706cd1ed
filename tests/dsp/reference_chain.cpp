/*
 * Computes a limiter chain one frame at a time, as the yardstick for the tuned chain. step() first
 * derives one gain shared by all channels from a held peak or from three band envelopes, then
 * applies it and passes each channel through either the saturator with its offset follower or the
 * residual filters. update() compares new settings with the stored ones, clears the state that no
 * longer fits, and only then stores them and recomputes the coefficients. States snap to exact
 * zero or one near rest, which opens the pass-through paths. Reordering arithmetic can change
 * output bits.
 */
#include "reference_chain.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sorn::test {

namespace {

constexpr double kPi = std::numbers::pi;

// Gives the weight of the old value in a smoother with this time constant: 0.001 s at 48000 Hz
// gives exp(-1/48), about 0.979. Zero, negative or NaN seconds give 0, so the smoother jumps
// straight to its target.
double one_pole(double seconds, double fs) {
    return seconds > 0.0 ? std::exp(-1.0 / (seconds * fs)) : 0.0;
}

// Keeps the tangent in one_pole_g() positive and below 1. At 48000 Hz a cutoff of 40000 becomes
// 11952 and one of 0.5 becomes 1.
double clamped_cutoff(double fc, double fs) {
    return std::min(std::max(1.0, fc), 0.249 * fs);
}

double one_pole_g(double fc, double fs) {
    const double t = std::tan(kPi * clamped_cutoff(fc, fs) / fs);
    return t / (1.0 + t);
}

}  // namespace

ReferenceChain::ReferenceChain(double sample_rate, std::size_t channels,
                               const dsp::ChainSettings& settings)
    : fs_(sample_rate),
      channels_(channels),
      s_(settings),
      follower_k_(1.0 - std::exp(-2.0 * kPi * 10.0 / sample_rate)),
      q_(channels, 0.0),
      s1_(channels, 0.0),
      s2_(channels, 0.0),
      detectors_(channels, detector()) {
    // s_ already equals settings here, so update() finds no difference, clears nothing and just
    // computes the coefficients. The detector() call in the initialiser list works because it
    // reads only fs_, which is declared first.
    update(settings);
}

// The 1e-9 floor keeps the reciprocals finite for a zero width. Asymmetry narrows only the
// negative half: width 0.1 at asymmetry 1 gives an = 0.03. At asymmetry 0 the factor is exactly 1,
// so an == a holds exactly, and saturate() and step() use that equality to detect a symmetric
// cell.
ReferenceChain::Cell ReferenceChain::cell(double t, double w, dsp::Law law, double asymmetry) {
    const double a = std::max(w, 1e-9);
    const double an = std::max((1.0 - 0.7 * std::min(std::max(asymmetry, 0.0), 1.0)) * a, 1e-9);
    return {t, a, 1.0 / a, an, 1.0 / an, law};
}

// Maps the excess over the threshold, in units of the width, to 0..1 with slope 1 at zero. The
// early returns for large u come before u * u or its square can overflow, which would turn the
// quotient into 0. Tanh sits after the switch so that a value outside the enumeration also lands
// there.
double ReferenceChain::law(dsp::Law law, double u) {
    switch (law) {
        case dsp::Law::SoftKnee: return u > 1e150 ? 1.0 : u / std::sqrt(u * u + 1.0);
        case dsp::Law::FirmKnee:
            return u > 1e76 ? 1.0 : u / std::sqrt(std::sqrt((u * u) * (u * u) + 1.0));
        case dsp::Law::Smooth: {
            if (u <= 0.0) {
                return 0.0;
            }
            // For an infinite u the product below would be infinity times zero, which is NaN.
            if (u >= 0x1p1022) {
                return 1.0;
            }
            const double l = -u * std::expm1(-1.0 / u);
            return l > 1.0 ? 1.0 : l;
        }
        case dsp::Law::Tanh: break;
    }
    return std::tanh(u);
}

// Up to the threshold the sample itself is returned, bit for bit. NaN fails that comparison and
// flows through the arithmetic to the output. With t = 0.8, a = 0.1 and Tanh, x = 1.0 gives u = 2
// and 0.8 + 0.1 * 0.964 = 0.8964.
double ReferenceChain::saturate(const Cell& c, double x) {
    const double ax = std::fabs(x);
    if (c.t >= ax) {
        return x;
    }
    const double e = ax - c.t;
    if (x > 0.0 || c.an == c.a) {
        const double y = c.t + c.a * law(c.law, e * c.ia);
        return x > 0.0 ? y : -y;
    }
    return -(c.t + c.an * law(c.law, e * c.ian));
}

// The state moves by 2v while the output is the midpoint: s = 0, e = 1, g = 0.25 return 0.25 and
// leave s = 0.5. The snap to zero needs an input of exactly zero, and residual() relies on it to
// resume its bypass. A non-finite state is cleared, but y still carries the bad value out for this
// sample.
double ReferenceChain::lowpass(double g, double& s, double e) {
    const double v = (e - s) * g;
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

ReferenceChain::Detector ReferenceChain::detector() const {
    static constexpr double kProto[2][8] = {{0.000564613, 0.002548021, 0.008886837, 0.030066892,
                                             0.09916807, 0.304198405, 0.784589195, 1.644946528},
                                            {0.000146792, 0.001292153, 0.004793975, 0.016380153,
                                             0.054873788, 0.17617061, 0.502879159, 1.15269441}};
    const double edge = fs_ < 46000.0 ? 20.0 : 15.0;
    const double scale = std::tan(kPi * edge / fs_) / 0.0004908738915499286;
    Detector d{};
    for (auto& band : d.chain) {
        for (std::size_t ab = 0; ab < 2; ++ab) {
            for (std::size_t i = 0; i < 8; ++i) {
                // Each table entry lies between 0 and 2, so w is positive and the coefficient
                // stays strictly between -1 and 1, which keeps the section stable. With scale 1
                // the result reduces to the entry minus 1.
                const double w = scale * kProto[ab][i] / (2.0 - kProto[ab][i]);
                band[ab][i] = Allpass{(w - 1.0) / (w + 1.0)};
            }
        }
    }
    const auto section = [&](double fc, bool high) {
        const double k = std::tan(kPi * fc / fs_);
        const double k2 = k * k;
        const double e = 1.0 / (1.0 + std::numbers::sqrt2 * k + k2);
        Biquad q{};
        q.b0 = high ? e : k2 * e;
        q.b1 = high ? -2.0 * e : 2.0 * k2 * e;
        q.b2 = q.b0;
        q.a1 = 2.0 * (k2 - 1.0) * e;
        q.a2 = (1.0 - std::numbers::sqrt2 * k + k2) * e;
        return q;
    };
    // Two equal second-order Butterworth sections run in series, so each split has fourth-order
    // slopes.
    for (std::size_t i = 0; i < 2; ++i) {
        d.lp150[i] = section(150.0, false);
        d.hp150[i] = section(150.0, true);
        d.lp1500[i] = section(1500.0, false);
        d.hp1500[i] = section(1500.0, true);
    }
    return d;
}

// Runs the band through both allpass chains and takes the root of the summed squares as the
// envelope. The held level rises at once, stays put while the envelope is within 0.01% of it, and
// otherwise decays by the release factor but not below the envelope.
double ReferenceChain::band_envelope(Detector& d, std::size_t band, double b) const {
    double ab[2] = {b, b};
    for (std::size_t k = 0; k < 2; ++k) {
        for (Allpass& s : d.chain[band][k]) {
            const double y = s.c * (ab[k] - s.y1) + s.x1;
            s.x1 = ab[k];
            s.y1 = y;
            ab[k] = y;
        }
    }
    const double env = std::sqrt(ab[0] * ab[0] + ab[1] * ab[1]);
    double& held = d.held[band];
    if (env >= held) {
        held = env;
        d.counter[band] = 0;
    } else if (env >= 0.9999 * held) {
        d.counter[band] = 0;
    } else if (d.counter[band] > 0) {
        --d.counter[band];
    } else {
        const double released = held * band_release_[band];
        // The argument order matters: std::max returns its first argument when that is NaN, so a
        // NaN envelope reaches held and step() then rebuilds the detector.
        held = std::isnan(released) ? env : std::max(env, released);
    }
    return held;
}

void ReferenceChain::snap(Detector& d) {
    const auto tiny = [](double& v) {
        if (std::fabs(v) < 1e-30) {
            v = 0.0;
        }
    };
    for (auto& band : d.chain) {
        for (auto& chain : band) {
            for (Allpass& s : chain) {
                tiny(s.x1);
                tiny(s.y1);
            }
        }
    }
    for (Biquad* qs : {d.lp150, d.hp150, d.lp1500, d.hp1500}) {
        for (std::size_t i = 0; i < 2; ++i) {
            tiny(qs[i].s1);
            tiny(qs[i].s2);
        }
    }
    for (double& held : d.held) {
        tiny(held);
    }
}

void ReferenceChain::coefficients() {
    const dsp::EnvelopeSettings& e = s_.envelope;
    attack_ = one_pole(e.attack, fs_);
    release_ = one_pole(e.release, fs_);
    const double band_hz[3] = {20.0, 150.0, 1500.0};
    for (std::size_t k = 0; k < 3; ++k) {
        // The release time is a number of periods of the band's frequency: 3 periods give 0.15 s,
        // 0.02 s and 0.002 s.
        band_release_[k] = one_pole(e.periods / band_hz[k], fs_);
    }
    const double n = std::round(e.hold * fs_);
    // The negated test also catches NaN, and the upper limit avoids an undefined conversion. A
    // hold of 0.03 s at 48000 Hz gives 1440 samples.
    hold_samples_ = !(n > 0.0)          ? 0u
                    : n >= 4294967295.0 ? 4294967295u
                                        : static_cast<std::uint32_t>(n);
    const dsp::ResidualSettings& r = s_.residual;
    g1_ = one_pole_g(r.cutoff, fs_);
    g2_ = one_pole_g(r.topology == dsp::Topology::Series ? r.cutoff : std::max(r.cutoff, r.cutoff2),
                     fs_);
    cell_ = cell(s_.threshold, s_.width, s_.law, s_.asymmetry);
    // The floor keeps the three thresholds rising: 0.5 with ratio 1.4 gives 0.5, 0.7 and 0.98.
    const double f = std::max(r.step_ratio, 1.0001);
    residual_cells_[0] = cell(s_.threshold, s_.width, s_.law, 0.0);
    residual_cells_[1] = cell(s_.threshold * f, s_.width, s_.law, 0.0);
    residual_cells_[2] = cell(s_.threshold * (f * f), s_.width, s_.law, 0.0);
}

// The comparisons must run before s_ is overwritten. Changes of threshold, width, times or cutoffs
// keep the running state, so only the coefficients move.
void ReferenceChain::update(const dsp::ChainSettings& s) {
    const bool clear_residual = s.mode != s_.mode || s.residual.topology != s_.residual.topology;
    if (s.mode != s_.mode) {
        std::fill(q_.begin(), q_.end(), 0.0);
    }
    if (clear_residual) {
        std::fill(s1_.begin(), s1_.end(), 0.0);
        std::fill(s2_.begin(), s2_.end(), 0.0);
    }
    if ((s_.envelope_on && !s.envelope_on) || s.envelope.detector != s_.envelope.detector) {
        held_ = 0.0;
        hold_counter_ = 0;
        gain_ = 1.0;
        std::fill(detectors_.begin(), detectors_.end(), detector());
    }
    s_ = s;
    coefficients();
}

void ReferenceChain::reset() {
    held_ = 0.0;
    hold_counter_ = 0;
    gain_ = 1.0;
    std::fill(detectors_.begin(), detectors_.end(), detector());
    std::fill(q_.begin(), q_.end(), 0.0);
    std::fill(s1_.begin(), s1_.end(), 0.0);
    std::fill(s2_.begin(), s2_.end(), 0.0);
}

double ReferenceChain::residual(std::size_t c, double x) {
    // Both filter states must be exactly zero for the bypass; a filter still discharging has to
    // keep contributing to quiet samples.
    if (std::fabs(x) <= residual_cells_[0].t && s1_[c] == 0.0 && s2_[c] == 0.0) {
        return x;
    }
    const double m0 = saturate(residual_cells_[0], x);
    switch (s_.residual.topology) {
        case dsp::Topology::Series: {
            const double x1 = x - lowpass(g1_, s1_[c], x - m0);
            const double m = saturate(residual_cells_[0], x1);
            return x1 - lowpass(g2_, s2_[c], x1 - m);
        }
        case dsp::Topology::Cascade: {
            const double m1 = saturate(residual_cells_[1], x);
            const double m2 = saturate(residual_cells_[2], x);
            const double l1 = lowpass(g1_, s1_[c], m1 - m0);
            const double l2 = lowpass(g2_, s2_[c], m2 - m1);
            // Once the filters have settled, the sum collapses to m2 - (m1 - m0) - (m2 - m1) = m0,
            // the lowest ceiling. Fast peaks, which the filters have not followed yet, are held
            // only by the highest one.
            return m2 - l1 - l2;
        }
        case dsp::Topology::Single: break;
    }
    return x - lowpass(g1_, s1_[c], x - m0);
}

dsp::StepReadout ReferenceChain::step(double* frame) {
    dsp::StepReadout r{1.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    const double t = s_.threshold;
    if (s_.envelope_on) {
        const bool per_band = s_.envelope.detector == dsp::Detector::PerBand;
        double level = 0.0;
        if (per_band) {
            for (std::size_t c = 0; c < channels_; ++c) {
                Detector& d = detectors_[c];
                const auto bq = [](Biquad& q, double x) {
                    const double y = q.b0 * x + q.s1;
                    q.s1 = q.b1 * x - q.a1 * y + q.s2;
                    q.s2 = q.b2 * x - q.a2 * y;
                    return y;
                };
                const double lo = bq(d.lp150[1], bq(d.lp150[0], frame[c]));
                const double rest = bq(d.hp150[1], bq(d.hp150[0], frame[c]));
                const double mid = bq(d.lp1500[1], bq(d.lp1500[0], rest));
                const double high = bq(d.hp1500[1], bq(d.hp1500[0], rest));
                double b[3] = {band_envelope(d, 0, lo), band_envelope(d, 1, mid),
                               band_envelope(d, 2, high)};
                // The rebuild clears the poisoned state for the next sample, while b keeps this
                // sample's values. A NaN sum then fails the comparison with level and is ignored;
                // an infinite one counts.
                if (!std::isfinite(b[0] + b[1] + b[2])) {
                    d = detector();
                } else if (!(std::fabs(frame[c]) < 1e-30)) {
                    d.silent = 0;
                } else if (++d.silent == 32) {
                    d.silent = 0;
                    snap(d);
                    for (std::size_t k = 0; k < 3; ++k) {
                        b[k] = d.held[k];
                    }
                }
                const double sum = b[0] + b[1] + b[2];
                if (sum > level) {
                    level = sum;
                    r.low = b[0];
                    r.mid = b[1];
                    r.high = b[2];
                }
            }
        } else {
            // NaN fails the comparison, so a NaN channel does not affect the peak.
            for (std::size_t c = 0; c < channels_; ++c) {
                const double a = std::fabs(frame[c]);
                if (a > level) {
                    level = a;
                }
            }
            if (level >= held_) {
                held_ = level;
                hold_counter_ = hold_samples_;
            } else if (level >= 0.9999 * held_) {
                hold_counter_ = hold_samples_;
            } else if (hold_counter_ > 0) {
                --hold_counter_;
            } else {
                held_ = level;
            }
            level = held_;
        }
        const double target = t >= level ? 1.0 : t / level;
        // The band envelopes already release on their own, so the gain follows them with the
        // attack coefficient in both directions. Gain 1, target 0.5 and c = 0.98 give 0.99.
        const double c = (target < gain_ || per_band) ? attack_ : release_;
        gain_ = (1.0 - c) * target + c * gain_;
        if (target == 1.0 && 1.0 - gain_ < 1e-6) {
            gain_ = 1.0;
        }
        r.gain = gain_;
        r.level = level;
    }
    for (std::size_t c = 0; c < channels_; ++c) {
        const double x = r.gain == 1.0 ? frame[c] : r.gain * frame[c];
        const double ax = std::fabs(x);
        if (ax > r.stage_peak) {
            r.stage_peak = ax;
        }
        if (s_.mode == dsp::Mode::Residual) {
            frame[c] = residual(c, x);
            continue;
        }
        const Cell& k = cell_;
        const double m = saturate(k, x);
        const double h = t + k.a;
        double& q = q_[c];
        if (k.an == k.a) {
            if (q == 0.0) {
                frame[c] = m;
                continue;
            }
            q = q + (0.0 - q) * follower_k_;
            if (q < t * 1e-7) {
                q = 0.0;
            }
        } else {
            double o = 0.0;
            if (ax > t) {
                const double e = ax - t;
                // The offset target is half the height difference between the two halves: widths
                // 0.1 and 0.03 at full saturation give 0.035. Dividing by the width can differ in
                // the last bit from the reciprocal product in saturate(), so the two forms are not
                // interchangeable.
                o = 0.5 * std::max(k.a * law(k.law, e / k.a) - k.an * law(k.law, e / k.an), 0.0);
            }
            q = q + (o - q) * follower_k_;
            // Without the test on o, an offset just starting to grow would be wiped on each
            // sample.
            if (q < t * 1e-7 && o == 0.0) {
                q = 0.0;
            }
        }
        // An offset left from an asymmetric cell can push a sample past the ceiling: -0.9 - 0.03
        // is brought back to -0.9.
        frame[c] = std::clamp(m - q, -h, h);
    }
    return r;
}

}  // namespace sorn::test
