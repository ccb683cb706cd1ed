# The update notifier: the once-a-day check, its cache and its HTTPS client.
# The framework may already provide the JSON target (as a global one in
# cross-builds); otherwise find Debian's.
if(NOT TARGET nlohmann_json::nlohmann_json)
  find_package(nlohmann_json 3.10 REQUIRED)
endif()
find_package(Threads REQUIRED)

target_sources(sorn_plugin PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/version.cpp
  ${CMAKE_CURRENT_LIST_DIR}/update_manifest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/update_cache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/update_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/update_notifier.cpp)

if(WIN32)
  target_sources(sorn_plugin PRIVATE ${CMAKE_CURRENT_LIST_DIR}/https_client_winhttp.cpp)
  target_link_libraries(sorn_plugin PRIVATE winhttp crypt32)
else()
  find_package(CURL REQUIRED)
  target_sources(sorn_plugin PRIVATE ${CMAKE_CURRENT_LIST_DIR}/https_client_curl.cpp)
  target_link_libraries(sorn_plugin PRIVATE CURL::libcurl ${CMAKE_DL_LIBS})
endif()
target_link_libraries(sorn_plugin PRIVATE nlohmann_json::nlohmann_json Threads::Threads)

# The roots the check trusts, taken from the build machine's Mozilla-derived
# bundle and compiled into the library.
set(SORN_CA_BUNDLE "/etc/ssl/certs/ca-certificates.crt" CACHE FILEPATH
    "PEM bundle of public root certificates built into the update check")
set(sorn_roots_cpp ${CMAKE_CURRENT_BINARY_DIR}/generated/root_certificates.cpp)
add_custom_command(
  OUTPUT ${sorn_roots_cpp}
  COMMAND ${CMAKE_COMMAND} -DBUNDLE=${SORN_CA_BUNDLE} -DOUTPUT=${sorn_roots_cpp}
          -P ${CMAKE_CURRENT_LIST_DIR}/embed_roots.cmake
  DEPENDS ${SORN_CA_BUNDLE} ${CMAKE_CURRENT_LIST_DIR}/embed_roots.cmake
  COMMENT "Embedding the root certificates for the update check"
  VERBATIM)
target_sources(sorn_plugin PRIVATE ${sorn_roots_cpp})
