#pragma once
// A Hilbert transformer made of two chains of eight first-order allpass
// sections. Fed the same signal, the outputs of chain A and chain B stay 90°
// apart (within about 0.1°) from the lower band edge (20 Hz below 46 kHz,
// 15 Hz from there up) to 18 kHz, both at unit magnitude, so √(A² + B²) is the
// ripple-free instantaneous amplitude of a tone.
// Plain value, no allocation; step() is real-time safe.

#include <array>
#include <cstddef>

namespace sorn::dsp {

// y = c·(x − y1) + x1, then x1 ← x, y1 ← y.
struct AllpassSection {
    double c = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;

    double step(double x) {
        const double y = c * (x - y1) + x1;
        x1 = x;
        y1 = y;
        return y;
    }
};

class HilbertPair {
public:
    static constexpr std::size_t kSections = 8;

    struct Output {
        double a;
        double b;
    };

    // Designs both chains for fs (sixteen tangents); all states at rest.
    explicit HilbertPair(double sample_rate);

    Output step(double x) {
        double a = x;
        double b = x;
        for (auto& s : chain_a_) {
            a = s.step(a);
        }
        for (auto& s : chain_b_) {
            b = s.step(b);
        }
        return {a, b};
    }

    // Lower edge of the 90° band for this sample rate, in Hz.
    static double lower_edge(double sample_rate);

    const std::array<AllpassSection, kSections>& chain_a() const { return chain_a_; }
    const std::array<AllpassSection, kSections>& chain_b() const { return chain_b_; }

private:
    std::array<AllpassSection, kSections> chain_a_{};
    std::array<AllpassSection, kSections> chain_b_{};
};

}  // namespace sorn::dsp
