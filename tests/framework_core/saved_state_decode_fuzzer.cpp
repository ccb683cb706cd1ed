// libFuzzer entry for the saved-state decoder: no crash, and what it accepts
// re-encodes to something it accepts again, unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sorn/framework/state/saved_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace sorn::framework;
    const std::optional<SavedState> state =
        decode(std::string_view(reinterpret_cast<const char*>(data), size));
    if (state) {
        const std::string once = encode(*state);
        const std::optional<SavedState> again = decode(once);
        if (!again || encode(*again) != once) std::abort();
    }
    return 0;
}
