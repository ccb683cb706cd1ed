/*
 * Runs one ImGui context from input to painted picture. Input calls write to ImGui's IO or queue
 * button and key changes; layout applies them, brings the fonts up to date, runs the caller's draw
 * function and hashes the draw data, and paint hands that data to OpenGL. The hash and the input
 * and repaint flags let at_rest tell whether another frame is needed. rebuild_fonts and
 * signature_of_draw_data rely on the ContextScope that layout has opened. Layout also works
 * without a renderer, but starting or stopping the renderer, and anything done while it exists,
 * needs its GL context current.
 */
#include "sorn/framework/gui/gui_context.h"

#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_opengl3_loader.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cstring>
#include <iterator>
#include <utility>

#include "premultiplied_program.h"

namespace sorn::framework::gui {

// ImGui works on one global current context, so the one found here is put back at the end of the
// scope; nested scopes unwind in order.
ContextScope::ContextScope(ImGuiContext* context) : previous_(ImGui::GetCurrentContext()) {
    ImGui::SetCurrentContext(context);
}

ContextScope::~ContextScope() {
    ImGui::SetCurrentContext(previous_);
}

// Alpha itself stays as it is: (1, 0.5, 0, 0.5) becomes (0.5, 0.25, 0, 0.5). A second call on the
// same style would darken its translucent colours again.
void premultiply_colours(ImGuiStyle& style) {
    for (ImVec4& c : style.Colors) {
        c.x *= c.w;
        c.y *= c.w;
        c.z *= c.w;
    }
}

GuiContext::GuiContext() : premultiplied_(std::make_unique<PremultipliedProgram>()) {
    // Read before CreateContext, which makes the new context current itself when there was none.
    ImGuiContext* previous = ImGui::GetCurrentContext();
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    // The host owns persistence: no imgui.ini, no log file beside the host.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.BackendPlatformName = "sorn";
    io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
    // An identity map: KeysDown is indexed by ImGui's own key numbers.
    for (int k = 0; k < ImGuiKey_COUNT; ++k)
        io.KeyMap[k] = k;
    premultiply_colours(ImGui::GetStyle());
    ImGui::SetCurrentContext(previous);
}

GuiContext::~GuiContext() {
    ContextScope scope(context_);
    // The renderer must have been shut down with its GL context current; if the
    // shell could not do so, drop our handle to it without touching GL.
    if (renderer_) ImGui::GetIO().BackendRendererUserData = nullptr;
    ImGui::DestroyContext(context_);
}

// Calling it again once it has succeeded does nothing and returns true. When the second step fails
// the first is undone, so a later call starts afresh.
bool GuiContext::init_renderer() {
    ContextScope scope(context_);
    if (renderer_) return true;
    if (!ImGui_ImplOpenGL3_Init("#version 150")) return false;
    if (!premultiplied_->create()) {
        ImGui_ImplOpenGL3_Shutdown();
        return false;
    }
    renderer_ = true;
    return true;
}

// Deletes all textures made by create_texture, so the handles given out before are dead
// afterwards. Without a renderer it does nothing.
void GuiContext::shutdown_renderer() {
    ContextScope scope(context_);
    if (!renderer_) return;
    if (!textures_.empty())
        glDeleteTextures(static_cast<GLsizei>(textures_.size()), textures_.data());
    textures_.clear();
    premultiplied_->destroy();
    ImGui_ImplOpenGL3_Shutdown();
    renderer_ = false;
}

void GuiContext::pointer_moved(float x, float y) {
    ContextScope scope(context_);
    input_ = true;
    ImGui::GetIO().MousePos = ImVec2(x, y);
}

void GuiContext::pointer_left() {
    ContextScope scope(context_);
    input_ = true;
    // ImGui reads this position as no mouse at all, so nothing stays hovered.
    ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
}

// Repeats of the newest state, queued or current, are refused, so the queue alternates and begins
// with the opposite of the current state. Dropping two entries when full keeps both properties;
// dropping one would leave a first entry that changes nothing.
void GuiContext::Transitions::push(bool state, bool current) {
    const bool last = size > 0 ? states[(head + size - 1) % kCapacity] : current;
    if (state == last) return;
    if (size == kCapacity) {
        // Far behind: drop the oldest press and release together.
        head = (head + 2) % kCapacity;
        size -= 2;
    }
    states[(head + size) % kCapacity] = state;
    ++size;
}

bool GuiContext::Transitions::pop(bool& state) {
    if (size == 0) return false;
    state = states[head];
    head = (head + 1) % kCapacity;
    --size;
    return true;
}

void GuiContext::button(PointerButton which, bool down) {
    ContextScope scope(context_);
    input_ = true;
    const int b = static_cast<int>(which);
    if (b < 0 || b >= 5) return;
    // Queued rather than written to MouseDown, so that a press and a release arriving between two
    // frames are both seen.
    buttons_[b].push(down, ImGui::GetIO().MouseDown[b]);
}

void GuiContext::wheel(float dx, float dy) {
    ContextScope scope(context_);
    input_ = true;
    ImGuiIO& io = ImGui::GetIO();
    // Added up, since several wheel events may arrive before a frame; ImGui clears the sums when
    // the frame ends.
    io.MouseWheelH += dx;
    io.MouseWheel += dy;
}

void GuiContext::key(Key which, bool down) {
    ContextScope scope(context_);
    input_ = true;
    const int k = static_cast<int>(which);
    if (k < 0 || k >= static_cast<int>(Key::count)) return;
    keys_[k].push(down, ImGui::GetIO().KeysDown[k]);
}

void GuiContext::modifiers(bool ctrl, bool shift, bool alt, bool super) {
    ContextScope scope(context_);
    input_ = true;
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = ctrl;
    io.KeyShift = shift;
    io.KeyAlt = alt;
    io.KeySuper = super;
}

void GuiContext::text(char32_t codepoint) {
    ContextScope scope(context_);
    input_ = true;
    // Control characters, such as 0x0d for Enter, are not text and would end up in text fields.
    if (codepoint >= 0x20 && codepoint != 0x7f) ImGui::GetIO().AddInputCharacter(codepoint);
}

// The releases of keys held now may go to another window, which would leave them stuck down. The
// queues are emptied too, or a waiting press would still be applied by the next layout.
void GuiContext::focus_lost() {
    ContextScope scope(context_);
    input_ = true;
    ImGuiIO& io = ImGui::GetIO();
    for (bool& k : io.KeysDown)
        k = false;
    for (Transitions& t : keys_)
        t = Transitions{};
    io.KeyCtrl = io.KeyShift = io.KeyAlt = io.KeySuper = false;
}

namespace {

// Shapes without a case of their own, such as ImGui's diagonal resize cursors, become the arrow.
Cursor to_cursor(ImGuiMouseCursor c) {
    switch (c) {
        case ImGuiMouseCursor_None: return Cursor::none;
        case ImGuiMouseCursor_TextInput: return Cursor::text;
        case ImGuiMouseCursor_Hand: return Cursor::hand;
        case ImGuiMouseCursor_ResizeAll: return Cursor::resize_all;
        case ImGuiMouseCursor_ResizeEW: return Cursor::resize_ew;
        case ImGuiMouseCursor_ResizeNS: return Cursor::resize_ns;
        case ImGuiMouseCursor_NotAllowed: return Cursor::not_allowed;
        default: return Cursor::arrow;
    }
}

}  // namespace

void GuiContext::frame(float width, float height, float scale, double dt,
                       const std::function<void(GuiContext&)>& draw) {
    layout(width, height, scale, dt, draw);
    paint();
}

bool GuiContext::layout(float width, float height, float scale, double dt,
                        const std::function<void(GuiContext&)>& draw) {
    ContextScope scope(context_);
    // Cleared before drawing, so input that arrives from here on counts for the next frame and
    // keeps at_rest false.
    input_ = false;
    repaint_ = false;
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(width, height);
    io.DisplayFramebufferScale = ImVec2(scale, scale);
    // ImGui needs time to move forward between frames, so a dt of zero or less counts as a
    // sixtieth of a second.
    io.DeltaTime = dt > 0.0 ? static_cast<float>(dt) : 1.0f / 60.0f;

    // Fonts are swapped and rebuilt before NewFrame because ImGui locks the atlas during a frame.
    // This is why set_fonts and font only leave a request, and may be called from the draw
    // function.
    if (pending_fonts_) {
        fonts_ = std::move(*pending_fonts_);
        pending_fonts_.reset();
        fonts_dirty_ = true;
    }
    // A new scale is baked for once it holds for two frames in a row: while a
    // window is dragged larger the old glyphs stand in, drawn at the right
    // size, instead of a new atlas every frame. Past kMaxFontScale the atlas
    // would outgrow a texture; glyphs are magnified from there on.
    const float wanted = std::min(scale, kMaxFontScale);
    // Going from 1 to 1.5, the first frame only notes 1.5 in last_scale_ and the second bakes it.
    // If the atlas is to be rebuilt anyway, the new scale is taken at once. A scale of zero is
    // never taken, as rebuild_fonts divides by font_scale_.
    if (scale > 0.0f && wanted != font_scale_ && (wanted == last_scale_ || fonts_dirty_)) {
        font_scale_ = wanted;
        fonts_dirty_ = true;
    }
    last_scale_ = wanted;
    if (fonts_dirty_) rebuild_fonts();
    if (renderer_) ImGui_ImplOpenGL3_NewFrame();
    // At most one change for each button and key goes in per frame: a quick click is down in this
    // frame and up in the next, where ImGui would otherwise miss it.
    for (int b = 0; b < 5; ++b) {
        bool state = false;
        if (buttons_[b].pop(state)) io.MouseDown[b] = state;
    }
    for (int k = 0; k < static_cast<int>(Key::count); ++k) {
        bool state = false;
        if (keys_[k].pop(state)) io.KeysDown[k] = state;
    }
    ImGui::NewFrame();

    if (draw) draw(*this);

    ImGui::Render();
    // When ImGui draws the pointer itself, the system's one is hidden so that there are not two.
    cursor_ = io.MouseDrawCursor ? Cursor::none : to_cursor(ImGui::GetMouseCursor());
    repaint_asked_ = repaint_;
    const std::uint64_t signature = signature_of_draw_data();
    // The first frame counts as changed whatever its hash, since there is no picture to compare it
    // with.
    changed_ = !painted_once_ || signature != signature_;
    signature_ = signature;
    painted_once_ = true;
    return changed_;
}

// Paints what the last layout left, which ImGui keeps until its next NewFrame. Without a renderer
// nothing happens.
void GuiContext::paint() {
    ContextScope scope(context_);
    if (renderer_) ImGui_ImplOpenGL3_RenderDrawData(premultiplied_->wrap(*ImGui::GetDrawData()));
}

// A frame that changed is never at rest, so at least one more layout must repeat it first. Queued
// changes count as well, since a release may still be waiting after its press was shown.
bool GuiContext::at_rest() const {
    if (changed_ || repaint_asked_ || input_) return false;
    const auto waiting = [](const Transitions& t) { return t.size > 0; };
    return std::none_of(std::begin(buttons_), std::end(buttons_), waiting) &&
           std::none_of(std::begin(keys_), std::end(keys_), waiting);
}

// A 64-bit hash of everything painting the frame would use: the lists'
// vertices, indices and commands, the display's size and scale, the atlas.
// Two frames with equal signatures paint the same pixels.
std::uint64_t GuiContext::signature_of_draw_data() const {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    // Takes eight bytes at a time and the rest singly: 20 bytes are two words and four bytes. The
    // memcpy allows data of any alignment.
    const auto mix = [&h](const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        std::size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            std::uint64_t w = 0;
            std::memcpy(&w, p + i, 8);
            h = (h ^ w) * 0x100000001b3ULL;
            // Multiplying carries differences only towards the high bits; this folds them back
            // into the low ones.
            h ^= h >> 29;
        }
        for (; i < size; ++i)
            h = (h ^ p[i]) * 0x100000001b3ULL;
    };
    const ImDrawData* d = ImGui::GetDrawData();
    if (d == nullptr || !d->Valid) return h;
    mix(&d->DisplayPos, sizeof d->DisplayPos);
    mix(&d->DisplaySize, sizeof d->DisplaySize);
    mix(&d->FramebufferScale, sizeof d->FramebufferScale);
    // A rebuilt atlas may get the same texture id as the old one, so the id alone would not show
    // the change.
    mix(&font_generation_, sizeof font_generation_);
    for (int n = 0; n < d->CmdListsCount; ++n) {
        const ImDrawList* list = d->CmdLists[n];
        mix(list->VtxBuffer.Data, static_cast<std::size_t>(list->VtxBuffer.size_in_bytes()));
        mix(list->IdxBuffer.Data, static_cast<std::size_t>(list->IdxBuffer.size_in_bytes()));
        // Mixed field by field, as padding bytes in the struct could differ between equal
        // commands.
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            mix(&cmd.ClipRect, sizeof cmd.ClipRect);
            mix(&cmd.TextureId, sizeof cmd.TextureId);
            mix(&cmd.VtxOffset, sizeof cmd.VtxOffset);
            mix(&cmd.IdxOffset, sizeof cmd.IdxOffset);
            mix(&cmd.ElemCount, sizeof cmd.ElemCount);
            mix(&cmd.UserCallback, sizeof cmd.UserCallback);
            mix(&cmd.UserCallbackData, sizeof cmd.UserCallbackData);
        }
    }
    return h;
}

