#include "sorn/framework/gui/gl_loader.h"

#include <imgui_impl_opengl3_loader.h>

namespace sorn::framework::gui {

bool load_gl_functions(GlGetProc get_proc) {
  if (get_proc == nullptr) return false;
  // imgl3wInit2 loads every entry and reports the context's version.
  if (imgl3wInit2(reinterpret_cast<GL3WGetProcAddressProc>(get_proc)) != GL3W_OK) return false;
  for (GL3WglProc fn : imgl3wProcs.ptr) {
    if (fn == nullptr) return false;
  }
  return imgl3wIsSupported(3, 2) != 0;
}

}  // namespace sorn::framework::gui
