#include "component.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>

#include "buses.h"
#include "editor_view.h"
#include "handler_setter.h"
#include "param_changes.h"
#include "param_info.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "sorn/framework/core/host_block.h"
#include "sorn/framework/core/instance_core.h"
#include "sorn/framework/log/logger.h"
#include "sorn/framework/state/saved_state.h"
#include "sorn/framework/state/state_stream.h"
#include "stream_adapter.h"
#include "strings.h"
#include "unknown.h"

namespace sorn::framework::vst3 {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// COM-style objects are destroyed by their own release(), never through an
// interface pointer, so the interfaces' missing virtual destructors are moot.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// The two getState/setState pairs, told apart by the interface the host
// calls them through.
class ComponentSide : public IComponent {
public:
    tresult PLUGIN_API setState(IBStream* state) final { return load_component_state(state); }
    tresult PLUGIN_API getState(IBStream* state) final { return save_component_state(state); }

protected:
    virtual tresult load_component_state(IBStream* state) = 0;
    virtual tresult save_component_state(IBStream* state) = 0;
};

class ControllerSide : public IEditController {
public:
    tresult PLUGIN_API setState(IBStream* /*state*/) final { return kResultOk; }
    tresult PLUGIN_API getState(IBStream* /*state*/) final { return kResultOk; }
};

// A bus never carries more channels than a speaker arrangement has bits.
constexpr std::size_t kMaxChannels = 64;

// The processor is built for a sample rate and a block size, which VST3 hosts
// give in setupProcessing: an activation without them cannot be honoured.
constexpr std::string_view kActivateBeforeSetup =
    "Host tried to activate plugin before setting up processing";

class Component final : public ComponentSide,
                        public IAudioProcessor,
                        public ControllerSide,
                        public IProcessContextRequirements {
public:
    explicit Component(const PluginDescription& description)
        : core_(description),
          setter_(core_),
          has_input_(has_input_bus(core_.layouts())),
          has_output_(has_output_bus(core_.layouts())) {}

    // FUnknown
    tresult PLUGIN_API queryInterface(const TUID query_iid, void** obj) override {
        if (obj == nullptr) {
            return kInvalidArgument;
        }
        if (answer<IComponent>(query_iid, FUnknown::iid, this, obj) ||
            answer<IComponent>(query_iid, IPluginBase::iid, this, obj) ||
            answer<IComponent>(query_iid, IComponent::iid, this, obj) ||
            answer<IAudioProcessor>(query_iid, IAudioProcessor::iid, this, obj) ||
            answer<IEditController>(query_iid, IEditController::iid, this, obj) ||
            answer<IProcessContextRequirements>(query_iid, IProcessContextRequirements::iid, this,
                                                obj)) {
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return refs_.add(); }
    uint32 PLUGIN_API release() override {
        const uint32 left = refs_.remove();
        if (left == 0) {
            delete this;
        }
        return left;
    }

    // IPluginBase, for both sides. Hosts may initialize the component and the
    // controller, which here are one object; neither needs the host context.
    tresult PLUGIN_API initialize(FUnknown* /*context*/) override { return kResultOk; }
    tresult PLUGIN_API terminate() override {
        setter_.set_handler(nullptr);
        // A host that ends without deactivating gets a clean stop.
        core_.deactivate();
        core_.flush_deferred_logs();
        return kResultOk;
    }

    // IComponent
    tresult PLUGIN_API getControllerClassId(TUID /*classId*/) override { return kNotImplemented; }
    tresult PLUGIN_API setIoMode(IoMode /*mode*/) override { return kNotImplemented; }

    int32 PLUGIN_API getBusCount(MediaType type, BusDirection dir) override {
        if (type != kAudio) {
            return 0;
        }
        return (dir == kInput ? has_input_ : has_output_) ? 1 : 0;
    }

    tresult PLUGIN_API getBusInfo(MediaType type, BusDirection dir, int32 index,
                                  BusInfo& bus) override {
        if (!audio_bus_exists(type, dir, index)) {
            return kInvalidArgument;
        }
        const AudioLayout& layout = core_.layout();
        bus = BusInfo{};
        bus.mediaType = kAudio;
        bus.direction = dir;
        bus.channelCount =
            static_cast<int32>(dir == kInput ? layout.main_inputs : layout.main_outputs);
        copy_utf16(bus.name, dir == kInput ? layout.input_name : layout.output_name);
        bus.busType = kMain;
        bus.flags = BusInfo::kDefaultActive;
        return kResultOk;
    }

    tresult PLUGIN_API getRoutingInfo(RoutingInfo& /*in*/, RoutingInfo& /*out*/) override {
        return kNotImplemented;
    }

    tresult PLUGIN_API activateBus(MediaType type, BusDirection dir, int32 index,
                                   TBool /*state*/) override {
        // The processor copes with missing channels, so a bus switched off
        // needs nothing more than the host's own bookkeeping.
        return audio_bus_exists(type, dir, index) ? kResultOk : kInvalidArgument;
    }

    tresult PLUGIN_API setActive(TBool state) override {
        if (state == 0) {
            core_.deactivate();
            core_.flush_deferred_logs();
            return kResultOk;
        }
        if (!setup_) {
            core_.flush_deferred_logs();
            log_error(kFrameworkLogTarget, kActivateBeforeSetup);
            return kResultFalse;
        }
        if (core_.is_active()) {
            return kResultOk;  // already active with this setup and layout
        }
        BufferConfig config;
        config.sample_rate = static_cast<float>(setup_->sampleRate);
        // VST3 promises no smallest block: any count up to the maximum.
        config.min_block = 1;
        config.max_block = static_cast<std::uint32_t>(setup_->maxSamplesPerBlock);
        return core_.activate(config) ? kResultOk : kResultFalse;
    }

    // IAudioProcessor
    tresult PLUGIN_API setBusArrangements(SpeakerArrangement* inputs, int32 num_ins,
                                          SpeakerArrangement* outputs, int32 num_outs) override {
        if (num_ins < 0 || num_outs < 0 || (num_ins > 0 && inputs == nullptr) ||
            (num_outs > 0 && outputs == nullptr)) {
            return kInvalidArgument;
        }
        const auto match = match_layout(
            core_.layouts(),
            std::span<const SpeakerArrangement>(inputs, static_cast<std::size_t>(num_ins)),
            std::span<const SpeakerArrangement>(outputs, static_cast<std::size_t>(num_outs)));
        if (!match) {
            return kResultFalse;  // the current layout stays
        }
        // The layout is chosen while inactive; while active only the current
        // one can be confirmed.
        if (*match == core_.layout_index()) {
            return kResultOk;
        }
        return core_.select_layout(*match) ? kResultOk : kResultFalse;
    }

    tresult PLUGIN_API getBusArrangement(BusDirection dir, int32 index,
                                         SpeakerArrangement& arr) override {
        if (!audio_bus_exists(kAudio, dir, index)) {
            return kInvalidArgument;
        }
        const AudioLayout& layout = core_.layout();
        arr = arrangement_for(dir == kInput ? layout.main_inputs : layout.main_outputs);
        return kResultOk;
    }

    tresult PLUGIN_API canProcessSampleSize(int32 size) override {
        return size == kSample32 ? kResultTrue : kResultFalse;
    }
    uint32 PLUGIN_API getLatencySamples() override { return 0; }

    tresult PLUGIN_API setupProcessing(ProcessSetup& setup) override {
        if (setup.symbolicSampleSize != kSample32) {
            return kResultFalse;
        }
        if (!std::isfinite(setup.sampleRate) || setup.sampleRate <= 0.0 ||
            setup.maxSamplesPerBlock <= 0) {
            return kInvalidArgument;
        }
        // Takes effect at the next activation, where the processor is built.
        // Kept over terminate and initialize, which do not undo a setup.
        setup_ = setup;
        return kResultOk;
    }

    // May come on the audio thread: the reset neither waits nor allocates.
    tresult PLUGIN_API setProcessing(TBool state) override {
        if (state == 0) {
            return kResultOk;
        }
        // Refused only when inactive; a reset skipped because the processor
        // is busy right now is the host overlapping its own calls.
        core_.reset();
        return core_.is_active() ? kResultOk : kResultFalse;
    }

    tresult PLUGIN_API process(ProcessData& data) override;

    uint32 PLUGIN_API getTailSamples() override { return kNoTail; }

    // IProcessContextRequirements
    uint32 PLUGIN_API getProcessContextRequirements() override { return 0; }

    // IEditController
    tresult PLUGIN_API setComponentState(IBStream* state) override {
        // The controller's values are the component's, but hosts restoring a
        // project may hand the state only here: load it the same way.
        return load_component_state(state);
    }

    int32 PLUGIN_API getParameterCount() override {
        return static_cast<int32>(core_.param_count());
    }

    tresult PLUGIN_API getParameterInfo(int32 index, ParameterInfo& info) override {
        if (index < 0 || static_cast<std::size_t>(index) >= core_.param_count()) {
            return kInvalidArgument;
        }
        fill_parameter_info(core_, static_cast<std::size_t>(index), info);
        return kResultOk;
    }

    tresult PLUGIN_API getParamStringByValue(ParamID id, ParamValue value,
                                             String128 string) override {
        const Param* param = core_.find_param(id);
        if (param == nullptr || string == nullptr || !std::isfinite(value)) {
            return kInvalidArgument;
        }
        copy_utf16(string, 128, param->normalized_to_text(static_cast<float>(value), false));
        return kResultOk;
    }

    tresult PLUGIN_API getParamValueByString(ParamID id, TChar* string,
                                             ParamValue& value) override {
        const Param* param = core_.find_param(id);
        if (param == nullptr || string == nullptr) {
            return kInvalidArgument;
        }
        // Host texts are zero-terminated; the bound only guards a missing zero.
        constexpr std::size_t kLongest = 4096;
        // In double, so that the value the host then sets stores exactly the
        // plain value the text names.
        const auto plain = param->text_to_plain(utf16_to_utf8(string, kLongest));
        if (!plain) {
            return kResultFalse;
        }
        value = param->plain_to_host_normalized(*plain);
        return kResultOk;
    }

    ParamValue PLUGIN_API normalizedParamToPlain(ParamID id, ParamValue value) override {
        const Param* param = core_.find_param(id);
        return param != nullptr
                   ? static_cast<double>(param->normalized_to_plain(static_cast<float>(value)))
                   : value;
    }

    ParamValue PLUGIN_API plainParamToNormalized(ParamID id, ParamValue plain) override {
        const Param* param = core_.find_param(id);
        return param != nullptr
                   ? static_cast<double>(param->plain_to_normalized(static_cast<float>(plain)))
                   : plain;
    }

    ParamValue PLUGIN_API getParamNormalized(ParamID id) override {
        const Param* param = core_.find_param(id);
        return param != nullptr ? static_cast<double>(param->unmodulated_normalized()) : 0.0;
    }

    tresult PLUGIN_API setParamNormalized(ParamID id, ParamValue value) override {
        Param* param = core_.find_param(id);
        if (param == nullptr || !std::isfinite(value)) {
            return kInvalidArgument;
        }
        param->set_normalized_from_host(value);
        return kResultOk;
    }

    tresult PLUGIN_API setComponentHandler(IComponentHandler* handler) override {
        setter_.set_handler(handler);
        return kResultOk;
    }

    // The one view VST3 names: the editor, when the product has one.
    IPlugView* PLUGIN_API createView(FIDString name) override {
        Editor* editor = core_.instance().editor();
        if (editor == nullptr || name == nullptr || std::strcmp(name, ViewType::kEditor) != 0) {
            return nullptr;
        }
        return create_editor_view(*static_cast<IComponent*>(this), *editor, setter_);
    }

protected:
    tresult load_component_state(IBStream* state) override {
        if (state == nullptr) {
            return kInvalidArgument;
        }
        core_.flush_deferred_logs();
        StreamAdapter stream(*state);
        const std::optional<std::string> json = read_plain_state(stream);
        if (!json) {
            return kResultFalse;
        }
        // A JSON error is not logged, and changes nothing.
        return core_.load_state_json(*json) ? kResultOk : kResultFalse;
    }

    tresult save_component_state(IBStream* state) override {
        if (state == nullptr) {
            return kInvalidArgument;
        }
        core_.flush_deferred_logs();
        StreamAdapter stream(*state);
        // A stream that does not take the whole state is a failed save: the
        // host must not keep a project that cannot be restored.
        return write_plain_state(stream, core_.state_json()) ? kResultOk : kResultFalse;
    }

private:
    ~Component() = default;

    [[nodiscard]] bool audio_bus_exists(MediaType type, BusDirection dir, int32 index) const {
        return type == kAudio && index == 0 && (dir == kInput ? has_input_ : has_output_);
    }

    RefCount refs_;
    InstanceCore core_;
    HandlerSetter setter_;
    const bool has_input_;
    const bool has_output_;
    std::optional<ProcessSetup> setup_;  // main thread
    ChangeCursor changes_;               // audio thread only
};
#pragma GCC diagnostic pop

// Marks each output channel that holds only zeros, so hosts may skip it.
uint64 silent_channels(float* const* channels, std::size_t count, int32 frames) {
    uint64 flags = 0;
    for (std::size_t c = 0; c < count; ++c) {
        const float* samples = channels[c];
        bool silent = true;
        for (int32 i = 0; i < frames && silent; ++i) {
            silent = samples[i] == 0.0f;
        }
        if (silent) {
            flags |= uint64{1} << c;
        }
    }
    return flags;
}

tresult PLUGIN_API Component::process(ProcessData& data) {
    if (data.symbolicSampleSize != kSample32) {
        return kResultFalse;
    }
    const int32 frames = std::max<int32>(data.numSamples, 0);
    changes_.begin(data.inputParameterChanges, core_, frames);
    changes_.apply_until(0);

    AudioBusBuffers* out = data.numOutputs > 0 ? data.outputs : nullptr;
    if (frames == 0 || out == nullptr || out->channelBuffers32 == nullptr) {
        // A parameter flush: the changes apply, no audio moves.
        changes_.apply_rest();
        return kResultOk;
    }
    const AudioBusBuffers* in = data.numInputs > 0 ? data.inputs : nullptr;
    // Only the leading channels the host really gave are processed.
    const HostChannels host{
        in != nullptr ? in->channelBuffers32 : nullptr,
        in != nullptr ? static_cast<std::size_t>(std::max(in->numChannels, 0)) : 0,
        out->channelBuffers32, static_cast<std::size_t>(std::max(out->numChannels, 0))};
    const std::size_t channels = prepare_host_block(
        host, static_cast<std::size_t>(frames), NullOutputChannel::EndsTheChannels, kMaxChannels);

    std::array<float*, kMaxChannels> piece{};
    int32 position = 0;
    while (position < frames) {
        const int32 next = changes_.next_after(position);
        for (std::size_t c = 0; c < channels; ++c) {
            piece[c] = out->channelBuffers32[c] + position;
        }
        AudioBuffer buffer;
        buffer.channels = piece.data();
        buffer.channel_count = channels;
        buffer.frames = static_cast<std::size_t>(next - position);
        core_.process(buffer);
        position = next;
        changes_.apply_until(position);
    }
    changes_.apply_rest();

    out->silenceFlags = silent_channels(out->channelBuffers32, channels, frames);
    return kResultOk;
}

}  // namespace

FUnknown* create_component(const PluginDescription& description) {
    return static_cast<IComponent*>(new Component(description));
}

}  // namespace sorn::framework::vst3
