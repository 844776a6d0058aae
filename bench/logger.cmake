# Steady-state cost of the tray logger while the replayed desktop sits still.
if(NOT KORVEL_WINDOWS)
  add_executable(logger_idle_bench ${CMAKE_CURRENT_LIST_DIR}/logger_idle_bench.cpp)
  target_link_libraries(logger_idle_bench PRIVATE korvel_core)
  add_dependencies(logger_idle_bench korvel-logger)
  target_compile_definitions(logger_idle_bench PRIVATE
    KORVEL_LOGGER_BIN="$<TARGET_FILE:korvel-logger>")
  add_custom_target(bench-logger COMMAND logger_idle_bench DEPENDS logger_idle_bench USES_TERMINAL)
endif()
