#pragma once
// What the user hears at the output: the limited signal, the dry input
// (Bypass on) or only what the limiter takes off (Listen "Removed"). The flow
// diagram's OUTPUT box and the scope's title say so whenever it is not the
// limited signal, so that nobody judges the limiter while hearing the bypass.

#include <string_view>

namespace sorn::editor {

enum class Heard { output, bypassed, removed };

// "bypassed", "removed signal", or nothing for the limited signal.
constexpr std::string_view heard_note(Heard heard) {
    switch (heard) {
        case Heard::bypassed: return "bypassed";
        case Heard::removed: return "removed signal";
        case Heard::output: break;
    }
    return {};
}

}  // namespace sorn::editor
