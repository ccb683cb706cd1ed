/*
 * Fills the function table that ImGui's OpenGL 3 backend calls through, using a lookup function
 * supplied by the caller, and reports whether the context can run that backend. The table is one
 * global, so each successful or failed load overwrites what an earlier context left there. A GL
 * context must be current during the call, because the version check at the end calls GL through
 * the entries just stored.
 */
#include "sorn/framework/gui/gl_loader.h"

#include <imgui_impl_opengl3_loader.h>

namespace sorn::framework::gui {

// Every entry of the backend's table, by member. We fill the members
// ourselves: the loader's own fill loop in ImGui 1.86 writes one entry past
// its pointer array.
#define SORN_GL3W_ENTRIES      \
    X(ActiveTexture)           \
    X(AttachShader)            \
    X(BindBuffer)              \
    X(BindSampler)             \
    X(BindTexture)             \
    X(BindVertexArray)         \
    X(BlendEquation)           \
    X(BlendEquationSeparate)   \
    X(BlendFuncSeparate)       \
    X(BufferData)              \
    X(BufferSubData)           \
    X(Clear)                   \
    X(ClearColor)              \
    X(CompileShader)           \
    X(CreateProgram)           \
    X(CreateShader)            \
    X(DeleteBuffers)           \
    X(DeleteProgram)           \
    X(DeleteShader)            \
    X(DeleteTextures)          \
    X(DeleteVertexArrays)      \
    X(DetachShader)            \
    X(Disable)                 \
    X(DrawElements)            \
    X(DrawElementsBaseVertex)  \
    X(Enable)                  \
    X(EnableVertexAttribArray) \
    X(GenBuffers)              \
    X(GenTextures)             \
    X(GenVertexArrays)         \
    X(GetAttribLocation)       \
    X(GetError)                \
    X(GetIntegerv)             \
    X(GetProgramInfoLog)       \
    X(GetProgramiv)            \
    X(GetShaderInfoLog)        \
    X(GetShaderiv)             \
    X(GetString)               \
    X(GetStringi)              \
    X(GetUniformLocation)      \
    X(IsEnabled)               \
    X(LinkProgram)             \
    X(PixelStorei)             \
    X(PolygonMode)             \
    X(ReadPixels)              \
    X(Scissor)                 \
    X(ShaderSource)            \
    X(TexImage2D)              \
    X(TexParameteri)           \
    X(Uniform1i)               \
    X(UniformMatrix4fv)        \
    X(UseProgram)              \
    X(VertexAttribPointer)     \
    X(Viewport)

// A null lookup leaves the table untouched, while a later false return leaves it already
// overwritten.
bool load_gl_functions(GlGetProc get_proc) {
    if (get_proc == nullptr) return false;
    bool complete = true;
// X(Clear), for example, stores the result for "glClear" in gl.Clear. The assignment runs even
// after an earlier miss; only the flag remembers that an entry was null.
#define X(name)                                                                                  \
    imgl3wProcs.gl.name = reinterpret_cast<decltype(imgl3wProcs.gl.name)>(get_proc("gl" #name)); \
    complete = complete && imgl3wProcs.gl.name != nullptr;
    SORN_GL3W_ENTRIES
#undef X
    if (!complete) return false;
    // Contexts older than 3.0 don't know these two queries, so the zeros stay and the test below
    // fails.
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    // 3.1 is refused, while 3.2 and 4.0 pass.
    return major > 3 || (major == 3 && minor >= 2);
}

}  // namespace sorn::framework::gui
