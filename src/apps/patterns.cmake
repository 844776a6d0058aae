add_executable(korvel-patterns ${CMAKE_CURRENT_LIST_DIR}/patterns_main.cpp)
target_link_libraries(korvel-patterns PRIVATE korvel_patterns)
