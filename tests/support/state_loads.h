#pragma once
// What the host tests of state loads share, in either format: saved states
// that each move something that glides (the output gain by Output or by
// Follow buffer, the drive, the bypass mix; one moves the chain as well), a
// second of music to hear them on, and a bit-for-bit comparison.

#include <bit>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/signals.h"

namespace sorn::test {

using PlanarFloats = std::vector<std::vector<float>>;

struct LoadedState {
    const char* name;
    // Texts replaced in the fresh instance's JSON.
    std::vector<std::pair<std::string, std::string>> edits;

    [[nodiscard]] std::string json(std::string fresh) const {
        for (const auto& [from, to] : edits) {
            const auto at = fresh.find(from);
            EXPECT_NE(at, std::string::npos) << from;
            fresh.replace(at, from.size(), to);
        }
        return fresh;
    }
};

inline std::vector<LoadedState> gliding_states() {
    return {
        {"Output 0 dB, Drive 4 dB",
         {{R"("output":{"f32":-2.0})", R"("output":{"f32":0.0})"},
          {R"("drive":{"f32":0.0})", R"("drive":{"f32":4.0})"}}},
        {"Follow buffer at 0.5 dB (a rising gain), Drive 6 dB",
         {{R"("out_follow":{"bool":false})", R"("out_follow":{"bool":true})"},
          {R"("buffer":{"f32":1.0})", R"("buffer":{"f32":0.5})"},
          {R"("drive":{"f32":0.0})", R"("drive":{"f32":6.0})"}}},
        {"bypassed at Output 0 dB",
         {{R"("bypass":{"bool":false})", R"("bypass":{"bool":true})"},
          {R"("output":{"f32":-2.0})", R"("output":{"f32":0.0})"}}},
        {"Residual, per band, Output -9 dB, Drive 2 dB",
         {{R"("mode":{"i32":0})", R"("mode":{"i32":1})"},
          {R"("detector":{"i32":0})", R"("detector":{"i32":1})"},
          {R"("threshold":{"f32":-1.5})", R"("threshold":{"f32":-4.0})"},
          {R"("output":{"f32":-2.0})", R"("output":{"f32":-9.0})"},
          {R"("drive":{"f32":0.0})", R"("drive":{"f32":2.0})"}}},
    };
}

// One second of stereo music at 48 kHz whose peaks the limiter takes down.
inline PlanarFloats loud_song() {
    PlanarFloats file;
    for (const std::uint64_t seed : {7u, 8u}) {
        const std::vector<double> x = music_mix(48000, 48000.0, seed, 0.98);
        file.emplace_back(x.begin(), x.end());
    }
    return file;
}

inline PlanarFloats silent_frames(std::size_t frames) {
    return PlanarFloats(2, std::vector<float>(frames, 0.0f));
}

// Bit for bit, naming the first sample that differs.
inline void expect_same_bits(const PlanarFloats& got, const PlanarFloats& expected,
                             const char* what) {
    ASSERT_EQ(got.size(), expected.size()) << what;
    for (std::size_t c = 0; c < got.size(); ++c) {
        ASSERT_EQ(got[c].size(), expected[c].size()) << what;
        for (std::size_t i = 0; i < got[c].size(); ++i) {
            ASSERT_EQ(std::bit_cast<std::uint32_t>(got[c][i]),
                      std::bit_cast<std::uint32_t>(expected[c][i]))
                << what << ": channel " << c << ", sample " << i << " (" << got[c][i] << " vs "
                << expected[c][i] << ")";
        }
    }
}

}  // namespace sorn::test
