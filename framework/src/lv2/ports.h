#pragma once
// How one product's parameters and one audio layout become LV2 ports, the
// same for the running plug-in and for the Turtle that describes it:
//
//   0 .. P-1   one control input per parameter, in the product's order
//   P          the latency output (always the product's latency)
//   P+1 ..     the main input's audio channels, then the main output's
//
// Control ports carry plain values (a choice's index, a boolean's 0 or 1),
// except the product's bypass switch, which LV2 hosts drive as an "enabled"
// port: 1 plays the processed signal, 0 bypasses.

#include <cstddef>
#include <cstdint>
#include <string>

#include "sorn/framework/params/param.h"
#include "sorn/framework/plugin/description.h"

namespace sorn::framework::lv2 {

struct PortMap {
    std::uint32_t params = 0;    // control inputs, from index 0
    std::uint32_t latency = 0;   // the latency output's index
    std::uint32_t audio_in = 0;  // first audio input's index
    std::uint32_t inputs = 0;    // audio input channels
    std::uint32_t audio_out = 0;
    std::uint32_t outputs = 0;
    std::uint32_t count = 0;  // ports in all
};

PortMap port_map(std::size_t param_count, const AudioLayout& layout);

// A boolean carrying the product's bypass flag: its port is the host's
// "enabled" control, of the opposite sense.
bool is_enable_port(const Param& param) noexcept;

// The value the parameter's port carries for a plain value, and back. Both
// lock-free and allocation-free.
float port_value(const Param& param, float plain) noexcept;
float plain_from_port(const Param& param, float port) noexcept;

// Whether a port value says no more than the parameter's current plain value
// does: the same choice or switch, or a float within the precision a host's
// saved session keeps (within a hundred-thousandth of the value: six
// significant digits and their rounding).
bool restates(const Param& param, float port) noexcept;

// The plug-ins' URIs: the product's base URI, "#" and the layout's name in
// lower case ("…/lv2#stereo"); the editor's and the state key's likewise.
std::string plugin_uri(std::string_view base, const AudioLayout& layout);
std::string ui_uri(std::string_view base);
std::string state_key_uri(std::string_view base);

// Symbols and names of audio ports: "in" / "Input" for one channel, "in_l"
// and "in_r" / "Input L" and "Input R" for two, "in_1" … otherwise.
std::string audio_symbol(std::string_view prefix, std::uint32_t channel, std::uint32_t channels);
std::string audio_name(std::string_view port_name, std::uint32_t channel, std::uint32_t channels);

}  // namespace sorn::framework::lv2
