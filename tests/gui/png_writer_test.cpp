/*
 * Encodes a tiny RGBA image and reads the PNG back by hand, with zlib as the independent judge.
 * The first test walks the chunks, checking each CRC and gathering the IDAT bytes, then inflates
 * them and compares every row with the source. The second covers input that cannot be encoded and
 * a path that cannot be written.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "sorn/framework/gui/png_writer.h"

namespace sorn::framework::gui {
namespace {

// PNG stores its integers with the highest byte first, whatever the machine's own order.
std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

TEST(PngWriter, chunks_carry_valid_crcs_and_the_pixels_inflate_back) {
    const int w = 3, h = 2;
    std::vector<std::uint8_t> rgba;
    rgba.reserve(w * h * 4);
    // The values run from 0 to 23 * 11 = 253 without overflow, so all 24 bytes differ and any swap
    // shows.
    for (int i = 0; i < w * h * 4; ++i)
        rgba.push_back(static_cast<std::uint8_t>(i * 11));
    const auto png = encode_png(w, h, rgba);
    ASSERT_GT(png.size(), 8u);
    ASSERT_EQ(std::vector<std::uint8_t>(png.begin(), png.begin() + 8),
              (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}));

    std::vector<std::uint8_t> idat;
    std::size_t at = 8;
    std::vector<std::string> types;
    // A chunk is length, type, data and CRC, so it takes 12 bytes plus its data; an empty IEND
    // still fits this test.
    while (at + 12 <= png.size()) {
        const std::uint32_t len = be32(&png[at]);
        const std::string type(reinterpret_cast<const char*>(&png[at + 4]), 4);
        types.push_back(type);
        // The CRC covers the four type bytes and the data but not the length field.
        const uLong crc = crc32(0L, &png[at + 4], len + 4);
        EXPECT_EQ(be32(&png[at + 8 + len]), crc) << type;
        if (type == "IHDR") {
            EXPECT_EQ(be32(&png[at + 8]), 3u);
            EXPECT_EQ(be32(&png[at + 12]), 2u);
            EXPECT_EQ(png[at + 16], 8);  // bit depth
            EXPECT_EQ(png[at + 17], 6);  // RGBA
        }
        if (type == "IDAT") idat.insert(idat.end(), &png[at + 8], &png[at + 8 + len]);
        at += 12 + len;
    }
    EXPECT_EQ(at, png.size());
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));

    // Each row has one filter byte before its pixels: 2 * (3 * 4 + 1) = 26 bytes.
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(h * (w * 4 + 1)));
    uLongf raw_size = raw.size();
    ASSERT_EQ(uncompress(raw.data(), &raw_size, idat.data(), idat.size()), Z_OK);
    ASSERT_EQ(raw_size, raw.size());
    for (int y = 0; y < h; ++y) {
        EXPECT_EQ(raw[static_cast<std::size_t>(y * (w * 4 + 1))], 0);  // filter: none
        for (int i = 0; i < w * 4; ++i)
            EXPECT_EQ(raw[static_cast<std::size_t>(y * (w * 4 + 1) + 1 + i)],
                      rgba[static_cast<std::size_t>(y * w * 4 + i)]);
    }
}

TEST(PngWriter, refuses_mismatched_pixels_and_unwritable_paths) {
    // A 2x2 image needs 16 bytes, so 15 is one short.
    EXPECT_TRUE(encode_png(2, 2, std::vector<std::uint8_t>(15)).empty());
    EXPECT_TRUE(encode_png(0, 2, {}).empty());
    std::string error;
    EXPECT_FALSE(write_png("/nonexistent-dir/x.png", 1, 1, std::vector<std::uint8_t>(4), &error));
    EXPECT_NE(error.find("/nonexistent-dir/x.png"), std::string::npos);
}

}  // namespace
}  // namespace sorn::framework::gui
