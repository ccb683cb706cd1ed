#pragma once
// The progress bar sorn-render draws on standard error while files render,
// only when standard error is a terminal. One line, redrawn in place.

#include <cstddef>
#include <cstdio>
#include <string>

namespace sorn::render {

class ProgressBar {
public:
    // Draws nothing unless `enabled`.
    ProgressBar(std::FILE* out, bool enabled) : out_(out), enabled_(enabled) {}

    // fraction in [0, 1]; files_done of files_total.
    void draw(double fraction, std::size_t files_done, std::size_t files_total);
    // Removes the bar so that other output starts on a clean line.
    void clear();

    // The line itself, without the carriage return and clearing codes.
    static std::string line(double fraction, std::size_t files_done, std::size_t files_total);

private:
    std::FILE* out_;
    bool enabled_;
    bool shown_ = false;
    std::string last_;
};

}  // namespace sorn::render
