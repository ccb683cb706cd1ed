#pragma once
// The shader program and blend state that paint ImGui's draw lists as
// premultiplied colours: a colour c at alpha a lands as c + dst · (1 − a).
// ImGui's OpenGL 3 backend blends straight alpha, which cannot show a
// translucent colour brighter than its alpha; this program is swapped in by a
// draw callback at the head of every frame and stays bound to its end (the
// backend restores the host's program and blend state afterwards).
//
// Two details of ImGui's output are mended here rather than in its vertices:
// anti-aliased fringes keep their colour at alpha 0, which would add light
// when premultiplied, so such vertices count as transparent black; and
// textures (the font atlas, images) stay straight alpha, multiplied out as
// they are sampled. GUI thread, with the renderer's GL context current.

#include <imgui.h>

#include <memory>

namespace sorn::framework::gui {

class PremultipliedProgram {
public:
    PremultipliedProgram();
    ~PremultipliedProgram();
    PremultipliedProgram(const PremultipliedProgram&) = delete;
    PremultipliedProgram& operator=(const PremultipliedProgram&) = delete;

    // Compiles the program; false when the context refuses it.
    bool create();
    // Deletes it; idempotent.
    void destroy();

    // The draw data to hand the backend: `frame`'s lists behind one list whose
    // only command installs this program. Valid until the next call.
    ImDrawData* wrap(const ImDrawData& frame);

private:
    static void install(const ImDrawList* list, const ImDrawCmd* cmd);

    unsigned program_ = 0;
    int projection_ = -1;
    int texture_ = -1;
    int position_ = -1;
    int uv_ = -1;
    int colour_ = -1;
    float matrix_[16] = {};
    std::unique_ptr<ImDrawList> head_;
    ImVector<ImDrawList*> lists_;
    ImDrawData data_;
};

}  // namespace sorn::framework::gui
