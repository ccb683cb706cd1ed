/*
 * Formats a fixed-width text bar and redraws it in place, keeping the last text so that an
 * unchanged bar writes nothing.
 */
#include "progress.h"

#include <algorithm>
#include <cmath>

namespace sorn::render {

std::string ProgressBar::line(double fraction, std::size_t files_done, std::size_t files_total) {
    constexpr int WIDTH = 30;
    // Above 1, WIDTH - filled would go negative and become a huge count when cast.
    fraction = std::clamp(fraction, 0.0, 1.0);
    // Rounding down fills the bar only at 1: 0.999 gives 29 marks and 99%.
    const int filled = static_cast<int>(std::floor(fraction * WIDTH));
    std::string bar = "sorn-render [";
    bar.append(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(WIDTH - filled), '.');
    bar += "] ";
    const int percent = static_cast<int>(std::floor(fraction * 100.0));
    if (percent < 100) {
        bar += ' ';
    }
    if (percent < 10) {
        bar += ' ';
    }
    bar += std::to_string(percent) + "%  " + std::to_string(files_done) + "/" +
           std::to_string(files_total) + (files_total == 1 ? " file" : " files");
    return bar;
}

void ProgressBar::draw(double fraction, std::size_t files_done, std::size_t files_total) {
    if (!enabled_) {
        return;
    }
    std::string l = line(fraction, files_done, files_total);
    if (shown_ && l == last_) {
        return;
    }
    // The erase code removes what a longer earlier line leaves behind.
    std::fprintf(out_, "\r%s\033[K", l.c_str());
    std::fflush(out_);
    last_ = std::move(l);
    shown_ = true;
}

void ProgressBar::clear() {
    if (!enabled_ || !shown_) {
        return;
    }
    std::fputs("\r\033[K", out_);
    std::fflush(out_);
    // Makes the next draw write even when its text equals last_.
    shown_ = false;
}

}  // namespace sorn::render
