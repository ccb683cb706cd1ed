#pragma once
// A float parameter: a plain value in a FloatRange, an optional step, a unit
// text, optional text hooks and an optional linear smoother.
//
// Value cells are lock-free atomics. The value before modulation (saved, shown
// by the editor) is kept apart from the current value, which includes the
// host's modulation offset; each cell is read whole, though two cells read one
// after the other may come from different writes. The processor reads plain()
// or next_smoothed(); both are plain atomic loads plus, while ramping, a few
// additions.

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "sorn/framework/params/float_range.h"
#include "sorn/framework/params/linear_smoother.h"
#include "sorn/framework/params/param.h"

namespace sorn::framework {

// Formats a plain value without the unit.
using ValueToText = std::function<std::string(float plain)>;
// Reads a typed text (already trimmed) into a plain value; nullopt refuses it.
using TextToValue = std::function<std::optional<float>(std::string_view text)>;

// What a product declares for one float parameter, built up in one
// expression: FloatParamOptions("drive", "Drive", 0.0f, FloatRange::linear(0, 24))
//     .with_unit(" dB").with_step(0.01f).with_smoothing_ms(20.0f).
struct FloatParamOptions {
    FloatParamOptions(std::string_view param_id, std::string_view param_name, float default_plain,
                      FloatRange param_range)
        : id(param_id), name(param_name), default_value(default_plain), range(param_range) {}

    FloatParamOptions&& with_unit(std::string_view text) && {
        unit = text;
        return std::move(*this);
    }
    // Plain values derived from normalized ones snap to multiples of it.
    FloatParamOptions&& with_step(float size) && {
        step = size;
        return std::move(*this);
    }
    FloatParamOptions&& with_smoothing_ms(float ms) && {
        smoothing_ms = ms;
        return std::move(*this);
    }
    FloatParamOptions&& with_value_to_text(ValueToText f) && {
        to_text = std::move(f);
        return std::move(*this);
    }
    FloatParamOptions&& with_text_to_value(TextToValue f) && {
        from_text = std::move(f);
        return std::move(*this);
    }
    FloatParamOptions&& with_flags(ParamFlags f) && {
        flags = f;
        return std::move(*this);
    }
    // For a parser that reads more than numbers (see InputHint).
    FloatParamOptions&& with_input_hint(std::string_view what, std::string_view forms) && {
        hint_what = what;
        hint_forms = forms;
        return std::move(*this);
    }

    std::string_view id;
    std::string_view name;
    float default_value;
    FloatRange range;
    std::string_view unit;      // with its leading space, or empty
    float step = 0.0f;          // 0: continuous
    float smoothing_ms = 0.0f;  // 0: no smoother
    ValueToText to_text;        // empty: shortest text that reads back
    TextToValue from_text;      // empty: a decimal number, unit ending optional
    ParamFlags flags;
    std::string_view hint_what;  // empty: a plain number
    std::string_view hint_forms;
};

class FloatParam final : public Param {
public:
    explicit FloatParam(FloatParamOptions options);

    FloatParam(const FloatParam&) = delete;
    FloatParam& operator=(const FloatParam&) = delete;

    [[nodiscard]] ParamKind kind() const noexcept override { return ParamKind::Float; }
    [[nodiscard]] std::string_view id() const noexcept override { return id_; }
    [[nodiscard]] std::string_view name() const noexcept override { return name_; }
    [[nodiscard]] std::string_view unit() const noexcept override { return unit_; }
    [[nodiscard]] ParamFlags flags() const noexcept override { return flags_; }
    [[nodiscard]] InputHint input_hint() const noexcept override {
        return {hint_what_, hint_forms_};
    }
    [[nodiscard]] std::uint32_t step_count() const noexcept override { return 0; }

    [[nodiscard]] float normalized() const noexcept override;
    [[nodiscard]] float unmodulated_normalized() const noexcept override;
    [[nodiscard]] float default_normalized() const noexcept override;

    [[nodiscard]] float plain_to_normalized(float plain) const noexcept override;
    [[nodiscard]] float normalized_to_plain(float normalized) const noexcept override;

    [[nodiscard]] float plain() const noexcept override;
    [[nodiscard]] float unmodulated_plain() const noexcept override;
    [[nodiscard]] float default_plain() const noexcept override { return default_plain_; }
    bool set_plain(float plain) noexcept override;

    void set_normalized(float normalized) noexcept override;
    void set_modulation(float normalized_offset) noexcept override;

    [[nodiscard]] std::string normalized_to_text(float normalized, bool with_unit) const override;
    [[nodiscard]] std::string plain_to_text(float plain, bool with_unit) const override;
    [[nodiscard]] std::optional<float> text_to_normalized(std::string_view text) const override;
    [[nodiscard]] std::optional<float> text_to_plain(std::string_view text) const override;
    [[nodiscard]] double plain_to_host_normalized(float plain) const noexcept override;
    [[nodiscard]] std::optional<float> plain_named_by_host(
        double normalized) const noexcept override;

    void reset_smoother(float sample_rate) noexcept override;

    // The smoothed plain value for the next sample: one smoother step per
    // call. Audio thread only; without a smoother it is plain().
    [[nodiscard]] float next_smoothed() noexcept { return smoother_.next(plain_); }
    // True while next_smoothed() would keep returning plain() unchanged.
    [[nodiscard]] bool smoother_settled() const noexcept { return smoother_.settled(plain_); }

    [[nodiscard]] const FloatRange& range() const noexcept { return range_; }
    [[nodiscard]] float step() const noexcept { return step_; }

private:
    // Recomputes the current cells from the value before modulation and the
    // modulation offset.
    void refresh_current(float unmodulated_n, float offset) noexcept;
    // A typed value clamped into the range and snapped to the step.
    [[nodiscard]] float snap_typed(double value) const noexcept;

    std::string id_;
    std::string name_;
    std::string unit_;
    FloatRange range_;
    float step_;
    double decimal_step_ = 0.0;  // the step as the decimal it was declared as (0.01, not 0.01f)
    float default_plain_;
    float default_normalized_;
    ParamFlags flags_;
    ValueToText to_text_;
    TextToValue from_text_;
    std::string hint_what_;
    std::string hint_forms_;

    std::atomic<float> unmodulated_normalized_;
    std::atomic<float> unmodulated_plain_;
    std::atomic<float> modulation_{0.0f};
    std::atomic<float> normalized_;
    std::atomic<float> plain_;

    LinearSmoother smoother_;
};

}  // namespace sorn::framework
