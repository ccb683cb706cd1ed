# The host binding: identity, layouts and the instance.
target_sources(sorn_plugin PRIVATE ${CMAKE_CURRENT_LIST_DIR}/sorn_description.cpp)
target_sources(sorn_plugin PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/frame_history.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_ring.cpp
  ${CMAKE_CURRENT_LIST_DIR}/meter_exchange.cpp)
target_sources(sorn_plugin PRIVATE ${CMAKE_CURRENT_LIST_DIR}/processor.cpp)
