# nlohmann_json::nlohmann_json, header-only, from Debian's nlohmann-json3-dev.
# The cross-build must not see the build machine's /usr/include as a whole,
# so it gets a folder holding only a link to the library's headers.
if(TARGET nlohmann_json::nlohmann_json)
  return()
endif()
if(CMAKE_CROSSCOMPILING)
  set(_json_dir ${CMAKE_BINARY_DIR}/third-party/nlohmann-json/include)
  if(NOT EXISTS /usr/include/nlohmann/json.hpp)
    message(FATAL_ERROR "nlohmann-json3-dev is not installed")
  endif()
  file(MAKE_DIRECTORY ${_json_dir})
  file(CREATE_LINK /usr/include/nlohmann ${_json_dir}/nlohmann SYMBOLIC)
  add_library(nlohmann_json INTERFACE IMPORTED GLOBAL)
  target_include_directories(nlohmann_json SYSTEM INTERFACE ${_json_dir})
  add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)
else()
  find_package(nlohmann_json 3.10 REQUIRED)
endif()
