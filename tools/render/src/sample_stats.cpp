#include "sample_stats.h"

#include <algorithm>
#include <cmath>

namespace sorn::render {

namespace {

typedef float Quad __attribute__((vector_size(16)));
typedef std::int32_t Mask __attribute__((vector_size(16)));

Quad load_quad(const float* p) {
    Quad q;
    __builtin_memcpy(&q, p, sizeof q);
    return q;
}

}  // namespace

// Four samples at a time: the compiler will not vectorise a float max
// reduction on its own without fast-math.
void measure(const float* x, std::size_t n, float limit, SampleStats& stats) {
    const Mask sign = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
    Quad peak = {stats.peak, stats.peak, stats.peak, stats.peak};
    const Quad lim = {limit, limit, limit, limit};
    // |x| as an integer lies below infinity's bits exactly for the finite
    // floats: one integer comparison tells them from infinities and NaNs,
    // and masks the others out of the peak.
    const Mask infinity = {0x7f800000, 0x7f800000, 0x7f800000, 0x7f800000};
    Mask over = {0, 0, 0, 0};
    Mask good = {0, 0, 0, 0};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const Mask bits = (Mask)load_quad(x + i) & sign;
        const Mask finite = infinity > bits;  // true is -1 in every lane
        const Quad a = (Quad)bits;
        const Quad f = (Quad)(bits & finite);
        peak = f > peak ? f : peak;
        over -= (a > lim);
        good -= finite;
    }
    float m = std::max(std::max(peak[0], peak[1]), std::max(peak[2], peak[3]));
    std::uint64_t count = static_cast<std::uint64_t>(over[0]) +
                          static_cast<std::uint64_t>(over[1]) +
                          static_cast<std::uint64_t>(over[2]) + static_cast<std::uint64_t>(over[3]);
    std::uint64_t nonfinite =
        i - (static_cast<std::uint64_t>(good[0]) + static_cast<std::uint64_t>(good[1]) +
             static_cast<std::uint64_t>(good[2]) + static_cast<std::uint64_t>(good[3]));
    for (; i < n; ++i) {
        const float a = std::fabs(x[i]);
        m = a > m && std::isfinite(a) ? a : m;
        count += a > limit ? 1 : 0;
        nonfinite += std::isfinite(a) ? 0 : 1;
    }
    stats.peak = m;
    stats.over += count;
    stats.nonfinite += nonfinite;
}

std::uint64_t count_limited(const float* in, std::size_t stride, const float* out, std::size_t n,
                            const PassGains& pass) {
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto passed =
            static_cast<float>(pass.output * (pass.drive * static_cast<double>(in[i * stride])));
        count += out[i] != passed ? 1 : 0;
    }
    return count;
}

}  // namespace sorn::render
