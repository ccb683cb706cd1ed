#include "render_pass.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "chunk_ring.h"
#include "sorn/tools/true_peak_meter.h"

namespace sorn::render {

namespace {

// Enough chunks in flight that a stage slower for a moment (a meter's
// gating, a write the disk holds up) does not stall the others.
constexpr std::size_t SLOTS = 8;

// The pass's threads: stopped and joined on the way out, whatever happened.
class Crew {
public:
    explicit Crew(ChunkRing& ring) : ring_(ring) {}
    ~Crew() {
        if (!threads_.empty()) {
            ring_.stop();
            join();
        }
    }
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;

    // A stage's loop; what it throws stops the ring.
    template <typename Stage>
    void start(Stage stage) {
        threads_.emplace_back([this, stage]() mutable {
            try {
                stage();
            } catch (...) {
                ring_.fail(std::current_exception());
            }
        });
    }

    void join() {
        for (std::thread& t : threads_) {
            t.join();
        }
        threads_.clear();
    }

private:
    ChunkRing& ring_;
    std::vector<std::thread> threads_;
};

// One stream's meters: the loudness on one meter or two, and the true peak.
struct StreamMeters {
    std::vector<std::unique_ptr<LoudnessMeter>> loudness;
    std::optional<tools::TruePeakMeter> peak;
    std::vector<float> planes;  // the true-peak thread's, for an interleaved stream

    StreamMeters(std::size_t channels, int rate, LoudnessPlan plan) {
        switch (plan) {
            case LoudnessPlan::None: break;
            case LoudnessPlan::Search:
                loudness.push_back(
                    std::make_unique<LoudnessMeter>(channels, rate, LoudnessPart::Search));
                break;
            case LoudnessPlan::Full:
                loudness.push_back(
                    std::make_unique<LoudnessMeter>(channels, rate, LoudnessPart::Full));
                peak.emplace(channels);
                break;
            case LoudnessPlan::Split:
                loudness.push_back(
                    std::make_unique<LoudnessMeter>(channels, rate, LoudnessPart::Integrated));
                loudness.push_back(
                    std::make_unique<LoudnessMeter>(channels, rate, LoudnessPart::Range));
                peak.emplace(channels);
                break;
        }
    }

