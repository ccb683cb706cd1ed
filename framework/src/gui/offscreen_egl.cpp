/*
 * Renders OpenGL without a window: an EGL context on Mesa's surfaceless platform draws into a
 * framebuffer object with one RGBA8 colour buffer. create() builds context and buffer and gives
 * the thread back the context it had. A caller then brackets its drawing with make_current() and
 * release(), which save and put back whatever was current, and calls clear(), finish() and
 * read_rgba() in between. The framebuffer calls use a table of their own, while ImGui's
 * process-wide table is refilled on each make_current().
 */
#include "sorn/framework/gui/offscreen.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>

#include <cstring>

#include "sorn/framework/gui/gl_loader.h"

namespace sorn::framework::gui {

namespace {

// The few GL calls of our own (the framebuffer object); ImGui's table has the rest.
struct FboFunctions {
    PFNGLGENFRAMEBUFFERSPROC gen_framebuffers = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC delete_framebuffers = nullptr;
    PFNGLBINDFRAMEBUFFERPROC bind_framebuffer = nullptr;
    PFNGLGENRENDERBUFFERSPROC gen_renderbuffers = nullptr;
    PFNGLDELETERENDERBUFFERSPROC delete_renderbuffers = nullptr;
    PFNGLBINDRENDERBUFFERPROC bind_renderbuffer = nullptr;
    PFNGLRENDERBUFFERSTORAGEPROC renderbuffer_storage = nullptr;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC framebuffer_renderbuffer = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC check_framebuffer_status = nullptr;
    PFNGLVIEWPORTPROC viewport = nullptr;
    PFNGLCLEARCOLORPROC clear_color = nullptr;
    PFNGLCLEARPROC clear = nullptr;
    PFNGLREADPIXELSPROC read_pixels = nullptr;
    PFNGLPIXELSTOREIPROC pixel_store = nullptr;
    PFNGLFINISHPROC finish = nullptr;

    // Casts the looked-up address to the type of the member it fills, so each name must belong to
    // the member it is paired with.
    template <typename F>
    static bool load(F& fn, const char* name) {
        fn = reinterpret_cast<F>(eglGetProcAddress(name));
        return fn != nullptr;
    }
    // Stops at the first name not found, which leaves the later pointers null; create() then gives
    // up before any of them is called.
    bool load_all() {
        return load(gen_framebuffers, "glGenFramebuffers") &&
               load(delete_framebuffers, "glDeleteFramebuffers") &&
               load(bind_framebuffer, "glBindFramebuffer") &&
               load(gen_renderbuffers, "glGenRenderbuffers") &&
               load(delete_renderbuffers, "glDeleteRenderbuffers") &&
               load(bind_renderbuffer, "glBindRenderbuffer") &&
               load(renderbuffer_storage, "glRenderbufferStorage") &&
               load(framebuffer_renderbuffer, "glFramebufferRenderbuffer") &&
               load(check_framebuffer_status, "glCheckFramebufferStatus") &&
               load(viewport, "glViewport") && load(clear_color, "glClearColor") &&
               load(clear, "glClear") && load(read_pixels, "glReadPixels") &&
               load(pixel_store, "glPixelStorei") && load(finish, "glFinish");
    }
};

GlProc egl_proc(const char* name) {
    return reinterpret_cast<GlProc>(eglGetProcAddress(name));
}

}  // namespace

// Owns the context and the two GL objects. The destructor copes with a partly filled Impl, so
// create() can return from any step and leave the clean-up to it.
struct OffscreenGl::Impl {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    FboFunctions gl;
    GLuint fbo = 0;
    GLuint color = 0;
    // What was current before make_current(), put back by release().
    EGLDisplay saved_display = EGL_NO_DISPLAY;
    EGLContext saved_context = EGL_NO_CONTEXT;
    EGLSurface saved_draw = EGL_NO_SURFACE;
    EGLSurface saved_read = EGL_NO_SURFACE;

