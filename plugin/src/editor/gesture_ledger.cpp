#include "sorn/editor/gesture_ledger.h"

#include "sorn/framework/gui/imgui_items.h"

namespace sorn::editor {

void GestureLedger::Frame::begin_edit(const framework::Param& param) {
    if (ledger_.count_ < kSlots)
        ledger_.open_[ledger_.count_++] = {&param, framework::gui::active_item()};
    host_.begin_edit(param);
}

void GestureLedger::Frame::set_normalized(const framework::Param& param, float normalized) {
    host_.set_normalized(param, normalized);
}

void GestureLedger::Frame::set_plain(const framework::Param& param, float plain) {
    host_.set_plain(param, plain);
}

void GestureLedger::Frame::end_edit(const framework::Param& param) {
    // The newest gesture of this parameter: a double click inside a drag
    // opens and closes one of its own.
    for (std::size_t i = ledger_.count_; i-- > 0;) {
        if (ledger_.open_[i].param == &param) {
            ledger_.remove(i);
            host_.end_edit(param);
            return;
        }
    }
    if (ledger_.count_ == kSlots) host_.end_edit(param);  // may be one that went unguarded
}

void GestureLedger::end_orphans(framework::ParamSetter& host) {
    // ImGui keeps an item active into the next frame only if it was drawn in
    // this one; an active item that was not is dropped at the next frame.
    const ImGuiID alive = framework::gui::active_item_drawn();
    for (std::size_t i = count_; i-- > 0;) {
        const Open o = open_[i];
        if (o.item != 0 && o.item != alive) {
            remove(i);
            host.end_edit(*o.param);
        }
    }
}

void GestureLedger::end_all(framework::ParamSetter& host) {
    while (count_ > 0) {
        const Open o = open_[count_ - 1];
        remove(count_ - 1);
        host.end_edit(*o.param);
    }
}

void GestureLedger::remove(std::size_t i) {
    for (std::size_t k = i + 1; k < count_; ++k)
        open_[k - 1] = open_[k];
    --count_;
}

}  // namespace sorn::editor
