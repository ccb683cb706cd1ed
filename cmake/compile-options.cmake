# Compile options shared by every Sorn target.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()

# Static layers end up inside the plug-in's shared library: build them
# position-independent and hidden, so the library exports only its entry points.
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

# The same input must give the same bits on every build: no fused multiply-add,
# no fast-math. This applies to third-party code compiled here too.
add_compile_options(-ffp-contract=off -fno-fast-math)

option(SORN_WERROR "Treat warnings as errors" OFF)
set(SORN_SANITIZE "" CACHE STRING
    "Sanitizers to build with: empty, 'address,undefined' or 'thread'")

if(SORN_SANITIZE)
  add_compile_options(-fsanitize=${SORN_SANITIZE} -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${SORN_SANITIZE})
endif()

# Warnings for our own code only (third-party sources get the flags above).
add_library(sorn_warnings INTERFACE)
add_library(sorn::warnings ALIAS sorn_warnings)
target_compile_options(sorn_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
  -Wcast-align -Wformat=2 -Wimplicit-fallthrough -Wmissing-declarations
  -Wundef -Wdouble-promotion)
if(SORN_WERROR)
  target_compile_options(sorn_warnings INTERFACE -Werror)
endif()
