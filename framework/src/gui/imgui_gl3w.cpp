// The OpenGL 3 backend's GL function table, filled through imgl3wInit2 by our
// own loader call (gl_loader.cpp).
#define IMGL3W_IMPL
#include "imgui_impl_opengl3_loader.h"
