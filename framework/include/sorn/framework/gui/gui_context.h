#pragma once
// One Dear ImGui context with its OpenGL 3 renderer, owned by one editor
// window. Our own platform glue: the window shell feeds input here in logical
// points and calls frame() with its GL context current.
//
// Every member makes this context current before touching ImGui and restores
// whatever context was current before, so several editors can live in one
// process. GUI thread only; construction and the first frame allocate.
//
// Colours handed to ImGui, in draw lists and in the style alike, are
// premultiplied sRGB bytes: a colour c at alpha a paints c + dst · (1 − a),
// blended in sRGB space. So a translucent colour may be brighter than its
// alpha (a straight-alpha pipeline would have to clip it).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sorn/framework/gui/fonts.h"
#include "sorn/framework/gui/svg_image.h"

struct ImGuiContext;
struct ImFont;
struct ImGuiStyle;

namespace sorn::framework::gui {

// Same order as ImGuiKey_ in ImGui 1.86, so the key map is the identity.
enum class Key : int {
    tab,
    left,
    right,
    up,
    down,
    page_up,
    page_down,
    home,
    end,
    insert,
    del,
    backspace,
    space,
    enter,
    escape,
    keypad_enter,
    a,
    c,
    v,
    x,
    y,
    z,
    count
};

enum class PointerButton : int { primary = 0, secondary = 1, middle = 2 };

// The pointer shape the editor wants, for the shell to show.
enum class Cursor { arrow, text, hand, resize_all, resize_ew, resize_ns, not_allowed, none };

class PremultipliedProgram;

// Multiplies out the colours of a style given in straight alpha (ImGui's
// presets), as this context's renderer expects them.
void premultiply_colours(ImGuiStyle& style);

class GuiContext {
public:
    GuiContext();
    ~GuiContext();
    GuiContext(const GuiContext&) = delete;
    GuiContext& operator=(const GuiContext&) = delete;

    // With the window's GL context current: creates the renderer's objects.
    // Returns false when the GL 3 functions cannot be had.
    bool init_renderer();
    // With the same GL context current; also run by the destructor's caller
    // before the GL context goes away. Idempotent.
    void shutdown_renderer();

    ImGuiContext* imgui() const { return context_; }

    // Input, between frames. Positions are logical points from the top left.
    void pointer_moved(float x, float y);
    void pointer_left();
    void button(PointerButton button, bool down);
    void wheel(float dx, float dy);  // one unit is one notch
    void key(Key key, bool down);
    void modifiers(bool ctrl, bool shift, bool alt, bool super);
    void text(char32_t codepoint);
    void focus_lost();

    // Runs one frame: layout() and then paint().
    void frame(float width, float height, float scale, double dt,
               const std::function<void(GuiContext&)>& draw);
    // Lays one frame out: NewFrame, draw(), Render. dt is the time since the
    // previous frame in seconds. True when the frame's draw data differs from
    // the previous frame's (always for the first): an unchanged frame would
    // paint the same pixels again, so a shell may keep the last picture.
    bool layout(float width, float height, float scale, double dt,
                const std::function<void(GuiContext&)>& draw);
    // When the renderer is live, paints the last layout into the bound
    // framebuffer of logical size × scale pixels.
    void paint();
    // True when the last frame left nothing to do: it looked like the one
    // before, nobody asked for another (request_repaint), and no input has
    // arrived since or waits for a later frame. Until something changes,
    // further frames would only repeat it.
    bool at_rest() const;

    // Fonts: handed over at any time, in effect from the next frame on (ImGui
    // cannot change its atlas inside a frame). Sizes are logical points; the
    // glyphs are rasterised at the frame's scale (up to 8 pixels a point) so
    // text stays sharp. A changed scale is rasterised for once it has held
    // for two frames; meanwhile the old glyphs stand in at the right size.
    void set_fonts(FontDefinitions definitions);
    // Names the font atlas in effect: a new one (in any context of the
    // process) gets a new number, so drawings kept under an old atlas's
    // glyph coordinates are never replayed under another.
    std::uint64_t font_generation() const { return font_generation_; }
    // Whether the fonts in effect have this family.
    bool has_family(const std::string& family) const;
    // The family's font at the size, during a frame. A size not yet baked is
    // baked for the next frame; until then the nearest baked size stands in.
    ImFont* font(const std::string& family, float size);

    // An image for ImGui::Image and draw lists; freed with the renderer.
    // Without a renderer (draw-list checks) a placeholder id is returned.
    void* create_texture(const RgbaImage& image);

    // The pointer shape the last frame asked for.
    Cursor cursor() const { return cursor_; }

    // The editor asks for a web page; the shell opens it after the frame.
    void request_open_url(std::string url) { urls_.push_back(std::move(url)); }
    std::vector<std::string> take_url_requests() { return std::exchange(urls_, {}); }

    // The editor asks to be drawn again on the next tick although the frame
    // may look unchanged (something is settling, or it waits for its fonts).
    // Kept until the next layout.
    void request_repaint() { repaint_ = true; }
    bool take_repaint_request() { return std::exchange(repaint_, false); }

    // Texts a widget keeps from frame to frame under its id (a value being
    // typed, say). They live as long as this context, so closing the window
    // discards them; nothing here is ever saved. Allocates.
    const std::string* temp_text(std::uint32_t id) const {
        const auto it = temp_texts_.find(id);
        return it == temp_texts_.end() ? nullptr : &it->second;
    }
    void set_temp_text(std::uint32_t id, std::string text) { temp_texts_[id] = std::move(text); }
    void remove_temp_text(std::uint32_t id) { temp_texts_.erase(id); }

private:
    ImGuiContext* context_ = nullptr;
    void rebuild_fonts();

    bool renderer_ = false;
    std::unique_ptr<PremultipliedProgram> premultiplied_;
    std::optional<FontDefinitions> pending_fonts_;
    FontDefinitions fonts_ = FontDefinitions::defaults();
    bool fonts_dirty_ = true;
    std::uint64_t font_generation_ = 0;
    float font_scale_ = 1.0f;
    float last_scale_ = 0.0f;
    static constexpr float kMaxFontScale = 8.0f;
    // Baked fonts: family → size → font; ranges kept alive for the atlas.
    std::map<std::string, std::map<float, ImFont*>> baked_;
    std::vector<std::vector<unsigned short>> glyph_ranges_;
    std::vector<unsigned> textures_;
    std::uintptr_t placeholder_textures_ = 0;
    Cursor cursor_ = Cursor::arrow;
    // ImGui 1.86 samples button and key state once per frame, so a press and
    // its release between two frames would be lost. Transitions wait here and
    // each frame takes at most one per button or key.
    struct Transitions {
        static constexpr int kCapacity = 8;
        bool states[kCapacity] = {};
        int head = 0;
        int size = 0;
        void push(bool state, bool current);
        bool pop(bool& state);
    };
    Transitions buttons_[5];
    Transitions keys_[static_cast<int>(Key::count)];
    std::vector<std::string> urls_;
    bool repaint_ = false;
    // What the last layout asked for and drew; input since it.
    bool repaint_asked_ = false;
    bool input_ = false;
    bool changed_ = true;
    std::uint64_t signature_ = 0;
    bool painted_once_ = false;
    std::uint64_t signature_of_draw_data() const;
    std::map<std::uint32_t, std::string> temp_texts_;
};

// Makes a context current for a scope, restoring the previous one after.
class ContextScope {
public:
    explicit ContextScope(ImGuiContext* context);
    ~ContextScope();
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

private:
    ImGuiContext* previous_;
};

}  // namespace sorn::framework::gui
