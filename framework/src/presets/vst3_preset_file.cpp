/*
 * Packs a component state into a VST3 preset file and takes it out again. The layout is a header,
 * the state, then a chunk list that the header points to. The writer emits a single "Comp" entry;
 * the reader follows the header to the list, checks each range before slicing, and returns the
 * first "Comp" entry it meets. Numbers go through put and get, least significant byte first on any
 * machine.
 */
#include "sorn/framework/presets/vst3_preset_file.h"

#include <cstdint>

namespace sorn::framework {

namespace {

// 4 bytes of magic, 4 of version, 32 of class id text and 8 of list offset.
constexpr std::size_t kHeaderSize = 48;
// A 4-byte chunk id, then 8 bytes each for offset and size.
constexpr std::size_t kEntrySize = 20;

void put(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xff);
    }
}

// The caller checks that at + bytes lies inside the input; the indexing here does not.
std::uint64_t get(std::string_view in, std::size_t at, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        value |= std::uint64_t{static_cast<unsigned char>(in[at + static_cast<std::size_t>(i)])}
                 << (8 * i);
    }
    return value;
}

std::nullopt_t fail(std::string* error, const char* message) {
    if (error != nullptr) *error = message;
    return std::nullopt;
}

}  // namespace

std::string vst3_class_id_text(const std::array<char, 16>& class_id) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (const char c : class_id) {
        const auto byte = static_cast<unsigned char>(c);
        text += kHex[byte >> 4];
        text += kHex[byte & 0x0f];
    }
    return text;
}

std::string make_vst3_preset_file(const std::array<char, 16>& class_id,
                                  std::string_view component_state) {
    std::string out = "VST3";
    put(out, 1, 4);
    out += vst3_class_id_text(class_id);
    // The list follows the state directly: a 100-byte state puts it at 48 + 100 = 148.
    put(out, kHeaderSize + component_state.size(), 8);
    out += component_state;
    out += "List";
    put(out, 1, 4);
    out += "Comp";
    put(out, kHeaderSize, 8);
    put(out, component_state.size(), 8);
    return out;
}

std::optional<Vst3PresetFile> read_vst3_preset_file(std::string_view bytes, std::string* error) {
    if (bytes.size() < kHeaderSize || bytes.substr(0, 4) != "VST3") {
        return fail(error, "not a VST3 preset file");
    }
    const std::uint64_t list = get(bytes, 40, 8);
    // The order matters: once list is known not to exceed the size, the subtraction cannot wrap.
    if (list < kHeaderSize || list > bytes.size() || bytes.size() - list < 8 ||
        bytes.substr(list, 4) != "List") {
        return fail(error, "no chunk list");
    }
    const std::uint64_t count = get(bytes, list + 4, 4);
    // Dividing the room left avoids the overflow that multiplying a huge count could cause.
    if (count > (bytes.size() - list - 8) / kEntrySize) {
        return fail(error, "the chunk list runs past the end of the file");
    }
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::size_t entry = list + 8 + i * kEntrySize;
        const std::uint64_t offset = get(bytes, entry + 4, 8);
        const std::uint64_t size = get(bytes, entry + 12, 8);
        if (bytes.substr(entry, 4) != "Comp") continue;
        // Written as a subtraction because offset + size could wrap past 64 bits.
        if (offset > list || size > list - offset) {
            return fail(error, "the component state lies outside the file's data");
        }
        return Vst3PresetFile{std::string(bytes.substr(8, 32)),
                              std::string(bytes.substr(offset, size))};
    }
    return fail(error, "no component state");
}

}  // namespace sorn::framework
