#pragma once
// The host gestures the editor holds open from one frame to the next. A knob's
// drag begins one and ends it when the pointer lets go; should the knob stop
// being drawn first (the stage card swapped its row under the drag, the window
// closed), nothing would end it and the host would keep the parameter in an
// edit for good. The ledger sees every begin and end through the setter it
// lends a frame, and ends what an item left behind. GUI thread, under the
// editor's mutex.

#include <array>
#include <cstddef>
#include <cstdint>

#include "sorn/framework/params/param.h"

namespace sorn::editor {

class GestureLedger {
public:
    // The setter one frame draws with: it forwards to the host's, noting each
    // gesture and the ImGui item active when it began. An end with no
    // gesture of that parameter open is not forwarded (a knob drawn again
    // after its gesture was ended for it still ends its drag).
    class Frame final : public framework::ParamSetter {
    public:
        Frame(GestureLedger& ledger, framework::ParamSetter& host) : ledger_(ledger), host_(host) {}
        void begin_edit(const framework::Param& param) override;
        void set_normalized(const framework::Param& param, float normalized) override;
        void set_plain(const framework::Param& param, float plain) override;
        void end_edit(const framework::Param& param) override;

    private:
        GestureLedger& ledger_;
        framework::ParamSetter& host_;
    };

    // At the end of a frame's drawing, still inside the frame: ends every
    // gesture whose item was not drawn while active in this frame.
    void end_orphans(framework::ParamSetter& host);

    // Ends every open gesture: the window goes.
    void end_all(framework::ParamSetter& host);

    [[nodiscard]] std::size_t open() const { return count_; }

private:
    struct Open {
        const framework::Param* param;
        std::uint32_t item;  // 0: begun with no item active, ended only with the window
    };
    // One drag at a time in practice; a gesture past the last slot is
    // forwarded all the same, only not guarded.
    static constexpr std::size_t kSlots = 8;

    void remove(std::size_t i);

    std::array<Open, kSlots> open_{};
    std::size_t count_ = 0;
};

}  // namespace sorn::editor
