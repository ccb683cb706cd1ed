#include "sorn/dsp/residual_stage.h"

#include <algorithm>
#include <cmath>
#include <numbers>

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
}

void ResidualStage::reset() {
    for (auto& f : filters_) {
        f.s1 = 0.0;
        f.s2 = 0.0;
    }
}

double ResidualStage::step(std::size_t channel, double x) {
    ChannelFilters& f = filters_[channel];
    if (std::fabs(x) <= cells_[0].threshold && f.s1 == 0.0 && f.s2 == 0.0) {
        return x;
    }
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

}  // namespace sorn::dsp
