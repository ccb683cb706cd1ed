// What a validator would check in Sorn.lv2, read through lilv as a host
// reads it, against Sorn's own parameter declarations: every port's index,
// symbol, name, designation, range, default, properties, unit and scale
// points; the features and extension data of both plug-ins and of the UI.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/port-groups/port-groups.h>
#include <lv2/port-props/port-props.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/units/units.h>
#include <lv2/urid/urid.h>

#include "lv2_host.h"
#include "sorn/plugin/params/parameter_set.h"

namespace sorn::test::lv2_host {
namespace {

using framework::ParamKind;

// The unit each float parameter is measured in; the others have none.
const std::map<std::string, std::string> kUnits{
    {"drive", LV2_UNITS__db},   {"threshold", LV2_UNITS__db}, {"buffer", LV2_UNITS__db},
    {"output", LV2_UNITS__db},  {"step", LV2_UNITS__db},      {"asymmetry", LV2_UNITS__pc},
    {"attack", LV2_UNITS__ms},  {"release", LV2_UNITS__ms},   {"hold", LV2_UNITS__ms},
    {"cutoff1", LV2_UNITS__hz}, {"cutoff2", LV2_UNITS__hz},
};

// Turns a lilv node collection into a set of strings and takes ownership of it, so callers pass a
// freshly returned collection and never touch it again. A null collection, which lilv gives when
// nothing matches, runs the loop zero times and yields an empty set. Order and repeats are lost,
// so the comparisons in the tests look at which values exist, not how often.
std::set<std::string> as_set(LilvNodes* nodes) {
    std::set<std::string> out;
    LILV_FOREACH(nodes, i, nodes) {
        out.insert(lilv_node_as_string(lilv_nodes_get(nodes, i)));
    }
    // Freeing comes last because the node strings belong to the collection; the set holds its own
    // copies by then.
    lilv_nodes_free(nodes);
    return out;
}

// Every value the Turtle gives the port for one predicate. The predicate's node comes from the
// shared World, which frees it, so only the result collection is freed in as_set.
std::set<std::string> port_values(const LilvPlugin* p, const LilvPort* port,
                                  const std::string& predicate) {
    return as_set(lilv_port_get_value(p, port, World::get().uri(predicate)));
}

std::set<std::string> properties(const LilvPlugin* p, const LilvPort* port) {
    return as_set(lilv_port_get_properties(p, port));
}

// The members stand in the order lilv_port_get_range fills them, default first, and range_of's
// braces rely on that order.
struct Range {
    float def, min, max;
};

// lilv leaves a null pointer for a bound the Turtle does not state. It is read as -999, so a
// missing bound shows up as a failed comparison with that number instead of a null node being
// read.
Range range_of(const LilvPlugin* p, const LilvPort* port) {
    LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
    lilv_port_get_range(p, port, &def, &min, &max);
    const Range r{def ? lilv_node_as_float(def) : -999.0f, min ? lilv_node_as_float(min) : -999.0f,
                  max ? lilv_node_as_float(max) : -999.0f};
    // The three nodes are the caller's to free, and lilv_node_free accepts null for an absent one.
    lilv_node_free(def);
    lilv_node_free(min);
    lilv_node_free(max);
    return r;
}

// The parameter is a plug-in URI, so each test below runs once for every URI in the instantiation
// at the end.
class Lv2Turtle : public ::testing::TestWithParam<std::string> {};

// Walks the parameters in declaration order and takes the port of the same index, so parameter i
// must be port i. Reordering the parameters without the Turtle fails here at the first symbol that
// differs.
TEST_P(Lv2Turtle, every_control_port_matches_its_parameter) {
    const LilvPlugin* p = World::get().plugin(GetParam());
    ASSERT_NE(p, nullptr) << "lilv did not discover " << GetParam();
    const plugin::ParameterSet params;
    const auto entries = params.entries();
    World& w = World::get();
    for (std::uint32_t i = 0; i < entries.size(); ++i) {
        const framework::Param& param = *entries[i].param;
        SCOPED_TRACE(std::string(param.id()));
        const LilvPort* port = lilv_plugin_get_port_by_index(p, i);
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(lilv_node_as_string(lilv_port_get_symbol(p, port)), param.id());
        EXPECT_TRUE(lilv_port_is_a(p, port, w.uri(LV2_CORE__ControlPort)));
        EXPECT_TRUE(lilv_port_is_a(p, port, w.uri(LV2_CORE__InputPort)));
        // The name is a new node that must be freed, unlike the symbol above, which belongs to the
        // port.
        LilvNode* name = lilv_port_get_name(p, port);
        // The bypass parameter is published with its meaning turned round, so it is expected under
        // another name, while its symbol stays the parameter's id.
        const bool enable = param.flags().bypass;
        EXPECT_EQ(lilv_node_as_string(name), enable ? "Enabled" : std::string(param.name()));
        lilv_node_free(name);

        const Range r = range_of(p, port);
        const auto props = properties(p, port);
        const auto units = port_values(p, port, LV2_UNITS__unit);
        const auto designation = port_values(p, port, LV2_CORE__designation);
        LilvScalePoints* points = lilv_port_get_scale_points(p, port);
        // Keyed by whole number, so that the labels can be compared with a choice's step numbers.
        // With no scale points the map stays empty, which is what a float port must show.
        std::map<int, std::string> labels;
        LILV_FOREACH(scale_points, s, points) {
            const LilvScalePoint* sp = lilv_scale_points_get(points, s);
            labels[static_cast<int>(lilv_node_as_float(lilv_scale_point_get_value(sp)))] =
                lilv_node_as_string(lilv_scale_point_get_label(sp));
        }
        lilv_scale_points_free(points);

        switch (param.kind()) {
            case ParamKind::Float: {
                // These are exact float comparisons: the decimals in the Turtle need enough digits
                // to read back as the very values the parameter computes at the two ends of its
                // normalized range.
                EXPECT_EQ(r.min, param.normalized_to_plain(0.0f));
                EXPECT_EQ(r.max, param.normalized_to_plain(1.0f));
                EXPECT_EQ(r.def, param.default_plain());
                EXPECT_TRUE(props.empty());
                EXPECT_TRUE(labels.empty());
                // A float parameter missing from kUnits must have no unit in the Turtle, so a new
                // one with a unit needs an entry in both places.
                const auto unit = kUnits.find(std::string(param.id()));
                if (unit == kUnits.end()) {
                    EXPECT_TRUE(units.empty());
                } else {
                    EXPECT_EQ(units, std::set<std::string>{unit->second});
                }
                EXPECT_TRUE(designation.empty());
                break;
            }
            // For a bypass whose own default is 0, the port default must be 1 - 0 = 1; any other
            // switch keeps its default unchanged. Only the bypass may carry a designation.
            case ParamKind::Bool:
                EXPECT_EQ(r.min, 0.0f);
                EXPECT_EQ(r.max, 1.0f);
                // The bypass switch is the host's "enabled" control: 1 plays.
                EXPECT_EQ(r.def, enable ? 1.0f - param.default_plain() : param.default_plain());
                EXPECT_EQ(props, std::set<std::string>{LV2_CORE__toggled});
                EXPECT_EQ(designation, enable ? std::set<std::string>{LV2_CORE__enabled}
                                              : std::set<std::string>{});
                EXPECT_TRUE(units.empty());
                break;
            case ParamKind::Choice: {
                EXPECT_EQ(r.min, 0.0f);
                // step_count is the highest value, not the number of choices: with a count of 3
                // the port runs from 0 to 3 and needs four labels, hence the inclusive loop below.
                EXPECT_EQ(r.max, static_cast<float>(param.step_count()));
                EXPECT_EQ(r.def, param.default_plain());
                EXPECT_EQ(props, (std::set<std::string>{LV2_CORE__integer, LV2_CORE__enumeration}));
                std::map<int, std::string> texts;
                for (std::uint32_t v = 0; v <= param.step_count(); ++v) {
                    texts[static_cast<int>(v)] = param.plain_to_text(static_cast<float>(v), false);
                }
                // Whole maps are compared, so a missing, extra or differently worded label fails.
                EXPECT_EQ(labels, texts);
                EXPECT_TRUE(units.empty());
                break;
            }
        }
    }
}

// Checks the ports after the parameters: latency at index kCount, then the inputs, then the
// outputs. In stereo, in_l is kCount + 1 and out_r is kCount + 4, which makes kCount + 5 ports;
// mono has kCount + 3.
TEST_P(Lv2Turtle, latency_and_audio_ports_follow_the_controls) {
    const LilvPlugin* p = World::get().plugin(GetParam());
    ASSERT_NE(p, nullptr);
    World& w = World::get();
    const std::uint32_t params = plugin::ParameterSet::kCount;
    const bool mono = GetParam() == kMono;
    const std::vector<std::string> symbols =
        mono ? std::vector<std::string>{"in", "out"}
             : std::vector<std::string>{"in_l", "in_r", "out_l", "out_r"};
    // Fatal on a mismatch, because the lookups below use these indices without checking for null.
    ASSERT_EQ(lilv_plugin_get_num_ports(p), params + 1 + symbols.size());

    const LilvPort* latency = lilv_plugin_get_port_by_index(p, params);
    EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(p, latency)), "latency");
    EXPECT_TRUE(lilv_port_is_a(p, latency, w.uri(LV2_CORE__OutputPort)));
    EXPECT_TRUE(lilv_port_is_a(p, latency, w.uri(LV2_CORE__ControlPort)));
    // Asks only that the property is present, so the latency port may have further ones.
    EXPECT_TRUE(properties(p, latency).count(LV2_CORE__reportsLatency));
    EXPECT_EQ(port_values(p, latency, LV2_CORE__designation),
              std::set<std::string>{LV2_CORE__latency});
    // lilv's own search for the latency port must arrive at the same index.
    EXPECT_EQ(lilv_plugin_get_latency_port_index(p), params);

