#pragma once
// The VST3 preset file (.vstpreset), as VST3 hosts read it: a 48-byte header
// ("VST3", version 1, the class id as 32 ASCII hex digits, the offset of the
// chunk list), the chunks' data, and the chunk list ("List", the entry count,
// then per chunk its four-letter id, offset and size). Integers are
// little-endian. Our files hold one chunk, "Comp": the bytes the component's
// getState writes, which its setState takes back.
//
// Pure byte work: no VST3 interface is needed, so the files can be made and
// checked anywhere.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace sorn::framework {

// The class id as VST3 hosts print it: 32 upper-case hex digits of the
// sixteen bytes as written.
[[nodiscard]] std::string vst3_class_id_text(const std::array<char, 16>& class_id);

[[nodiscard]] std::string make_vst3_preset_file(const std::array<char, 16>& class_id,
                                                std::string_view component_state);

struct Vst3PresetFile {
    std::string class_id;         // 32 hex digits
    std::string component_state;  // the "Comp" chunk
};

// The class id and component state of a file's bytes; nullopt with *error
// when they are not a preset file with a "Comp" chunk lying inside it.
[[nodiscard]] std::optional<Vst3PresetFile> read_vst3_preset_file(std::string_view bytes,
                                                                  std::string* error);

}  // namespace sorn::framework
