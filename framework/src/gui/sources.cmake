include(${CMAKE_CURRENT_LIST_DIR}/imgui.cmake)

target_sources(sorn_framework PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/gl_loader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gui_context.cpp
  ${CMAKE_CURRENT_LIST_DIR}/open_url.cpp
  ${CMAKE_CURRENT_LIST_DIR}/svg_image.cpp)
target_link_libraries(sorn_framework PUBLIC sorn::imgui)

if(NOT WIN32)
  find_package(ZLIB REQUIRED)
  # libGL carries GLX and the GL entry points on every desktop, with or
  # without GLVND; libOpenGL.so.0 is not always installed.
  set(OpenGL_GL_PREFERENCE LEGACY)
  find_package(OpenGL REQUIRED COMPONENTS EGL GLX)
  find_package(X11 REQUIRED)
  target_sources(sorn_framework PRIVATE ${CMAKE_CURRENT_LIST_DIR}/x11_window.cpp)
  target_link_libraries(sorn_framework PUBLIC OpenGL::GL X11::X11)

  # Off-screen rendering (EGL) and screenshots (zlib) are for tests and
  # sorn-preview only: a library of their own keeps them out of the module.
  add_library(sorn_framework_offscreen STATIC
    ${CMAKE_CURRENT_LIST_DIR}/png_writer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/offscreen_egl.cpp)
  add_library(sorn::framework_offscreen ALIAS sorn_framework_offscreen)
  target_link_libraries(sorn_framework_offscreen PUBLIC sorn::framework OpenGL::EGL
                        PRIVATE ZLIB::ZLIB sorn::warnings)
else()
  target_sources(sorn_framework PRIVATE ${CMAKE_CURRENT_LIST_DIR}/win32_window.cpp)
  target_link_libraries(sorn_framework PUBLIC opengl32 gdi32 user32 shell32)
endif()
