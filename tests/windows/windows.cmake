# Tests of the Windows adapters themselves; they run under wine in CI.
korvel_add_test(win32_adapter_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/win32_adapter_test.cpp
  LIBS korvel_desktop)
target_compile_definitions(win32_adapter_test PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)

# The window app the wine smoke test drives (scripts/ci.d/wine-smoke.sh).
add_executable(smoke_target WIN32 ${CMAKE_CURRENT_LIST_DIR}/smoke_target.cpp)
target_compile_definitions(smoke_target PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_libraries(smoke_target PRIVATE user32)

# Our own automation server and the COM tests run against it in a prefix of their own
# (scripts/ci.d/wine-com.sh); kept out of ctest, whose tests share one prefix in which these
# registrations would show to the adapter tests.
add_executable(com_test_server ${CMAKE_CURRENT_LIST_DIR}/com_test_server.cpp)
target_compile_definitions(com_test_server PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_libraries(com_test_server PRIVATE ole32 oleaut32 uuid user32)
add_executable(com_win32_test ${CMAKE_CURRENT_LIST_DIR}/com_win32_test.cpp)
target_compile_definitions(com_win32_test PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_libraries(com_win32_test PRIVATE korvel_deepdive_word korvel_deepdive_powerpoint
  korvel_desktop_fake GTest::gtest_main)
add_dependencies(com_win32_test com_test_server)
