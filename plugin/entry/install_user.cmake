# Runs at install time (component user): copies the plug-ins into the
# installing user's ~/.clap and ~/.vst3. The paths of the built files come
# from the install rule before this one.
set(home "$ENV{HOME}")
if(NOT IS_ABSOLUTE "${home}")
  message(FATAL_ERROR "the per-user install needs HOME set to the user's folder, not '${home}'")
endif()
# The same permissions as the system install gives each file.
file(INSTALL DESTINATION "${home}/.clap" TYPE MODULE FILES "${sorn_module}")
file(INSTALL DESTINATION "${home}/.vst3/${sorn_vst3_module_dir}" TYPE PROGRAM
     RENAME Sorn.so FILES "${sorn_module}")
file(INSTALL DESTINATION "${home}/.vst3/${sorn_vst3_resources_dir}" TYPE FILE
     FILES "${sorn_moduleinfo}")
# ~/.vst3/presets/<vendor>/<product>: the per-user folder of VST3 presets.
file(GLOB sorn_vst3_presets "${sorn_vst3_presets_source}/*.vstpreset")
file(INSTALL DESTINATION "${home}/.vst3/presets/${sorn_vst3_presets_folder}" TYPE FILE
     FILES ${sorn_vst3_presets})
# ~/.lv2/Sorn.lv2: the module again, with the bundle's description.
file(INSTALL DESTINATION "${home}/.lv2/Sorn.lv2" TYPE PROGRAM RENAME Sorn.so
     FILES "${sorn_module}")
file(INSTALL DESTINATION "${home}/.lv2/Sorn.lv2" TYPE FILE FILES ${sorn_lv2_files})
