// The render engine on a real Sorn instance, built from the plug-in's own
// description and driven through the framework's instance core: the
// parameter set, processor, lifecycle and saved state a host drives.
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "engine.h"
#include "sorn/framework/core/instance_core.h"
#include "sorn/framework/state/saved_state.h"
#include "sorn/plugin/instance/identity.h"
#include "sorn/plugin/instance/sorn_instance.h"
#include "sorn/plugin/meters/meter_frame.h"
#include "sorn/plugin/meters/meter_producer.h"
#include "sorn/plugin/params/chain_settings_builder.h"
#include "sorn/plugin/params/parameter_set.h"
#include "sorn/plugin/processor/processor.h"

namespace sorn::render {

namespace {

using framework::Param;
using framework::ParamKind;

std::string quoted_list(const Param& p, std::string_view separator, bool quotes) {
    std::string out;
    for (std::uint32_t i = 0; i <= p.step_count(); ++i) {
        if (i > 0) {
            out += separator;
        }
        const std::string text = p.plain_to_text(static_cast<float>(i), false);
        out += quotes ? "\"" + text + "\"" : text;
    }
    return out;
}

std::string range_text(const Param& p) {
    if (p.kind() != ParamKind::Float) {
        return quoted_list(p, " | ", false);
    }
    return p.normalized_to_text(0.0f, true) + " to " + p.normalized_to_text(1.0f, true);
}

std::string accepts_text(const Param& p) {
    switch (p.kind()) {
        case ParamKind::Choice:
            return "one of " + quoted_list(p, ", ", true) +
                   ", written exactly (letter case counts)";
        case ParamKind::Bool: return "\"on\" or \"true\" for on, anything else for off";
        case ParamKind::Float: break;
    }
    if (const framework::InputHint hint = p.input_hint(); !hint.empty()) {
        return std::string(hint.what) + " from " + range_text(p) + ": " + std::string(hint.forms);
    }
    std::string text = "a number from " + p.normalized_to_text(0.0f, false) + " to " +
                       p.normalized_to_text(1.0f, false);
    if (!p.unit().empty()) {
        text += ", with or without the unit \"" + std::string(p.unit()) + "\" (its space included)";
    }
    return text;
}

double to_db(double linear) {
    return 20.0 * std::log10(linear);
}

// Sorn without its editor: the tool never opens a window.
const framework::PluginDescription& description() {
    static const std::unique_ptr<framework::PluginDescription> headless =
        plugin::make_sorn_description(nullptr);
    return *headless;
}

// The report's view of one meter frame: the envelope's reduction is its gain
// minimum in dB; the stage's is how far the chain's output peak lies under
// the peak that entered the final stage (nothing while that peak is tiny).
// A frame whose input held an infinity is left out: its reductions are the
// infinity's, not the limiter's work on the finite samples.
void fold(const plugin::MeterFrame& f, MeterTotals& totals) {
    ++totals.frames;
    if (!std::isfinite(f.input_min) || !std::isfinite(f.input_max)) {
        return;
    }
    const double gain = static_cast<double>(f.gain_min);
    if (gain > 0.0 && gain < 1.0) {
        totals.envelope_reduction_db = std::max(totals.envelope_reduction_db, -to_db(gain));
    }
    const double stage_in = static_cast<double>(f.stage_peak);
    if (stage_in > 1e-6) {
        const double out =
            std::max(static_cast<double>(f.output_max), -static_cast<double>(f.output_min));
        const double s = to_db(std::max(stage_in, 1e-12)) - to_db(std::max(out, 1e-12));
        if (std::isfinite(s)) {
            totals.stage_reduction_db = std::max(totals.stage_reduction_db, std::max(s, 0.0));
        }
    }
}

void merge(const MeterTotals& from, MeterTotals& into) {
    into.frames += from.frames;
    into.envelope_reduction_db = std::max(into.envelope_reduction_db, from.envelope_reduction_db);
    into.stage_reduction_db = std::max(into.stage_reduction_db, from.stage_reduction_db);
}

class PluginEngine final : public RenderEngine {
public:
    PluginEngine() : PluginEngine(std::make_unique<plugin::SornInstance>(nullptr)) {}

