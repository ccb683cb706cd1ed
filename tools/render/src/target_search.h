#pragma once
// The search for the settings that deliver a file to a loudness, a
// true-peak ceiling or both: "Drive" for the limiter's share, "Output" (a
// gain after the limiter, so loudness and true peak follow it dB for dB)
// for the rest. Each candidate is a whole render of the input, read afresh
// (memory does not grow with the file), measured and thrown away.
//
// Loudness need not rise with Drive under heavy limiting (more quiet blocks
// pass the relative gate), so the drive is found by a scan up from the
// least drive that stops at the first rendered point past the goal, then
// narrowed inside that bracket: the lowest drive that meets the goal among
// those the scan can tell apart.

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>

#include "engine.h"
#include "source.h"

namespace sorn::render {

// How close the loudness must come, and how many renders a search may use.
inline constexpr double TARGET_TOLERANCE_LU = 0.05;
inline constexpr int MAX_TARGET_RENDERS = 24;

struct DeliveryGoal {
    std::optional<double> lufs;           // integrated loudness
    std::optional<double> true_peak_max;  // dBTP
    [[nodiscard]] bool any() const { return lufs || true_peak_max; }
};

struct TargetResult {
    std::optional<double> lufs;           // asked for
    std::optional<double> true_peak_max;  // asked for, dBTP
    double drive_db = 0.0;                // found (or the nearest tried, when refused)
    double output_db = 0.0;               // the output gain found
    bool output_moved = false;            // "Output" differs from the settings given
    bool follow_switched_off = false;     // "Follow buffer" was on, and is off now
    double reached = 0.0;                 // integrated loudness (of the written file, once written)
    double true_peak_db = 0.0;            // dBTP, likewise
    int renders = 0;                      // the written one included
    // Empty when the goal is met; otherwise why not, with the nearest figures.
    std::string refusal;
};

struct SearchInput {
    const RenderEngine* settings = nullptr;
    Reopen reopen;
    std::size_t block = 512;
    bool from_activation = false;
    std::string name;  // the file, as the messages quote it
};

// The settings for `goal` (which asks for something), every other setting
// as `in.settings` has them. `fraction` follows the renders for the
// progress bar; `stop` ends the search with a tools::FileError. Throws what
// a render throws.
TargetResult find_setting(const DeliveryGoal& goal, const SearchInput& in,
                          std::atomic<double>& fraction, const std::atomic<bool>& stop);

// The settings found, applied to `engine` (a clone of the search's settings).
void apply_setting(const TargetResult& found, RenderEngine& engine);

}  // namespace sorn::render
