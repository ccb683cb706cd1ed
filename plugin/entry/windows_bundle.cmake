# The Windows bundles, laid out in the build tree as hosts expect them, and a
# zip a user unpacks into C:\Program Files\Common Files (CLAP\ and VST3\).
if(NOT WIN32)
  return()
endif()

set(SORN_WINDOWS_BUNDLE_DIR ${CMAKE_BINARY_DIR}/windows
    CACHE INTERNAL "The Windows bundles and zip of the build tree")
set(vst3_binary_dir ${SORN_WINDOWS_BUNDLE_DIR}/Sorn.vst3/Contents/x86_64-win)
set(vst3_resources_dir ${SORN_WINDOWS_BUNDLE_DIR}/Sorn.vst3/Contents/Resources)
set(zip_vst3_contents ${SORN_WINDOWS_BUNDLE_DIR}/zip/VST3/Sorn.vst3/Contents)
# The module information (SORN_VST3_MODULEINFO) comes from vst3_bundle.cmake.
add_custom_command(TARGET sorn_bundle POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${SORN_WINDOWS_BUNDLE_DIR}/zip/CLAP
          ${vst3_binary_dir} ${vst3_resources_dir}
          ${zip_vst3_contents}/x86_64-win ${zip_vst3_contents}/Resources
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:sorn_bundle> ${SORN_WINDOWS_BUNDLE_DIR}/Sorn.clap
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:sorn_bundle> ${vst3_binary_dir}/Sorn.vst3
  COMMAND ${CMAKE_COMMAND} -E copy ${SORN_VST3_MODULEINFO} ${vst3_resources_dir}/moduleinfo.json
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:sorn_bundle> ${SORN_WINDOWS_BUNDLE_DIR}/zip/CLAP/Sorn.clap
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:sorn_bundle> ${zip_vst3_contents}/x86_64-win/Sorn.vst3
  COMMAND ${CMAKE_COMMAND} -E copy ${SORN_VST3_MODULEINFO} ${zip_vst3_contents}/Resources/moduleinfo.json
  COMMAND ${CMAKE_COMMAND} -E chdir ${SORN_WINDOWS_BUNDLE_DIR}/zip
          ${CMAKE_COMMAND} -E tar cf ${SORN_WINDOWS_BUNDLE_DIR}/Sorn-${PROJECT_VERSION}-windows-x64.zip
          --format=zip CLAP VST3
  COMMENT "Windows bundles and zip in ${SORN_WINDOWS_BUNDLE_DIR}"
  VERBATIM)