    std::vector<ParamInfo> parameters() const override {
        std::vector<ParamInfo> list;
        for (const framework::ParamEntry& e : params_->entries()) {
            const Param& p = *e.param;
            ParamInfo info;
            info.id = std::string(e.id);
            info.name = std::string(p.name());
            info.kind = p.kind() == ParamKind::Float  ? "float"
                        : p.kind() == ParamKind::Bool ? "boolean"
                                                      : "choice";
            info.range = range_text(p);
            info.default_text = p.plain_to_text(p.default_plain(), true);
            info.current_text = p.text(true);
            info.accepts = accepts_text(p);
            list.push_back(std::move(info));
        }
        return list;
    }

    SetResult set_text(std::string_view id, std::string_view text) override {
        Param* p = params_->find(id);
        if (p == nullptr) {
            return SetResult::UnknownId;
        }
        return p->set_text(text) ? SetResult::Accepted : SetResult::Refused;
    }

    std::string save_state() const override { return core_->state_json(); }

    std::optional<std::string> load_state(std::string_view json,
                                          std::vector<std::string>& skipped) override {
        const auto state = framework::decode(json);
        if (!state) {
            return "it is not a saved state of Sorn (malformed JSON, or \"params\" or \"fields\" "
                   "missing)";
        }
        core_->apply_state(*state, &skipped);
        // The decoder drops members that are not a well-formed value of any
        // kind; the raw text still names them.
        const auto raw = nlohmann::json::parse(json, nullptr, false);
        if (raw.is_object() && raw.contains("params") && raw["params"].is_object()) {
            for (const auto& member : raw["params"].items()) {
                if (state->params.count(member.key()) == 0) {
                    skipped.push_back(member.key());
                }
            }
        }
        std::sort(skipped.begin(), skipped.end());
        skipped.erase(std::unique(skipped.begin(), skipped.end()), skipped.end());
        return std::nullopt;
    }

    std::unique_ptr<RenderEngine> clone() const override {
        auto copy = std::make_unique<PluginEngine>();
        const auto from = params_->entries();
        const auto to = copy->params_->entries();
        for (std::size_t i = 0; i < from.size(); ++i) {
            // Plain values are what a state carries; copying them is exact.
            to[i].param->set_plain(from[i].param->unmodulated_plain());
        }
        return copy;
    }

    double output_ceiling() const override {
        const dsp::ChainSettings s = plugin::chain_settings(*params_);
        return (s.threshold + s.width) * target_output_gain();
    }

    DriveRange drive_range() const override {
        const framework::FloatRange& r = params_->drive.range();
        return DriveRange{static_cast<double>(r.min), static_cast<double>(r.max)};
    }

    double drive_db() const override { return static_cast<double>(params_->drive.plain()); }

    void set_drive_db(double db) override { params_->drive.set_plain(static_cast<float>(db)); }

    GainRange output_range() const override {
        const framework::FloatRange& r = params_->output.range();
        return GainRange{static_cast<double>(r.min), static_cast<double>(r.max)};
    }

    double output_gain_db() const override {
        return follows_buffer() ? -static_cast<double>(params_->buffer.plain())
                                : static_cast<double>(params_->output.plain());
    }

    bool follows_buffer() const override { return params_->out_follow.plain() > 0.5f; }

    void set_output_db(double db) override {
        params_->out_follow.set_plain(0.0f);
        params_->output.set_plain(static_cast<float>(db));
    }

    std::size_t activate(double sample_rate, std::size_t channels, std::size_t max_block,
                         bool from_activation) override {
        core_->deactivate();
        const auto layouts = core_->layouts();
        std::size_t index = layouts.size();
        for (std::size_t i = 0; i < layouts.size(); ++i) {
            if (layouts[i].main_inputs == channels && layouts[i].main_outputs == channels) {
                index = i;
                break;
            }
        }
        if (index == layouts.size() || !core_->select_layout(index)) {
            throw std::runtime_error("Sorn has no layout for " + std::to_string(channels) +
                                     " channels");
        }
        channels_ = channels;
        // The ring holds 4096 frames of D samples each; a block longer than
        // half of that is handed over in pieces, with the ring drained between
        // them, so that no frame is dropped. The parameters do not move
        // during a render, so the pieces give the same samples as one block.
        const std::size_t decimation = plugin::MeterProducer::decimation_for(sample_rate);
        piece_ = std::max<std::size_t>(1, std::min(max_block, 2048 * decimation));
        framework::BufferConfig config;
        config.sample_rate = static_cast<float>(sample_rate);
        config.min_block = 1;
        config.max_block = static_cast<std::uint32_t>(max_block);
        if (!core_->activate(config)) {
            throw std::runtime_error("Sorn refused to activate at " + std::to_string(sample_rate) +
                                     " Hz");
        }
        core_->reset();  // processing starts, as hosts announce it
        params_->editor_size()->set_open(false);
        const std::size_t silence = from_activation ? 0 : settle(sample_rate, max_block);
        // Frames are published only while an editor is open: the report is
        // read from them as the editor would, from the first sample that
        // counts.
        drain(discarded_);
        params_->editor_size()->set_open(true);
        pending_ = MeterTotals{};
        return silence;
    }

