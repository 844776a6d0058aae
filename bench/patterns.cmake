# Activity data generator (reusable by other benchmarks) and the pattern engine benchmark.
add_library(korvel_activity_generator STATIC ${CMAKE_CURRENT_LIST_DIR}/activity_generator.cpp)
target_include_directories(korvel_activity_generator PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(korvel_activity_generator PUBLIC korvel_store korvel_core)

if(TARGET korvel_patterns)
  add_executable(korvel-bench-patterns ${CMAKE_CURRENT_LIST_DIR}/patterns_bench.cpp)
  target_link_libraries(korvel-bench-patterns PRIVATE korvel_activity_generator korvel_patterns)
endif()
