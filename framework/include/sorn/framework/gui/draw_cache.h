#pragma once
// Keeps what one stretch of drawing added to an ImGui draw list (vertices,
// indices), to add the same again while everything the stretch was drawn from
// stays the same: a picture that follows from a few inputs (settings, a
// rectangle, curves computed once) then costs a copy per frame instead of its
// geometry.
//
// The key is the caller's: every input the stretch's output depends on. The
// cache adds what the draw list contributes (the clip rectangle and texture
// where the stretch starts, the list's flags, the font atlas in use), so a
// replay leaves the list exactly as drawing would have, command for command,
// with the indices moved to where the stretch now begins. A stretch that
// starts a draw command of its own (a clip or texture change, a 64k-vertex
// split) is never kept. With 16-bit indices a stretch is replayed only where
// it began before. GUI thread only; keys and recordings allocate.

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

namespace sorn::framework::gui {

class GuiContext;

class DrawCache {
public:
    // Bytes of the inputs, compared as bytes: equal bits give equal drawing.
    class Key {
    public:
        template <typename T>
        requires std::is_arithmetic_v<T> || std::is_enum_v<T> Key& add(T value) {
            return add_bytes(&value, sizeof value);
        }
        Key& add(ImVec2 v) { return add(v.x).add(v.y); }
        template <typename T>
        requires std::is_arithmetic_v<T> Key& add(std::span<const T> values) {
            add(values.size());
            return add_bytes(values.data(), values.size_bytes());
        }

    private:
        friend class DrawCache;
        Key& add_bytes(const void* data, std::size_t size);
        std::vector<std::byte> bytes_;
    };

    // This frame's key, started empty, for the caller to fill.
    Key& new_key();
    // Adds the kept stretch to `list` when this frame's key, the list's state
    // and the fonts match those it was drawn under; false: draw it, between
    // begin() and end().
    bool replay(const GuiContext& ui, ImDrawList* list);
    void begin(const GuiContext& ui, const ImDrawList* list);
    void end(const ImDrawList* list);

    // Forgets the kept stretch: the next frame draws.
    void clear();
    // Stretches put in by replay() so far.
    std::uint64_t replays() const { return replays_; }

private:
    // What a list's next primitive depends on besides its own arguments.
    struct ListState {
        ImDrawCmdHeader header{};
        unsigned vtx_current_idx = 0;
        int cmd_count = 0;
        ImDrawListFlags flags = 0;
        float fringe_scale = 0.0f;
        const ImDrawListSharedData* shared = nullptr;
        std::uint64_t fonts = 0;

        static ListState of(const GuiContext& ui, const ImDrawList* list);
        bool operator==(const ListState& o) const;
    };

    Key key_;
    std::vector<std::byte> kept_key_;
    ListState kept_state_{};
    std::vector<ImDrawVert> vertices_;
    std::vector<ImDrawIdx> indices_;
    bool valid_ = false;
    // Where the stretch being drawn began.
    ListState start_{};
    int vtx_start_ = 0;
    int idx_start_ = 0;
    std::uint64_t replays_ = 0;
};

// Runs draw() into `list` under the key already given to `cache`, or replays
// what it drew before under the same key; with no cache, just draws.
template <typename Draw>
void draw_through(DrawCache* cache, const GuiContext& ui, ImDrawList* list, Draw&& draw) {
    if (cache == nullptr) {
        draw();
        return;
    }
    if (cache->replay(ui, list)) return;
    cache->begin(ui, list);
    draw();
    cache->end(list);
}

}  // namespace sorn::framework::gui