FontDefinitions FontDefinitions::defaults() {
    FontDefinitions d;
    d.data["default"] = FontData{};
    d.families[kProportional] = {"default"};
    d.families[kMonospace] = {"default"};
    return d;
}

// Taken up by the next layout; a second call before then replaces the first.
void GuiContext::set_fonts(FontDefinitions definitions) {
    pending_fonts_ = std::move(definitions);
}

// Answers for the atlas as last built, so families in definitions still pending are not found yet.
bool GuiContext::has_family(const std::string& family) const {
    return baked_.count(family) != 0;
}

// Null when the family has nothing baked. With 12 and 16 baked, asking for 13 returns the 12 font
// now and has 13 baked by the next layout. The pointer is good only until the atlas is rebuilt, so
// it must not be kept across frames.
ImFont* GuiContext::font(const std::string& family, float size) {
    auto fam = baked_.find(family);
    if (fam == baked_.end() || fam->second.empty()) return nullptr;
    auto exact = fam->second.find(size);
    if (exact != fam->second.end()) return exact->second;
    // Bake it for the next frame; meanwhile the nearest size stands in.
    auto& wanted = fonts_.sizes[family];
    if (std::find(wanted.begin(), wanted.end(), size) == wanted.end()) wanted.push_back(size);
    fonts_dirty_ = true;
    ImFont* nearest = nullptr;
    float best = 0;
    for (const auto& [s, f] : fam->second) {
        const float d = s > size ? s - size : size - s;
        if (nearest == nullptr || d < best) {
            nearest = f;
            best = d;
        }
    }
    return nearest;
}

