#include "sorn/tools/demo_signal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace sorn::tools {

namespace {

constexpr double TWO_PI = 2.0 * std::numbers::pi;
constexpr double BEAT = 0.5;  // 120 beats per minute
constexpr double BAR = 4.0 * BEAT;

// xorshift64*: a fixed sequence everywhere, unlike <random>'s distributions.
class Noise {
public:
    double next() noexcept {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        const std::uint64_t r = state_ * 0x2545F4914F6CDD1DULL;
        // Top 53 bits to [-1, 1).
        return static_cast<double>(r >> 11) * (2.0 / 9007199254740992.0) - 1.0;
    }

private:
    std::uint64_t state_ = 0x5DEECE66DULL;
};

// Bright noise: the first difference of white noise leans to the treble, as
// cymbals and snare wires do.
class BrightNoise {
public:
    double next() noexcept {
        const double x = noise_.next();
        const double y = 0.5 * (x - last_);
        last_ = x;
        return y;
    }

private:
    Noise noise_;
    double last_ = 0.0;
};

double kick(double t) {
    if (t < 0.0 || t > 0.6) {
        return 0.0;
    }
    // Pitch falls from about 145 Hz to 45 Hz within a few tens of ms.
    const double phase = TWO_PI * (45.0 * t + 100.0 * 0.03 * (1.0 - std::exp(-t / 0.03)));
    const double attack = std::min(t / 0.0015, 1.0);
    return 0.95 * attack * std::exp(-t / 0.22) * std::sin(phase);
}

double envelope(double t, double attack, double decay) {
    if (t < 0.0) {
        return 0.0;
    }
    return std::min(t / attack, 1.0) * std::exp(-t / decay);
}

// Saw-like tone from its first six harmonics; sin(k x) by the Chebyshev
// recurrence, so one sine and one cosine make all six.
double saw(double phase) {
    const double c2 = 2.0 * std::cos(phase);
    double previous = 0.0;
    double current = std::sin(phase);
    double s = current;
    for (int k = 2; k <= 6; ++k) {
        const double next = c2 * current - previous;
        previous = current;
        current = next;
        s += current / k;
    }
    return s;
}

// A tone with its octave at 0.3: sin x + 0.3 sin 2x = sin x (1 + 0.6 cos x).
double with_octave(double phase) {
    return std::sin(phase) * (1.0 + 0.6 * std::cos(phase));
}

double midi_to_hz(int note) {
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// Am, F, C, G, Am: one chord per bar, root position around middle C.
constexpr int CHORDS[5][3] = {{57, 60, 64}, {53, 57, 60}, {48, 52, 55}, {55, 59, 62}, {57, 60, 64}};
constexpr int BASS_ROOTS[5] = {33, 29, 36, 31, 33};

}  // namespace

DemoClip make_demo_clip() {
    const double fs = DEMO_SAMPLE_RATE;
    std::vector<double> left(DEMO_FRAMES, 0.0);
    std::vector<double> right(DEMO_FRAMES, 0.0);

    double chord_hz[5][3];
    double bass_root_hz[5];
    for (std::size_t b = 0; b < 5; ++b) {
        for (std::size_t v = 0; v < 3; ++v) {
            chord_hz[b][v] = midi_to_hz(CHORDS[b][v]);
        }
        bass_root_hz[b] = midi_to_hz(BASS_ROOTS[b]);
    }

    BrightNoise hat_noise;
    BrightNoise snare_noise;
    BrightNoise crash_noise;

    for (std::size_t i = 0; i < DEMO_FRAMES; ++i) {
        const double t = static_cast<double>(i) / fs;
        const auto bar = std::min<std::size_t>(static_cast<std::size_t>(t / BAR), 4);
        const double in_beat = std::fmod(t, BEAT);
        const auto beat = static_cast<std::size_t>(t / BEAT);
        const double in_eighth = std::fmod(t, BEAT / 2.0);
        const auto eighth = static_cast<std::size_t>(t / (BEAT / 2.0));

        // Drums, centred.
        double drums = kick(in_beat);
        const double hat_n = hat_noise.next();
        const double snare_n = snare_noise.next();
        if (beat % 2 == 1) {
            drums += 0.30 * envelope(in_beat, 0.001, 0.07) * std::sin(TWO_PI * 185.0 * in_beat);
            drums += 0.45 * envelope(in_beat, 0.0005, 0.11) * snare_n;
        }

        // Hats on the off-beat eighths, an open one closing each bar.
        double hats = 0.0;
        if (eighth % 2 == 1) {
            const bool open = eighth % 8 == 7;
            hats = 0.22 * envelope(in_eighth, 0.0003, open ? 0.16 : 0.03) * hat_n;
        }

        // Bass: the bar's root on every eighth, the octave on the last two.
        const double bass_gate =
            in_eighth < 0.23 ? 1.0 : std::max(0.0, 1.0 - (in_eighth - 0.23) / 0.02);
        const double bass_hz = (eighth % 8) >= 6 ? 2.0 * bass_root_hz[bar] : bass_root_hz[bar];
        const double bass =
            0.30 * bass_gate * envelope(in_eighth, 0.004, 0.35) * saw(TWO_PI * bass_hz * t);

        // Chords: two detuned voices per note, one leaning left, one right.
        const double in_bar = t - static_cast<double>(bar) * BAR;
        const double pad_level =
            0.07 * std::min(in_bar / 0.12, 1.0) * (0.75 + 0.25 * std::exp(-in_bar / 0.8));
        double pad_l = 0.0;
        double pad_r = 0.0;
        for (std::size_t v = 0; v < 3; ++v) {
            const double f = chord_hz[bar][v];
            pad_l += with_octave(TWO_PI * f * 0.997 * t);
            pad_r += with_octave(TWO_PI * f * 1.003 * t);
        }
        pad_l *= pad_level;
        pad_r *= pad_level;

        // Sharp hits: crashes that open bars 2, 4 and the last half bar.
        double crash = 0.0;
        for (double at : {2.0, 6.0, 9.0}) {
            crash += 0.55 * envelope(t - at, 0.0002, 0.35);
        }
        crash *= crash_noise.next();

        left[i] = drums + bass + pad_l + 0.8 * hats + 0.9 * crash;
        right[i] = drums + bass + pad_r + 1.0 * hats + 1.1 * crash;
    }

    // Mastering: a gentle saturating bus, then the loudest sample normalised
    // to DEMO_PEAK, as a finished master leaves little headroom.
    double peak = 0.0;
    for (std::size_t i = 0; i < DEMO_FRAMES; ++i) {
        left[i] = std::tanh(1.4 * left[i]);
        right[i] = std::tanh(1.4 * right[i]);
        peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
    }
    const double scale = DEMO_PEAK / peak;

    DemoClip clip;
    clip.left.resize(DEMO_FRAMES);
    clip.right.resize(DEMO_FRAMES);
    for (std::size_t i = 0; i < DEMO_FRAMES; ++i) {
        clip.left[i] = static_cast<float>(left[i] * scale);
        clip.right[i] = static_cast<float>(right[i] * scale);
    }
    return clip;
}

}  // namespace sorn::tools
