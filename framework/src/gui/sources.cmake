include(${CMAKE_CURRENT_LIST_DIR}/imgui.cmake)

target_sources(sorn_framework PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/gl_loader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gui_context.cpp
  ${CMAKE_CURRENT_LIST_DIR}/open_url.cpp
  ${CMAKE_CURRENT_LIST_DIR}/svg_image.cpp)
target_link_libraries(sorn_framework PUBLIC sorn::imgui)

if(NOT WIN32)
  # Screenshots and off-screen rendering are Linux tools.
  find_package(ZLIB REQUIRED)
  find_package(OpenGL REQUIRED COMPONENTS EGL GLX)
  find_package(X11 REQUIRED)
  target_sources(sorn_framework PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/png_writer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/offscreen_egl.cpp
    ${CMAKE_CURRENT_LIST_DIR}/x11_window.cpp)
  target_link_libraries(sorn_framework PUBLIC OpenGL::EGL OpenGL::GLX X11::X11)
  target_link_libraries(sorn_framework PRIVATE ZLIB::ZLIB)
else()
  target_sources(sorn_framework PRIVATE ${CMAKE_CURRENT_LIST_DIR}/win32_window.cpp)
  target_link_libraries(sorn_framework PUBLIC opengl32 gdi32 user32 shell32)
endif()
