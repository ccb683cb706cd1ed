target_sources(sorn_framework PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/instance_core.cpp
  ${CMAKE_CURRENT_LIST_DIR}/instance_state.cpp)