// Must run outside an ImGui frame. It frees every font of the old atlas, so all pointers in baked_
// go with them.
void GuiContext::rebuild_fonts() {
    ImGuiIO& io = ImGui::GetIO();
    if (renderer_) ImGui_ImplOpenGL3_DestroyFontsTexture();
    io.Fonts->Clear();
    baked_.clear();
    glyph_ranges_.clear();

    // ImGui keeps the returned pointer until Build, so the lists live in glyph_ranges_; moving a
    // vector keeps its buffer, so earlier pointers hold as more are added. Null selects ImGui's
    // default ranges.
    auto ranges_of = [this](const FontData& data) -> const ImWchar* {
        if (data.ranges.empty()) return nullptr;
        std::vector<unsigned short> r;
        for (const auto& [lo, hi] : data.ranges) {
            // Zero ends a range list, so a range starting there would cut off those after it;
            // ImWchar may also be only 16 bits wide.
            if (lo == 0 || hi < lo || hi > 0xFFFF) continue;
            r.push_back(static_cast<unsigned short>(lo));
            r.push_back(static_cast<unsigned short>(hi));
        }
        r.push_back(0);
        glyph_ranges_.push_back(std::move(r));
        return glyph_ranges_.back().data();
    };

    // The first usable font of the family is the one recorded, and later ones are merged into it
    // to supply glyphs it lacks. Unknown families and keys are passed over.
    auto bake = [&](const std::string& family, float size) {
        auto fam = fonts_.families.find(family);
        if (fam == fonts_.families.end()) return;
        ImFont* font = nullptr;
        for (const std::string& key : fam->second) {
            auto data = fonts_.data.find(key);
            if (data == fonts_.data.end()) continue;
            ImFontConfig config;
            config.MergeMode = font != nullptr;
            // Baked in pixels: size 14 at scale 2 gives 28-pixel glyphs, which FontGlobalScale of
            // 0.5 brings back to 14.
            config.SizePixels = size * font_scale_;
            config.RasterizerMultiply = fonts_.coverage_gain;
            // Subpixel glyph positions matter only while a pixel is coarse
            // against the text; zoomed, they would triple the atlas.
            if (font_scale_ >= 2.0f) config.OversampleH = 1;
            config.FontDataOwnedByAtlas = false;  // the bytes are embedded, not ours to free
            ImFont* added = nullptr;
            if (data->second.ttf.empty()) {
                added = io.Fonts->AddFontDefault(&config);
            } else {
                added = io.Fonts->AddFontFromMemoryTTF(
                    const_cast<unsigned char*>(data->second.ttf.data()),
                    static_cast<int>(data->second.ttf.size()), size * font_scale_, &config,
                    ranges_of(data->second));
            }
            if (font == nullptr) font = added;
        }
        if (font != nullptr) baked_[family][size] = font;
    };

    // The default size is added to the list so that the lookup for FontDefault below can find it.
    auto& default_sizes = fonts_.sizes[fonts_.default_family];
    if (std::find(default_sizes.begin(), default_sizes.end(), fonts_.default_size) ==
        default_sizes.end())
        default_sizes.push_back(fonts_.default_size);
    for (const auto& [family, sizes] : fonts_.sizes) {
        for (float size : sizes)
            bake(family, size);
    }
    // Every family is usable at some size, even with none asked for.
    for (const auto& entry : fonts_.families) {
        if (baked_.count(entry.first) == 0) bake(entry.first, fonts_.default_size);
    }
    io.Fonts->Build();
    // Text drawn at a font's own size (ImGui's widgets) comes back to points.
    io.FontGlobalScale = 1.0f / font_scale_;
    // The old pointer went with the old atlas. If the default family was not baked, null makes
    // ImGui use the atlas's first font.
    io.FontDefault = nullptr;
    if (auto fam = baked_.find(fonts_.default_family); fam != baked_.end()) {
        if (auto f = fam->second.find(fonts_.default_size); f != fam->second.end())
            io.FontDefault = f->second;
    }
    if (renderer_) {
        ImGui_ImplOpenGL3_CreateFontsTexture();
    } else {
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    // Shared by all contexts, so no two atlases in the process have the same number and a
    // DrawCache stretch kept for one never matches another. Atomic because contexts may live on
    // different threads.
    static std::atomic<std::uint64_t> atlases{0};
    font_generation_ = ++atlases;
    fonts_dirty_ = false;
}

// The context owns the texture and frees it in shutdown_renderer. An empty image gives null;
// without a renderer the handle is just a running number, distinct and not null, so layout can
// still use it.
void* GuiContext::create_texture(const RgbaImage& image) {
    if (image.empty()) return nullptr;
    if (!renderer_) return reinterpret_cast<void*>(++placeholder_textures_);
    // The binding found here is restored below, so that other GL code sharing the context is not
    // disturbed.
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Zero means that rows are as long as the image is wide; a value left by other code would skew
    // the picture.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 image.pixels.data());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    textures_.push_back(id);
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(id));
}

}  // namespace sorn::framework::gui
