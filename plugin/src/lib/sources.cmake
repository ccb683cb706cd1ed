# The host binding: identity, layouts and the instance. The identity's values
# come from plugin/identity.cmake.
target_sources(sorn_plugin PRIVATE ${CMAKE_CURRENT_LIST_DIR}/sorn_description.cpp)
configure_file(${CMAKE_CURRENT_LIST_DIR}/identity_values.h.in
               ${CMAKE_CURRENT_BINARY_DIR}/generated/identity_values.h @ONLY)
target_include_directories(sorn_plugin PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
target_sources(sorn_plugin PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/frame_history.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_ring.cpp
  ${CMAKE_CURRENT_LIST_DIR}/meter_exchange.cpp)
target_sources(sorn_plugin PRIVATE ${CMAKE_CURRENT_LIST_DIR}/processor.cpp)
