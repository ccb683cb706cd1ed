# The VST3 bundle on Linux: the module library, unchanged, under the bundle's
# folder layout, in the build tree and on install into the user's ~/.vst3.
# The Windows bundle is laid out with the other Windows files
# (windows_bundle.cmake); SORN_VST3_BINARY names the module inside it there.
if(WIN32)
  set(SORN_VST3_BINARY "${CMAKE_BINARY_DIR}/windows/Sorn.vst3/Contents/x86_64-win/Sorn.vst3"
      CACHE INTERNAL "The module inside the VST3 bundle of the build tree")
  return()
endif()

set(sorn_vst3_contents "Sorn.vst3/Contents/x86_64-linux")
set(SORN_VST3_BINARY "${CMAKE_BINARY_DIR}/${sorn_vst3_contents}/Sorn.so"
    CACHE INTERNAL "The module inside the VST3 bundle of the build tree")
add_custom_command(TARGET sorn_bundle POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/${sorn_vst3_contents}"
  COMMAND ${CMAKE_COMMAND} -E copy_if_different "$<TARGET_FILE:sorn_bundle>" "${SORN_VST3_BINARY}"
  VERBATIM)

# The per-user folder Linux hosts scan.
set(SORN_VST3_INSTALL_DIR "$ENV{HOME}/.vst3" CACHE PATH "Where cmake --install puts Sorn.vst3")
# PROGRAMS: a shared library keeps its execute bits, as a linker leaves them.
install(PROGRAMS "$<TARGET_FILE:sorn_bundle>"
        DESTINATION "${SORN_VST3_INSTALL_DIR}/${sorn_vst3_contents}"
        RENAME "Sorn.so" COMPONENT vst3)
