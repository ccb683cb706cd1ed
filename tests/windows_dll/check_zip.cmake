# Fails unless ZIP unpacks into the folders Windows hosts search: CLAP\ with
# Sorn.clap, VST3\ with the bundle's module and its moduleinfo.json, the same
# file the build tree's bundle holds (BUNDLE_MODULEINFO).
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${ZIP} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot list ${ZIP}")
endif()
string(REPLACE "\n" ";" entries "${listing}")
foreach(expected CLAP/Sorn.clap VST3/Sorn.vst3/Contents/x86_64-win/Sorn.vst3
        VST3/Sorn.vst3/Contents/Resources/moduleinfo.json)
  list(FIND entries ${expected} index)
  if(index EQUAL -1)
    message(FATAL_ERROR "${ZIP} lacks ${expected}; it holds: ${listing}")
  endif()
endforeach()

set(unpacked ${WORK_DIR}/zip-check)
file(REMOVE_RECURSE ${unpacked})
file(MAKE_DIRECTORY ${unpacked})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${ZIP} WORKING_DIRECTORY ${unpacked}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${ZIP}")
endif()
file(READ ${unpacked}/VST3/Sorn.vst3/Contents/Resources/moduleinfo.json packed)
file(READ ${BUNDLE_MODULEINFO} bundled)
file(REMOVE_RECURSE ${unpacked})
if(NOT packed STREQUAL bundled)
  message(FATAL_ERROR "the zip's moduleinfo.json differs from ${BUNDLE_MODULEINFO}")
endif()
