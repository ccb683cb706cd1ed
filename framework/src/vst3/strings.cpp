/*
 * Converts text between UTF-8 and the fixed-size fields of the VST3 interface. copy_utf16 decodes
 * one code point at a time and writes one or two units for it; utf16_to_utf8 goes the other way
 * through append_utf8. Both replace what they can't decode with U+FFFD and carry on, whereas
 * copy_utf8 moves bytes unchecked and only looks for a boundary to cut at.
 */
#include "strings.h"

#include <cstdint>

namespace sorn::framework::vst3 {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at text[i], advancing i; malformed sequences yield
// U+FFFD and consume one byte.
char32_t decode_utf8(std::string_view text, std::size_t& i) noexcept {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    std::size_t length = 0;
    char32_t cp = 0;
    if (lead < 0x80) {
        ++i;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        cp = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        cp = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        cp = lead & 0x07u;
    } else {
        ++i;
        return kReplacement;
    }
    // The sequence would run past the end of the text, so its continuation bytes must not be read.
    if (i + length > text.size()) {
        ++i;
        return kReplacement;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto cont = static_cast<std::uint8_t>(text[i + k]);
        if ((cont & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        cp = (cp << 6) | (cont & 0x3Fu);
    }
    // Smallest code point that needs each length, indexed by length. It rejects overlong forms: C0
    // 80 decodes to 0, which is below 0x80. Values past U+10FFFF and surrogates are refused too.
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return kReplacement;
    }
    i += length;
    return cp;
}

bool is_continuation(char c) noexcept {
    return (static_cast<std::uint8_t>(c) & 0xC0) == 0x80;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

void copy_utf8(Steinberg::char8* field, std::size_t capacity, std::string_view text) noexcept {
    if (capacity == 0) {
        return;
    }
    std::size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    // Back off to a code point boundary so a cut never leaves half a character.
    if (n < text.size()) {
        // text[n] is the first byte left out; if it continues a character, that character's start
        // has to go as well. For 61 C3 A9 and a capacity of 3, n drops from 2 to 1 and only the 61
        // is kept.
        while (n > 0 && is_continuation(text[n])) {
            --n;
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        field[i] = text[i];
    }
    field[n] = 0;
}

void copy_utf16(Steinberg::char16* field, std::size_t capacity, std::string_view text) noexcept {
    if (capacity == 0) {
        return;
    }
    std::size_t out = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char32_t cp = decode_utf8(text, i);
        const std::size_t units = cp >= 0x10000 ? 2 : 1;
        // Stops at the first character that doesn't fit, even if a shorter one follows, so the
        // field holds an unbroken prefix.
        if (out + units > capacity - 1) {
            break;
        }
        if (units == 2) {
            // U+1F600 leaves 0xF600 here, which splits into D83D and DE00.
            const char32_t v = cp - 0x10000;
            field[out++] = static_cast<Steinberg::char16>(0xD800 + (v >> 10));
            field[out++] = static_cast<Steinberg::char16>(0xDC00 + (v & 0x3FF));
        } else {
            field[out++] = static_cast<Steinberg::char16>(cp);
        }
    }
    field[out] = 0;
}

std::string utf16_to_utf8(const Steinberg::char16* text, std::size_t max_units) {
    std::string out;
    if (text == nullptr) {
        return out;
    }
    for (std::size_t i = 0; i < max_units && text[i] != 0; ++i) {
        char32_t unit = static_cast<char16_t>(text[i]);
        // The bound on i + 1 keeps the look-ahead inside a field that has no terminator.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < max_units) {
            const char32_t low = static_cast<char16_t>(text[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // A surrogate reaching this point has no partner. Only this unit is replaced; the next one
        // is judged afresh.
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            unit = kReplacement;
        }
        append_utf8(out, unit);
    }
    return out;
}

}  // namespace sorn::framework::vst3
