#pragma once
// A parameter setter for the parameter tests: applies each gesture at once,
// as the host wrappers do, and records the order of the calls.

#include <string>
#include <vector>

#include "sorn/framework/params/param.h"

namespace sorn::test {

class GestureRecorder final : public framework::ParamSetter {
public:
    void begin_edit(const framework::Param& p) override { log.push_back("begin " + id(p)); }
    void set_normalized(const framework::Param& p, float normalized) override {
        const_cast<framework::Param&>(p).set_normalized(normalized);
        log.push_back("set normalized " + id(p));
    }
    void set_plain(const framework::Param& p, float plain) override {
        const_cast<framework::Param&>(p).set_plain(plain);
        log.push_back("set " + id(p));
    }
    void end_edit(const framework::Param& p) override { log.push_back("end " + id(p)); }
    std::vector<std::string> log;

private:
    static std::string id(const framework::Param& p) { return std::string(p.id()); }
};

}  // namespace sorn::test
