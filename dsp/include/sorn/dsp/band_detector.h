#pragma once
// Per-band level detector for one channel: a fourth-order Linkwitz–Riley split
// at 150 Hz and 1500 Hz, the analytic magnitude of each band through a
// HilbertPair, and a held envelope per band that falls with that band's own
// release coefficient (a few periods of the band, set by the envelope limiter).
// The magnitudes of the two splits add up to 1, so a steady tone of amplitude
// A settles to band envelopes that sum to A, with almost no ripple.
//
// Construction designs every filter (a few dozen tangents); reset() rebuilds
// the detector in place for the same rate and keeps the release coefficients.
// step() and reset() allocate nothing; step() is real-time safe.
//
// While the input stays silent (|x| < 1e-30), on every 32nd sample of such a
// run every filter state and held envelope under 1e-30 snaps to exact zero,
// so that a tail never decays through subnormal values (which stall the
// processor) and a detector back at rest skips its filters on exact-zero
// input. 1e-30 is far below any level the envelope limiter reacts to.

#include <array>
#include <cstddef>
#include <cstdint>

#include "sorn/dsp/biquad.h"
#include "sorn/dsp/hilbert_pair.h"

namespace sorn::dsp {

struct BandLevels {
    double low;
    double mid;
    double high;
};

// Per-sample release coefficients for the low, mid and high band envelopes.
using BandRelease = std::array<double, 3>;

class BandDetector {
public:
    static constexpr double kLowCrossover = 150.0;
    static constexpr double kHighCrossover = 1500.0;

    explicit BandDetector(double sample_rate);

    // Coefficients only: no signal state changes.
    void set_release(const BandRelease& release) { release_ = release; }
    const BandRelease& release() const { return release_; }

    // Back to rest, as if built anew for the same rate.
    void reset();

    // One sample of one channel in, the three held band envelopes out.
    BandLevels step(double x);

    // Two detectors (two channels) stepped at once, their filter chains
    // interleaved so that the processor overlaps them; each computes exactly
    // what its own step() would. The detectors must be distinct.
    static void step_pair(BandDetector& a, BandDetector& b, double xa, double xb, BandLevels& la,
                          BandLevels& lb);

    double sample_rate() const { return sample_rate_; }
    // Known to be at rest: every filter state and held envelope exactly zero,
    // as when built (set on construction and by the silent-input snap).
    bool at_rest() const { return at_rest_; }

private:
    struct BandState {
        double held = 0.0;
        std::uint32_t counter = 0;
    };

    // One stage of a crossover: the low-pass section in lane 0 and the
    // high-pass section in lane 1, so that one SSE2 operation steps both;
    // each lane computes exactly Biquad::step.
    struct alignas(16) SplitStage {
        double b0[2];
        double b1[2];
        double b2[2];
        double a1[2];
        double a2[2];
        double s1[2];
        double s2[2];

        SplitStage(const Biquad& low, const Biquad& high);
    };

    // Steps N distinct detectors, detector k fed x[k].
    template <std::size_t N>
    static void step_together(BandDetector* const (&detectors)[N], const double (&x)[N],
                              BandLevels (&out)[N]);

    // The held envelope of one band, from that band's Hilbert outputs.
    double hold(std::size_t band, const HilbertPair::Output& ab);

    // Every state under the snap level to exact zero; notes whether all are.
    void snap_to_rest();
    // A zero input at rest: only the count of the silent run moves.
    void rest_step();

    double sample_rate_;
    HilbertPair hilbert_[3];
    // Two identical stages per crossover: (LP150, HP150) on the input, then
    // (LP1500, HP1500) on the 150 Hz high-pass output.
    SplitStage split150_[2];
    SplitStage split1500_[2];
    BandState bands_[3]{};
    BandRelease release_{0.0, 0.0, 0.0};
    // Every filter state and held envelope is zero (and every counter): a
    // zero input would leave them so and give zero bands.
    bool at_rest_ = true;
    // Samples of the current silent run since its last snap.
    std::uint32_t silent_ = 0;
};

}  // namespace sorn::dsp
