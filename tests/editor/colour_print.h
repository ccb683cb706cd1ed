#pragma once
// Colours in test names, lists and failures as #rrggbbaa rather than as
// bytes; found by argument lookup wherever GoogleTest prints a Color.

#include <cstdio>
#include <ostream>

#include "sorn/editor/theme.h"

namespace sorn::editor {

inline void PrintTo(Color c, std::ostream* os) {
    char text[10];
    std::snprintf(text, sizeof text, "#%02x%02x%02x%02x", c.r, c.g, c.b, c.a);
    *os << text;
}

}  // namespace sorn::editor
