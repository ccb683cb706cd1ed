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
    // what its own step() would. The detectors must be distinct. With
    // VectorIsa::Avx (only where HilbertPair::avx_supported()) the same
    // operations run with the AVX encoding: the same bits, fewer instructions.
    static void step_pair(BandDetector& a, BandDetector& b, double xa, double xb, BandLevels& la,
                          BandLevels& lb, VectorIsa isa = VectorIsa::Sse2);

    // Block forms for a caller that needs only the level: sums[i] (for a
    // pair: sums[2i] and sums[2i + 1]) is low + mid + high of what step()
    // (step_pair()) would return for sample i, and the detectors end as those
    // steps leave them. Filters run stage by stage over stretches of the
    // block, where the order of the operations per sample is that of step();
    // a sample that may reset or snap a detector is stepped on its own. They
    // allocate nothing; their working space (25 KiB for a pair) is on the
    // stack.
    void step_sums(const double* x, std::size_t count, double* sums, VectorIsa isa);
    static void step_pair_sums(BandDetector& a, BandDetector& b, const double* frames,
                               std::size_t count, double* sums, VectorIsa isa);
    // The same, with each sample's band envelopes as well, for the meters:
    // levels[i] (for a pair: levels[2i] and levels[2i + 1]) is what step()
    // (step_pair()) would return for sample i.
    void step_levels(const double* x, std::size_t count, double* sums, BandLevels* levels,
                     VectorIsa isa);
    static void step_pair_levels(BandDetector& a, BandDetector& b, const double* frames,
                                 std::size_t count, double* sums, BandLevels* levels,
                                 VectorIsa isa);

    double sample_rate() const { return sample_rate_; }
    // Known to be at rest: every filter state and held envelope exactly zero,
    // as when built (set on construction and by the silent-input snap).
    bool at_rest() const { return at_rest_; }

private:
    // A band's held envelope. It has no hold time: the hold counter of the
    // peak-hold detector would only ever be set to 0 here, so none is kept.
    struct BandState {
        double held = 0.0;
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

    friend struct BandDetectorAvx;

    // Steps N distinct detectors, detector k fed x[k]; step_inline is its
    // body, for the AVX-encoded copy.
    template <std::size_t N>
    static void step_inline(BandDetector* const (&detectors)[N], const double (&x)[N],
                            BandLevels (&out)[N]);
    template <std::size_t N>
    static void step_together(BandDetector* const (&detectors)[N], const double (&x)[N],
                              BandLevels (&out)[N]);

    // The block forms over N distinct detectors, frame j at frames + N·j;
    // the band envelopes go to levels[N·j + k] only when Levels.
    template <std::size_t N, bool Levels>
    static void sums_together(BandDetector* const (&detectors)[N], const double* frames,
                              std::size_t count, double* sums, BandLevels* levels, VectorIsa isa);
    // How many frames from `frames` on (at most `limit`) hold no sample that
    // is non-finite or completes a silent run's snap period: those need no
    // reset and no snap, so their filters can run over them as a block.
    // `silent` receives each detector's count of its silent run after them.
    template <std::size_t N>
    static std::size_t plain_run(BandDetector* const (&detectors)[N], const double* frames,
                                 std::size_t limit, std::uint32_t (&silent)[N], VectorIsa isa);
    // The held envelopes of N detectors over `count` slots of Hilbert
    // outputs (as run_together leaves them), sums[N·j + k] the sum of
    // detector k's three (and the three in levels[N·j + k] when Levels);
    // returns whether every sum is finite.
    template <std::size_t N, bool Levels>
    static bool hold_run(BandDetector* const (&detectors)[N], const double* lanes,
                         std::size_t count, double* sums, BandLevels* levels, VectorIsa isa);
    // The crossovers of N detectors over `count` frames, each band signal in
    // both lanes of lanes[2·(3N·j + 3k + band)], for HilbertPair::run_together.
    template <std::size_t N>
    static void split_run(BandDetector* const (&detectors)[N], const double* frames,
                          std::size_t count, double* lanes, VectorIsa isa);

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
    // Every filter state and held envelope is zero: a zero input would leave
    // them so and give zero bands.
    bool at_rest_ = true;
    // Samples of the current silent run since its last snap.
    std::uint32_t silent_ = 0;
};

}  // namespace sorn::dsp
