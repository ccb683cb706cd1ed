# sorn_layer_library(<target> <alias>)
#
# A layer compiles into one static library. Each area of the layer lists its
# own files in src/<area>/sources.cmake (target_sources on the target), so
# areas can be added without touching this file.
function(sorn_layer_library target alias)
  add_library(${target} STATIC)
  add_library(${alias} ALIAS ${target})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${target} PRIVATE sorn::warnings)
  file(GLOB fragments CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*/sources.cmake)
  list(SORT fragments)
  foreach(fragment ${fragments})
    include(${fragment})
  endforeach()
  get_target_property(srcs ${target} SOURCES)
  if(NOT srcs)
    # A layer with no areas yet still links.
    set(empty ${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp)
    file(WRITE ${empty} "")
    target_sources(${target} PRIVATE ${empty})
  endif()
endfunction()
