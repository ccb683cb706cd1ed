// The render engine on the plug-in's own parameter set and processor, the
// objects a host drives.
#include <string>

#include "engine.h"
#include "sorn/plugin/params/chain_settings_builder.h"
#include "sorn/plugin/params/parameter_set.h"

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

std::string accepts_text(std::string_view id, const Param& p) {
    switch (p.kind()) {
        case ParamKind::Choice:
            return "one of " + quoted_list(p, ", ", true) + ", written exactly (letter case counts)";
        case ParamKind::Bool:
            return "\"on\" or \"true\" for on, anything else for off";
        case ParamKind::Float: break;
    }
    if (id == "cutoff1" || id == "cutoff2") {
        return "a frequency from " + range_text(p) +
               ": hertz (\"150\"), kilohertz (\"2 kHz\") or a note (\"A4\", \"A4, +1200 cents\")";
    }
    std::string text = "a number from " + p.normalized_to_text(0.0f, false) + " to " +
                       p.normalized_to_text(1.0f, false);
    if (!p.unit().empty()) {
        text += ", with or without the unit \"" + std::string(p.unit()) + "\" (its space included)";
    }
    return text;
}

class PluginEngine final : public RenderEngine {
public:
    PluginEngine() : params_(std::make_shared<plugin::ParameterSet>()) {}

    std::vector<ParamInfo> parameters() const override {
        std::vector<ParamInfo> list;
        for (const framework::ParamEntry& e : params_->entries()) {
            const Param& p = *e.param;
            ParamInfo info;
            info.id = std::string(e.id);
            info.name = std::string(p.name());
            info.kind = p.kind() == ParamKind::Float ? "float" : p.kind() == ParamKind::Bool ? "boolean" : "choice";
            info.range = range_text(p);
            info.default_text = p.plain_to_text(p.default_plain(), true);
            info.current_text = p.text(true);
            info.accepts = accepts_text(e.id, p);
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

    std::string save_state() const override { return "{}"; }
    std::optional<std::string> load_state(std::string_view) override { return "not connected yet"; }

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
        const double gain = params_->out_follow.plain() > 0.5f
                                ? plugin::db_to_gain(-static_cast<double>(params_->buffer.plain()))
                                : plugin::db_to_gain(static_cast<double>(params_->output.plain()));
        return (s.threshold + s.width) * gain;
    }

    void activate(double, std::size_t, std::size_t) override {}
    void process(float* const*, std::size_t) override {}
    void drain_meters(MeterTotals&) override {}

private:
    std::shared_ptr<plugin::ParameterSet> params_;
};

}  // namespace

std::unique_ptr<RenderEngine> make_engine() { return std::make_unique<PluginEngine>(); }

}  // namespace sorn::render
