#include "sorn/tools/true_peak_meter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "true_peak_kernels.h"

namespace sorn::tools {

using true_peak::Candidate;
using true_peak::CHUNK;
using true_peak::HISTORY;
using true_peak::LONG_SPAN;

namespace {

// Waiting positions are read as soon as the highest of them may raise the
// reading, every AGE inputs, and when the list is nearly full: by then a
// rising level has left most of them behind.
constexpr std::size_t AGE = 4096;
// The ring holds a waiting position's whole span: it waits at most
// LONG_SPAN + AGE + CHUNK inputs and spans LONG_SPAN before it.
constexpr std::size_t RING = 16384;
static_assert(RING >= 2 * LONG_SPAN + AGE + 2 * CHUNK + true_peak::TAPS);
static_assert(RING % CHUNK == 0);  // a chunk never wraps
// Positions that cannot be read yet lie within LONG_SPAN of the newest
// input, so after a reading at most LONG_SPAN wait, and a chunk adds at most
// CHUNK.
constexpr std::size_t PENDING = LONG_SPAN + 2 * CHUNK;

// Why a position the scan leaves out does not hold the reading. Its points
// are read only if its grid comes within GRID_MARGIN_DB + READ_MARGIN_DB of
// the reading R so far and its scan at all 16 points within READ_MARGIN_DB,
// and the long filter only if the middle one comes within MID_MARGIN_DB.
// - The grid (a bound): the scan's interpolation is band-limited to 0.54 of
//   the rate (its filter's stop band, 63 dB down, begins there), so near a
//   crest of height P it curves by at most (2 pi 0.54)^2 P (Bernstein's
//   inequality), and a grid point within 1/8 sample of the crest, which each
//   of a position's 16 points has among the position's own grid and the
//   next sample, lies at most (2 pi 0.54)^2 / 128 P below: 9.0 %, 0.82 dB.
// - The filters (a measure, not a bound): the three filters agree within
//   0.01 dB up to 0.45 of the rate. Above it the shorter reads less of what
//   lies near the Nyquist frequency, and how much less has no bound: ideal
//   interpolation of an alternating run whose sign flips grows with the
//   run's length, which no finite filter follows. On full-band material
//   (differenced noise, a mix clipped 12 dB into full scale, Sorn's own
//   output) the scan reads at most 0.58 dB below the long filter and the
//   middle one 0.06 dB; the margins allow 1.7 and 4 times that. There the
//   reading equals the long filter's at every position, bit for bit.
// R only rises and its points are the reading's own (the sample peak and
// long readings), so a position left behind stays behind.
constexpr double GRID_MARGIN_DB = 0.85;
constexpr double READ_MARGIN_DB = 1.0;
constexpr double MID_MARGIN_DB = 0.25;

// The margins as factors of the reading.
struct Factors {
    true_peak::ScanLimits scan{std::pow(10.0, -(GRID_MARGIN_DB + READ_MARGIN_DB) / 20.0),
                               std::pow(10.0, -READ_MARGIN_DB / 20.0)};
    double mid = std::pow(10.0, -MID_MARGIN_DB / 20.0);
};

const Factors& factors() {
    static const Factors f;
    return f;
}

}  // namespace

struct TruePeakMeter::Channel {
    std::vector<float> ring;  // inputs, twice over: any window of RING is contiguous
    // Fixed size; [head, tail) wait, in the order of their positions.
    std::vector<Candidate> pending;
    std::size_t head = 0;
    std::size_t tail = 0;
    Candidate top{0, 0.0f};     // the highest scan waiting
    std::uint64_t written = 0;  // inputs in the ring, counted from a silent start
    std::uint64_t scanned = 0;  // inputs the scan has run over
    double peak = 0.0;
};

TruePeakMeter::~TruePeakMeter() = default;

TruePeakMeter::TruePeakMeter(std::size_t channels) : channels_(channels) {
    for (Channel& ch : channels_) {
        ch.ring.assign(2 * RING, 0.0f);
        ch.pending.resize(PENDING);
        // The ring starts full of silence: the first inputs have a history.
        ch.written = RING;
        ch.scanned = RING;
    }
    true_peak::build_kernels();  // here, not on the first block
    (void)factors();
}

float TruePeakMeter::coefficient(std::size_t phase, std::size_t tap) noexcept {
    return true_peak::scan_coefficient(phase, tap);
}

// Into the ring, and into its second copy, which makes every window of up
// to RING inputs contiguous; a chunk at a time, each scanned before the next
// comes in, so that nothing is overwritten before it is read. x null:
// silence.
void TruePeakMeter::append(Channel& ch, const float* x, std::size_t frames) noexcept {
    while (frames > 0) {
        const std::size_t slot = ch.written % RING;
        const std::size_t n =
            std::min(frames, CHUNK - static_cast<std::size_t>(ch.written - ch.scanned));
        float* to = ch.ring.data() + slot;
        if (x != nullptr) {
            true_peak::copy_finite(x, n, to);
            x += n;
        } else {
            std::fill(to, to + n, 0.0f);
        }
        std::copy(to, to + n, to + RING);
        ch.written += n;
        frames -= n;
        scan_ready(ch);
    }
}

void TruePeakMeter::scan_ready(Channel& ch) noexcept {
    while (ch.written - ch.scanned >= CHUNK) {
        if (ch.tail + CHUNK > PENDING) {
            // At most LONG_SPAN wait, so a chunk fits after them.
            std::copy(ch.pending.begin() + static_cast<std::ptrdiff_t>(ch.head),
                      ch.pending.begin() + static_cast<std::ptrdiff_t>(ch.tail),
                      ch.pending.begin());
            ch.tail -= ch.head;
            ch.head = 0;
        }
        const float* x = ch.ring.data() + (ch.scanned - HISTORY) % RING;
        const std::size_t n = true_peak::scan_chunk(x, ch.scanned, factors().scan, ch.peak,
                                                    ch.pending.data() + ch.tail);
        for (std::size_t i = ch.tail; i < ch.tail + n; ++i) {
            if (!(ch.pending[i].scan <= ch.top.scan)) {
                ch.top = ch.pending[i];
            }
        }
        ch.tail += n;
        ch.scanned += CHUNK;
        // Read as soon as the highest waiting position may raise the reading
        // (the sooner it rises, the fewer positions the scan keeps), and
        // every AGE inputs, and when the list would not take another chunk.
        const bool top_ready = ch.tail > ch.head && static_cast<double>(ch.top.scan) > ch.peak &&
                               ch.top.at + LONG_SPAN < ch.written;
        if (top_ready || ch.scanned % AGE == 0 || ch.tail - ch.head + CHUNK > PENDING) {
            read_pending(ch, false);
        }
    }
}

// Reads the waiting positions whose inputs have all arrived (`all`: every
// one, the stream having been run out), the highest scan first, so that the
// reading rises early and leaves the rest behind. They wait in the order
// of their positions, so those ready come first.
void TruePeakMeter::read_pending(Channel& ch, bool all) noexcept {
    const std::uint64_t written = ch.written;
    const auto begin = ch.pending.begin() + static_cast<std::ptrdiff_t>(ch.head);
    const auto end = ch.pending.begin() + static_cast<std::ptrdiff_t>(ch.tail);
    const auto ready_end = all ? end : std::partition_point(begin, end, [&](const Candidate& c) {
        return c.at + LONG_SPAN < written;
    });
    std::sort(begin, ready_end, [](const Candidate& a, const Candidate& b) {
        return a.scan > b.scan || (a.scan == b.scan && a.at < b.at);
    });
    for (auto it = begin; it != ready_end; ++it) {
        if (static_cast<double>(it->scan) < ch.peak * factors().scan.read) {
            break;  // the rest lie lower still
        }
        // The ring's window of RING inputs from the oldest one the read spans.
        const float* x = ch.ring.data() + (it->at - LONG_SPAN + 1) % RING + (LONG_SPAN - 1);
        if (true_peak::read_mid(x) < ch.peak * factors().mid) {
            continue;
        }
        ch.peak = std::max(ch.peak, true_peak::read_long(x));
    }
    ch.head = static_cast<std::size_t>(ready_end - ch.pending.begin());
    ch.top = {0, 0.0f};
    for (auto it = ready_end; it != end; ++it) {
        if (!(it->scan <= ch.top.scan)) {
            ch.top = *it;
        }
    }
}

void TruePeakMeter::process(const float* const* channels, std::size_t frames) noexcept {
    for (std::size_t c = 0; c < channels_.size(); ++c) {
        append(channels_[c], channels[c], frames);
    }
}

void TruePeakMeter::finish() noexcept {
    if (finished_) {
        return;
    }
    finished_ = true;
    for (Channel& ch : channels_) {
        // Silence until the scan has passed the last input's span, in whole
        // chunks, and the long filter's span beyond that.
        const std::uint64_t end = ch.written + TAPS + LONG_SPAN;
        append(ch, nullptr,
               static_cast<std::size_t>((end - ch.scanned + CHUNK - 1) / CHUNK * CHUNK -
                                        (ch.written - ch.scanned)));
        read_pending(ch, true);
    }
}

double TruePeakMeter::peak() const noexcept {
    double peak = 0.0;
    for (const Channel& ch : channels_) {
        peak = std::max(peak, ch.peak);
    }
    return peak;
}

double TruePeakMeter::peak_dbtp() const noexcept {
    const double p = peak();
    if (!(p > 0.0)) {
        return -std::numeric_limits<double>::infinity();
    }
    return 20.0 * std::log10(p);
}

void TruePeakMeter::reset() noexcept {
    for (Channel& ch : channels_) {
        std::fill(ch.ring.begin(), ch.ring.end(), 0.0f);
        ch.head = 0;
        ch.tail = 0;
        ch.top = {0, 0.0f};
        ch.written = RING;
        ch.scanned = RING;
        ch.peak = 0.0;
    }
    finished_ = false;
}

}  // namespace sorn::tools
