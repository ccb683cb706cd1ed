/*
 * Swaps ImGui's shader for one that outputs premultiplied colours, from inside the backend's own
 * rendering. create() links the program and looks up its slots once. For each frame, wrap() works
 * out the projection and puts a list holding only a callback ahead of the frame's lists; when the
 * backend reaches it, install() switches program, vertex layout and blending for all that follows.
 */
#include "premultiplied_program.h"

#include <imgui_impl_opengl3_loader.h>

#include <cstddef>
#include <cstdint>

namespace sorn::framework::gui {

namespace {

constexpr const char* kVertexShader = R"(#version 150
uniform mat4 ProjMtx;
in vec2 Position;
in vec2 UV;
in vec4 Color;
out vec2 Frag_UV;
out vec4 Frag_Color;
void main() {
    Frag_UV = UV;
    // ImGui's fringes fade a colour by its alpha alone: premultiplied, a
    // vertex at alpha 0 is nothing at all.
    Frag_Color = Color.a > 0.0 ? Color : vec4(0.0);
    gl_Position = ProjMtx * vec4(Position.xy, 0.0, 1.0);
}
)";

// A texel (1, 1, 1, 0.5) under a vertex colour (0.2, 0, 0, 0.1) gives (0.1, 0, 0, 0.05): both
// factors are premultiplied, so the product is too.
constexpr const char* kFragmentShader = R"(#version 150
uniform sampler2D Texture;
in vec2 Frag_UV;
in vec4 Frag_Color;
out vec4 Out_Color;
void main() {
    vec4 t = texture(Texture, Frag_UV.st);
    Out_Color = Frag_Color * vec4(t.rgb * t.a, t.a);
}
)";

// Returns 0 on failure, with the shader already deleted.
GLuint compile(GLenum kind, const char* source) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == 0) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

PremultipliedProgram::PremultipliedProgram() = default;

PremultipliedProgram::~PremultipliedProgram() = default;

bool PremultipliedProgram::create() {
    if (program_ != 0) return true;
    const GLuint vs = compile(GL_VERTEX_SHADER, kVertexShader);
    const GLuint fs = compile(GL_FRAGMENT_SHADER, kFragmentShader);
    // One of the two may have compiled and must not leak.
    if (vs == 0 || fs == 0) {
        if (vs != 0) glDeleteShader(vs);
        if (fs != 0) glDeleteShader(fs);
        return false;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // A shader still attached is only marked for deletion; detached, it goes at once, whether or
    // not linking worked.
    glDetachShader(program, vs);
    glDetachShader(program, fs);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok == 0) {
        glDeleteProgram(program);
        return false;
    }
    program_ = program;
    projection_ = glGetUniformLocation(program, "ProjMtx");
    texture_ = glGetUniformLocation(program, "Texture");
    position_ = glGetAttribLocation(program, "Position");
    uv_ = glGetAttribLocation(program, "UV");
    colour_ = glGetAttribLocation(program, "Color");
    return true;
}

// A later install() sees program 0 and leaves the backend's own program in place.
void PremultipliedProgram::destroy() {
    if (program_ != 0) glDeleteProgram(program_);
    program_ = 0;
}

// Copies no vertices: the result points at the frame's own lists, which must live until it is
// painted.
ImDrawData* PremultipliedProgram::wrap(const ImDrawData& frame) {
    if (!head_) {
        head_ = std::make_unique<ImDrawList>(nullptr);
        ImDrawCmd cmd;
        cmd.UserCallback = &PremultipliedProgram::install;
        cmd.UserCallbackData = this;
        head_->CmdBuffer.push_back(cmd);
    }
    // Keeps the capacity, so steady frames allocate nothing.
    lists_.resize(0);
    lists_.push_back(head_.get());
    for (int i = 0; i < frame.CmdListsCount; ++i)
        lists_.push_back(frame.CmdLists[i]);
    data_ = frame;
    data_.CmdLists = lists_.Data;
    data_.CmdListsCount = lists_.Size;

    // The backend's orthographic projection of the display rectangle.
    const float l = frame.DisplayPos.x;
    // For 800 by 600 at the origin, x scales by 2/800 and shifts by -1, so 0 lands at -1 and 800
    // at 1; y scales by -2/600 and shifts by 1, which puts y = 0 at the top.
    const float r = frame.DisplayPos.x + frame.DisplaySize.x;
    const float t = frame.DisplayPos.y;
    const float b = frame.DisplayPos.y + frame.DisplaySize.y;
    // Column by column, as the backend's.
    const float columns[4][4] = {{2.0f / (r - l), 0.0f, 0.0f, 0.0f},
                                 {0.0f, 2.0f / (t - b), 0.0f, 0.0f},
                                 {0.0f, 0.0f, -1.0f, 0.0f},
                                 {(r + l) / (l - r), (t + b) / (b - t), 0.0f, 1.0f}};
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 4; ++k)
            matrix_[4 * c + k] = columns[c][k];
    return &data_;
}

void PremultipliedProgram::install(const ImDrawList* /*list*/, const ImDrawCmd* cmd) {
    auto* self = static_cast<PremultipliedProgram*>(cmd->UserCallbackData);
    if (self->program_ == 0) return;
    glUseProgram(self->program_);
    glUniform1i(self->texture_, 0);
    glUniformMatrix4fv(self->projection_, 1, GL_FALSE, self->matrix_);
    // The backend pointed its own program's attribute slots at the vertex
    // buffer it has bound; ours may be numbered differently.
    auto attribute = [](int slot, GLint size, GLenum type, GLboolean normalise, std::size_t at) {
        // The location is -1 when the linker dropped an unused input.
        if (slot < 0) return;
        const auto index = static_cast<GLuint>(slot);
        glEnableVertexAttribArray(index);
        glVertexAttribPointer(index, size, type, normalise, sizeof(ImDrawVert),
                              reinterpret_cast<const void*>(at));
    };
    attribute(self->position_, 2, GL_FLOAT, GL_FALSE, offsetof(ImDrawVert, pos));
    attribute(self->uv_, 2, GL_FLOAT, GL_FALSE, offsetof(ImDrawVert, uv));
    // Normalised, so that bytes 0 to 255 reach the shader as 0 to 1.
    attribute(self->colour_, 4, GL_UNSIGNED_BYTE, GL_TRUE, offsetof(ImDrawVert, col));
    glBlendEquation(GL_FUNC_ADD);
    glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

}  // namespace sorn::framework::gui
