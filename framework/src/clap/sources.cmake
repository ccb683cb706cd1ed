target_sources(sorn_framework PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/entry_points.cpp
  ${CMAKE_CURRENT_LIST_DIR}/clap_plugin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/param_events.cpp
  ${CMAKE_CURRENT_LIST_DIR}/params_extension.cpp
  ${CMAKE_CURRENT_LIST_DIR}/state_extension.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ports_extensions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/info_extensions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gui_extension.cpp)
