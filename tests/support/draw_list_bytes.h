#pragma once
// An ImGui draw list as bytes: its vertices, indices and every command's clip
// rectangle, texture, offsets and count, for tests that compare drawings
// exactly. Header only: included where ImGui is linked.

#include <imgui.h>

#include <cstddef>
#include <string>

namespace sorn::test {

inline void append_draw_list_bytes(const ImDrawList& list, std::string& out) {
    auto put = [&out](const void* p, std::size_t n) { out.append(static_cast<const char*>(p), n); };
    put(list.VtxBuffer.Data, sizeof(ImDrawVert) * static_cast<std::size_t>(list.VtxBuffer.Size));
    put(list.IdxBuffer.Data, sizeof(ImDrawIdx) * static_cast<std::size_t>(list.IdxBuffer.Size));
    for (const ImDrawCmd& c : list.CmdBuffer) {
        put(&c.ClipRect, sizeof c.ClipRect);
        put(&c.TextureId, sizeof c.TextureId);
        put(&c.VtxOffset, sizeof c.VtxOffset);
        put(&c.IdxOffset, sizeof c.IdxOffset);
        put(&c.ElemCount, sizeof c.ElemCount);
    }
}

}  // namespace sorn::test
