#include "sorn/framework/params/param.h"

#include <algorithm>
#include <cmath>

namespace sorn::framework {

void Param::set_normalized_from_host(double normalized) noexcept {
    if (std::isnan(normalized)) {
        return;
    }
    const double n = std::clamp(normalized, 0.0, 1.0);
    const float current = plain_to_normalized(unmodulated_plain());
    const double c = static_cast<double>(current);
    // The float step on the side the host's value lies: below a power of two
    // it is half the step above.
    const float neighbour = std::nextafter(current, n > c ? 2.0f : -1.0f);
    if (std::fabs(n - c) < std::fabs(static_cast<double>(neighbour) - c)) {
        return;
    }
    set_normalized(static_cast<float>(n));
}

}  // namespace sorn::framework
