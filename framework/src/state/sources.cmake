include(${PROJECT_SOURCE_DIR}/cmake/nlohmann-json.cmake)
target_sources(sorn_framework PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/saved_state_encode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/saved_state_decode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/state_stream.cpp)
# Private: only the decoder sees the JSON library.
target_link_libraries(sorn_framework PRIVATE nlohmann_json::nlohmann_json)
