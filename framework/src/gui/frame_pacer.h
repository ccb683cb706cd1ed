#pragma once
// When a window shell lays out and paints a frame. While the picture moves
// (or input waits) every tick of the frame timer lays one out; once a frame
// repeats the one before and nothing is pending, the window rests: ticks ask
// only the editor whether anything it draws from changed, and the last
// picture stays on the screen. Input wakes it; an expose or a new size also
// repaints, since the window's pixels are gone. A frame that lays out the
// same as the last one is not painted. GUI thread only; no allocation.

#include <chrono>
#include <cstdint>

namespace sorn::framework::gui {

class FramePacer {
public:
    using Clock = std::chrono::steady_clock;

    // Input arrived: lay the next frame out.
    void wake() { awake_ = true; }
    // The window's pixels are gone (exposed, resized): lay out and paint.
    void repaint() {
        awake_ = true;
        paint_ = true;
    }
    // Whether this tick lays a frame out (while resting: when the editor's
    // `news` says so).
    template <typename News>
    bool due(News&& news) {
        if (!awake_ && news()) awake_ = true;
        return awake_;
    }
    // The time to hand the frame: since the last one, or one tick's worth
    // for the first frame and after a rest, so that nothing jumps.
    double dt(Clock::time_point now, int interval_ms) {
        const double nominal = interval_ms / 1000.0;
        const double since = std::chrono::duration<double>(now - last_).count();
        const double dt = rested_ || laid_out_ == 0 ? nominal : since;
        last_ = now;
        return dt;
    }
    // After layout: whether to paint it.
    bool paint(bool changed) {
        const bool paint = changed || paint_;
        paint_ = false;
        return paint;
    }
    // After the frame: the GUI context says whether it is at rest.
    void done(bool at_rest) {
        ++laid_out_;
        rested_ = at_rest;
        awake_ = !at_rest;
    }
    [[nodiscard]] std::uint64_t laid_out() const { return laid_out_; }

private:
    bool awake_ = true;
    bool paint_ = true;
    bool rested_ = false;
    std::uint64_t laid_out_ = 0;
    Clock::time_point last_{};
};

}  // namespace sorn::framework::gui
