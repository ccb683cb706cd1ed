/*
 * Parses dotted version numbers into one to four unsigned parts and compares them.
 * is_newer_version sends both texts through split_version, which trims them and gives each piece
 * between dots to parse_part. If either text does not parse, nothing counts as newer.
 */
#include "sorn/plugin/update/version.h"

#include <algorithm>
#include <charconv>

namespace sorn::plugin::update {

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::optional<std::uint64_t> parse_part(std::string_view part) {
    if (!part.empty() && part.front() == '+') part.remove_prefix(1);
    if (part.empty()) return std::nullopt;
    // from_chars alone would accept a leading "-" and stop early at any other
    // character, so check the digits first.
    if (!std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    // Only digits are left here, so an error means the number exceeds 64 bits.
    if (error != std::errc{} || end != part.data() + part.size()) return std::nullopt;
    return value;
}

}  // namespace

std::string_view trim_whitespace(std::string_view text) {
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return text;
}

std::optional<std::vector<std::uint64_t>> split_version(std::string_view text) {
    text = trim_whitespace(text);
    std::vector<std::uint64_t> parts;
    for (;;) {
        const auto dot = text.find('.');
        const auto value = parse_part(text.substr(0, dot));
        // The count is tested before the push, so a fifth part rejects the text. "1..2" and "1."
        // fail through their empty part.
        if (!value || parts.size() == 4) return std::nullopt;
        parts.push_back(*value);
        if (dot == std::string_view::npos) return parts;
        text.remove_prefix(dot + 1);
    }
}

bool is_newer_version(std::string_view latest, std::string_view running) {
    auto a = split_version(latest);
    auto b = split_version(running);
    if (!a || !b) return false;
    // Missing parts count as 0: "1.2" equals "1.2.0" and is not newer, while "1.10" beats "1.9".
    const auto n = std::max(a->size(), b->size());
    a->resize(n, 0);
    b->resize(n, 0);
    // Lexicographic comparison of equal-length part lists is the rule itself.
    return *a > *b;
}

}  // namespace sorn::plugin::update
