// A stream's loudness may be measured on two meters on two threads instead
// of one; the report must not change by a bit for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "loudness.h"
#include "sound_files.h"

namespace {

using sorn::render::Loudness;
using sorn::render::LoudnessMeter;
using sorn::render::LoudnessPart;

// One stream to measure. The peak scales the finished samples, so 0 gives true digital silence of
// the same length and layout.
struct Case {
    int rate;
    int channels;
    double peak;  // 0: silence
};

// GoogleTest finds this by argument-dependent lookup and prints a failing case in words instead of
// raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.rate << " Hz, " << c.channels << " ch, peak " << c.peak;
}

// Uneven pieces, so that the pieces and the library's 100 ms steps fall apart.
Loudness measure(const sorn::test::Sound& s, LoudnessPart part) {
    LoudnessMeter meter(static_cast<std::size_t>(s.channels), s.sample_rate, part);
    const auto ch = static_cast<std::size_t>(s.channels);
    // At 48 kHz a 100 ms step is 4800 frames, so the first piece already ends one frame past it.
    const std::size_t pieces[] = {4801, 997, 32768, 1};
    std::size_t at = 0;
    for (std::size_t k = 0; at < s.frames(); ++k) {
        // The last piece is cut to the frames left, so at lands exactly on s.frames() and the loop
        // ends.
        const std::size_t n = std::min(pieces[k % 4], s.frames() - at);
        meter.add(s.samples.data() + at * ch, n);
        at += n;
    }
    return meter.result();
}

class LoudnessParts : public testing::TestWithParam<Case> {};

TEST_P(LoudnessParts, integrated_and_range_on_two_meters_read_exactly_what_one_meter_reads) {
    const Case c = GetParam();
    // Silence still starts from a sound of peak 0.5 and is zeroed by the gain below.
    sorn::test::Sound s = sorn::test::loud_sound(c.channels, c.rate, 11.3, std::max(c.peak, 0.5));
    // Louder and quieter stretches, for a range worth the name.
    for (std::size_t i = 0; i < s.samples.size(); ++i) {
        const std::size_t second = i / static_cast<std::size_t>(c.channels * c.rate);
        // The gain steps through 0.1, 0.4, 0.7 and 1.0 times the peak, a new one each second, then
        // starts over.
        s.samples[i] *= static_cast<float>(c.peak * (0.1 + 0.3 * static_cast<double>(second % 4)));
    }
    const Loudness full = measure(s, LoudnessPart::Full);
    const Loudness split = sorn::render::combine(measure(s, LoudnessPart::Integrated),
                                                 measure(s, LoudnessPart::Range));
    // Exact equality on purpose: a tolerance would hide a changed bit.
    EXPECT_EQ(split.integrated, full.integrated);
    EXPECT_EQ(split.range, full.range);
    EXPECT_EQ(split.max_short_term, full.max_short_term);
    EXPECT_EQ(split.max_momentary, full.max_momentary);
    // Without a real range the equalities above could hold for trivial values.
    if (c.peak > 0.0) {
        EXPECT_GT(full.range, 1.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, LoudnessParts,
                         testing::Values(Case{48000, 2, 1.0}, Case{44100, 2, 0.7},
                                         Case{96000, 1, 1.0}, Case{22050, 2, 0.3},
                                         Case{48000, 2, 0.0}),
                         [](const testing::TestParamInfo<Case>& p) {
                             // Test names must be unique and made of letters, digits and
                             // underscores; "_silent" tells the two 48000 Hz stereo cases apart.
                             const Case& c = p.param;
                             return std::to_string(c.rate) + "_Hz_" + std::to_string(c.channels) +
                                    "_channels" + (c.peak > 0.0 ? "" : "_silent");
                         });

}  // namespace
