target_sources(sorn_framework PRIVATE ${CMAKE_CURRENT_LIST_DIR}/main_thread_queue.cpp)
