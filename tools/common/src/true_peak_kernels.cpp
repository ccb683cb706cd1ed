#include "true_peak_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace sorn::tools::true_peak {

namespace {

// The phases scanned at every position: the 4x grid.
constexpr std::size_t COARSE = 4;
constexpr std::size_t COARSE_STEP = PHASES / COARSE;

// Inputs within INNER of a reading's points take their coefficients one by
// one; beyond, the coefficients of all phases are one smooth curve (below).
constexpr std::size_t INNER = 32;
constexpr std::size_t NODES = 4;

// Modified Bessel function of the first kind, order 0, by its series.
double bessel_i0(double x) {
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 60 && term > sum * 1e-18; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

constexpr double PI = 3.14159265358979323846;

// SCAN.c[phase][tap]: sinc(u) under a Kaiser window (beta 6) spanning TAPS
// inputs, u the distance from the output to the tap's input. Each phase
// sums to 1, so a constant reads as itself; phase 0 is the sample itself.
struct ScanKernel {
    float c[PHASES][TAPS] = {};
    ScanKernel() {
        constexpr double BETA = 6;
        const double half = static_cast<double>(TAPS) / 2.0;
        for (std::size_t p = 0; p < PHASES; ++p) {
            double sum = 0.0;
            double h[TAPS];
            for (std::size_t j = 0; j < TAPS; ++j) {
                const double u = static_cast<double>(j) - static_cast<double>(CENTRE) +
                                 static_cast<double>(p) / static_cast<double>(PHASES);
                const double sinc = u == 0.0 ? 1.0 : std::sin(PI * u) / (PI * u);
                const double r = u / half;
                const double window =
                    r * r < 1.0 ? bessel_i0(BETA * std::sqrt(1.0 - r * r)) / bessel_i0(BETA) : 0.0;
                h[j] = p == 0 ? (j == CENTRE ? 1.0 : 0.0) : sinc * window;
                sum += h[j];
            }
            for (std::size_t j = 0; j < TAPS; ++j) {
                c[p][j] = static_cast<float>(h[j] / sum);
            }
        }
    }
};

// The reading's filters: sinc(u) w(u) under a Kaiser window (beta 4)
// spanning 2 SPAN inputs, for the point at m + f from the input at m + d,
// u = f - d. Since sin(pi (f - d)) = (-1)^d sin(pi f), the coefficient is
// (-1)^d sin(pi f) phi(f - d) with phi(u) = w(u) / (pi u), and beyond INNER
// phi is so smooth in f that its cubic through f = 0, 1/3, 2/3, 1 matches it
// to 1e-5 of the largest coefficient: that cubic is the filter there. So all
// 15 phases share four sums over the far inputs (one per node), and only the
// inner 2 INNER inputs are weighed per phase. Each phase is scaled to sum
// to 1.
template <std::size_t SPAN>
struct ReadKernel {
    // outer[t / 4][i][t % 4]: (-1)^d phi(node i - d) for d = t - SPAN + 1,
    // zero within INNER; four inputs' coefficients for the four nodes side
    // by side, in the order the reading walks them.
    double outer[2 * SPAN / 4][NODES][4] = {};
    // inner[p][t]: the coefficient of d = t - INNER + 1.
    double inner[PHASES][2 * INNER] = {};
    // weight[p][i]: sin(pi f) times node i's Lagrange basis at f.
    double weight[PHASES][NODES] = {};

    ReadKernel() {
        constexpr double BETA = 4;
        const double half = static_cast<double>(SPAN);
        const auto window = [&](double u) {
            const double r = u / half;
            return r * r <= 1.0 ? bessel_i0(BETA * std::sqrt(1.0 - r * r)) / bessel_i0(BETA) : 0.0;
        };
        const auto is_inner = [](std::ptrdiff_t d) {
            return d > -static_cast<std::ptrdiff_t>(INNER) &&
                   d <= static_cast<std::ptrdiff_t>(INNER);
        };
        double node_sum[NODES] = {};
        for (std::size_t i = 0; i < NODES; ++i) {
            const double node = static_cast<double>(i) / static_cast<double>(NODES - 1);
            for (std::size_t t = 0; t < 2 * SPAN; ++t) {
                const auto d =
                    static_cast<std::ptrdiff_t>(t) - static_cast<std::ptrdiff_t>(SPAN) + 1;
                if (is_inner(d)) {
                    continue;
                }
                const double u = node - static_cast<double>(d);
                const double sign = (d % 2 == 0) ? 1.0 : -1.0;
                outer[t / 4][i][t % 4] = sign * window(u) / (PI * u);
                node_sum[i] += outer[t / 4][i][t % 4];
            }
        }
        for (std::size_t p = 1; p < PHASES; ++p) {
            const double f = static_cast<double>(p) / static_cast<double>(PHASES);
            double sum = 0.0;
            for (std::size_t t = 0; t < 2 * INNER; ++t) {
                const double u = f - (static_cast<double>(t) - static_cast<double>(INNER) + 1.0);
                inner[p][t] = std::sin(PI * u) / (PI * u) * window(u);
                sum += inner[p][t];
            }
            for (std::size_t i = 0; i < NODES; ++i) {
                double basis = 1.0;
                const double node = static_cast<double>(i) / static_cast<double>(NODES - 1);
                for (std::size_t k = 0; k < NODES; ++k) {
                    const double other = static_cast<double>(k) / static_cast<double>(NODES - 1);
                    if (k != i) {
                        basis *= (f - other) / (node - other);
                    }
                }
                weight[p][i] = std::sin(PI * f) * basis;
                sum += weight[p][i] * node_sum[i];
            }
            for (double& c : inner[p]) {
                c /= sum;
            }
            for (double& w : weight[p]) {
                w /= sum;
            }
        }
    }
};

const ScanKernel& scan_kernel() {
    static const ScanKernel k;
    return k;
}

const ReadKernel<LONG_SPAN>& long_kernel() {
    static const ReadKernel<LONG_SPAN> k;
    return k;
}

const ReadKernel<MID_SPAN>& mid_kernel() {
    static const ReadKernel<MID_SPAN> k;
    return k;
}

// The load-time choice runs before ThreadSanitizer's run time is ready, so a
// build under it keeps the one generic version.
#if defined(__SANITIZE_THREAD__)
#define SORN_FOR_EACH_CPU
#else
#define SORN_FOR_EACH_CPU __attribute__((target_clones("avx2", "default")))
#endif

// Eight consecutive outputs of one phase in one vector: 32 bytes, one AVX
// register where the processor has them, two SSE registers elsewhere.
typedef float Octet __attribute__((vector_size(32)));
typedef std::uint32_t OctetBits __attribute__((vector_size(32)));
// Four doubles, and the four floats they are widened from.
typedef double Quad __attribute__((vector_size(32)));
typedef float Four __attribute__((vector_size(16)));

constexpr OctetBits SIGN = {0x7fffffffu, 0x7fffffffu, 0x7fffffffu, 0x7fffffffu,
                            0x7fffffffu, 0x7fffffffu, 0x7fffffffu, 0x7fffffffu};

// The helpers below take vectors by reference: passed by value, their
// calling convention would differ between the two builds.
[[gnu::always_inline]] inline void fold_magnitude(const Octet& v, Octet& into) {
    const Octet m = (Octet)((OctetBits)v & SIGN);
    // The comparison is false for NaN, so a NaN never becomes the peak.
    into = m > into ? m : into;
}

[[gnu::always_inline]] inline float widest(const Octet& v, float peak) {
    for (std::size_t lane = 0; lane < 8; ++lane) {
        peak = v[lane] > peak ? v[lane] : peak;
    }
    return peak;
}

// Eight consecutive outputs of phases first, first + step, ... (`count` of
// them) after the inputs ending at `newest`, folded into one vector of
// magnitudes.
template <std::size_t COUNT>
[[gnu::always_inline]] inline void phases_of_eight(const ScanKernel& k, const float* newest,
                                                   std::size_t first, std::size_t step,
                                                   Octet& into) noexcept {
    Octet out[COUNT] = {};
    for (std::size_t j = 0; j < TAPS; ++j) {
        Octet in;
        __builtin_memcpy(&in, newest - j, sizeof in);
        for (std::size_t q = 0; q < COUNT; ++q) {
            out[q] += k.c[first + q * step][j] * in;
        }
    }
    for (std::size_t q = 0; q < COUNT; ++q) {
        fold_magnitude(out[q], into);
    }
}

// The same for `GROUPS` runs of eight outputs side by side, the g-th ending
// at newest + 8 g, each folded into into[g]. The groups' sums only
// interleave, so that their additions overlap instead of each waiting on
// the one before.
template <std::size_t COUNT, std::size_t GROUPS>
[[gnu::always_inline]] inline void groups_of_eight(const ScanKernel& k, const float* newest,
                                                   std::size_t first, std::size_t step,
                                                   Octet (&into)[GROUPS]) noexcept {
    Octet out[GROUPS][COUNT] = {};
    for (std::size_t j = 0; j < TAPS; ++j) {
        for (std::size_t g = 0; g < GROUPS; ++g) {
            Octet in;
            __builtin_memcpy(&in, newest + 8 * g - j, sizeof in);
            for (std::size_t q = 0; q < COUNT; ++q) {
                out[g][q] += k.c[first + q * step][j] * in;
            }
        }
    }
    for (std::size_t g = 0; g < GROUPS; ++g) {
        for (std::size_t q = 0; q < COUNT; ++q) {
            fold_magnitude(out[g][q], into[g]);
        }
    }
}

// The reading of the 15 points after the input x[0], from the inputs
// x[1 - SPAN .. SPAN]: the largest magnitude among them and the sample.
template <std::size_t SPAN>
[[gnu::always_inline]] inline double read_points(const ReadKernel<SPAN>& k,
                                                 const float* x) noexcept {
    const float* w = x - (SPAN - 1);
    // Four sums, one per node, in two interleaved halves so that their
    // additions overlap; summed in a fixed order at the end.
    Quad acc[2][NODES] = {};
    for (std::size_t t = 0; t < 2 * SPAN; t += 8) {
#pragma GCC unroll 2
        for (std::size_t h = 0; h < 2; ++h) {
            Four narrow;
            __builtin_memcpy(&narrow, w + t + 4 * h, sizeof narrow);
            const Quad in = __builtin_convertvector(narrow, Quad);
#pragma GCC unroll 4
            for (std::size_t i = 0; i < NODES; ++i) {
                Quad c;
                __builtin_memcpy(&c, k.outer[t / 4 + h][i], sizeof c);
                acc[h][i] += c * in;
            }
        }
    }
    double moment[NODES];
    for (std::size_t i = 0; i < NODES; ++i) {
        const Quad s = acc[0][i] + acc[1][i];
        moment[i] = (s[0] + s[1]) + (s[2] + s[3]);
    }
    const float* near = x - (INNER - 1);
    Quad in_acc[PHASES] = {};
    for (std::size_t t = 0; t < 2 * INNER; t += 4) {
        Four narrow;
        __builtin_memcpy(&narrow, near + t, sizeof narrow);
        const Quad in = __builtin_convertvector(narrow, Quad);
#pragma GCC unroll 15
        for (std::size_t p = 1; p < PHASES; ++p) {
            Quad c;
            __builtin_memcpy(&c, &k.inner[p][t], sizeof c);
            in_acc[p] += c * in;
        }
    }
    double peak = std::fabs(static_cast<double>(x[0]));
    for (std::size_t p = 1; p < PHASES; ++p) {
        const Quad s = in_acc[p];
        double v = (s[0] + s[1]) + (s[2] + s[3]);
        for (std::size_t i = 0; i < NODES; ++i) {
            v += k.weight[p][i] * moment[i];
        }
        peak = std::max(peak, std::fabs(v));
    }
    return peak;
}

}  // namespace

void build_kernels() {
    (void)scan_kernel();
    (void)long_kernel();
    (void)mid_kernel();
}

float scan_coefficient(std::size_t phase, std::size_t tap) noexcept {
    return scan_kernel().c[phase][tap];
}

SORN_FOR_EACH_CPU
std::size_t scan_chunk(const float* x, std::uint64_t first, const ScanLimits& limits, double& peak,
                       Candidate* out) noexcept {
    const ScanKernel& k = scan_kernel();
    std::size_t count = 0;
    constexpr std::size_t GROUPS = 2;
    for (std::size_t i = 0; i < CHUNK; i += 8 * GROUPS) {
        const float* newest = x + HISTORY + i;
        Octet coarse[GROUPS] = {};
        Octet samples[GROUPS] = {};
        for (std::size_t g = 0; g < GROUPS; ++g) {
            Octet sample;
            __builtin_memcpy(&sample, newest + 8 * g - CENTRE, sizeof sample);
            fold_magnitude(sample, samples[g]);
        }
        groups_of_eight<COARSE - 1, GROUPS>(k, newest, COARSE_STEP, COARSE_STEP, coarse);
        for (std::size_t g = 0; g < GROUPS; ++g) {
            peak = std::max(peak, static_cast<double>(widest(samples[g], 0.0f)));
            coarse[g] = samples[g] > coarse[g] ? samples[g] : coarse[g];
            // Each position's 16 points lie near its own grid or the next sample.
            Octet near = coarse[g];
            Octet next;
            __builtin_memcpy(&next, newest + 8 * g - CENTRE + 1, sizeof next);
            fold_magnitude(next, near);
            const float near_peak = widest(near, 0.0f);
            if (!(near_peak > 0.0f) || static_cast<double>(near_peak) < peak * limits.near) {
                continue;
            }
            Octet fine = coarse[g];
            for (std::size_t phase = 1; phase < COARSE_STEP; ++phase) {
                phases_of_eight<COARSE>(k, newest + 8 * g, phase, COARSE_STEP, fine);
            }
            const std::uint64_t at = first + i + 8 * g - CENTRE;
            for (std::size_t lane = 0; lane < 8; ++lane) {
                const float v = fine[lane];
                if (v > 0.0f && static_cast<double>(v) >= peak * limits.read) {
                    out[count++] = {at + lane, v};
                }
            }
        }
    }
    return count;
}

SORN_FOR_EACH_CPU
double read_long(const float* x) noexcept {
    return read_points(long_kernel(), x);
}

SORN_FOR_EACH_CPU
double read_mid(const float* x) noexcept {
    return read_points(mid_kernel(), x);
}

// Only a finite float's magnitude lies below infinity's bits. Four at a time, the width every
// x86-64 has.
void copy_finite(const float* from, std::size_t n, float* to) noexcept {
    typedef std::int32_t Lanes __attribute__((vector_size(16)));
    const Lanes sign = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
    const Lanes infinity = {0x7f800000, 0x7f800000, 0x7f800000, 0x7f800000};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        Lanes bits;
        __builtin_memcpy(&bits, from + i, sizeof bits);
        bits &= infinity > (bits & sign);  // true is all ones
        __builtin_memcpy(to + i, &bits, sizeof bits);
    }
    for (; i < n; ++i) {
        to[i] = std::isfinite(from[i]) ? from[i] : 0.0f;
    }
}

}  // namespace sorn::tools::true_peak
