# Fails unless LIBRARY needs only shared libraries every desktop Linux has:
# the off-screen EGL path and its zlib belong to the tests and the preview.
execute_process(COMMAND ${READELF} -d ${LIBRARY} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" needed "${dump}")
set(allowed libcurl.so.4 libGL.so.1 libX11.so.6 libstdc++.so.6 libm.so.6 libgcc_s.so.1 libc.so.6
    ld-linux-x86-64.so.2)
foreach(line ${needed})
  string(REGEX REPLACE "Shared library: \\[([^]]+)\\]" "\\1" lib "${line}")
  list(FIND allowed "${lib}" index)
  if(index EQUAL -1)
    message(FATAL_ERROR "the module needs ${lib}, which a desktop may not have")
  endif()
endforeach()
