# The real korvel-logger and korvel-deepdive binaries driven through the replay desktop.
if(NOT KORVEL_WINDOWS)
  add_library(korvel_e2e_process STATIC ${CMAKE_CURRENT_LIST_DIR}/logger_process.cpp)
  target_link_libraries(korvel_e2e_process PUBLIC korvel_core GTest::gtest)
  foreach(test logger_e2e_test deepdive_e2e_test)
    korvel_add_test(${test}
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/${test}.cpp
      LIBS korvel_e2e_process korvel_store korvel_core)
    add_dependencies(${test} korvel-logger korvel-deepdive)
    target_compile_definitions(${test} PRIVATE
      KORVEL_LOGGER_BIN="$<TARGET_FILE:korvel-logger>"
      KORVEL_DEEPDIVE_BIN="$<TARGET_FILE:korvel-deepdive>")
  endforeach()
endif()