    ~Impl() {
        if (context != EGL_NO_CONTEXT) {
            // GL objects can only be deleted with their context current. The names stay 0 until
            // the function table has loaded, so a failed load never leads to a call through a null
            // pointer here.
            if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
                if (fbo != 0) gl.delete_framebuffers(1, &fbo);
                if (color != 0) gl.delete_renderbuffers(1, &color);
            }
            // A context that is still current is only marked for deletion, so it is unbound first.
            // No context is current on the thread afterwards.
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroyContext(display, context);
        }
        // The display is shared by every user in the process; Mesa refcounts
        // nothing here, so terminating it would pull it from under other contexts.
    }
};

// On failure returns null and, when error is given, stores the reason there. The size limit also
// bounds read_rgba(): 16384 by 16384 pixels at 4 bytes each are 1 GiB per buffer, and it holds
// two.
std::unique_ptr<OffscreenGl> OffscreenGl::create(int width, int height, std::string* error) {
    auto fail = [error](const char* why) -> std::unique_ptr<OffscreenGl> {
        if (error != nullptr) *error = why;
        return nullptr;
    };
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return fail("off-screen size out of range");

    // Client extensions are asked for without a display, since they decide how a display can be
    // had at all. The answer is null where EGL has no such query.
    const char* client_ext = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (client_ext == nullptr ||
        std::strstr(client_ext, "EGL_MESA_platform_surfaceless") == nullptr)
        return fail("EGL has no surfaceless platform");
    auto get_platform_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (get_platform_display == nullptr) return fail("eglGetPlatformDisplayEXT is missing");

    auto impl = std::make_unique<Impl>();
    impl->display =
        get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (impl->display == EGL_NO_DISPLAY) return fail("no surfaceless EGL display");
    EGLint major = 0, minor = 0;
    if (!eglInitialize(impl->display, &major, &minor)) return fail("eglInitialize failed");
    // The bound API is per-thread state that eglCreateContext reads; without this call EGL would
    // make an OpenGL ES context.
    if (!eglBindAPI(EGL_OPENGL_API)) return fail("EGL cannot bind desktop OpenGL");

    const EGLint config_attribs[] = {EGL_RENDERABLE_TYPE,
                                     EGL_OPENGL_BIT,
                                     EGL_RED_SIZE,
                                     8,
                                     EGL_GREEN_SIZE,
                                     8,
                                     EGL_BLUE_SIZE,
                                     8,
                                     EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // eglChooseConfig also succeeds when nothing matches, so the count is tested too.
    const bool have_config =
        eglChooseConfig(impl->display, config_attribs, &config, 1, &count) && count > 0;
    const EGLint context_attribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                                      3,
                                      EGL_CONTEXT_MINOR_VERSION,
                                      2,
                                      EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                      EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                      EGL_NONE};
    // Surfaceless rendering needs no config when EGL_KHR_no_config_context exists.
    impl->context = eglCreateContext(impl->display, have_config ? config : EGL_NO_CONFIG_KHR,
                                     EGL_NO_CONTEXT, context_attribs);
    if (impl->context == EGL_NO_CONTEXT) return fail("no OpenGL 3.2 core context");

    // Read before our context becomes current, because the caller may be in the middle of its own
    // GL work.
    EGLDisplay prev_display = eglGetCurrentDisplay();
    EGLContext prev_context = eglGetCurrentContext();
    EGLSurface prev_draw = eglGetCurrentSurface(EGL_DRAW);
    EGLSurface prev_read = eglGetCurrentSurface(EGL_READ);
    auto restore = [&] {
        // With no earlier context there is nothing to go back to, so ours is merely unbound.
        if (prev_context != EGL_NO_CONTEXT)
            eglMakeCurrent(prev_display, prev_draw, prev_read, prev_context);
        else
            eglMakeCurrent(impl->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    };
    if (!eglMakeCurrent(impl->display, EGL_NO_SURFACE, EGL_NO_SURFACE, impl->context))
        return fail("cannot make the surfaceless context current");
    // Both tables are needed: ours for the framebuffer, ImGui's for its renderer. Lookup comes
    // after eglMakeCurrent so that a context is there to load them for.
    if (!impl->gl.load_all() || !load_gl_functions(egl_proc)) {
        restore();
        return fail("OpenGL 3.2 functions missing");
    }
    FboFunctions& gl = impl->gl;
    gl.gen_renderbuffers(1, &impl->color);
    gl.bind_renderbuffer(GL_RENDERBUFFER, impl->color);
    gl.renderbuffer_storage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    gl.gen_framebuffers(1, &impl->fbo);
    gl.bind_framebuffer(GL_FRAMEBUFFER, impl->fbo);
    gl.framebuffer_renderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, impl->color);
    // The status belongs to the current context, so it is read before restore() and judged after
    // it.
    const bool complete = gl.check_framebuffer_status(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    restore();
    if (!complete) return fail("incomplete framebuffer");
    return std::unique_ptr<OffscreenGl>(new OffscreenGl(std::move(impl), width, height));
}

OffscreenGl::OffscreenGl(std::unique_ptr<Impl> impl, int width, int height)
    : impl_(std::move(impl)), width_(width), height_(height) {}

OffscreenGl::~OffscreenGl() = default;

// Pair each call with release() and do not nest them: a second call would save our own context as
// the one to put back.
void OffscreenGl::make_current() {
    impl_->saved_display = eglGetCurrentDisplay();
    impl_->saved_context = eglGetCurrentContext();
    impl_->saved_draw = eglGetCurrentSurface(EGL_DRAW);
    impl_->saved_read = eglGetCurrentSurface(EGL_READ);
    eglMakeCurrent(impl_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, impl_->context);
    // The function table is process-wide; refill it from this context.
    load_gl_functions(egl_proc);
    // A surfaceless context has no default framebuffer to draw to, so ours is bound each time,
    // with the viewport set to its full size.
    impl_->gl.bind_framebuffer(GL_FRAMEBUFFER, impl_->fbo);
    impl_->gl.viewport(0, 0, width_, height_);
}

void OffscreenGl::release() {
    if (impl_->saved_context != EGL_NO_CONTEXT) {
        eglMakeCurrent(impl_->saved_display, impl_->saved_draw, impl_->saved_read,
                       impl_->saved_context);
    } else {
        eglMakeCurrent(impl_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    // Forgotten once put back, so that a repeated release() only unbinds and does not revive a
    // context its owner may have destroyed since.
    impl_->saved_context = EGL_NO_CONTEXT;
}

// Needs our context current. Alpha is fixed at 1, so the picture starts opaque.
void OffscreenGl::clear(float r, float g, float b) {
    impl_->gl.clear_color(r, g, b, 1.0f);
    impl_->gl.clear(GL_COLOR_BUFFER_BIT);
}

void OffscreenGl::finish() {
    impl_->gl.finish();
}

// Call between make_current() and release(). Returns width * height * 4 bytes, top row first,
// whereas OpenGL delivers the bottom row first.
std::vector<std::uint8_t> OffscreenGl::read_rgba() const {
    const auto w = static_cast<std::size_t>(width_);
    const auto h = static_cast<std::size_t>(height_);
    std::vector<std::uint8_t> bottom_up(w * h * 4);
    impl_->gl.finish();
    impl_->gl.bind_framebuffer(GL_READ_FRAMEBUFFER, impl_->fbo);
    // Rows must follow each other without padding, as the w * 4 stride below assumes.
    impl_->gl.pixel_store(GL_PACK_ALIGNMENT, 1);
    impl_->gl.read_pixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
    std::vector<std::uint8_t> top_down(bottom_up.size());
    for (std::size_t y = 0; y < h; ++y) {
        // For a picture 2 wide and 3 high, y = 0 copies 8 bytes from offset (3 - 1 - 0) * 2 * 4 =
        // 16, the last row read.
        std::memcpy(&top_down[y * w * 4], &bottom_up[(h - 1 - y) * w * 4], w * 4);
    }
    return top_down;
}

}  // namespace sorn::framework::gui
