// The decoder reads the JSON through the library's event (SAX) interface:
// that is what lets it see a key given twice in the top-level object, and it
// receives each number's own text, so a float is read straight into 32 bits
// instead of through a double (no double rounding).

#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>
#include <system_error>

#include <nlohmann/json.hpp>

#include "sorn/framework/state/saved_state.h"

namespace sorn::framework {

namespace {

using json = nlohmann::json;

// Keys other than the three known ones are accepted and their values ignored.
enum class TopKey : std::uint8_t { version, params, fields, other };
// Where the parser stands in the document. An entry is the object of one parameter, such as
// {"f32":0.5}. Ignored values leave the region unchanged and are tracked by skipping_ instead.
enum class Region : std::uint8_t { none, top, params, entry, fields, done };
enum class Kind : std::uint8_t { f32, i32, boolean, string, unknown };

// The tags must match those kind_tag() writes. An unknown tag costs just its own entry, not the
// whole document.
Kind kind_of(std::string_view tag) {
    if (tag == "f32") return Kind::f32;
    if (tag == "i32") return Kind::i32;
    if (tag == "bool") return Kind::boolean;
    if (tag == "string") return Kind::string;
    return Kind::unknown;
}

// The number's text as written, as a 32-bit float; nullopt when it lies
// beyond the float range. Values too small for a float become zero.
std::optional<float> parse_f32(std::string text) {
    // The JSON library writes the C locale's decimal point into the token;
    // put the JSON one back.
    for (char& c : text) {
        if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == 'e' || c == 'E')) c = '.';
    }
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    float value = 0.0f;
    const auto [ptr, error] = std::from_chars(begin, end, value);
    if (error == std::errc{} && ptr == end) return value;
    if (error != std::errc::result_out_of_range) return std::nullopt;
    // The error code does not tell too large from too small, so the text is read again as a
    // double. 1e-60 then shows up as tiny and becomes zero, while 1e60 is refused.
    double wide = 0.0;
    const auto [wide_ptr, wide_error] = std::from_chars(begin, end, wide);
    if (wide_ptr != end) return std::nullopt;
    if (wide_error == std::errc{} && std::fabs(wide) < 1.0) {
        return std::signbit(wide) ? -0.0f : 0.0f;  // underflow
    }
    // Beyond double as well, the sign of the exponent decides: 1e-400 is zero and 1e400 is
    // refused. The whole token was consumed as a number, so a character does follow the e.
    if (wide_error == std::errc::result_out_of_range &&
        text.find_first_of("eE") != std::string::npos &&
        text[text.find_first_of("eE") + 1] == '-') {
        return text.front() == '-' ? -0.0f : 0.0f;  // underflow beyond double too
    }
    return std::nullopt;
}

// Builds a SavedState from parser events. Returning false from an event stops the parse and
// rejects the document; that is kept for a wrong overall structure, while a malformed parameter
// entry is merely dropped. Events first check skipping_, then act on region_, and single values go
// through scalar().
class StateHandler {
public:
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    bool null() {
        return scalar(
            [&](Kind kind) -> bool {
                if (kind != Kind::f32) return false;
                // format_f32() writes null for NaN and both infinities, so a saved infinity comes
                // back as NaN.
                entry_value_ = std::numeric_limits<float>::quiet_NaN();
                return true;
            },
            nullptr);
    }

    bool boolean(bool value) {
        return scalar(
            [&](Kind kind) -> bool {
                if (kind != Kind::boolean) return false;
                entry_value_ = value;
                return true;
            },
            nullptr);
    }

    // The library reports integers with a minus sign here and the others through
    // number_unsigned(), so both must handle "f32" and "i32".
    bool number_integer(number_integer_t value) {
        return scalar(
            [&](Kind kind) -> bool {
                if (kind == Kind::f32) {
                    entry_value_ = static_cast<float>(value);
                    return true;
                }
                if (kind != Kind::i32 || value < std::numeric_limits<std::int32_t>::min() ||
                    value > std::numeric_limits<std::int32_t>::max()) {
                    return false;
                }
                entry_value_ = static_cast<std::int32_t>(value);
                return true;
            },
            nullptr);
    }

