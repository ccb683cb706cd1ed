#pragma once
// sorn-render's command line: what it asks for, parsed and checked before any
// file is touched. A malformed command line throws UsageError, which the tool
// answers with exit code 2.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "dither.h"
#include "sorn/tools/audio_file.h"

namespace sorn::render {

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Options {
    std::vector<std::string> inputs;  // empty: render the built-in demo
    std::optional<std::string> output;
    std::optional<std::string> out_dir;
    std::optional<tools::SampleFormat> format;
    bool force = false;
    std::vector<std::pair<std::string, std::string>> sets;  // id, text, in order
    std::optional<std::string> state_file;
    std::optional<std::string> save_state_file;
    bool list_params = false;
    std::optional<std::string> preset;  // a name or a file, applied before --state
    bool list_presets = false;
    std::optional<std::string> save_preset_file;
    std::optional<std::string> preset_name;  // of the preset --save-preset writes
    std::size_t block = 512;
    bool from_activation = false;
    std::optional<double> target_lufs;
    // Delivery: dither and sample rate of the output.
    std::optional<DitherMode> dither;
    std::uint64_t dither_seed = DEFAULT_DITHER_SEED;
    std::optional<int> rate;
    // Delivery: a true-peak ceiling in dBTP, a named profile that sets both
    // figures (each given on its own wins), and the input measured alone.
    std::optional<double> true_peak_max;
    std::optional<std::string> deliver;
    bool measure = false;
    bool json = false;
    bool quiet = false;
    std::size_t jobs = 0;  // 0: one per core
    bool help = false;
    bool version = false;
};

inline constexpr std::size_t MAX_BLOCK = 65536;
inline constexpr int MIN_RATE = 8000;
inline constexpr int MAX_RATE = 768000;

// A delivery profile of --deliver: its name and what it stands for.
struct DeliveryProfile {
    const char* name;
    double lufs;
    double true_peak_max;
    const char* what;
};
inline constexpr DeliveryProfile DELIVERY_PROFILES[] = {
    {"streaming", -14.0, -1.0, "music streaming services"},
    {"ebu-r128", -23.0, -1.0, "EBU R 128 broadcast"},
    {"atsc-a85", -24.0, -2.0, "ATSC A/85 broadcast"},
};

// Whether the options ask the search for settings (a loudness, a ceiling).
[[nodiscard]] inline bool seeks_delivery(const Options& o) {
    return o.target_lufs || o.true_peak_max;
}

// argv[1..argc-1]. Throws UsageError.
Options parse_options(const std::vector<std::string>& args);

// The full --help text.
std::string help_text();

}  // namespace sorn::render
