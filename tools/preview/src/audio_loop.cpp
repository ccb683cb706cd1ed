/*
 * Loads a clip into two channels of equal length and feeds it to the processor in fixed-size
 * blocks, starting over at its end. Blocks come either from a thread paced by the clock or from a
 * caller asking for a stretch of time. Both ways share the read position and the block buffers
 * without a lock, so they must not run at the same time.
 */
#include "audio_loop.h"

#include <chrono>
#include <stdexcept>

#include "sorn/tools/audio_file.h"
#include "sorn/tools/demo_signal.h"

namespace sorn::preview {

Clip load_clip(const std::string& path) {
    Clip clip;
    if (path.empty()) {
        tools::DemoClip demo = tools::make_demo_clip();
        clip.sample_rate = demo.sample_rate;
        clip.left = std::move(demo.left);
        clip.right = std::move(demo.right);
        return clip;
    }
    tools::AudioReader reader(path);
    const int channels = reader.channels();
    if (channels < 1 || channels > 2)
        throw std::runtime_error(path + ": " + std::to_string(channels) +
                                 " channels; sorn-preview plays mono or stereo");
    clip.sample_rate = reader.sample_rate();
    std::vector<float> interleaved(4096 * static_cast<std::size_t>(channels));
    for (;;) {
        const std::size_t n = reader.read(interleaved.data(), 4096);
        if (n == 0) break;
        for (std::size_t i = 0; i < n; ++i) {
            const float l = interleaved[i * static_cast<std::size_t>(channels)];
            clip.left.push_back(l);
            clip.right.push_back(channels == 2 ? interleaved[i * 2 + 1] : l);
        }
    }
    // run_block() reads a sample before it tests for the end, so a clip needs at least one.
    if (clip.left.empty()) throw std::runtime_error(path + ": no audio in the file");
    return clip;
}

AudioLoop::AudioLoop(plugin::Processor& processor, Clip clip)
    : processor_(processor), clip_(std::move(clip)), left_(kBlock), right_(kBlock) {
    const framework::AudioLayout stereo{"Stereo", 2, 2, "Input", "Output"};
    if (!processor_.initialize(stereo,
                               framework::BufferConfig{static_cast<float>(clip_.sample_rate), 1,
                                                       static_cast<std::uint32_t>(kBlock)}))
        throw std::runtime_error("the processor refused a stereo layout at " +
                                 std::to_string(clip_.sample_rate) + " Hz");
}

AudioLoop::~AudioLoop() {
    stop();
}

void AudioLoop::run_block() {
    for (std::size_t i = 0; i < kBlock; ++i) {
        left_[i] = clip_.left[position_];
        right_[i] = clip_.right[position_];
        // The wrap is tested per sample, so a clip shorter than a block repeats within it.
        if (++position_ == clip_.left.size()) position_ = 0;
    }
    float* channels[] = {left_.data(), right_.data()};
    framework::AudioBuffer buffer{channels, 2, kBlock};
    processor_.process(buffer);
}

void AudioLoop::start() {
    // A second start while running returns here; assigning over a joinable thread would end the
    // program.
    if (running_.exchange(true)) return;
    thread_ = std::thread([this] {
        using clock = std::chrono::steady_clock;
        const auto block =
            std::chrono::duration<double>(static_cast<double>(kBlock) / clip_.sample_rate);
        auto due = clock::now();
        while (running_.load(std::memory_order_relaxed)) {
            run_block();
            // Deadlines add up from the first one, so processing time does not stretch the period:
            // 256 frames at 48000 Hz are due every 5.33 ms.
            due += std::chrono::duration_cast<clock::duration>(block);
            std::this_thread::sleep_until(due);
        }
    });
}

void AudioLoop::stop() {
    // Cleared before the join, or the loop would not end.
    running_.store(false);
    if (thread_.joinable()) thread_.join();
}

void AudioLoop::advance(double seconds) {
    // Rounds to whole blocks: 1/60 s at 48000 Hz is 800 frames or 3.125 blocks, so three run.
    const auto blocks =
        static_cast<std::size_t>(seconds * clip_.sample_rate / static_cast<double>(kBlock) + 0.5);
    for (std::size_t b = 0; b < blocks; ++b)
        run_block();
}

}  // namespace sorn::preview
