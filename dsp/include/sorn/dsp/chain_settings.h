#pragma once
// The limiter chain's settings as one plain value record. The processor builds
// it from the parameters once per block and the editor once per frame; the
// chain recomputes its coefficients only when a new record compares unequal.

#include <cstdint>

namespace sorn::dsp {

// The chain's choices. Hosts save and automate them by these values, so a
// value may never change meaning; new ones go at the end.
enum class Law : std::uint8_t { Tanh, SoftKnee, FirmKnee, Smooth };
enum class Mode : std::uint8_t { Saturator, Residual };
enum class Detector : std::uint8_t { PeakHold, PerBand };
enum class Topology : std::uint8_t { Single, Series, Cascade };

// Handed to the envelope limiter as a whole. Times in seconds.
struct EnvelopeSettings {
    double attack = 0.003;
    double release = 0.150;
    double hold = 0.030;
    double periods = 3.0;
    Detector detector = Detector::PeakHold;

    // Exact, field by field: a NaN compares unequal, so it always updates.
    friend bool operator==(const EnvelopeSettings&, const EnvelopeSettings&) = default;
};

// Handed to the residual stage as a whole.
struct ResidualSettings {
    double cutoff = 150.0;    // Hz
    double cutoff2 = 600.0;   // Hz
    double step_ratio = 1.0;  // linear gap between the three thresholds
    Topology topology = Topology::Single;

    friend bool operator==(const ResidualSettings&, const ResidualSettings&) = default;
};

struct ChainSettings {
    double threshold = 1.0;  // linear amplitude
    double width = 0.0;      // ceiling = threshold + width
    double asymmetry = 0.0;  // 0..1
    Law law = Law::Tanh;
    Mode mode = Mode::Saturator;
    bool envelope_on = false;
    EnvelopeSettings envelope;
    ResidualSettings residual;

    friend bool operator==(const ChainSettings&, const ChainSettings&) = default;
};

}  // namespace sorn::dsp
