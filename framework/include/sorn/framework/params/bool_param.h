#pragma once
// A boolean parameter: normalized 1 for on, 0 for off; a normalized value
// above 0.5 means on. Texts "On" and "Off"; typed "on" or "true" in any letter
// case mean on, anything else off, so no text is refused.
//
// Value cells are lock-free atomic bytes, the value before modulation kept
// apart from the current one; reads are plain atomic loads on any thread.

#include <atomic>
#include <string>
#include <string_view>

#include "sorn/framework/params/param.h"

namespace sorn::framework {

class BoolParam final : public Param {
public:
    BoolParam(std::string_view id, std::string_view name, bool default_value,
              ParamFlags flags = {});

    BoolParam(const BoolParam&) = delete;
    BoolParam& operator=(const BoolParam&) = delete;

    [[nodiscard]] ParamKind kind() const noexcept override { return ParamKind::Bool; }
    [[nodiscard]] std::string_view id() const noexcept override { return id_; }
    [[nodiscard]] std::string_view name() const noexcept override { return name_; }
    [[nodiscard]] std::string_view unit() const noexcept override { return {}; }
    [[nodiscard]] ParamFlags flags() const noexcept override { return flags_; }
    [[nodiscard]] std::uint32_t step_count() const noexcept override { return 1; }

    [[nodiscard]] float normalized() const noexcept override;
    [[nodiscard]] float unmodulated_normalized() const noexcept override;
    [[nodiscard]] float default_normalized() const noexcept override;

    [[nodiscard]] float plain_to_normalized(float plain) const noexcept override;
    [[nodiscard]] float normalized_to_plain(float normalized) const noexcept override;

    [[nodiscard]] float plain() const noexcept override { return normalized(); }
    [[nodiscard]] float unmodulated_plain() const noexcept override {
        return unmodulated_normalized();
    }
    [[nodiscard]] float default_plain() const noexcept override { return default_normalized(); }
    bool set_plain(float plain) noexcept override;

    void set_normalized(float normalized) noexcept override;
    void set_modulation(float normalized_offset) noexcept override;

    [[nodiscard]] std::string normalized_to_text(float normalized, bool with_unit) const override;
    [[nodiscard]] std::string plain_to_text(float plain, bool with_unit) const override;
    [[nodiscard]] std::optional<float> text_to_normalized(std::string_view text) const override;

    void reset_smoother(float) noexcept override {}

    // The current value (modulation included) and the value before it.
    [[nodiscard]] bool value() const noexcept { return value_.load(std::memory_order_relaxed); }
    [[nodiscard]] bool unmodulated_value() const noexcept {
        return unmodulated_.load(std::memory_order_relaxed);
    }
    [[nodiscard]] bool default_value() const noexcept { return default_; }
    void set_value(bool on) noexcept;

private:
    void refresh_current(bool unmodulated, float offset) noexcept;

    std::string id_;
    std::string name_;
    bool default_;
    ParamFlags flags_;
    std::atomic<bool> unmodulated_;
    std::atomic<bool> value_;
    std::atomic<float> modulation_{0.0f};
};

}  // namespace sorn::framework