    bool number_unsigned(number_unsigned_t value) {
        return scalar(
            [&](Kind kind) -> bool {
                if (kind == Kind::f32) {
                    entry_value_ = static_cast<float>(value);
                    return true;
                }
                // The limit is cast to the unsigned type so that no value turns negative in the
                // comparison; 2147483648 is refused.
                if (kind != Kind::i32 || value > static_cast<number_unsigned_t>(
                                                     std::numeric_limits<std::int32_t>::max())) {
                    return false;
                }
                entry_value_ = static_cast<std::int32_t>(value);
                return true;
            },
            nullptr);
    }

    // The already converted double is ignored in favour of the token's text. A number written as
    // 1.0 arrives here too, so it does not fit "i32".
    bool number_float(number_float_t, const string_t& text) {
        return scalar(
            [&](Kind kind) -> bool {
                if (kind != Kind::f32) return false;  // "i32" takes integers only
                const std::optional<float> value = parse_f32(text);
                if (!value) return false;
                entry_value_ = *value;
                return true;
            },
            nullptr);
    }

    // The string is moved either by the lambda for an entry or by scalar() for the version and
    // fields; the regions exclude each other, so it is moved at most once.
    bool string(string_t& value) {
        return scalar(
            [&](Kind kind) -> bool {
                if (kind != Kind::string) return false;
                entry_value_ = std::move(value);
                return true;
            },
            &value);
    }

    bool binary(binary_t&) { return false; }  // never produced by the JSON reader

    bool start_object(std::size_t) {
        if (skipping_ > 0) {
            // Objects and arrays share one depth counter, since the parser has already matched
            // their brackets.
            ++skipping_;
            return true;
        }
        switch (region_) {
            case Region::none: region_ = Region::top; return true;
            case Region::top:
                switch (top_key_) {
                    case TopKey::params:
                        region_ = Region::params;
                        has_params_ = true;
                        return true;
                    case TopKey::fields:
                        region_ = Region::fields;
                        has_fields_ = true;
                        return true;
                    // The version has to be a string, so an object here rejects the document.
                    case TopKey::version: return false;
                    case TopKey::other: skipping_ = 1; return true;
                }
                return false;
            case Region::params:
                region_ = Region::entry;
                // Without this reset, the flags of the previous entry would decide the fate of
                // this one. entry_value_ may keep its old content because entry_has_value_ guards
                // it.
                entry_members_ = 0;
                entry_ok_ = true;
                entry_has_value_ = false;
                return true;
            case Region::entry:
                // A nested object spoils the entry. The depth of 1 counts that object itself, so
                // its own end_object() brings the depth back to 0 with the region still at entry.
                entry_ok_ = false;
                skipping_ = 1;
                return true;
            case Region::fields:
            case Region::done: return false;
        }
        return false;
    }

    bool end_object() {
        if (skipping_ > 0) {
            --skipping_;
            return true;
        }
        switch (region_) {
            case Region::entry:
                // Exactly one member is required, so {} and {"f32":1,"i32":2} are both dropped. If
                // an id is given twice, the later valid entry replaces the earlier one, and an
                // invalid one leaves it alone.
                if (entry_ok_ && entry_members_ == 1 && entry_has_value_) {
                    state_.params.insert_or_assign(entry_id_, std::move(entry_value_));
                }
                region_ = Region::params;
                return true;
            case Region::params:
            case Region::fields: region_ = Region::top; return true;
            case Region::top: region_ = Region::done; return true;
            case Region::none:
            case Region::done: return false;
        }
        return false;
    }

    bool start_array(std::size_t) {
        if (skipping_ > 0) {
            ++skipping_;
            return true;
        }
        switch (region_) {
            case Region::top:
                // An array cannot stand for version, params or fields.
                if (top_key_ != TopKey::other) return false;
                skipping_ = 1;
                return true;
            case Region::entry: entry_ok_ = false; [[fallthrough]];
            case Region::params:
                skipping_ = 1;  // a parameter that is not an object is dropped
                return true;
            case Region::none:
            case Region::fields:
            case Region::done: return false;
        }
        return false;
    }

