# The real korvel-logger and korvel-deepdive binaries driven through the replay desktop.
if(NOT KORVEL_WINDOWS)
  korvel_add_test(logger_e2e_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/logger_e2e_test.cpp
    LIBS korvel_store korvel_core)
  add_dependencies(logger_e2e_test korvel-logger korvel-deepdive)
  target_compile_definitions(logger_e2e_test PRIVATE
    KORVEL_LOGGER_BIN="$<TARGET_FILE:korvel-logger>"
    KORVEL_DEEPDIVE_BIN="$<TARGET_FILE:korvel-deepdive>")
endif()
