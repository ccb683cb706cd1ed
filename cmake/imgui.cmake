# Dear ImGui 1.86, compiled here from Debian's source package (fetched by
# scripts/setup.d/imgui.sh) with its OpenGL 3 backend. The backend's GL
# function table is filled by our own loader call (gl_loader.cpp) from the
# context the window shell made, so the backend never dlopens libGL or
# registers atexit handlers inside a plug-in that may be unloaded first.
set(SORN_IMGUI_DIR "${PROJECT_SOURCE_DIR}/build/third_party/imgui" CACHE PATH
    "Dear ImGui 1.86 sources (Debian's source package)")
if(NOT EXISTS "${SORN_IMGUI_DIR}/imgui.h")
  execute_process(COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/setup.d/imgui.sh"
                  RESULT_VARIABLE imgui_fetch)
endif()
if(NOT EXISTS "${SORN_IMGUI_DIR}/imgui.h")
  message(FATAL_ERROR "Dear ImGui sources not found in ${SORN_IMGUI_DIR}: run scripts/setup.sh")
endif()

add_library(sorn_imgui STATIC
  ${SORN_IMGUI_DIR}/imgui.cpp
  ${SORN_IMGUI_DIR}/imgui_draw.cpp
  ${SORN_IMGUI_DIR}/imgui_tables.cpp
  ${SORN_IMGUI_DIR}/imgui_widgets.cpp
  ${SORN_IMGUI_DIR}/backends/imgui_impl_opengl3.cpp
  ${PROJECT_SOURCE_DIR}/framework/src/gui/imgui_gl3w.cpp)
add_library(sorn::imgui ALIAS sorn_imgui)
# Third-party code: compiled with the project flags but none of our warnings.
target_compile_options(sorn_imgui PRIVATE -w)
target_include_directories(sorn_imgui SYSTEM PUBLIC ${SORN_IMGUI_DIR} ${SORN_IMGUI_DIR}/backends)
# 32-bit indices: a draw list never splits at 64k vertices, so a kept drawing
# can be replayed at any place in a list with its indices moved along.
target_compile_definitions(sorn_imgui PUBLIC
  IMGUI_DISABLE_OBSOLETE_FUNCTIONS
  IMGUI_IMPL_OPENGL_LOADER_CUSTOM
  "ImDrawIdx=unsigned int")
# With a custom loader the backend expects the GL declarations to be in scope.
set_source_files_properties(${SORN_IMGUI_DIR}/backends/imgui_impl_opengl3.cpp PROPERTIES
  COMPILE_OPTIONS "-include;imgui_impl_opengl3_loader.h")
if(WIN32)
  target_link_libraries(sorn_imgui PUBLIC imm32)
else()
  target_link_libraries(sorn_imgui PUBLIC ${CMAKE_DL_LIBS})
endif()
