target_sources(sorn_framework PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/bool_param.cpp
  ${CMAKE_CURRENT_LIST_DIR}/choice_param.cpp
  ${CMAKE_CURRENT_LIST_DIR}/float_param.cpp
  ${CMAKE_CURRENT_LIST_DIR}/float_range.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linear_smoother.cpp
  ${CMAKE_CURRENT_LIST_DIR}/param.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_format.cpp)
