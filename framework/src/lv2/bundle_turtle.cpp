/*
 * Renders a product's LV2 metadata as two Turtle texts: a manifest that names the plug-ins and
 * points at their binary, and a second document that describes them in full. bundle_turtle builds
 * a temporary InstanceCore to read the parameters and to learn whether there is an editor, then
 * writes one lv2:Plugin per audio layout. Port numbers come from port_map, which the running
 * plug-in uses too, so text and binary agree on them. The write_ helpers leave statements open or
 * closed for what follows, so the order of their calls matters.
 */
#include "sorn/framework/lv2/bundle_turtle.h"

#include <array>
#include <charconv>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "ports.h"
#include "sorn/framework/core/instance_core.h"

namespace sorn::framework::lv2 {

namespace {

// Written at the head of both documents, since a Turtle prefix holds only within the document that
// declares it. A short name used below, such as units:frame, does not parse unless its prefix
// stands here.
constexpr std::string_view kPrefixes =
    "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
    "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
    "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n\n";

constexpr std::string_view kInstanceAccess = "<http://lv2plug.in/ns/ext/instance-access>";

// A Turtle string in double quotes. Only the quote and the backslash gain a backslash; other
// bytes, UTF-8 included, pass through unchanged.
std::string literal(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Adds the brackets but escapes nothing, so the text must already be valid between them. A bare
// file name works as well: it becomes a relative IRI, resolved against the document that holds it.
std::string iri(std::string_view uri) {
    std::string out;
    out.reserve(uri.size() + 2);
    out += '<';
    out += uri;
    out += '>';
    return out;
}

// The shortest decimal that reads back as the same float, always a Turtle
// decimal or double (never an integer literal).
std::string number(float value) {
    // 32 characters hold the shortest form of any float, so the error code is not looked at.
    // to_chars writes no terminator; result.ptr marks the end. 20 gives "20" and becomes "20.0",
    // while "0.5" and "1e+10" stay as they are.
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    std::string text(buffer.data(), result.ptr);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

// The unit a plain value is measured in. Most parameters say so in their
// unit text; those that format their own unit (a frequency written as
// "150.0 Hz") say it in the text of their default.
std::string_view unit_of(const Param& param) {
    // The leading space is part of each ending: "12.0 ms" ends in " ms" but not in " s", and "1.5
    // kHz" not in " Hz". At most one entry can match, so their order is free.
    constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kUnits{{
        {" dB", "units:db"},
        {" ms", "units:ms"},
        {" s", "units:s"},
        {" %", "units:pc"},
        {" Hz", "units:hz"},
        {" kHz", "units:khz"},
    }};
    // An empty result, here or when no ending matches, makes write_control_port leave out
    // units:unit.
    if (param.kind() != ParamKind::Float) return {};
    std::string text(param.unit());
    if (text.empty()) text = param.plain_to_text(param.default_plain(), true);
    for (const auto& [ending, unit] : kUnits) {
        if (text.size() >= ending.size() && text.ends_with(ending)) return unit;
    }
    return {};
}

// The plug-in classes hosts sort by, from the product's declared features.
std::string_view class_of(const PluginIdentity& identity) {
    // The table's order is the priority, as the outer loop runs over it: a product that declares
    // both "compressor" and "limiter" becomes a limiter, whichever it lists first. Without a match
    // the plug-in stays a plain lv2:Plugin.
    constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kClasses{{
        {"limiter", "lv2:LimiterPlugin"},
        {"compressor", "lv2:CompressorPlugin"},
        {"distortion", "lv2:DistortionPlugin"},
        {"equalizer", "lv2:EQPlugin"},
        {"filter", "lv2:FilterPlugin"},
        {"reverb", "lv2:ReverbPlugin"},
        {"delay", "lv2:DelayPlugin"},
        {"analyzer", "lv2:AnalyserPlugin"},
    }};
    for (const auto& [feature, cls] : kClasses) {
        for (const char* f : identity.clap_features) {
            // The null test comes first because the comparison would otherwise read through the
            // pointer.
            if (f != nullptr && feature == f) return cls;
        }
    }
    return {};
}

// "0.1.2": minor 1, micro 2.
std::pair<int, int> minor_micro(std::string_view version) {
    // Parts that are absent or unreadable stay 0: "0.1" gives micro 0, and "0.1.x" stops at the x
    // with the same result. The first number is parsed only to step over it.
    std::array<int, 3> parts{0, 0, 0};
    std::size_t i = 0;
    const char* p = version.data();
    const char* end = version.data() + version.size();
    while (p < end && i < parts.size()) {
        const auto r = std::from_chars(p, end, parts[i]);
        if (r.ec != std::errc{}) break;
        ++i;
        p = r.ptr;
        if (p < end && *p == '.') ++p;
    }
    return {parts[1], parts[2]};
}

// Writes one whole port block but leaves the plug-in's statement open with " ;", so another
// property has to follow.
void write_control_port(std::ostream& out, std::uint32_t index, const Param& param) {
    out << "    lv2:port [\n"
        << "        a lv2:InputPort , lv2:ControlPort ;\n"
        << "        lv2:index " << index << " ;\n"
        << "        lv2:symbol " << literal(param.id()) << " ;\n";
    const bool enable = is_enable_port(param);
    out << "        lv2:name " << literal(enable ? "Enabled" : param.name()) << " ;\n";
    if (enable) out << "        lv2:designation lv2:enabled ;\n";
    // The range is read off the two ends of the normalized scale, in plain units.
    const float lo = param.normalized_to_plain(0.0f);
    const float hi = param.normalized_to_plain(1.0f);
    // The default goes through port_value, the conversion the UI also applies before it writes to
    // a port, so the host starts from a number in the port's own terms.
    const float def = port_value(param, param.default_plain());
    // The maximum has no " ;" yet. Each case below that adds a property writes the separator
    // first, and the closing line after the switch ends the block either way.
    out << "        lv2:default " << number(def) << " ;\n"
        << "        lv2:minimum " << number(lo) << " ;\n"
        << "        lv2:maximum " << number(hi);
    switch (param.kind()) {
        case ParamKind::Bool: out << " ;\n        lv2:portProperty lv2:toggled"; break;
        case ParamKind::Choice: {
            out << " ;\n        lv2:portProperty lv2:integer , lv2:enumeration ;\n"
                << "        lv2:scalePoint";
            // step_count is the highest value, not the number of choices: with a step_count of 2
            // the loop writes the three points 0, 1 and 2, separated by commas.
            for (std::uint32_t v = 0; v <= param.step_count(); ++v) {
                out << (v == 0 ? " " : " ,\n            ") << "[ rdfs:label "
                    << literal(param.plain_to_text(static_cast<float>(v), false)) << " ; rdf:value "
                    << v << " ]";
            }
            break;
        }
        case ParamKind::Float: {
            const std::string_view unit = unit_of(param);
            if (!unit.empty()) out << " ;\n        units:unit " << unit;
            break;
        }
    }
    out << "\n    ] ;\n";
}

// Has to come last in a plug-in's description: the block of the last output channel ends with " ."
// and closes the statement, while the others end with " ;".
void write_audio_ports(std::ostream& out, const std::string& plugin, const AudioLayout& layout,
                       const PortMap& map) {
    struct Side {
        std::string_view cls, prefix, name;
        std::uint32_t first, channels;
    };
    const std::array<Side, 2> sides{{
        {"lv2:InputPort", "in", layout.input_name, map.audio_in, map.inputs},
        {"lv2:OutputPort", "out", layout.output_name, map.audio_out, map.outputs},
    }};
    for (std::size_t s = 0; s < sides.size(); ++s) {
        const Side& side = sides[s];
        for (std::uint32_t c = 0; c < side.channels; ++c) {
            out << "    lv2:port [\n"
                << "        a lv2:AudioPort , " << side.cls << " ;\n"
                << "        lv2:index " << side.first + c << " ;\n"
                << "        lv2:symbol " << literal(audio_symbol(side.prefix, c, side.channels))
                << " ;\n"
                << "        lv2:name " << literal(audio_name(side.name, c, side.channels));
            // Only mono and stereo sides join a group. write_groups and the pg:mainInput and
            // pg:mainOutput lines use the same limit of two channels; change them together, or a
            // port refers to a group that is not declared.
            if (side.channels <= 2) {
                const std::string_view designation =
                    side.channels == 1 ? "pg:center" : (c == 0 ? "pg:left" : "pg:right");
                out << " ;\n        pg:group " << iri(plugin + "_" + std::string(side.prefix))
                    << " ;\n        lv2:designation " << designation;
            }
            const bool last = s + 1 == sides.size() && c + 1 == side.channels;
            out << "\n    ]" << (last ? " .\n\n" : " ;\n");
        }
    }
}

// Each group is a statement of its own that ends with " .", so this runs before the plug-in's
// statement is opened. The IRI, such as the plug-in's URI plus "_in", must match the one
// write_audio_ports builds.
void write_groups(std::ostream& out, const std::string& plugin, const AudioLayout& layout) {
    const std::array<std::pair<std::string_view, std::uint32_t>, 2> sides{
        {{"in", layout.main_inputs}, {"out", layout.main_outputs}}};
    for (const auto& [prefix, channels] : sides) {
        if (channels == 0 || channels > 2) continue;
        out << iri(plugin + "_" + std::string(prefix)) << "\n    a "
            << (channels == 1 ? "pg:MonoGroup" : "pg:StereoGroup") << " , "
            << (prefix == "in" ? "pg:InputGroup" : "pg:OutputGroup") << " ;\n"
            << "    lv2:symbol " << literal(prefix) << " ;\n"
            << "    rdfs:label " << literal(prefix == "in" ? layout.input_name : layout.output_name)
            << " .\n\n";
    }
}

}  // namespace

BundleTurtle bundle_turtle(const PluginDescription& description, std::string_view base_uri,
                           std::string_view binary, std::string_view plugins_file) {
    // One instance serves every layout, since only its parameters and the presence of an editor
    // are read.
    InstanceCore core(description);
    const PluginIdentity& identity = description.identity();
    const bool has_ui = core.instance().editor() != nullptr;
    const std::string ui = ui_uri(base_uri);
    const auto [minor, micro] = minor_micro(identity.version);
    const std::string_view cls = class_of(identity);

    std::ostringstream manifest;
    std::ostringstream plugins;
    manifest << kPrefixes;
    plugins << kPrefixes;

    const auto layouts = description.layouts();
    for (std::size_t l = 0; l < layouts.size(); ++l) {
        const AudioLayout& layout = layouts[l];
        const std::string plugin = plugin_uri(base_uri, layout);
        // Computed anew for each layout, because the channel counts shift the audio ports.
        const PortMap map = port_map(core.param_count(), layout);
        manifest << iri(plugin) << "\n    a lv2:Plugin ;\n    lv2:binary " << iri(binary)
                 << " ;\n    rdfs:seeAlso " << iri(plugins_file) << " .\n\n";

        write_groups(plugins, plugin, layout);
        // The first layout carries the product's name alone.
        std::string name(identity.name);
        if (l > 0) name += " (" + std::string(layout.name) + ")";
        plugins << iri(plugin) << "\n    a lv2:Plugin";
        if (!cls.empty()) plugins << " , " << cls;
        plugins << " ;\n"
                << "    doap:name " << literal(name) << " ;\n"
                << "    rdfs:comment " << literal(identity.description) << " ;\n"
                << "    doap:homepage " << iri(identity.url) << " ;\n"
                << "    doap:maintainer [ foaf:name " << literal(identity.vendor)
                << " ; foaf:homepage " << iri(identity.url) << " ] ;\n"
                << "    lv2:minorVersion " << minor << " ;\n"
                << "    lv2:microVersion " << micro << " ;\n"
                << "    lv2:requiredFeature urid:map ;\n"
                << "    lv2:optionalFeature lv2:hardRTCapable ;\n"
                << "    lv2:extensionData state:interface ;\n";
        if (has_ui) plugins << "    ui:ui " << iri(ui) << " ;\n";
        if (map.inputs > 0 && map.inputs <= 2) {
            plugins << "    pg:mainInput " << iri(plugin + "_in") << " ;\n";
        }
        if (map.outputs > 0 && map.outputs <= 2) {
            plugins << "    pg:mainOutput " << iri(plugin + "_out") << " ;\n";
        }
        // The parameter's index is also its port number; Lv2Plugin::connect and port_of count on
        // this.
        for (std::uint32_t i = 0; i < map.params; ++i) {
            write_control_port(plugins, i, *core.param_entry(i).param);
        }
        // An output port: Lv2Plugin::run writes the current latency into it at each block.
        plugins << "    lv2:port [\n"
                << "        a lv2:OutputPort , lv2:ControlPort ;\n"
                << "        lv2:index " << map.latency << " ;\n"
                << "        lv2:symbol \"latency\" ;\n"
                << "        lv2:name \"Latency\" ;\n"
                << "        lv2:designation lv2:latency ;\n"
                << "        lv2:portProperty lv2:reportsLatency , lv2:integer , pprop:notOnGUI ;\n"
                << "        units:unit units:frame\n"
                << "    ] ;\n";
        write_audio_ports(plugins, plugin, layout, map);
    }

    // One UI, described once after the loop, serves the plug-ins of all layouts.
    if (has_ui) {
        manifest << iri(ui) << "\n    a ui:X11UI ;\n    lv2:binary " << iri(binary)
                 << " ;\n    rdfs:seeAlso " << iri(plugins_file) << " .\n";
        // ui:parent and instance-access are required because the UI's instantiate returns null
        // without them. It copes without the optional features: a missing resize, touch or scale
        // is skipped.
        plugins << iri(ui) << "\n"
                << "    a ui:X11UI ;\n"
                << "    lv2:binary " << iri(binary) << " ;\n"
                << "    lv2:requiredFeature ui:parent , ui:idleInterface , " << kInstanceAccess
                << " ;\n"
                << "    lv2:optionalFeature ui:resize , ui:touch , opts:options , urid:map ;\n"
                << "    opts:supportedOption ui:scaleFactor ;\n"
                << "    lv2:extensionData ui:idleInterface , ui:resize .\n";
    }
    return {manifest.str(), plugins.str()};
}

}  // namespace sorn::framework::lv2
