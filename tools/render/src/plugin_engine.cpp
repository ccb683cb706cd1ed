// TEMPORARY: a pass-through until the plug-in's parameter set and processor
// are on main; replaced by the real instance then.
#include "engine.h"

namespace sorn::render {

namespace {

class PassThrough final : public RenderEngine {
public:
    std::vector<ParamInfo> parameters() const override { return {}; }
    SetResult set_text(std::string_view, std::string_view) override { return SetResult::UnknownId; }
    std::string save_state() const override { return "{}"; }
    std::optional<std::string> load_state(std::string_view) override { return "not connected yet"; }
    std::unique_ptr<RenderEngine> clone() const override { return std::make_unique<PassThrough>(); }
    double output_ceiling() const override { return 1.0; }
    void activate(double, std::size_t, std::size_t) override {}
    void process(float* const*, std::size_t) override {}
    void drain_meters(MeterTotals&) override {}
};

}  // namespace

std::unique_ptr<RenderEngine> make_engine() { return std::make_unique<PassThrough>(); }

}  // namespace sorn::render
