#pragma once
// A parameter as the host wrappers and the editor see it: kind, texts, flags,
// normalized values and the host's modulation. Concrete kinds (float, boolean,
// choice) live beside this header; a product declares its parameters with them.
//
// Threads: every read below is a lock-free atomic load and may be called from
// any thread, the audio thread included. Writes are lock-free stores; text
// conversion allocates and belongs to the main and GUI threads.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sorn::framework {

enum class ParamKind : std::uint8_t { Float, Bool, Choice };

struct ParamFlags {
    bool automatable = true;
    // The product's own bypass switch; hosts are told so.
    bool bypass = false;
};

// How a typed value is written, for tools that explain what they accept: what
// the value is ("a frequency") and the forms the parser reads ("hertz
// (\"150\") or a note (\"A4\")"). Empty: a plain number, said by its kind.
struct InputHint {
    std::string_view what;
    std::string_view forms;

    [[nodiscard]] bool empty() const noexcept { return what.empty() && forms.empty(); }
};

// The stable numeric id hosts store automation under: for each byte of the
// string id, h = h * 31 + byte in wrapping 32-bit arithmetic; then bit 31 is
// cleared. Never changes for a given string id.
constexpr std::uint32_t param_hash(std::string_view id) noexcept {
    std::uint32_t h = 0;
    for (char c : id) {
        h = h * 31u + static_cast<std::uint8_t>(c);
    }
    return h & 0x7fffffffu;
}

class Param {
public:
    virtual ~Param() = default;

    [[nodiscard]] virtual ParamKind kind() const noexcept = 0;
    // The string id: keys the saved state and gives the numeric id. Declared
    // with the parameter and never changed.
    [[nodiscard]] virtual std::string_view id() const noexcept = 0;
    [[nodiscard]] virtual std::string_view name() const noexcept = 0;
    // Appended to displayed values, with its leading space (" dB"); may be empty.
    [[nodiscard]] virtual std::string_view unit() const noexcept = 0;
    [[nodiscard]] virtual ParamFlags flags() const noexcept = 0;
    [[nodiscard]] virtual InputHint input_hint() const noexcept { return {}; }
    // 1 for a boolean, variants - 1 for a choice, 0 for a float parameter.
    [[nodiscard]] virtual std::uint32_t step_count() const noexcept = 0;

    // Current normalized value, host modulation included.
    [[nodiscard]] virtual float normalized() const noexcept = 0;
    // The value before modulation: what is saved and what the editor shows.
    [[nodiscard]] virtual float unmodulated_normalized() const noexcept = 0;
    [[nodiscard]] virtual float default_normalized() const noexcept = 0;

    // Mappings without touching the value. plain_to_normalized clamps into
    // the range; normalized_to_plain clamps into [0, 1] and applies the step.
    [[nodiscard]] virtual float plain_to_normalized(float plain) const noexcept = 0;
    [[nodiscard]] virtual float normalized_to_plain(float normalized) const noexcept = 0;

    // Plain values: a float's value in its own units, a boolean's 0 or 1, a
    // choice's index. The saved state reads and writes these.
    [[nodiscard]] virtual float plain() const noexcept = 0;
    [[nodiscard]] virtual float unmodulated_plain() const noexcept = 0;
    [[nodiscard]] virtual float default_plain() const noexcept = 0;
    // Sets the value before modulation from a plain value, clamped into the
    // range (a boolean is on above 0.5, a choice rounds to the nearest index).
    // A NaN is refused: returns false and nothing changes.
    virtual bool set_plain(float plain) noexcept = 0;

    // Sets the value before modulation; the current value follows with the
    // modulation offset kept. A NaN is ignored.
    virtual void set_normalized(float normalized) noexcept = 0;
    // The same for a normalized value a host sends (clamped into [0, 1]).
    // Hosts keep their own single-precision copy of every value and send it
    // back, after restoring a state above all; mapped back, that copy can
    // miss the plain value it stands for by a rounding (600 Hz returning as
    // 599.99994 Hz). So a value less than one 32-bit float step away from
    // the normalized form of the current plain value leaves the parameter as
    // it is; one step or more is a change and goes to set_normalized.
    // Lock-free, for the audio thread too.
    //
    // A value in double precision that is exactly the host form of a plain
    // value (what plain_to_host_normalized gave it, for a typed text above
    // all) stores that plain value itself.
    void set_normalized_from_host(double normalized) noexcept;
    // The normalized value a host is given for a plain value, in the host's
    // double precision: mapped back by set_normalized_from_host it names the
    // same plain value exactly, where the 32-bit normalized form may miss it
    // by a rounding (500 ms coming back as 500.00003 ms).
    [[nodiscard]] virtual double plain_to_host_normalized(float plain) const noexcept {
        return static_cast<double>(plain_to_normalized(plain));
    }
    // The plain value whose host form (plain_to_host_normalized) is exactly
    // `normalized`, if there is one; nullopt for any other value.
    [[nodiscard]] virtual std::optional<float> plain_named_by_host(
        double /*normalized*/) const noexcept {
        return std::nullopt;
    }
    // Host modulation as an offset in normalized units; never reaches the
    // saved state. 0 clears it.
    virtual void set_modulation(float normalized_offset) noexcept = 0;

    // Texts (allocate; not for the audio thread). nullopt: the text is refused
    // and nothing changes.
    [[nodiscard]] virtual std::string normalized_to_text(float normalized,
                                                         bool with_unit) const = 0;
    // The same for a plain value, formatted as it is (no mapping round trip).
    [[nodiscard]] virtual std::string plain_to_text(float plain, bool with_unit) const = 0;
    [[nodiscard]] virtual std::optional<float> text_to_normalized(std::string_view text) const = 0;
    // The plain value a typed text names, clamped into the range and snapped
    // to the step: what a typed value stores, never taken through the
    // normalized form.
    [[nodiscard]] virtual std::optional<float> text_to_plain(std::string_view text) const {
        const auto n = text_to_normalized(text);
        return n ? std::optional<float>(normalized_to_plain(*n)) : std::nullopt;
    }

    // The value before modulation as text, and setting it from a typed text.
    [[nodiscard]] std::string text(bool with_unit) const {
        return plain_to_text(unmodulated_plain(), with_unit);
    }
    bool set_text(std::string_view text) {
        const auto plain = text_to_plain(text);
        return plain && set_plain(*plain);
    }

    // Smoothing: at activation and after a state load while the sample rate is
    // known, the smoothed value jumps to the current value without a ramp.
    // Safe from the main thread while audio runs: the audio thread applies it
    // at its next smoothed read.
    virtual void reset_smoother(float sample_rate) noexcept = 0;
};

// Gestures from an editor, implemented by each host wrapper so the host
// records them as automation. Called on the GUI thread.
class ParamSetter {
public:
    virtual ~ParamSetter() = default;
    virtual void begin_edit(const Param& param) = 0;
    virtual void set_normalized(const Param& param, float normalized) = 0;
    // A typed value: stores this plain value itself, and the host gets its
    // normalized form. Setters that store values themselves override it.
    virtual void set_plain(const Param& param, float plain) {
        set_normalized(param, param.plain_to_normalized(plain));
    }
    virtual void end_edit(const Param& param) = 0;
};

}  // namespace sorn::framework
