#pragma once
// One known state of the editor, for comparing what the Windows DLL paints
// with what the Linux build paints: the defaults, the built-in demo's first
// 250 frames' worth (250/60 s) processed while the editor is open and before
// it draws, then a few frames with no more audio. Both sides build the same audio from this header;
// the Linux side writes its frame as a binary PPM, which the Windows side reads. Allocates; test
// code only.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sorn/tools/demo_signal.h"

namespace sorn::test::reference {

inline constexpr double kSampleRate = 48000.0;
inline constexpr std::size_t kFrames = 200000;  // 250 editor frames of 800 samples
inline constexpr std::size_t kBlock = 500;
inline constexpr int kWidth = 1120;
inline constexpr int kHeight = 720;
// Editor frames drawn after the audio: the first ones bring the fonts in.
inline constexpr int kEditorFrames = 6;

// The demo's start, left and right.
inline std::vector<std::vector<float>> audio() {
    const tools::DemoClip demo = tools::make_demo_clip();
    const auto n = static_cast<std::ptrdiff_t>(kFrames);
    return {std::vector<float>(demo.left.begin(), demo.left.begin() + n),
            std::vector<float>(demo.right.begin(), demo.right.begin() + n)};
}

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // rows from the top
};

inline bool write_ppm(const std::string& path, const Image& image) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", image.width, image.height);
    const bool ok = std::fwrite(image.rgb.data(), 1, image.rgb.size(), f) == image.rgb.size();
    return std::fclose(f) == 0 && ok;
}

inline bool read_ppm(const std::string& path, Image& image) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    int max = 0;
    const bool header = std::fscanf(f, "P6 %d %d %d", &image.width, &image.height, &max) == 3 &&
                        max == 255 && std::fgetc(f) != EOF && image.width > 0 && image.height > 0;
    bool ok = header;
    if (header) {
        image.rgb.resize(static_cast<std::size_t>(image.width) *
                         static_cast<std::size_t>(image.height) * 3);
        ok = std::fread(image.rgb.data(), 1, image.rgb.size(), f) == image.rgb.size();
    }
    std::fclose(f);
    return ok;
}

// The share of pixels where some channel differs by more than `levels`.
inline double share_off(const Image& a, const Image& b, int levels) {
    if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size()) return 1.0;
    std::size_t off = 0;
    for (std::size_t i = 0; i < a.rgb.size(); i += 3) {
        for (std::size_t k = 0; k < 3; ++k) {
            if (std::abs(int{a.rgb[i + k]} - int{b.rgb[i + k]}) > levels) {
                ++off;
                break;
            }
        }
    }
    const std::size_t pixels = a.rgb.size() / 3;
    return static_cast<double>(off) / static_cast<double>(pixels);
}

}  // namespace sorn::test::reference
