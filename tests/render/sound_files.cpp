/*
 * Builds a repeatable test signal and carries audio to and from disk through libsndfile, whose
 * errors on opening become exceptions. Samples stay interleaved floats throughout, and a frame is
 * one sample per channel. The temporary folder is made by its constructor and removed with all its
 * contents by its destructor, so anything needed from it must be read while the object lives.
 */
#include "sound_files.h"

#include <sndfile.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>
#include <stdexcept>

namespace sorn::test {

Sound loud_sound(int channels, int sample_rate, double seconds, double peak, std::uint32_t seed) {
    Sound s;
    s.channels = channels;
    s.sample_rate = sample_rate;
    s.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    // The fraction of a frame is dropped: 0.5 s at 44100 Hz gives 22050 frames, 0.00001 s gives
    // none.
    const auto frames = static_cast<std::size_t>(seconds * sample_rate);
    s.samples.resize(frames * static_cast<std::size_t>(channels));
    std::uint32_t state = seed * 2654435761u + 12345u;
    const double two_pi = 2.0 * std::numbers::pi;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / sample_rate;
        // A burst every quarter second, at full height for its first 30 ms.
        const double phase = std::fmod(t, 0.25);
        const double burst = phase < 0.03 ? 1.0 : 0.35;
        for (int c = 0; c < channels; ++c) {
            state = state * 1664525u + 1013904223u;
            // The top 24 bits of the state, 0 to 16777215, are mapped to [-1, 1) and then scaled
            // to at most 0.05 either way.
            const double noise = (static_cast<double>(state >> 8) / 8388608.0 - 1.0) * 0.05;
            // The weights 0.6, 0.35 and 0.05 add up to 1, so x stays within about ±1 and the clamp
            // below only catches rounding. The channel number shifts the phase, so channels
            // differ.
            const double x = 0.6 * std::sin(two_pi * 55.0 * t + c) +
                             0.35 * std::sin(two_pi * 3100.0 * t + 2 * c) + noise;
            s.samples[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                static_cast<float>(std::clamp(peak * burst * x, -peak, peak));
        }
    }
    return s;
}

void write_sound(const std::string& path, const Sound& sound) {
    SF_INFO info{};
    info.samplerate = sound.sample_rate;
    info.channels = sound.channels;
    info.format = sound.format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f == nullptr) {
        throw std::runtime_error("cannot write test file " + path + ": " + sf_strerror(nullptr));
    }
    // With an integer format, samples beyond full scale then saturate instead of wrapping round to
    // the opposite sign.
    sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    sf_writef_float(f, sound.samples.data(), static_cast<sf_count_t>(sound.frames()));
    sf_close(f);
}

Sound read_sound(const std::string& path) {
    // libsndfile wants the format field zero when it opens a file for reading, hence the braces.
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr) {
        throw std::runtime_error("cannot read " + path + ": " + sf_strerror(nullptr));
    }
    Sound s;
    s.sample_rate = info.samplerate;
    s.channels = info.channels;
    s.format = info.format;
    // Read to the end: a stream's header may not give its length (a FLAC
    // written to a pipe says SF_COUNT_MAX).
    const auto ch = static_cast<std::size_t>(info.channels);
    constexpr std::size_t chunk = 65536;
    for (;;) {
        const std::size_t at = s.samples.size();
        // Grow by a whole chunk, read into the new part, then trim to what arrived. 100000 stereo
        // frames come as 65536, 34464 and 0, which leaves 200000 samples.
        s.samples.resize(at + chunk * ch);
        const sf_count_t got = sf_readf_float(f, s.samples.data() + at, chunk);
        s.samples.resize(at + static_cast<std::size_t>(std::max<sf_count_t>(got, 0)) * ch);
        if (got <= 0) break;
    }
    sf_close(f);
    return s;
}

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty string, just as an empty file does.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TempDir::TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "sorn-render-test-XXXXXX").string();
    // mkdtemp writes the unique name over the X characters, so the pattern must be a writable
    // string and afterwards holds the real path.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error code overload reports failure without throwing; an exception leaving a destructor
    // would end the test process.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::vector<std::string> TempDir::entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path_)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace sorn::test