    Loudness result() {
        Loudness r;
        if (loudness.size() == 1) {
            r = loudness[0]->result();
        } else if (loudness.size() == 2) {
            r = combine(loudness[0]->result(), loudness[1]->result());
        }
        if (peak) {
            peak->finish();
            r.true_peak = peak->peak();
        }
        return r;
    }
};

}  // namespace

PassResult render_pass(Source& source, RenderEngine& engine, MeterTotals& meters,
                       const PassPlan& plan,
                       const std::function<void(std::int64_t)>& before_chunk) {
    const auto ch = static_cast<std::size_t>(source.channels());
    const std::size_t cap = plan.chunk;
    const int rate = source.sample_rate();
    ChunkRing ring(SLOTS, ch, cap);

    // The search measures only what comes out.
    StreamMeters in_meters(
        ch, rate, plan.loudness == LoudnessPlan::Search ? LoudnessPlan::None : plan.loudness);
    StreamMeters out_meters(ch, rate, plan.loudness);

    // Every mark before any thread starts.
    const std::size_t read = ring.add_mark(false);
    const std::size_t processed = ring.add_mark(false);
    const std::size_t finished = ring.add_mark(plan.writer == nullptr);
    const std::size_t written = plan.writer != nullptr ? ring.add_mark(true) : finished;
    struct MeterStage {
        LoudnessMeter* loudness;  // this meter, or, when null,
        StreamMeters* peak;       // this stream's true-peak meter
        std::size_t after;        // the mark it follows
        bool output;
        std::size_t mark;
    };
    std::vector<MeterStage> stages;
    for (StreamMeters* m : {&in_meters, &out_meters}) {
        const bool output = m == &out_meters;
        // A stream's loudness reads it interleaved, its true peak planar: the
        // output's from the limited planes, the input's from its own copy.
        for (const std::unique_ptr<LoudnessMeter>& meter : m->loudness) {
            stages.push_back(
                {meter.get(), nullptr, output ? finished : read, output, ring.add_mark(true)});
        }
        if (m->peak) {
            stages.push_back({nullptr, m, output ? processed : read, output, ring.add_mark(true)});
            if (!output) {
                m->planes.resize(cap * ch);
            }
        }
    }

    PassResult result;
    Crew crew(ring);
    crew.start([&] {
        for (std::uint64_t k = 0; ring.wait_free(k); ++k) {
            ChunkRing::Chunk& c = ring.chunk(k);
            const std::size_t n = source.read(c.input.data(), cap);
            if (n == 0) {
                ring.end(k);
                return;
            }
            c.frames = n;
            if (plan.statistics) {
                measure(c.input.data(), n * ch, plan.over_limit, result.input);
            }
            ring.pass(read);
        }
    });
    crew.start([&] {
        for (std::uint64_t k = 0; ring.wait_past(processed, k); ++k) {
            ChunkRing::Chunk& c = ring.chunk(k);
            const std::size_t n = c.frames;
            for (std::size_t j = 0; j < ch; ++j) {
                const float* plane = c.plane(j, cap);
                for (std::size_t i = 0; i < n; ++i) {
                    c.output[i * ch + j] = plane[i];
                }
            }
            if (plan.statistics) {
                measure(c.output.data(), n * ch, plan.over_limit, result.output);
                for (std::size_t j = 0; j < ch; ++j) {
                    result.limited +=
                        count_limited(c.input.data() + j, ch, c.plane(j, cap), n, plan.gains);
                }
            }
            ring.pass(finished);
            if (plan.writer != nullptr) {
                if (ring.stopped()) {
                    return;  // a failure elsewhere: the file is abandoned
                }
                plan.writer->write(c.output.data(), n);
                plan.writer->write_behind();
                ring.pass(written);
            }
        }
    });
    for (const MeterStage& s : stages) {
        crew.start([&ring, s, ch, cap] {
            for (std::uint64_t k = 0; ring.wait_past(s.after, k); ++k) {
                ChunkRing::Chunk& c = ring.chunk(k);
                if (s.loudness != nullptr) {
                    s.loudness->add(s.output ? c.output.data() : c.input.data(), c.frames);
                } else {
                    const float* planar[2] = {nullptr, nullptr};
                    for (std::size_t j = 0; j < ch; ++j) {
                        if (s.output) {
                            planar[j] = c.plane(j, cap);
                            continue;
                        }
                        float* plane = s.peak->planes.data() + j * cap;
                        for (std::size_t i = 0; i < c.frames; ++i) {
                            plane[i] = c.input[i * ch + j];
                        }
                        planar[j] = plane;
                    }
                    s.peak->peak->process(planar, c.frames);
                }
                ring.pass(s.mark);
            }
        });
    }

    // The plug-in, on this thread, as a host's audio thread would run it.
    for (std::uint64_t k = 0; ring.wait_past(read, k); ++k) {
        before_chunk(result.frames);
        ChunkRing::Chunk& c = ring.chunk(k);
        const std::size_t n = c.frames;
        for (std::size_t j = 0; j < ch; ++j) {
            float* plane = c.plane(j, cap);
            for (std::size_t i = 0; i < n; ++i) {
                plane[i] = c.input[i * ch + j];
            }
        }
        for (std::size_t at = 0; at < n; at += plan.block) {
            float* block[2] = {c.plane(0, cap) + at, ch > 1 ? c.plane(1, cap) + at : nullptr};
            engine.process(block, std::min(plan.block, n - at));
            engine.drain_meters(meters);
        }
        ring.pass(processed);
        result.frames += static_cast<std::int64_t>(n);
    }
    // Every stage ends at the end of the stream, or at once after a failure.
    crew.join();
    if (const std::exception_ptr failure = ring.failure()) {
        std::rethrow_exception(failure);
    }
    result.input_loudness = in_meters.result();
    result.output_loudness = out_meters.result();
    return result;
}

}  // namespace sorn::render
