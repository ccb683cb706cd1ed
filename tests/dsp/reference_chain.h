#pragma once
// A plain scalar limiter chain, written for clarity and never tuned: one
// sample, one channel, one operation at a time, in the order the chain is
// defined. The tuned chain must give the same bits for every input.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sorn/dsp/chain_settings.h"
#include "sorn/dsp/limiter_chain.h"

namespace sorn::test {

class ReferenceChain {
public:
    ReferenceChain(double sample_rate, std::size_t channels, const dsp::ChainSettings& settings);

    void update(const dsp::ChainSettings& settings);
    void reset();
    dsp::StepReadout step(double* frame);

private:
    struct Cell {
        double t, a, ia, an, ian;
        dsp::Law law;
    };
    struct Biquad {
        double b0, b1, b2, a1, a2, s1 = 0.0, s2 = 0.0;
    };
    struct Allpass {
        double c, x1 = 0.0, y1 = 0.0;
    };
    struct Detector {
        Allpass chain[3][2][8];  // band, chain A/B, section
        Biquad lp150[2], hp150[2], lp1500[2], hp1500[2];
        double held[3] = {0.0, 0.0, 0.0};
        std::uint32_t counter[3] = {0, 0, 0};
        std::uint32_t silent = 0;  // samples of the silent run since its last snap
    };

    static Cell cell(double t, double w, dsp::Law law, double asymmetry);
    static double law(dsp::Law law, double u);
    static double saturate(const Cell& c, double x);
    static double lowpass(double g, double& s, double e);
    Detector detector() const;
    double band_envelope(Detector& d, std::size_t band, double b) const;
    // Every 32nd sample of a silent run: each detector state under 1e-30 to zero.
    static void snap(Detector& d);
    void coefficients();
    double residual(std::size_t channel, double x);

    double fs_;
    std::size_t channels_;
    dsp::ChainSettings s_;
    Cell cell_{};
    Cell residual_cells_[3]{};
    double follower_k_;
    std::vector<double> q_;
    std::vector<double> s1_, s2_;
    double g1_ = 0.0, g2_ = 0.0;
    std::vector<Detector> detectors_;
    double attack_ = 0.0, release_ = 0.0, band_release_[3] = {0.0, 0.0, 0.0};
    std::uint32_t hold_samples_ = 0;
    double held_ = 0.0;
    std::uint32_t hold_counter_ = 0;
    double gain_ = 1.0;
};

}  // namespace sorn::test
