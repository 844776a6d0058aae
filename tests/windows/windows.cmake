# Tests of the Windows adapters themselves; they run under wine in CI.
korvel_add_test(win32_adapter_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/win32_adapter_test.cpp
  LIBS korvel_desktop)
target_compile_definitions(win32_adapter_test PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)

# The window app the wine smoke test drives (scripts/ci.d/wine-smoke.sh).
add_executable(smoke_target WIN32 ${CMAKE_CURRENT_LIST_DIR}/smoke_target.cpp)
target_compile_definitions(smoke_target PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_libraries(smoke_target PRIVATE user32)
