/*
 * Writes a SavedState as one compact JSON object with version, params and fields. Each parameter
 * becomes an object with a single member whose key names the kind, which is the shape decode()
 * expects. Both maps are written even when empty, because the decoder requires them. Text goes
 * through append_string(), so invalid bytes are replaced and do not survive a round trip.
 */
#include <charconv>
#include <cmath>
#include <type_traits>

#include "sorn/framework/state/saved_state.h"

namespace sorn::framework {

namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 if there is none.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;  // range of the first continuation byte
    // Lower bytes from 0x80 are continuation bytes or would start an overlong two-byte form, so
    // they are no valid lead.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    // Must come before the continuation bytes are read, or a sequence cut off at the end would be
    // read past the view.
    if (i + length > s.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    }
    return length;
}

void append_string(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            const std::size_t length = utf8_sequence_length(s, i);
            if (length == 0) {
                out += "\xEF\xBF\xBD";  // U+FFFD keeps the document parseable
                // Skips one byte, so the next is tested as a possible start. E2 82 41 gives two
                // replacement characters and then the intact letter A.
                ++i;
            } else {
                out.append(s.substr(i, length));
                i += length;
            }
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 0xF];
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    out += '"';
}

// An integer 5 becomes {"i32":5}. The tag and the payload both follow from the alternative the
// variant holds.
void append_value(std::string& out, const SavedValue& value) {
    out += "{\"";
    out += kind_tag(value);
    out += "\":";
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, float>) {
                out += format_f32(v);
            } else if constexpr (std::is_same_v<T, bool>) {
                out += v ? "true" : "false";
            } else if constexpr (std::is_same_v<T, std::int32_t>) {
                // The longest value, -2147483648, takes 11 characters.
                char buffer[16];
                const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
                out.append(buffer, result.ptr);
            } else {
                append_string(out, v);
            }
        },
        value);
    out += '}';
}

}  // namespace

// The numbers follow the order of the alternatives in SavedValue: float, int32, bool, string.
// Reordering them would label values wrongly, and a renamed tag would make decode() drop entries
// saved earlier.
std::string_view kind_tag(const SavedValue& value) noexcept {
    switch (value.index()) {
        case 0: return "f32";
        case 1: return "i32";
        case 2: return "bool";
        default: return "string";
    }
}

std::string format_f32(float value) {
    // JSON has no notation for NaN or infinity.
    if (!std::isfinite(value)) return "null";
    // Shortest text that reads back as the same float; fixed or exponent
    // form, whichever is shorter. Both are valid JSON numbers.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    // Turns 3 into 3.0 and leaves 1e+20 alone. It also keeps negative zero: a bare -0 would be
    // read back as an integer and lose its sign.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

std::string encode(const SavedState& state) {
    std::string out;
    out.reserve(128);
    out += "{\"version\":";
    append_string(out, state.version);
    out += ",\"params\":{";
    bool first = true;
    // The sorted order makes equal states encode to the same text.
    for (const auto& [id, value] : state.params) {  // std::map: byte order
        if (!first) out += ',';
        first = false;
        append_string(out, id);
        out += ':';
        append_value(out, value);
    }
    out += "},\"fields\":{";
    first = true;
    for (const auto& [key, text] : state.fields) {
        if (!first) out += ',';
        first = false;
        append_string(out, key);
        out += ':';
        append_string(out, text);
    }
    out += "}}";
    return out;
}

}  // namespace sorn::framework
