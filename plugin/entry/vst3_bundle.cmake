# The VST3 bundle on Linux: the module library, unchanged, under the bundle's
# folder layout, with the bundle's module information, in the build tree
# (install.cmake installs the same layout). The Windows bundle is laid out
# with the other Windows files (windows_bundle.cmake); SORN_VST3_BINARY names
# the module inside it there.

# Contents/Resources/moduleinfo.json, written at build time from the identity
# values the factory is compiled from (plugin/identity.cmake), so hosts that
# read it instead of loading the module learn what the factory would say.
set(moduleinfo_inputs ${CMAKE_CURRENT_BINARY_DIR}/moduleinfo-inputs.cmake)
file(CONFIGURE OUTPUT ${moduleinfo_inputs} @ONLY CONTENT [[
set(MODULE_NAME "@SORN_PRODUCT_NAME@")
set(VERSION "@PROJECT_VERSION@")
set(VENDOR "@SORN_VENDOR@")
set(URL "@SORN_PRODUCT_PAGE@")
set(EMAIL "@SORN_EMAIL@")
set(FACTORY_FLAGS @SORN_VST3_FACTORY_FLAGS@)
set(CLASS_ID "@SORN_VST3_CLASS_ID@")
set(CLASS_NAME "@SORN_PRODUCT_NAME@")
set(CATEGORY "@SORN_VST3_CATEGORY@")
set(SUBCATEGORIES "@SORN_VST3_SUBCATEGORIES@")
set(SDK_VERSION "@SORN_VST3_SDK_VERSION@")
set(CLASS_FLAGS @SORN_VST3_CLASS_FLAGS@)
]])
set(SORN_VST3_MODULEINFO ${CMAKE_CURRENT_BINARY_DIR}/moduleinfo.json)
set(moduleinfo_script ${PROJECT_SOURCE_DIR}/cmake/vst3-moduleinfo.cmake)
add_custom_command(OUTPUT ${SORN_VST3_MODULEINFO}
  COMMAND ${CMAKE_COMMAND} -DINPUTS=${moduleinfo_inputs} -DOUTPUT=${SORN_VST3_MODULEINFO}
          -P ${moduleinfo_script}
  DEPENDS ${moduleinfo_inputs} ${moduleinfo_script}
  COMMENT "VST3 module information"
  VERBATIM)
add_custom_target(sorn_vst3_moduleinfo DEPENDS ${SORN_VST3_MODULEINFO})
add_dependencies(sorn_bundle sorn_vst3_moduleinfo)
# A changed file relinks the library, whose post-build steps copy it into the
# bundles.
set_property(TARGET sorn_bundle APPEND PROPERTY LINK_DEPENDS ${SORN_VST3_MODULEINFO})

if(WIN32)
  set(SORN_VST3_BINARY "${CMAKE_BINARY_DIR}/windows/Sorn.vst3/Contents/x86_64-win/Sorn.vst3"
      CACHE INTERNAL "The module inside the VST3 bundle of the build tree")
  return()
endif()

set(sorn_vst3_contents "Sorn.vst3/Contents/x86_64-linux")
set(sorn_vst3_resources "Sorn.vst3/Contents/Resources")
set(SORN_VST3_BINARY "${CMAKE_BINARY_DIR}/${sorn_vst3_contents}/Sorn.so"
    CACHE INTERNAL "The module inside the VST3 bundle of the build tree")
add_custom_command(TARGET sorn_bundle POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/${sorn_vst3_contents}"
          "${CMAKE_BINARY_DIR}/${sorn_vst3_resources}"
  COMMAND ${CMAKE_COMMAND} -E copy_if_different "$<TARGET_FILE:sorn_bundle>" "${SORN_VST3_BINARY}"
  COMMAND ${CMAKE_COMMAND} -E copy_if_different "${SORN_VST3_MODULEINFO}"
          "${CMAKE_BINARY_DIR}/${sorn_vst3_resources}/moduleinfo.json"
  VERBATIM)
