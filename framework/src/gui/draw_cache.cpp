#include "sorn/framework/gui/draw_cache.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "sorn/framework/gui/gui_context.h"

namespace sorn::framework::gui {

namespace {

// Bits, not values: the clip rectangle's floats go into vertices as they are.
bool same_bits(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

bool same_header(const ImDrawCmdHeader& a, const ImDrawCmdHeader& b) {
    return same_bits(a.ClipRect.x, b.ClipRect.x) && same_bits(a.ClipRect.y, b.ClipRect.y) &&
           same_bits(a.ClipRect.z, b.ClipRect.z) && same_bits(a.ClipRect.w, b.ClipRect.w) &&
           a.TextureId == b.TextureId && a.VtxOffset == b.VtxOffset;
}

}  // namespace

DrawCache::Key& DrawCache::Key::add_bytes(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::byte*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
    return *this;
}

DrawCache::ListState DrawCache::ListState::of(const GuiContext& ui, const ImDrawList* list) {
    ListState s;
    s.header = list->_CmdHeader;
    s.vtx_current_idx = list->_VtxCurrentIdx;
    s.cmd_count = list->CmdBuffer.Size;
    s.flags = list->Flags;
    s.fringe_scale = list->_FringeScale;
    s.shared = list->_Data;
    s.fonts = ui.font_generation();
    return s;
}

bool DrawCache::ListState::operator==(const ListState& o) const {
    // With 16-bit indices a list splits where 64k vertices fill up: only the
    // same start is sure to split nowhere. 32-bit indices never split, so the
    // stretch may start anywhere and its indices move along.
    const bool same_base = sizeof(ImDrawIdx) == 4 || vtx_current_idx == o.vtx_current_idx;
    return same_header(header, o.header) && same_base && flags == o.flags &&
           same_bits(fringe_scale, o.fringe_scale) && shared == o.shared && fonts == o.fonts;
}

DrawCache::Key& DrawCache::new_key() {
    key_.bytes_.clear();
    return key_;
}

bool DrawCache::replay(const GuiContext& ui, ImDrawList* list) {
    // The same clip, texture, flags and fonts: every primitive of the
    // stretch would give the same vertices; only the indices move with where
    // the stretch now begins.
    if (!valid_ || key_.bytes_ != kept_key_ || !(ListState::of(ui, list) == kept_state_))
        return false;
    const int vtx = static_cast<int>(vertices_.size());
    const int idx = static_cast<int>(indices_.size());
    const auto shift = static_cast<ImDrawIdx>(list->_VtxCurrentIdx - kept_state_.vtx_current_idx);
    list->PrimReserve(idx, vtx);
    std::copy(vertices_.begin(), vertices_.end(), list->_VtxWritePtr);
    // Unsigned arithmetic: a stretch replayed lower in the list wraps back.
    std::transform(indices_.begin(), indices_.end(), list->_IdxWritePtr,
                   [shift](ImDrawIdx i) { return static_cast<ImDrawIdx>(i + shift); });
    list->_VtxWritePtr += vtx;
    list->_IdxWritePtr += idx;
    list->_VtxCurrentIdx += static_cast<unsigned>(vtx);
    ++replays_;
    return true;
}

void DrawCache::begin(const GuiContext& ui, const ImDrawList* list) {
    start_ = ListState::of(ui, list);
    vtx_start_ = list->VtxBuffer.Size;
    idx_start_ = list->IdxBuffer.Size;
}

void DrawCache::end(const ImDrawList* list) {
    const int vtx = list->VtxBuffer.Size - vtx_start_;
    const int idx = list->IdxBuffer.Size - idx_start_;
    // Kept only when it all went into the command it started in.
    valid_ = list->CmdBuffer.Size == start_.cmd_count &&
             same_header(list->_CmdHeader, start_.header) &&
             list->_VtxCurrentIdx == start_.vtx_current_idx + static_cast<unsigned>(vtx);
    if (!valid_) return;
    kept_key_ = key_.bytes_;
    kept_state_ = start_;
    vertices_.assign(list->VtxBuffer.Data + vtx_start_, list->VtxBuffer.Data + vtx_start_ + vtx);
    indices_.assign(list->IdxBuffer.Data + idx_start_, list->IdxBuffer.Data + idx_start_ + idx);
}

void DrawCache::clear() {
    valid_ = false;
}

}  // namespace sorn::framework::gui
