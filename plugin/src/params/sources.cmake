target_sources(sorn_plugin PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/chain_settings_builder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/parameter_set.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_formats.cpp)
