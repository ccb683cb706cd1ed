#include "sorn/editor/detector_curves.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <system_error>
#include <thread>

#include "sorn/dsp/envelope_limiter.h"
#include "sorn/editor/chain_reads.h"

namespace sorn::editor {

namespace {

// Truncation toward zero that saturates: NaN and negatives give 0.
std::size_t saturating_count(double v) {
    if (!(v > 0.0)) return 0;
    constexpr double top = static_cast<double>(std::numeric_limits<std::size_t>::max());
    if (v >= top) return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(v);
}

bool same_key(const DetectorCurves& c, const dsp::EnvelopeSettings& s) {
    // Plain == on doubles: a NaN never matches, so it recomputes.
    return c.attack == s.attack && c.release == s.release && c.hold == s.hold &&
           c.periods == s.periods && c.detector == detector_of(s);
}

// The first sample i whose time i / fs has reached t, with t >= 0: the loop
// below splits at these, so each sample still meets the same test.
std::size_t first_sample_at(double t, std::size_t samples) {
    const double fs = kDetectorSimulationRate;
    const double guess = std::floor(t * fs);
    std::size_t i = guess > 0.0 ? std::min(saturating_count(guess), samples) : 0;
    while (i > 0 && static_cast<double>(i - 1) / fs >= t)
        --i;
    while (i < samples && static_cast<double>(i) / fs < t)
        ++i;
    return i;
}

// One tone's burst through a fresh one-channel limiter: the smallest gain of
// every chunk of `chunk` samples, a last incomplete chunk dropped. `curve`
// comes with room for every chunk, so nothing here allocates or throws.
void simulate_tone(dsp::EnvelopeLimiter& limiter, double frequency, std::size_t samples,
                   std::size_t chunk, std::vector<float>& curve) {
    const double fs = kDetectorSimulationRate;
    const double start = static_cast<double>(kBurstStart);
    const double end = static_cast<double>(kBurstEnd);
    // The burst covers start <= i / fs < end.
    const std::size_t burst_from = first_sample_at(start, samples);
    const std::size_t burst_to = std::max(first_sample_at(end, samples), burst_from);
    const double omega = 2.0 * std::numbers::pi * frequency;
    const bool per_band = detector_of(limiter.settings()) == dsp::Detector::PerBand;

    // The limiter's block forms give the gains single steps would, faster:
    // the signal a piece at a time, then its gains.
    constexpr std::size_t kPiece = 512;
    double x[kPiece];
    double gains[kPiece];
    const std::size_t chunks = samples / chunk;
    std::size_t i = 0;
    for (std::size_t k = 0; k < chunks; ++k) {
        const std::size_t stop = i + chunk;
        double m = 1.0;
        while (i < stop) {
            const std::size_t n = std::min(kPiece, stop - i);
            for (std::size_t j = 0; j < n; ++j) {
                const std::size_t at = i + j;
                x[j] = 0.0;
                if (at >= burst_from && at < burst_to) {
                    const double t = static_cast<double>(at) / fs;
                    x[j] = 2.0 * std::sin(omega * (t - start));
                }
            }
            if (per_band) {
                limiter.per_band_gains(x, n, 1, 1.0, gains);
            } else {
                limiter.peak_hold_gains(x, n, 1, 1.0, gains);
            }
            for (std::size_t j = 0; j < n; ++j) {
                if (gains[j] < m) m = gains[j];  // a NaN gain leaves m as it is
            }
            i += n;
        }
        curve.push_back(static_cast<float>(m));
    }
}

}  // namespace

float detector_simulated_length(const dsp::EnvelopeSettings& s) {
    const double slowest = 3.0 * s.release + s.hold;
    const double bands = 3.0 * s.periods / 20.0;
    // fmax: a NaN term gives way to the other one.
    const double longest = std::fmax(slowest, bands);
    return static_cast<float>(std::clamp(longest, 0.25, 2.5)) + kBurstEnd;
}

DetectorCurves simulate_detector_curves(const dsp::EnvelopeSettings& s) {
    DetectorCurves c;
    c.attack = s.attack;
    c.release = s.release;
    c.hold = s.hold;
    c.periods = s.periods;
    c.detector = detector_of(s);
    c.burst_start = kBurstStart;
    c.burst_end = kBurstEnd;
    c.length = detector_simulated_length(s);
    c.step = c.length / 400.0f;

    const double fs = kDetectorSimulationRate;
    const std::size_t samples = saturating_count(static_cast<double>(c.length) * fs);
    const std::size_t chunk =
        std::max<std::size_t>(saturating_count(static_cast<double>(c.step) * fs), 1);
    c.curve_50hz.reserve(samples / chunk + 1);
    c.curve_2khz.reserve(samples / chunk + 1);

    // The two tones share nothing. With the per-band detector each costs many
    // milliseconds, so the 50 Hz one runs on a thread of its own and the frame
    // that refreshes waits for one simulation, not two; the peak-hold ones
    // cost less than a busy machine takes to start a thread.
    dsp::EnvelopeLimiter low_limiter(fs, 1, s);
    dsp::EnvelopeLimiter high_limiter(fs, 1, s);
    std::thread low;
    if (detector_of(s) == dsp::Detector::PerBand) {
        try {
            low = std::thread(
                [&] { simulate_tone(low_limiter, 50.0, samples, chunk, c.curve_50hz); });
        } catch (const std::system_error&) {
            // No thread to be had: both run here, one after the other.
        }
    }
    simulate_tone(high_limiter, 2000.0, samples, chunk, c.curve_2khz);
    if (low.joinable()) {
        low.join();
    } else {
        simulate_tone(low_limiter, 50.0, samples, chunk, c.curve_50hz);
    }
    return c;
}

bool refresh_detector_curves(std::optional<DetectorCurves>& curves,
                             const dsp::EnvelopeSettings& settings) {
    if (curves && same_key(*curves, settings)) return false;
    curves = simulate_detector_curves(settings);
    return true;
}

}  // namespace sorn::editor
