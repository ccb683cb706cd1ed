# Installs the build (BUILD_DIR) into scratch roots under WORK_DIR as a user
# and a packager would, and fails unless each tree is exactly what it should
# be: a plain install goes below the prefix and under DESTDIR and touches
# nobody's home; the per-user install goes to the HOME of whoever runs it,
# read at install time, and refuses to guess when HOME is unusable.
cmake_minimum_required(VERSION 3.25)

set(scratch ${WORK_DIR}/install-check)
file(REMOVE_RECURSE ${scratch})
file(MAKE_DIRECTORY ${scratch}/home-a ${scratch}/home-b)

# run_install(<result-var> <env...> -- <install args...>)
function(run_install result)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "ENV;ARGS")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DESTDIR ${ARG_ENV}
                          ${CMAKE_COMMAND} --install ${BUILD_DIR} ${ARG_ARGS}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${result} ${status} PARENT_SCOPE)
  set(install_output "${out}${err}" PARENT_SCOPE)
endfunction()

# The files (not folders) below <dir>, sorted, relative to it.
function(tree_of dir out)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${dir} ${dir}/* ${dir}/.*)
  list(SORT files)
  set(${out} "${files}" PARENT_SCOPE)
endfunction()

function(expect_tree dir)
  tree_of(${dir} actual)
  # The LV2 bundle, when built, is installed beside the other formats.
  list(FILTER actual EXCLUDE REGEX "(^|/)lib/lv2/")
  set(expected ${ARGN})
  list(SORT expected)
  if(NOT "${actual}" STREQUAL "${expected}")
    string(REPLACE ";" "\n  " a "${actual}")
    string(REPLACE ";" "\n  " e "${expected}")
    message(FATAL_ERROR "${dir} holds\n  ${a}\nbut should hold\n  ${e}")
  endif()
endfunction()

function(expect_executable file)
  execute_process(COMMAND test -x ${file} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${file} is not executable")
  endif()
endfunction()

function(expect_same_file a b)
  file(SHA256 ${a} ha)
  file(SHA256 ${b} hb)
  if(NOT ha STREQUAL hb)
    message(FATAL_ERROR "${a} differs from ${b}")
  endif()
endfunction()

# The factory presets' VST3 files, as the source tree holds them.
file(GLOB presets RELATIVE ${PRESETS_DIR} ${PRESETS_DIR}/*.vstpreset)
list(LENGTH presets preset_count)
if(preset_count LESS 10)
  message(FATAL_ERROR "only ${preset_count} VST3 preset files in ${PRESETS_DIR}")
endif()
set(system_presets "")
set(user_presets "")
foreach(preset ${presets})
  list(APPEND system_presets "usr/share/vst3/presets/TAV Audio/Sorn/${preset}")
  list(APPEND user_presets ".vst3/presets/TAV Audio/Sorn/${preset}")
endforeach()

# A system install below /usr, into a packager's DESTDIR: nothing outside it.
run_install(status ENV DESTDIR=${scratch}/root HOME=${scratch}/home-a ARGS --prefix /usr)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install --prefix /usr failed:\n${install_output}")
endif()
set(vst3 usr/lib/vst3/Sorn.vst3/Contents)
expect_tree(${scratch}/root
  usr/bin/sorn-preview
  usr/bin/sorn-render
  usr/lib/clap/Sorn.clap
  ${vst3}/Resources/moduleinfo.json
  ${vst3}/x86_64-linux/Sorn.so
  usr/share/bash-completion/completions/sorn-render
  usr/share/doc/sorn/changelog.gz
  usr/share/doc/sorn/copyright
  usr/share/man/man1/sorn-preview.1.gz
  usr/share/man/man1/sorn-render.1.gz
  ${system_presets})
expect_tree(${scratch}/home-a)
foreach(program usr/bin/sorn-render usr/bin/sorn-preview
        ${vst3}/x86_64-linux/Sorn.so)
  expect_executable(${scratch}/root/${program})
endforeach()
expect_same_file(${scratch}/root/${vst3}/Resources/moduleinfo.json ${MODULEINFO})

# Another prefix, no DESTDIR: the same tree below it.
run_install(status ENV HOME=${scratch}/home-a ARGS --prefix ${scratch}/local)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install --prefix ${scratch}/local failed:\n${install_output}")
endif()
tree_of(${scratch}/root/usr system_tree)
tree_of(${scratch}/local local_tree)
if(NOT "${system_tree}" STREQUAL "${local_tree}")
  message(FATAL_ERROR "--prefix ${scratch}/local gave another tree: ${local_tree}")
endif()

# The per-user install, by two users in turn: each gets the plug-ins in their
# own home, neither touches the other's.
set(user_files .clap/Sorn.clap .vst3/Sorn.vst3/Contents/Resources/moduleinfo.json
    .vst3/Sorn.vst3/Contents/x86_64-linux/Sorn.so ${user_presets}
    .lv2/Sorn.lv2/Sorn.so .lv2/Sorn.lv2/manifest.ttl .lv2/Sorn.lv2/Sorn.ttl)
foreach(user home-a home-b)
  run_install(status ENV HOME=${scratch}/${user} ARGS --component user)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the per-user install as ${user} failed:\n${install_output}")
  endif()
endforeach()
foreach(user home-a home-b)
  expect_tree(${scratch}/${user} ${user_files})
  expect_same_file(${scratch}/${user}/.clap/Sorn.clap ${scratch}/root/usr/lib/clap/Sorn.clap)
  expect_executable(${scratch}/${user}/.vst3/Sorn.vst3/Contents/x86_64-linux/Sorn.so)
endforeach()

# Without a usable HOME it writes nothing rather than guess a folder.
foreach(home "HOME=" "HOME=relative/home")
  run_install(status ENV ${home} ARGS --component user)
  if(status EQUAL 0 OR NOT install_output MATCHES "needs HOME set")
    message(FATAL_ERROR "the per-user install with ${home} should fail:\n${install_output}")
  endif()
endforeach()
if(EXISTS ${BUILD_DIR}/relative)
  message(FATAL_ERROR "the per-user install with a relative HOME wrote into the build")
endif()

file(REMOVE_RECURSE ${scratch})