    bool end_array() {
        if (skipping_ == 0) return false;  // arrays are only ever skipped
        --skipping_;
        return true;
    }

    bool key(string_t& name) {
        // Keys inside an ignored value must not reach top_keys_ or the entry counters.
        if (skipping_ > 0) return true;
        switch (region_) {
            case Region::top:
                if (!top_keys_.insert(name).second) return false;  // given twice
                if (name == "version") {
                    top_key_ = TopKey::version;
                } else if (name == "params") {
                    top_key_ = TopKey::params;
                } else if (name == "fields") {
                    top_key_ = TopKey::fields;
                } else {
                    top_key_ = TopKey::other;
                }
                return true;
            case Region::params: entry_id_ = name; return true;
            case Region::entry:
                // Counting keys, not values, lets end_object() detect a second member whatever its
                // type.
                ++entry_members_;
                entry_kind_ = kind_of(name);
                if (entry_kind_ == Kind::unknown) entry_ok_ = false;
                return true;
            case Region::fields: field_key_ = name; return true;
            case Region::none:
            case Region::done: return false;
        }
        return false;
    }

    // Returning false makes sax_parse() report failure, which decode() turns into nullopt.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

    // Both objects must have been present, even if empty; the version is not checked here. The
    // state is moved out, so the handler is spent afterwards.
    [[nodiscard]] std::optional<SavedState> result() && {
        if (region_ != Region::done || !has_params_ || !has_fields_) return std::nullopt;
        return std::move(state_);
    }

private:
    // One scalar value; `text` is set for strings. `convert` stores it in
    // entry_value_ as the entry's kind, or returns false when it does not fit.
    template <typename Convert>
    bool scalar(Convert convert, string_t* text) {
        if (skipping_ > 0) return true;
        switch (region_) {
            case Region::top:
                if (top_key_ == TopKey::version) {
                    // A null text pointer means the value was not a string.
                    if (text == nullptr) return false;
                    state_.version = std::move(*text);
                    return true;
                }
                return top_key_ == TopKey::other;  // params and fields must be objects
            case Region::params: return true;      // a parameter that is not an object is dropped
            case Region::entry:
                // From the second member on, values are passed over because the count has already
                // ruled the entry out.
                if (entry_ok_ && entry_members_ == 1) {
                    // convert sees the kind named by the key just read, so a value of the wrong
                    // type marks this entry as bad and parsing goes on.
                    entry_has_value_ = convert(entry_kind_);
                    entry_ok_ = entry_has_value_;
                }
                return true;
            case Region::fields:
                // Unlike a parameter, a field that is not a string rejects the whole document.
                if (text == nullptr) return false;
                state_.fields.insert_or_assign(field_key_, std::move(*text));
                return true;
            case Region::none:  // the document is not an object
            case Region::done: return false;
        }
        return false;
    }

    SavedState state_;
    Region region_ = Region::none;
    TopKey top_key_ = TopKey::other;
    std::set<std::string> top_keys_;
    bool has_params_ = false;
    bool has_fields_ = false;
    std::size_t skipping_ = 0;  // depth inside a value being ignored

    std::string entry_id_;
    Kind entry_kind_ = Kind::unknown;
    std::size_t entry_members_ = 0;
    bool entry_ok_ = false;
    SavedValue entry_value_;
    bool entry_has_value_ = false;

    std::string field_key_;
};

}  // namespace

// Gives the complete state or nothing: a syntax error late in the text, even after the closing
// brace, discards the entries already gathered.
std::optional<SavedState> decode(std::string_view bytes) {
    StateHandler handler;
    try {
        if (!json::sax_parse(bytes.begin(), bytes.end(), &handler)) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;  // out of memory, or the reader's own errors
    }
    return std::move(handler).result();
}

}  // namespace sorn::framework
