# Fails unless PROGRAM needs only its audio-file and resampling libraries and
# the C and C++ runtimes. libcurl is the one exception: the plug-in instance
# the tool runs carries the editor's update check, which the tool never starts.
execute_process(COMMAND ${READELF} -d ${PROGRAM} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${PROGRAM}")
endif()
string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" needed "${dump}")
set(allowed libsndfile.so.1 libsoxr.so.0 libcurl.so.4 libstdc++.so.6 libm.so.6 libgcc_s.so.1 libc.so.6
    ld-linux-x86-64.so.2)
foreach(line ${needed})
  string(REGEX REPLACE "Shared library: \\[([^]]+)\\]" "\\1" lib "${line}")
  list(FIND allowed "${lib}" index)
  if(index EQUAL -1)
    message(FATAL_ERROR "sorn-render needs ${lib}, which is none of its own")
  endif()
endforeach()
