#pragma once
// A choice parameter: an index into an ordered list of variant names. The
// index is what is stored, automated and saved; the names are the texts shown
// and accepted (exactly, letter case included). With c variants the
// normalized value is index / (c - 1), and a normalized value maps back to the
// nearest index (halves away from zero).
//
// Value cells are lock-free 32-bit atomics, the value before modulation kept
// apart from the current one; reads are plain atomic loads on any thread.

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sorn/framework/params/param.h"

namespace sorn::framework {

class ChoiceParam final : public Param {
public:
    // variants must not be empty; the default index is clamped into it.
    ChoiceParam(std::string_view id, std::string_view name,
                std::span<const std::string_view> variants, std::uint32_t default_index,
                ParamFlags flags = {});

    ChoiceParam(const ChoiceParam&) = delete;
    ChoiceParam& operator=(const ChoiceParam&) = delete;

    [[nodiscard]] ParamKind kind() const noexcept override { return ParamKind::Choice; }
    [[nodiscard]] std::string_view id() const noexcept override { return id_; }
    [[nodiscard]] std::string_view name() const noexcept override { return name_; }
    [[nodiscard]] std::string_view unit() const noexcept override { return {}; }
    [[nodiscard]] ParamFlags flags() const noexcept override { return flags_; }
    [[nodiscard]] std::uint32_t step_count() const noexcept override;

    [[nodiscard]] float normalized() const noexcept override;
    [[nodiscard]] float unmodulated_normalized() const noexcept override;
    [[nodiscard]] float default_normalized() const noexcept override;

    [[nodiscard]] float plain_to_normalized(float plain) const noexcept override;
    [[nodiscard]] float normalized_to_plain(float normalized) const noexcept override;

    [[nodiscard]] float plain() const noexcept override { return static_cast<float>(index()); }
    [[nodiscard]] float unmodulated_plain() const noexcept override {
        return static_cast<float>(unmodulated_index());
    }
    [[nodiscard]] float default_plain() const noexcept override {
        return static_cast<float>(default_);
    }
    bool set_plain(float plain) noexcept override;

    void set_normalized(float normalized) noexcept override;
    void set_modulation(float normalized_offset) noexcept override;

    [[nodiscard]] std::string normalized_to_text(float normalized, bool with_unit) const override;
    [[nodiscard]] std::string plain_to_text(float plain, bool with_unit) const override;
    [[nodiscard]] std::optional<float> text_to_normalized(std::string_view text) const override;

    void reset_smoother(float) noexcept override {}

    // The current index (modulation included) and the index before it.
    [[nodiscard]] std::uint32_t index() const noexcept {
        return index_.load(std::memory_order_relaxed);
    }
    [[nodiscard]] std::uint32_t unmodulated_index() const noexcept {
        return unmodulated_.load(std::memory_order_relaxed);
    }
    [[nodiscard]] std::uint32_t default_index() const noexcept { return default_; }
    // An index past the last variant is clamped to it.
    void set_index(std::uint32_t index) noexcept;

    [[nodiscard]] std::span<const std::string> variants() const noexcept { return variants_; }

private:
    [[nodiscard]] std::uint32_t index_from_normalized(float normalized) const noexcept;
    [[nodiscard]] float normalized_from_index(std::uint32_t index) const noexcept;
    void refresh_current(std::uint32_t unmodulated, float offset) noexcept;

    std::string id_;
    std::string name_;
    std::vector<std::string> variants_;
    std::uint32_t default_;
    ParamFlags flags_;
    std::atomic<std::uint32_t> unmodulated_;
    std::atomic<std::uint32_t> index_;
    std::atomic<float> modulation_{0.0f};
};

}  // namespace sorn::framework
