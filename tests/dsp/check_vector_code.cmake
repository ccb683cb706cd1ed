# Fails if vector intrinsics, vector types or instruction-set tests appear
# outside the DSP's SIMD layer: its setup and helper headers, and the AVX
# kernels chosen at run time. Everything else names the helpers.
set(allowed
  dsp/include/sorn/dsp/simd/baseline.h
  dsp/include/sorn/dsp/simd/lanes.h
  dsp/src/limiter/band_kernels_avx.cpp
  dsp/src/limiter/planar_kernels_avx.cpp)
file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
     ${SOURCE_DIR}/dsp/*.h ${SOURCE_DIR}/dsp/*.cpp
     ${SOURCE_DIR}/plugin/*.h ${SOURCE_DIR}/plugin/*.cpp
     ${SOURCE_DIR}/framework/*.h ${SOURCE_DIR}/framework/*.cpp
     ${SOURCE_DIR}/tools/*.h ${SOURCE_DIR}/tools/*.cpp)
set(failures "")
foreach(source ${sources})
  list(FIND allowed "${source}" index)
  if(NOT index EQUAL -1)
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${source} hits
       REGEX "_mm_|_mm256_|__m128|__m256|__SSE2__|__AVX__|[a-z]+intrin\\.h")
  if(hits)
    list(GET hits 0 first)
    string(APPEND failures "\n  ${source}: ${first}")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "vector code outside the SIMD layer:${failures}")
endif()