    // Runs parallel to symbols, entry by entry; a mono plug-in has the centre channel on both
    // sides.
    const std::vector<std::string> designations =
        mono ? std::vector<std::string>{LV2_PORT_GROUPS__center, LV2_PORT_GROUPS__center}
             : std::vector<std::string>{LV2_PORT_GROUPS__left, LV2_PORT_GROUPS__right,
                                        LV2_PORT_GROUPS__left, LV2_PORT_GROUPS__right};
    for (std::size_t a = 0; a < symbols.size(); ++a) {
        SCOPED_TRACE(symbols[a]);
        const LilvPort* port =
            lilv_plugin_get_port_by_index(p, params + 1 + static_cast<std::uint32_t>(a));
        EXPECT_EQ(lilv_node_as_string(lilv_port_get_symbol(p, port)), symbols[a]);
        EXPECT_TRUE(lilv_port_is_a(p, port, w.uri(LV2_CORE__AudioPort)));
        // The direction is read from the symbol's prefix and decides both the port class and the
        // group expected below.
        const bool input = symbols[a].starts_with("in");
        EXPECT_TRUE(
            lilv_port_is_a(p, port, w.uri(input ? LV2_CORE__InputPort : LV2_CORE__OutputPort)));
        EXPECT_EQ(port_values(p, port, LV2_CORE__designation),
                  std::set<std::string>{designations[a]});
        // The group URI is the plug-in's URI with a suffix, such as #stereo_in for in_l and in_r,
        // which keeps the two left channels apart.
        EXPECT_EQ(port_values(p, port, LV2_PORT_GROUPS__group),
                  std::set<std::string>{GetParam() + (input ? "_in" : "_out")});
    }
}

