#pragma once
// Second-order IIR section in transposed direct form II:
//   y = b0·x + s1;  s1 ← b1·x − a1·y + s2;  s2 ← b2·x − a2·y.
// The designs here are the Butterworth halves of a fourth-order
// Linkwitz–Riley crossover: cascade two identical sections per band.
// Plain value, no allocation; step() is real-time safe.

namespace sorn::dsp {

struct Biquad {
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
    double s1 = 0.0;
    double s2 = 0.0;

    // Butterworth (Q = 1/√2) low- and high-pass at fc for the sample rate fs,
    // states at rest. Call at construction time: each costs one tangent.
    static Biquad lowpass(double sample_rate, double cutoff);
    static Biquad highpass(double sample_rate, double cutoff);

    double step(double x) {
        const double y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    void reset() {
        s1 = 0.0;
        s2 = 0.0;
    }
};

}  // namespace sorn::dsp
