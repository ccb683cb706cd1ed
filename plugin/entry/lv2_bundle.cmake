# The LV2 bundle on Linux: Sorn.lv2/ holds the module library, unchanged, as
# Sorn.so (one binary for every format, so an LV2 host plays exactly what a
# CLAP or VST3 host plays, and the UI reaches the instance it runs in), and
# manifest.ttl and Sorn.ttl, written at build time from the parameter
# declarations by sorn-lv2-turtle, so that the Turtle cannot drift from the
# code. Installed into <prefix>/lib/lv2 (a per-user install: ~/.lv2).
if(WIN32)
  return()
endif()

target_sources(sorn_bundle PRIVATE lv2_entry.cpp)
target_link_libraries(sorn_bundle PRIVATE sorn::framework_lv2)
target_compile_definitions(sorn_bundle PRIVATE SORN_LV2_URI="${SORN_LV2_URI}")

add_executable(sorn_lv2_turtle lv2_turtle.cpp)
set_target_properties(sorn_lv2_turtle PROPERTIES OUTPUT_NAME sorn-lv2-turtle)
target_include_directories(sorn_lv2_turtle PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(sorn_lv2_turtle PRIVATE SORN_LV2_URI="${SORN_LV2_URI}")
target_link_libraries(sorn_lv2_turtle PRIVATE sorn::plugin_module sorn::framework_lv2 sorn::warnings)

# A folder of its own, so that LV2_PATH can point at it alone.
set(SORN_LV2_BUNDLE "${CMAKE_BINARY_DIR}/lv2/Sorn.lv2"
    CACHE INTERNAL "The LV2 bundle of the build tree")
set(lv2_turtle_files "${SORN_LV2_BUNDLE}/manifest.ttl" "${SORN_LV2_BUNDLE}/Sorn.ttl")
add_custom_command(OUTPUT ${lv2_turtle_files}
  COMMAND ${CMAKE_COMMAND} -E make_directory "${SORN_LV2_BUNDLE}"
  COMMAND sorn_lv2_turtle "${SORN_LV2_BUNDLE}" Sorn.so
  DEPENDS sorn_lv2_turtle
  COMMENT "LV2 bundle description"
  VERBATIM)
add_custom_target(sorn_lv2_turtle_files ALL DEPENDS ${lv2_turtle_files})
add_dependencies(sorn_bundle sorn_lv2_turtle_files)
add_custom_command(TARGET sorn_bundle POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory "${SORN_LV2_BUNDLE}"
  COMMAND ${CMAKE_COMMAND} -E copy_if_different "$<TARGET_FILE:sorn_bundle>"
          "${SORN_LV2_BUNDLE}/Sorn.so"
  VERBATIM)

# Below the install prefix, where LV2 hosts search (<prefix>/lib/lv2,
# SORN_INSTALL_LV2DIR from cmake/install-dirs.cmake).
# PROGRAMS: a shared library keeps its execute bits, as a linker leaves them.
install(PROGRAMS "$<TARGET_FILE:sorn_bundle>" DESTINATION "${SORN_INSTALL_LV2DIR}/Sorn.lv2"
        RENAME "Sorn.so" COMPONENT lv2)
install(FILES ${lv2_turtle_files} DESTINATION "${SORN_INSTALL_LV2DIR}/Sorn.lv2" COMPONENT lv2)
# A stripping install (`--strip`, a package) strips this copy as it strips
# Sorn.clap, so the three stay the same file.
if(CMAKE_STRIP)
  install(CODE "
    set(sorn_lv2_dir \"${SORN_INSTALL_LV2DIR}/Sorn.lv2\")
    if(NOT IS_ABSOLUTE \"\${sorn_lv2_dir}\")
      set(sorn_lv2_dir \"\${CMAKE_INSTALL_PREFIX}/\${sorn_lv2_dir}\")
    endif()
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" \"\$ENV{DESTDIR}\${sorn_lv2_dir}/Sorn.so\")
    endif()" COMPONENT lv2)
endif()
