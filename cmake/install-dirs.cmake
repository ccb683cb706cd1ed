# Where `cmake --install` puts each part, relative to CMAKE_INSTALL_PREFIX
# (or --prefix) and under DESTDIR, so a package, /usr/local and a scratch
# root all get the same tree. The plug-in folders are the ones hosts search
# below a prefix: <prefix>/lib/clap, <prefix>/lib/vst3 and <prefix>/lib/lv2
# (never the multiarch libdir, which hosts do not look in). On Windows the
# prefix is the Common Files folder, which holds CLAP\ and VST3\.
#
# Components: clap, vst3 and lv2 (the plug-ins), tools (sorn-render,
# sorn-preview, their man pages and completion), and user, left out of a plain
# install: `cmake --install BUILD --component user` copies the plug-ins into
# the installing user's own ~/.clap and ~/.vst3, read from HOME at install time.
include(GNUInstallDirs)

if(WIN32)
  set(clap_dir CLAP)
  set(vst3_dir VST3)
else()
  set(clap_dir lib/clap)
  set(vst3_dir lib/vst3)
endif()
set(SORN_INSTALL_CLAPDIR "${clap_dir}" CACHE STRING "Folder below the prefix for Sorn.clap")
set(SORN_INSTALL_VST3DIR "${vst3_dir}" CACHE STRING "Folder below the prefix for Sorn.vst3")
set(SORN_INSTALL_LV2DIR "lib/lv2" CACHE STRING "Folder below the prefix for the LV2 bundle")
# The factory presets as VST3 preset files: the shared presets folder VST3
# hosts search on Linux, below the prefix.
set(SORN_INSTALL_VST3PRESETSDIR "${CMAKE_INSTALL_DATADIR}/vst3/presets" CACHE STRING
    "Folder below the prefix that holds <vendor>/<product>/*.vstpreset")
set(SORN_INSTALL_COMPLETIONDIR "${CMAKE_INSTALL_DATADIR}/bash-completion/completions" CACHE STRING
    "Folder below the prefix for the bash completion")
