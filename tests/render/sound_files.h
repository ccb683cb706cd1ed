#pragma once
// Real audio files for the tests, written and read with libsndfile, and a
// temporary folder that cleans up after itself.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sorn::test {

struct Sound {
    int sample_rate = 48000;
    int channels = 2;
    int format = 0;              // libsndfile format word
    std::vector<float> samples;  // interleaved
    [[nodiscard]] std::size_t frames() const {
        return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0;
    }
};

// A music-like test signal: low and high tones with bursts whose peaks lie
// up to `peak` (linear), so a limiter at its defaults has work to do.
Sound loud_sound(int channels, int sample_rate, double seconds, double peak = 1.0,
                 std::uint32_t seed = 1);

void write_sound(const std::string& path, const Sound& sound);
// Throws when the file cannot be read.
Sound read_sound(const std::string& path);

std::string file_bytes(const std::string& path);

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::string operator/(const std::string& name) const {
        return (path_ / name).string();
    }
    // Names of the entries, sorted.
    [[nodiscard]] std::vector<std::string> entries() const;

private:
    std::filesystem::path path_;
};

}  // namespace sorn::test
