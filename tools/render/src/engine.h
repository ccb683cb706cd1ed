#pragma once
// The one seam between sorn-render and the plug-in: a plug-in instance as the
// tool drives it, the way a host would (parameters by id and text, saved
// state, activation, blocks of planar float audio, the meter frames the
// processor publishes). The implementation runs the plug-in's own parameter
// set and processor; nothing here is a second limiter.
//
// Threads: one engine belongs to one thread at a time. Engines are
// independent, so a batch runs one per worker thread.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorn::render {

struct ParamInfo {
    std::string id;
    std::string name;
    std::string kind;          // "float", "boolean" or "choice"
    std::string range;         // "-24.00 dB to 0.00 dB", "Saturator | Residual", "Off | On"
    std::string default_text;  // with the unit
    std::string current_text;  // with the unit
    std::string accepts;       // what --set takes, for the error on a refused text
};

// What the report takes from the processor's meter frames, folded over a
// whole file.
struct MeterTotals {
    std::size_t frames = 0;
    // Largest reductions over all frames, in dB, 0 or above.
    double envelope_reduction_db = 0.0;
    double stage_reduction_db = 0.0;
};

enum class SetResult { Accepted, UnknownId, Refused };

// The gains a settled processor applies to a sample the chain leaves alone:
// output = float(output * (drive * input)). A sample that comes out otherwise
// was touched by the limiter. (Bypassed: both 1; listening to what was
// removed: drive 0.)
struct PassGains {
    double drive = 1.0;
    double output = 1.0;
};

// "Drive" or "Output" as the loudness search moves it, in dB.
struct DriveRange {
    double min_db = 0.0;
    double max_db = 0.0;
};
using GainRange = DriveRange;

class RenderEngine {
public:
    virtual ~RenderEngine() = default;

    // Every parameter in the plug-in's order.
    [[nodiscard]] virtual std::vector<ParamInfo> parameters() const = 0;
    // The parameter's own text-to-value; a refused text changes nothing.
    virtual SetResult set_text(std::string_view id, std::string_view text) = 0;

    // The saved state exactly as a host stores it (the JSON text).
    [[nodiscard]] virtual std::string save_state() const = 0;
    // nullopt on success; otherwise why the state was refused (and nothing
    // changed). The ids of the parameters whose saved values were skipped
    // (unknown, malformed, of the wrong kind or out of range) go to `skipped`.
    virtual std::optional<std::string> load_state(std::string_view json,
                                                  std::vector<std::string>& skipped) = 0;

    // A new, independent instance with the same parameter values.
    [[nodiscard]] virtual std::unique_ptr<RenderEngine> clone() const = 0;

    // The ceiling as it leaves the plug-in (chain ceiling times the output
    // gain the settings ask for), linear.
    [[nodiscard]] virtual double output_ceiling() const = 0;

    // "Drive" in dB: its range, its value, and setting it (snapped into the
    // range as the parameter itself does).
    [[nodiscard]] virtual DriveRange drive_range() const = 0;
    [[nodiscard]] virtual double drive_db() const = 0;
    virtual void set_drive_db(double db) = 0;

    // The output gain in dB as the processor applies it after the limiter:
    // "Output", or minus "Buffer" while "Follow buffer" is on. Setting it
    // sets "Output" (snapped into its range) and switches "Follow buffer"
    // off, so the gain is the one asked for.
    [[nodiscard]] virtual GainRange output_range() const = 0;
    [[nodiscard]] virtual double output_gain_db() const = 0;
    [[nodiscard]] virtual bool follows_buffer() const = 0;
    virtual void set_output_db(double db) = 0;

    // Activates for a file: mono or stereo, blocks of at most max_block.
    // Unless `from_activation`, the processor then runs on silence, in
    // blocks of max_block, until the drive fade-in and every glide have come
    // to rest, so that the first sample processed is treated as a host that
    // has long been running would treat it. Returns the frames of silence run.
    virtual std::size_t activate(double sample_rate, std::size_t channels, std::size_t max_block,
                                 bool from_activation) = 0;
    // Valid once the processor has settled.
    [[nodiscard]] virtual PassGains pass_gains() const = 0;
    // One host block, in place; frames <= max_block.
    virtual void process(float* const* channels, std::size_t frames) = 0;
    // Drains the meter frames published so far into `totals`. Call after
    // every block: the processor's ring is finite.
    virtual void drain_meters(MeterTotals& totals) = 0;
};

// A fresh plug-in instance with every parameter at its default.
std::unique_ptr<RenderEngine> make_engine();

}  // namespace sorn::render
