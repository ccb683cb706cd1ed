#pragma once
// One render of a whole source through the engine, its stages on threads of
// their own over a ring of preallocated chunks: a reader decodes ahead, the
// calling thread runs the plug-in, a finisher interleaves, counts and writes
// behind, and the loudness and true-peak meters of the input and the output
// each measure on a thread beside them. Only the slowest stage sets the pace.
//
// Nothing is written after a failure: a stage that fails stops the ring, no
// stage starts on another chunk, and the threads are joined before
// render_pass returns or throws, so the writer outlives every use of it.
//
// Allocates at the start of a pass only (the ring, the meters); the plug-in
// sees host blocks of `block` frames, as a host would hand them over.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "dither.h"
#include "engine.h"
#include "loudness.h"
#include "sample_stats.h"
#include "sorn/tools/audio_file.h"
#include "source.h"

namespace sorn::render {

enum class LoudnessPlan {
    None,
    Search,  // the output's integrated loudness alone (and its true peak, if asked)
    Full,    // input and output, with their true peaks: one loudness meter each
};

struct PassPlan {
    std::size_t block = 512;
    // Read and processed this many frames at a time: whole host blocks.
    std::size_t chunk = 32768;
    // Peaks, samples over `over_limit`, non-finite samples, and the samples
    // that differ from the input times `gains`.
    bool statistics = false;
    float over_limit = 0.0f;
    PassGains gains;
    LoudnessPlan loudness = LoudnessPlan::None;
    bool search_true_peak = false;  // with Search: the output's true peak too
    // Off: the input is only read and measured (its peaks, loudness and
    // true peak), the plug-in never runs and nothing is written.
    bool process = true;
    tools::AudioWriter* writer = nullptr;  // nothing is written without one
    // Rounds (and dithers) the output into integers for the writer; without
    // one the writer gets floats and converts them itself.
    Quantiser* quantiser = nullptr;
};

struct PassResult {
    std::int64_t frames = 0;
    SampleStats input;
    SampleStats output;
    SampleStats encoded;  // the output as the quantiser wrote it (peak and overs)
    std::uint64_t limited = 0;
    Loudness input_loudness;  // true peaks included
    Loudness output_loudness;
};

// Runs `source` to its end through `engine` (activated for its channels),
// folding the meter frames into `meters`. `before_chunk(frames done)` runs
// on the calling thread before each chunk is processed; what it throws stops
// the pass and comes out of it. Rethrows the first failure of any stage.
PassResult render_pass(Source& source, RenderEngine& engine, MeterTotals& meters,
                       const PassPlan& plan, const std::function<void(std::int64_t)>& before_chunk);

}  // namespace sorn::render
