# The plug-ins on install: Sorn.clap and the Sorn.vst3 bundle below the
# prefix (components clap and vst3), and, only when asked for, the same files
# in the installing user's own folders (component user).
if(WIN32)
  set(vst3_module_dir Sorn.vst3/Contents/x86_64-win)
  set(vst3_module_name Sorn.vst3)
else()
  set(vst3_module_dir Sorn.vst3/Contents/x86_64-linux)
  set(vst3_module_name Sorn.so)
endif()
set(vst3_resources_dir Sorn.vst3/Contents/Resources)

install(TARGETS sorn_bundle LIBRARY DESTINATION ${SORN_INSTALL_CLAPDIR} COMPONENT clap)
# PROGRAMS: a shared library keeps its execute bits, as a linker leaves them.
install(PROGRAMS $<TARGET_FILE:sorn_bundle> DESTINATION ${SORN_INSTALL_VST3DIR}/${vst3_module_dir}
        RENAME ${vst3_module_name} COMPONENT vst3)
# A stripping install (`--strip`, a package) strips this copy as it strips
# Sorn.clap, so the two stay the same file.
if(CMAKE_STRIP)
  install(CODE "
    set(sorn_module_dir \"${SORN_INSTALL_VST3DIR}/${vst3_module_dir}\")
    if(NOT IS_ABSOLUTE \"\${sorn_module_dir}\")
      set(sorn_module_dir \"\${CMAKE_INSTALL_PREFIX}/\${sorn_module_dir}\")
    endif()
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\"
                              \"\$ENV{DESTDIR}\${sorn_module_dir}/${vst3_module_name}\")
    endif()" COMPONENT vst3)
endif()
install(FILES ${SORN_VST3_MODULEINFO} DESTINATION ${SORN_INSTALL_VST3DIR}/${vst3_resources_dir}
        COMPONENT vst3)
# The LV2 bundle goes to ${SORN_INSTALL_LV2DIR} as component lv2, beside these.

if(WIN32)
  return()  # Windows users install per machine (the installer) or unpack the zip
endif()
# The factory presets for VST3 hosts' preset browsers, with the VST3 plug-in.
set(vst3_presets_source ${PROJECT_SOURCE_DIR}/plugin/assets/presets/vst3)
set(vst3_presets_folder "${SORN_VENDOR}/${SORN_PRODUCT_NAME}")
install(DIRECTORY ${vst3_presets_source}/
        DESTINATION "${SORN_INSTALL_VST3PRESETSDIR}/${vst3_presets_folder}"
        COMPONENT vst3 FILES_MATCHING PATTERN "*.vstpreset")
# ~/.clap and ~/.vst3, the per-user folders Linux hosts search. HOME is read
# when the install runs, so each user who runs it gets the files in their own
# folders; nothing of the configuring user's is fixed in the build.
install(CODE "
  set(sorn_module \"$<TARGET_FILE:sorn_bundle>\")
  set(sorn_moduleinfo \"${SORN_VST3_MODULEINFO}\")
  set(sorn_vst3_module_dir \"${vst3_module_dir}\")
  set(sorn_vst3_resources_dir \"${vst3_resources_dir}\")
  set(sorn_vst3_presets_source \"${vst3_presets_source}\")
  set(sorn_vst3_presets_folder \"${vst3_presets_folder}\")
  set(sorn_lv2_files \"${lv2_turtle_files}\")"
  COMPONENT user EXCLUDE_FROM_ALL)
install(SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/install_user.cmake COMPONENT user EXCLUDE_FROM_ALL)
