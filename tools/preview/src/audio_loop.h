#pragma once
// The processor playing a clip in a loop, as a host's audio thread would:
// blocks of 256 frames, each started when its time comes (real time), on a
// thread of its own; or advanced by hand for reproducible screenshots.
// Construction allocates and reads the file; the thread itself neither
// allocates nor locks.

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "sorn/plugin/processor/processor.h"

namespace sorn::preview {

struct Clip {
    double sample_rate = 48000.0;
    std::vector<float> left;
    std::vector<float> right;  // a mono file plays the same samples on both sides
};

// The built-in demo, or the file (mono or stereo). Throws std::runtime_error
// with a message naming the file.
Clip load_clip(const std::string& path);

class AudioLoop {
public:
    static constexpr std::size_t kBlock = 256;

    AudioLoop(plugin::Processor& processor, Clip clip);
    ~AudioLoop();  // stops the thread
    AudioLoop(const AudioLoop&) = delete;
    AudioLoop& operator=(const AudioLoop&) = delete;

    void start();  // real time, on its own thread
    void stop();
    // Without the thread: processes `seconds` of the clip at once.
    void advance(double seconds);

private:
    void run_block();

    plugin::Processor& processor_;
    Clip clip_;
    std::size_t position_ = 0;
    std::vector<float> left_, right_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

}  // namespace sorn::preview
