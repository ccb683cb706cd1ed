#pragma once
// The limiter chain's settings as one plain value record. The processor builds
// it from the parameters once per block and the editor once per frame; the
// chain recomputes its coefficients only when a new record compares unequal.

#include <cstdint>

namespace sorn::dsp {

// Handed to the envelope limiter as a whole. Times in seconds.
struct EnvelopeSettings {
    double attack = 0.003;
    double release = 0.150;
    double hold = 0.030;
    double periods = 3.0;
    std::uint8_t detector = 0;  // 0 peak hold, 1 per band

    // Exact, field by field: a NaN compares unequal, so it always updates.
    friend bool operator==(const EnvelopeSettings&, const EnvelopeSettings&) = default;
};

// Handed to the residual stage as a whole.
struct ResidualSettings {
    double cutoff = 150.0;     // Hz
    double cutoff2 = 600.0;    // Hz
    double step_ratio = 1.0;   // linear gap between the three thresholds
    std::uint8_t topology = 0; // 0 single, 1 series, 2 cascade

    friend bool operator==(const ResidualSettings&, const ResidualSettings&) = default;
};

struct ChainSettings {
    double threshold = 1.0;  // linear amplitude
    double width = 0.0;      // ceiling = threshold + width
    double asymmetry = 0.0;  // 0..1
    std::uint8_t law = 0;    // 0 tanh, 1 soft knee, 2 firm knee, 3 smooth
    std::uint8_t mode = 0;   // 0 saturator, 1 residual
    bool envelope_on = false;
    EnvelopeSettings envelope;
    ResidualSettings residual;

    friend bool operator==(const ChainSettings&, const ChainSettings&) = default;
};

}  // namespace sorn::dsp
