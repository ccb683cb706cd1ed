#pragma once
// sorn-preview's command line.

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace sorn::preview {

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Options {
    std::string input;                                          // empty: the built-in demo
    std::vector<std::pair<std::string, std::string>> settings;  // --set ID=TEXT, in order
    std::string screenshot;                                     // empty: open a window
    int frames = 30;
    int width = 1120;
    int height = 720;
    // --click X,Y: primary clicks at these points of the layout during the
    // last frames of a screenshot, in order, so a picture can show a menu open.
    std::vector<std::pair<int, int>> clicks;
    bool update_check = true;
    bool help = false;
};

// Throws UsageError with a message naming the bad argument.
Options parse_options(const std::vector<std::string>& args);

std::string usage_text();

}  // namespace sorn::preview
