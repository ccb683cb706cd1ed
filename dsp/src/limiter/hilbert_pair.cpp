#include "sorn/dsp/hilbert_pair.h"

#include <cmath>
#include <numbers>

namespace sorn::dsp {

namespace {

// Prototype values p = 1 − a of the two chains, input to output, laid out for
// a band edge of 15 Hz at 96 kHz.
constexpr double kPrototypeA[HilbertPair::kSections] = {0.000564613, 0.002548021, 0.008886837,
                                                        0.030066892, 0.09916807,  0.304198405,
                                                        0.784589195, 1.644946528};
constexpr double kPrototypeB[HilbertPair::kSections] = {0.000146792, 0.001292153, 0.004793975,
                                                        0.016380153, 0.054873788, 0.17617061,
                                                        0.502879159, 1.15269441};

// tan(π / 6400): the prototype's own edge.
constexpr double kPrototypeEdgeTan = 0.0004908738915499286;

double coefficient(double p, double scale) {
    const double w = scale * p / (2.0 - p);
    return (w - 1.0) / (w + 1.0);
}

}  // namespace

double HilbertPair::lower_edge(double sample_rate) {
    return sample_rate < 46000.0 ? 20.0 : 15.0;
}

HilbertPair::HilbertPair(double sample_rate) {
    const double theta = std::numbers::pi * lower_edge(sample_rate) / sample_rate;
    const double scale = std::tan(theta) / kPrototypeEdgeTan;
    for (std::size_t i = 0; i < kSections; ++i) {
        c_[i][0] = coefficient(kPrototypeA[i], scale);
        c_[i][1] = coefficient(kPrototypeB[i], scale);
    }
}

bool HilbertPair::snap_below(double level) {
    bool all_zero = true;
    const auto snap = [&](double& v) {
        if (std::fabs(v) < level) {
            v = 0.0;
        }
        all_zero = all_zero && v == 0.0;
    };
    for (auto& section : y1_) {
        snap(section[0]);
        snap(section[1]);
    }
    snap(x1_[0]);
    snap(x1_[1]);
    return all_zero;
}

}  // namespace sorn::dsp
