target_sources(sorn_framework PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/logger.cpp
  ${CMAKE_CURRENT_LIST_DIR}/log_sink.cpp
  ${CMAKE_CURRENT_LIST_DIR}/log_capture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/environment.cpp)
