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
constexpr std::size_t SLOTS = 4;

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

// One meter of one stream: a loudness meter, or the true-peak meter (when
// `peak`). Each is made, fed and read on its own thread, so that neither
// setting up its history nor freeing it holds up the plug-in.
struct MeterStage {
    bool output;  // the limited stream, or the input
    bool peak;
    LoudnessPart part;
    std::size_t after;  // the mark it follows
    std::size_t mark;
    Loudness result;  // true peak alone, or loudness alone
};

// The parts a plan measures a stream by.
std::vector<LoudnessPart> parts_of(LoudnessPlan plan) {
    switch (plan) {
        case LoudnessPlan::None: return {};
        case LoudnessPlan::Search: return {LoudnessPart::Search};
        case LoudnessPlan::Full: return {LoudnessPart::Full};
    }
    return {};
}

// A stream's reading from its meters' results.
Loudness stream_loudness(const std::vector<MeterStage>& stages, bool output) {
    Loudness r;
    for (const MeterStage& s : stages) {
        if (s.output == output && !s.peak) {
            r = s.result;
        }
    }
    for (const MeterStage& s : stages) {
        if (s.output == output && s.peak) {
            r.true_peak = s.result.true_peak;
        }
    }
    return r;
}

}  // namespace

PassResult render_pass(Source& source, RenderEngine& engine, MeterTotals& meters,
                       const PassPlan& plan,
                       const std::function<void(std::int64_t)>& before_chunk) {
    const auto ch = static_cast<std::size_t>(source.channels());
    const std::size_t cap = plan.chunk;
    const int rate = source.sample_rate();
    ChunkRing ring(SLOTS, ch, cap);

    // Every mark before any thread starts.
    const std::size_t read = ring.add_mark(false);
    const std::size_t processed = ring.add_mark(false);
    const std::size_t finished = ring.add_mark(plan.writer == nullptr);
    const std::size_t written = plan.writer != nullptr ? ring.add_mark(true) : finished;
    std::vector<MeterStage> stages;
    for (const bool output : {false, true}) {
        // The search measures only what comes out, a measurement only what
        // goes in.
        if ((!output && plan.loudness == LoudnessPlan::Search) || (output && !plan.process)) {
            continue;
        }
        // A stream's loudness reads it interleaved, its true peak planar: the
        // output's from the limited planes, the input's from a copy of its own.
        for (const LoudnessPart part : parts_of(plan.loudness)) {
            stages.push_back(
                {output, false, part, output ? finished : read, ring.add_mark(true), {}});
        }
        if (plan.loudness == LoudnessPlan::Full ||
            (plan.loudness == LoudnessPlan::Search && plan.search_true_peak)) {
            stages.push_back({output,
                              true,
                              LoudnessPart::Full,
                              output ? processed : read,
                              ring.add_mark(true),
                              {}});
        }
    }

    PassResult result;
    // The writer's encoded samples, before the crew: whatever ends the pass,
    // the threads are joined before the buffers they use go.
    std::vector<std::int32_t> words(plan.quantiser != nullptr ? cap * ch : 0);
    Crew crew(ring);
    // The meters first: they set the pace, and each has its history to set
    // up before its first chunk.
    for (MeterStage& stage : stages) {
        crew.start([&ring, &stage, ch, cap, rate] {
            const MeterStage& s = stage;
            if (s.peak) {
                tools::TruePeakMeter meter(ch);
                std::vector<float> planes(s.output ? 0 : cap * ch);
                for (std::uint64_t k = 0; ring.wait_past(s.after, k); ++k) {
                    ChunkRing::Chunk& c = ring.chunk(k);
                    const float* planar[2] = {nullptr, nullptr};
                    for (std::size_t j = 0; j < ch; ++j) {
                        if (s.output) {
                            planar[j] = ring.plane(c, j);
                            continue;
                        }
                        float* plane = planes.data() + j * cap;
                        for (std::size_t i = 0; i < c.frames; ++i) {
                            plane[i] = c.input[i * ch + j];
                        }
                        planar[j] = plane;
                    }
                    meter.process(planar, c.frames);
                    ring.pass(s.mark);
                }
                meter.finish();
                stage.result.true_peak = meter.peak();
                return;
            }
            LoudnessMeter meter(ch, rate, s.part);
            for (std::uint64_t k = 0; ring.wait_past(s.after, k); ++k) {
                ChunkRing::Chunk& c = ring.chunk(k);
                meter.add(s.output ? c.output : c.input, c.frames);
                ring.pass(s.mark);
            }
            stage.result = meter.result();
        });
    }

    crew.start([&] {
        for (std::uint64_t k = 0; ring.wait_free(k); ++k) {
            ChunkRing::Chunk& c = ring.chunk(k);
            const std::size_t n = source.read(c.input, cap);
            if (n == 0) {
                ring.end(k);
                return;
            }
            c.frames = n;
            if (plan.statistics) {
                measure(c.input, n * ch, plan.over_limit, result.input);
            }
            ring.pass(read);
        }
    });
    // Nothing to finish when nothing is processed: the chunks pass on at once.
    crew.start([&] {
        if (!plan.process) {
            return;
        }
        for (std::uint64_t k = 0; ring.wait_past(processed, k); ++k) {
            ChunkRing::Chunk& c = ring.chunk(k);
            const std::size_t n = c.frames;
            for (std::size_t j = 0; j < ch; ++j) {
                const float* plane = ring.plane(c, j);
                for (std::size_t i = 0; i < n; ++i) {
                    c.output[i * ch + j] = plane[i];
                }
            }
            if (plan.statistics) {
                measure(c.output, n * ch, plan.over_limit, result.output);
                for (std::size_t j = 0; j < ch; ++j) {
                    result.limited +=
                        count_limited(c.input + j, ch, ring.plane(c, j), n, plan.gains);
                }
            }
            ring.pass(finished);
            if (plan.writer != nullptr) {
                if (ring.stopped()) {
                    return;  // a failure elsewhere: the file is abandoned
                }
                if (plan.quantiser != nullptr) {
                    plan.quantiser->run(c.output, n, words.data(), plan.over_limit, result.encoded);
                    plan.writer->write(words.data(), n);
                } else {
                    plan.writer->write(c.output, n);
                }
                plan.writer->write_behind();
                ring.pass(written);
            }
        }
    });
    // The plug-in, on this thread, as a host's audio thread would run it.
    for (std::uint64_t k = 0; ring.wait_past(read, k); ++k) {
        before_chunk(result.frames);
        ChunkRing::Chunk& c = ring.chunk(k);
        const std::size_t n = c.frames;
        if (!plan.process) {
            ring.pass(processed);
            ring.pass(finished);
            result.frames += static_cast<std::int64_t>(n);
            continue;
        }
        for (std::size_t j = 0; j < ch; ++j) {
            float* plane = ring.plane(c, j);
            for (std::size_t i = 0; i < n; ++i) {
                plane[i] = c.input[i * ch + j];
            }
        }
        for (std::size_t at = 0; at < n; at += plan.block) {
            float* block[2] = {ring.plane(c, 0) + at, ch > 1 ? ring.plane(c, 1) + at : nullptr};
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
    result.input_loudness = stream_loudness(stages, false);
    result.output_loudness = stream_loudness(stages, true);
    return result;
}

}  // namespace sorn::render
