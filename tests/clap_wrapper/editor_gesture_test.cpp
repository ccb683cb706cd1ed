// Editor gestures reach the host as begin / value / end output events of
// the next flush (or process), and the host is asked for that flush.
#include <array>
#include <atomic>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "clap_plugin.h"
#include "sorn/framework/clap/abi/factory.h"
#include "sorn/framework/clap/entry_points.h"
#include "sorn/framework/params/choice_param.h"
#include "sorn/framework/params/float_param.h"

namespace sorn::framework::clap {
namespace {

// Three choices give the step numbers 0 to 2, so a normalized 1.0 lands on 2, "Saw".
constexpr std::array<std::string_view, 3> kShapes{"Round", "Square", "Saw"};

class TwoParams final : public PluginParams {
public:
    [[nodiscard]] std::span<const ParamEntry> entries() const override { return entries_; }
    [[nodiscard]] std::map<std::string, std::string> save_fields() const override { return {}; }
    void load_fields(const std::map<std::string, std::string>&) override {}

    FloatParam gain{FloatParamOptions("gain", "Gain", 0.0f, FloatRange::linear(0.0f, 24.0f))};
    ChoiceParam shape{"shape", "Shape", kShapes, 0};

private:
    // Declared after gain and shape on purpose: members are initialised in declaration order, and
    // the table is built from those two.
    std::array<ParamEntry, 2> entries_ = entry_table<2>(gain, shape);
};

class PassThrough final : public AudioProcessor {
public:
    bool initialize(const AudioLayout&, const BufferConfig&) override { return true; }
    void reset() override {}
    ProcessStatus process(AudioBuffer&) override { return ProcessStatus::Normal; }
};

// The members are public so that the test can reach the concrete parameters behind the
// PluginInstance interface.
class TwoParamInstance final : public PluginInstance {
public:
    PluginParams& params() override { return params_; }
    AudioProcessor& processor() override { return processor_; }
    TwoParams params_;
    PassThrough processor_;
};

class TwoParamProduct final : public PluginDescription {
public:
    TwoParamProduct() {
        identity_.name = "Two";
        identity_.version = "1.0";
        identity_.clap_id = "test.two";
    }
    [[nodiscard]] const PluginIdentity& identity() const override { return identity_; }
    [[nodiscard]] std::span<const AudioLayout> layouts() const override { return layouts_; }
    [[nodiscard]] std::unique_ptr<PluginInstance> create_instance() const override {
        return std::make_unique<TwoParamInstance>();
    }

private:
    PluginIdentity identity_{};
    std::array<AudioLayout, 1> layouts_{{{"Stereo", 2, 2, "In", "Out"}}};
};

// The product is built on the first call and the same object is returned from then on. The
// function's address is what the entry points receive, in entry_init as well as in
// entry_get_factory.
const PluginDescription& two_params() {
    static const TwoParamProduct product;
    return product;
}

// Counts how often the plugin asks for a flush. The host only counts; the test calls flush itself.
std::atomic<int> flush_requests{0};
void request_flush(const clap_host_t*) {
    ++flush_requests;
}
void rescan(const clap_host_t*, clap_param_rescan_flags) {}
void clear(const clap_host_t*, clap_id, clap_param_clear_flags) {}
const clap_host_params_t kHostParams{&rescan, &clear, &request_flush};

// Offers the params extension alone; a request for another id gets a null pointer.
const void* host_extension(const clap_host_t*, const char* id) {
    return std::strcmp(id, CLAP_EXT_PARAMS) == 0 ? &kHostParams : nullptr;
}
void nothing(const clap_host_t*) {}

// One output event reduced to what the test compares. Gesture events carry no value, so theirs is
// stored as 0.0.
struct Recorded {
    std::uint16_t type;
    clap_id id;
    double value;
};

TEST(EditorGestures, reach_the_host_as_output_events_in_order) {
    ASSERT_TRUE(entry_init(&two_params, ""));
    const auto* factory = static_cast<const clap_plugin_factory_t*>(
        entry_get_factory(&two_params, CLAP_PLUGIN_FACTORY_ID));
    clap_host_t host{CLAP_VERSION, nullptr,         "h",      "v",      "",
                     "1",          &host_extension, &nothing, &nothing, &nothing};
    const clap_plugin_t* plugin = factory->create_plugin(factory, &host, "test.two");
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(plugin->init(plugin));
    ClapPlugin& wrapper = ClapPlugin::from(plugin);
    // The downcast holds because TwoParamProduct creates no other kind of instance.
    auto& params = static_cast<TwoParamInstance&>(wrapper.core().instance()).params_;

    // The shape edit is a full gesture of three calls, the gain edit a bare value without begin or
    // end. Together they make the four events expected below, and at least four flush requests.
    ParamSetter& setter = wrapper.param_setter();
    setter.begin_edit(params.shape);
    setter.set_normalized(params.shape, 1.0f);
    setter.end_edit(params.shape);
    setter.set_normalized(params.gain, 0.25f);
    EXPECT_EQ(params.shape.unmodulated_plain(), 2.0f) << "the value is stored at once";
    EXPECT_GE(flush_requests.load(), 4);

    std::vector<Recorded> recorded;
    // CLAP takes a plain function pointer here, so the lambda captures nothing and finds the
    // vector through the list's ctx.
    clap_output_events_t out{
        &recorded, [](const clap_output_events_t* list, const clap_event_header_t* e) {
            auto& into = *static_cast<std::vector<Recorded>*>(list->ctx);
            // Whatever is not a value event is read as a gesture, which fits only as long as the
            // plugin sends just these two kinds.
            if (e->type == CLAP_EVENT_PARAM_VALUE) {
                const auto* v = reinterpret_cast<const clap_event_param_value_t*>(e);
                into.push_back({e->type, v->param_id, v->value});
            } else {
                const auto* g = reinterpret_cast<const clap_event_param_gesture_t*>(e);
                into.push_back({e->type, g->param_id, 0.0});
            }
            return true;
        }};
    const auto* ext =
        static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
    // No input list is passed: this flush serves only to collect output events.
    ext->flush(plugin, nullptr, &out);

    ASSERT_EQ(recorded.size(), 4u);
    EXPECT_EQ(recorded[0].type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(recorded[0].id, param_hash("shape"));
    EXPECT_EQ(recorded[1].type, CLAP_EVENT_PARAM_VALUE);
    EXPECT_EQ(recorded[1].value, 2.0) << "a CLAP value: the step number";
    EXPECT_EQ(recorded[2].type, CLAP_EVENT_PARAM_GESTURE_END);
    EXPECT_EQ(recorded[3].id, param_hash("gain"));
    // The gain goes out as the normalized 0.25, not as the plain 6.0 that a linear range of 0 to
    // 24 would give, whereas the stepped shape goes out as its step number.
    EXPECT_EQ(recorded[3].value, 0.25);

    recorded.clear();
    ext->flush(plugin, nullptr, &out);
    EXPECT_TRUE(recorded.empty()) << "each gesture goes out once";
    // The plugin is destroyed while the host struct it was given is still in scope.
    plugin->destroy(plugin);
}

}  // namespace
}  // namespace sorn::framework::clap
