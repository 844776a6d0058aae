# korvel-patterns as a process: exit status, console and the saved rows (native builds only).
if(TARGET korvel-patterns AND NOT KORVEL_WINDOWS)
  korvel_add_test(korvel_patterns_e2e
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/patterns_e2e_test.cpp
    LIBS korvel_store korvel_core)
  target_compile_definitions(korvel_patterns_e2e PRIVATE
    KORVEL_PATTERNS_EXE="$<TARGET_FILE:korvel-patterns>")
  add_dependencies(korvel_patterns_e2e korvel-patterns)
endif()