    PassGains pass_gains() const override {
        // Bypassed at rest, the input itself comes out; listening to what
        // the limiter removed, nothing does where it removed nothing.
        if (params_->bypass.value()) {
            return PassGains{1.0, 1.0};
        }
        const double drive = params_->listen_value() == plugin::ListenSource::Removed
                                 ? 0.0
                                 : plugin::db_to_gain(static_cast<double>(params_->drive.plain()));
        return PassGains{drive, processor_->output_gain()};
    }

    void process(float* const* channels, std::size_t frames) override {
        for (std::size_t at = 0; at < frames; at += piece_) {
            float* slices[2] = {channels[0] + at, channels_ > 1 ? channels[1] + at : nullptr};
            framework::AudioBuffer buffer;
            buffer.channels = slices;
            buffer.channel_count = channels_;
            buffer.frames = std::min(piece_, frames - at);
            core_->process(buffer);
            if (buffer.frames == piece_ && at + piece_ < frames) {
                drain(pending_);
            }
        }
    }

    void drain_meters(MeterTotals& totals) override {
        merge(pending_, totals);
        pending_ = MeterTotals{};
        drain(totals);
    }

private:
    explicit PluginEngine(std::unique_ptr<plugin::SornInstance> instance)
        : params_(&instance->parameter_set()),
          processor_(&instance->sorn_processor()),
          core_(std::make_unique<framework::InstanceCore>(description(), std::move(instance))) {}

    // The output gain the settings ask for, as the processor computes it.
    double target_output_gain() const {
        return params_->out_follow.plain() > 0.5f
                   ? plugin::db_to_gain(-static_cast<double>(params_->buffer.plain()))
                   : plugin::db_to_gain(static_cast<double>(params_->output.plain()));
    }

    bool settled() const {
        const double bypass_end = params_->bypass.value() ? 1.0 : 0.0;
        return processor_->ramp_position() >= 1.0 && params_->drive.smoother_settled() &&
               processor_->bypass_mix() == bypass_end &&
               processor_->output_gain() == target_output_gain();
    }

    // Silence, a host block at a time, until nothing moves any more: the
    // fade-in over and every glide landed on its target. At most a second,
    // should anything never come to rest.
    std::size_t settle(double sample_rate, std::size_t block) {
        const auto limit = static_cast<std::size_t>(std::ceil(sample_rate));
        std::vector<std::vector<float>> silence(channels_, std::vector<float>(block, 0.0f));
        std::size_t done = 0;
        while (!settled() && done < limit) {
            float* slices[2] = {silence[0].data(), channels_ > 1 ? silence[1].data() : nullptr};
            for (std::size_t c = 0; c < channels_; ++c) {
                std::fill(silence[c].begin(), silence[c].end(), 0.0f);
            }
            framework::AudioBuffer buffer;
            buffer.channels = slices;
            buffer.channel_count = channels_;
            buffer.frames = block;
            core_->process(buffer);
            done += block;
        }
        return done;
    }

    void drain(MeterTotals& totals) {
        auto reader = processor_->exchange()->try_lock_reader();
        if (!reader) {
            return;  // nobody else reads this ring; the frames would wait anyway
        }
        plugin::MeterFrame frame;
        while (reader.pop(frame)) {
            fold(frame, totals);
        }
    }

    plugin::ParameterSet* params_;
    plugin::Processor* processor_;
    std::unique_ptr<framework::InstanceCore> core_;
    std::size_t channels_ = 2;
    std::size_t piece_ = 512;
    MeterTotals pending_;
    MeterTotals discarded_;
};

}  // namespace

std::unique_ptr<RenderEngine> make_engine() {
    return std::make_unique<PluginEngine>();
}

}  // namespace sorn::render
