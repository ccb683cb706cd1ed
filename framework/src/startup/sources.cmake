target_sources(sorn_framework PRIVATE ${CMAKE_CURRENT_LIST_DIR}/process_startup.cpp)
