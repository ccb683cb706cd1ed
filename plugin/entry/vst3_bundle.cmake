# The VST3 bundle: the module library, unchanged, under the bundle's folder
# layout, in the build tree and on install. Included by entry/CMakeLists.txt
# once the module target exists.
if(WIN32)
  set(sorn_vst3_arch_dir "x86_64-win")
  set(sorn_vst3_binary_name "Sorn.vst3")
else()
  set(sorn_vst3_arch_dir "x86_64-linux")
  set(sorn_vst3_binary_name "Sorn.so")
endif()
set(sorn_vst3_contents "Sorn.vst3/Contents/${sorn_vst3_arch_dir}")

set(SORN_VST3_BINARY "${CMAKE_BINARY_DIR}/${sorn_vst3_contents}/${sorn_vst3_binary_name}"
    CACHE INTERNAL "The module inside the VST3 bundle of the build tree")
add_custom_command(TARGET sorn_bundle POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/${sorn_vst3_contents}"
  COMMAND ${CMAKE_COMMAND} -E copy_if_different "$<TARGET_FILE:sorn_bundle>"
          "${SORN_VST3_BINARY}"
  VERBATIM)

# Per-user plug-in folder hosts scan on Linux: ~/.vst3.
set(SORN_VST3_INSTALL_DIR "$ENV{HOME}/.vst3" CACHE PATH "Where cmake --install puts Sorn.vst3")
install(FILES "$<TARGET_FILE:sorn_bundle>"
        DESTINATION "${SORN_VST3_INSTALL_DIR}/${sorn_vst3_contents}"
        RENAME "${sorn_vst3_binary_name}")
