# Steady-state cost of the tray logger and its deep-dive threads on a still and a busy
# replayed desktop.
if(NOT KORVEL_WINDOWS)
  add_executable(logger_idle_bench ${CMAKE_CURRENT_LIST_DIR}/logger_idle_bench.cpp)
  target_link_libraries(logger_idle_bench PRIVATE korvel_core)
  add_dependencies(logger_idle_bench korvel-logger)
  target_compile_definitions(logger_idle_bench PRIVATE
    KORVEL_LOGGER_BIN="$<TARGET_FILE:korvel-logger>")
  add_custom_target(bench-logger
    COMMAND logger_idle_bench 30 still
    COMMAND logger_idle_bench 30 busy
    DEPENDS logger_idle_bench USES_TERMINAL)
endif()
