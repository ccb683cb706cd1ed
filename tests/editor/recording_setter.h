#pragma once
// A host's side of the editor's gestures, for tests: records each call and
// applies the value to the parameter, as a host would.

#include <vector>

#include "sorn/framework/params/param.h"
#include "sorn/plugin/params/parameter_set.h"

namespace sorn::test {

// A host's side of the gestures: records each call and applies the value.
class RecordingSetter final : public framework::ParamSetter {
public:
    enum class Kind { begin, set, end };
    struct Call {
        Kind kind;
        const framework::Param* param;
        float value;
        friend bool operator==(const Call&, const Call&) = default;
    };

    explicit RecordingSetter(plugin::ParameterSet& params) : params_(params) {}
    void begin_edit(const framework::Param& p) override {
        calls.push_back({Kind::begin, &p, 0.0f});
    }
    void set_normalized(const framework::Param& p, float v) override;
    // Recorded as a set of the normalized form; the plain value is stored.
    void set_plain(const framework::Param& p, float plain) override;
    void end_edit(const framework::Param& p) override { calls.push_back({Kind::end, &p, 0.0f}); }

    std::vector<Call> calls;

private:
    plugin::ParameterSet& params_;
};

}  // namespace sorn::test