// Features and extension data are compared as exact sets, so anything added to the Turtle has to
// be added here too.
TEST_P(Lv2Turtle, features_extension_data_and_the_ui) {
    const LilvPlugin* p = World::get().plugin(GetParam());
    ASSERT_NE(p, nullptr);
    World& w = World::get();
    LilvNode* name = lilv_plugin_get_name(p);
    EXPECT_STREQ(lilv_node_as_string(name), GetParam() == kMono ? "Sorn (Mono)" : "Sorn");
    lilv_node_free(name);
    EXPECT_STREQ(lilv_node_as_uri(lilv_plugin_class_get_uri(lilv_plugin_get_class(p))),
                 LV2_CORE__LimiterPlugin);
    EXPECT_EQ(as_set(lilv_plugin_get_required_features(p)), std::set<std::string>{LV2_URID__map});
    EXPECT_EQ(as_set(lilv_plugin_get_optional_features(p)),
              std::set<std::string>{LV2_CORE__hardRTCapable});
    EXPECT_EQ(as_set(lilv_plugin_get_extension_data(p)),
              std::set<std::string>{LV2_STATE__interface});
    // The binary answers with what the Turtle says.
    Instance sorn(GetParam(), 48000.0);
    EXPECT_NE(lilv_instance_get_extension_data(sorn.get(), LV2_STATE__interface), nullptr);
    // The idle interface belongs to the UI, which lists it as its extension data below, so the
    // plug-in itself must answer null.
    EXPECT_EQ(lilv_instance_get_extension_data(sorn.get(), LV2_UI__idleInterface), nullptr);

    LilvUIs* uis = lilv_plugin_get_uis(p);
    // Fatal, since the next line takes the first UI and needs one to exist.
    ASSERT_EQ(lilv_uis_size(uis), 1u);
    const LilvUI* ui = lilv_uis_get(uis, lilv_uis_begin(uis));
    EXPECT_STREQ(lilv_node_as_uri(lilv_ui_get_uri(ui)), kUi.c_str());
    EXPECT_TRUE(lilv_ui_is_a(ui, w.uri(LV2_UI__X11UI)));
    // The directory depends on where the bundle was found, so only the file name is fixed.
    EXPECT_TRUE(std::string(lilv_node_as_uri(lilv_ui_get_binary_uri(ui))).ends_with("/Sorn.so"));
    const LilvNode* ui_uri = lilv_ui_get_uri(ui);
    // lilv has no call for a UI's features, so the world is queried directly; the null object
    // matches any value.
    EXPECT_EQ(
        as_set(lilv_world_find_nodes(w.world, ui_uri, w.uri(LV2_CORE__requiredFeature), nullptr)),
        (std::set<std::string>{LV2_UI__parent, LV2_UI__idleInterface, LV2_INSTANCE_ACCESS_URI}));
    EXPECT_EQ(
        as_set(lilv_world_find_nodes(w.world, ui_uri, w.uri(LV2_CORE__optionalFeature), nullptr)),
        (std::set<std::string>{LV2_UI__resize, LV2_UI__touch, LV2_OPTIONS__options,
                               LV2_URID__map}));
    EXPECT_EQ(as_set(lilv_world_find_nodes(w.world, ui_uri, w.uri(LV2_OPTIONS__supportedOption),
                                           nullptr)),
              std::set<std::string>{LV2_UI__scaleFactor});
    EXPECT_EQ(
        as_set(lilv_world_find_nodes(w.world, ui_uri, w.uri(LV2_CORE__extensionData), nullptr)),
        (std::set<std::string>{LV2_UI__idleInterface, LV2_UI__resize}));
    // ui and ui_uri point into this collection, so it is freed only after their last use.
    lilv_uis_free(uis);
}

// GoogleTest allows only letters, digits and underscores in a test name, so the URIs are replaced
// by short, distinct names.
INSTANTIATE_TEST_SUITE_P(BothPlugins, Lv2Turtle, ::testing::Values(kStereo, kMono),
                         [](const auto& p) { return p.param == kStereo ? "Stereo" : "Mono"; });

}  // namespace
}  // namespace sorn::test::lv2_host
