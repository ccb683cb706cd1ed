#pragma once
// Copying a text into a fixed-size CLAP field: cut to leave room for the
// terminating zero, which is always written. No allocation.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace sorn::framework::clap {

inline void copy_text(std::string_view text, char* field, std::size_t capacity) noexcept {
    if (field == nullptr || capacity == 0) {
        return;
    }
    const std::size_t n = std::min(text.size(), capacity - 1);
    // An empty view may have no data at all, which memcpy must not see.
    if (n > 0) {
        std::memcpy(field, text.data(), n);
    }
    field[n] = '\0';
}

template <std::size_t N>
void copy_text(std::string_view text, char (&field)[N]) noexcept {
    copy_text(text, field, N);
}

}  // namespace sorn::framework::clap
