#include "sorn/framework/params/param.h"

#include <algorithm>
#include <cmath>

namespace sorn::framework {

void Param::set_normalized_from_host(double normalized) noexcept {
    if (std::isnan(normalized)) {
        return;
    }
    const double n = std::clamp(normalized, 0.0, 1.0);
    // The host form of a typed value: its plain value itself. A host's
    // single-precision copy of the current value is a float value, so one
    // that is not is taken at once; one that is only once it is a change.
    const bool wide = static_cast<double>(static_cast<float>(n)) != n;
    const auto take_named = [&] {
        const auto plain = plain_named_by_host(n);
        if (plain && *plain != unmodulated_plain()) {
            set_plain(*plain);
        }
        return plain.has_value();
    };
    if (wide && take_named()) {
        return;
    }
    const float current = plain_to_normalized(unmodulated_plain());
    const double c = static_cast<double>(current);
    // The float step on the side the host's value lies: below a power of two
    // it is half the step above.
    const float neighbour = std::nextafter(current, n > c ? 2.0f : -1.0f);
    if (std::fabs(n - c) < std::fabs(static_cast<double>(neighbour) - c)) {
        return;
    }
    if (!wide && take_named()) {
        return;
    }
    set_normalized(static_cast<float>(n));
}

}  // namespace sorn::framework
